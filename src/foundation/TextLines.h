#ifndef VESKAPI_FOUNDATION_TEXTLINES_H
#define VESKAPI_FOUNDATION_TEXTLINES_H

// The text form of a report: one element, open tag or close tag per line, each line ending in
// "\n", one tab per level of depth.

#include <veskapi/Export.h>

#include "foundation/ReportSink.h"

#include <wx/string.h>

#include <utility>
#include <vector>

namespace veskapi::detail {

// Appends `text` to `out` escaped as `escape` names, and nothing more (XMLTools::replaceSpecialChars,
// CCertRaw::ConvertToISO).
void appendEscaped(wxString& out, const wxString& text, TextEscape escape);
// Appends `text` to `out` as a value of the text form: escaped, then made fit for the text form's
// declaration (see ReportSink.h).
void appendValue(wxString& out, const wxString& text, TextEscape escape);

class VESKAPI_EXPORT TextLines final : public ReportSink {
 public:
  // Lines that start `depth` tabs deep.
  explicit TextLines(int depth);

  bool isText() const override;
  void open(const wxChar* name) override;
  void open(const wxChar* name, const wxChar* attribute, const wxString& value) override;
  // Nothing when no element is open.
  void close() override;
  void value(const wxChar* name, wxString text, TextEscape escape) override;
  void valueOrEmpty(const wxChar* name, wxString text, TextEscape escape) override;
  void value(const wxChar* name, const wxChar* attribute, const wxString& attributeValue, wxString text,
             TextEscape escape) override;
  void flag(const wxChar* name, bool on) override;
  void number(const wxChar* name, int n) override;
  void comment(const wxString& sentence) override;
  void emptyParent(const wxChar* name) override;
  int setTextDepth(int depth) override;

  // Lines made elsewhere, appended as they are.
  void append(const wxString& lines) { m_text += lines; }
  void append(wxString&& lines);
  // An element whose open tag is among lines appended before: close() closes it.
  void opened(const wxChar* name);
  void reserve(size_t length) { m_text.reserve(length); }
  const wxString& text() const { return m_text; }
  // The text, handed over; the lines are empty afterwards.
  wxString take();

 private:
  void indent();
  void openTag(const wxChar* name);
  void closeTag(const wxChar* name);

  int m_depth;
  std::vector<const wxChar*> m_open;
  wxString m_text;
};

}  // namespace veskapi::detail

#endif
