#include "foundation/WriterSink.h"

#include <veskapi/core/XMLWriter.h>

#include <utility>

namespace veskapi::detail {

bool WriterSink::isText() const { return false; }

void WriterSink::open(const wxChar* name) { m_writer->addOpenTag(name, wxString()); }

void WriterSink::open(const wxChar* name, const wxChar* attribute, const wxString& value) {
  m_writer->addStrProperty(attribute, value);
  m_writer->addOpenTagVars(name);
}

void WriterSink::close() { m_writer->addCloseTag(wxString()); }

void WriterSink::value(const wxChar* name, wxString text, TextEscape) {
  m_writer->addStrTag(name, std::move(text));
}

void WriterSink::valueOrEmpty(const wxChar* name, wxString text, TextEscape) {
  m_writer->addStrTag(name, std::move(text));
}

void WriterSink::value(const wxChar* name, const wxChar* attribute, const wxString& attributeValue,
                       wxString text, TextEscape) {
  m_writer->addStrProperty(attribute, attributeValue);
  m_writer->setStrValue(std::move(text));
  m_writer->addTagVars(name);
}

void WriterSink::flag(const wxChar* name, bool on) { m_writer->addBoolTag(name, on); }

void WriterSink::number(const wxChar* name, int n) { m_writer->addIntTag(name, n); }

void WriterSink::comment(const wxString& sentence) { m_writer->addCommentTag(sentence); }

void WriterSink::emptyParent(const wxChar* name) {
  m_writer->addOpenTag(name, wxString());
  m_writer->addCloseTag(wxString());
}

int WriterSink::setTextDepth(int) { return 0; }

}  // namespace veskapi::detail
