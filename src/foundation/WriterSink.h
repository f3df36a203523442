#ifndef VESKAPI_FOUNDATION_WRITERSINK_H
#define VESKAPI_FOUNDATION_WRITERSINK_H

// The writer form of a report: every element as calls on a CXMLWriter, at the writer's depth.

#include "foundation/ReportSink.h"

namespace veskapi::core {
class CXMLWriter;
}  // namespace veskapi::core

namespace veskapi::detail {

class WriterSink final : public ReportSink {
 public:
  // `writer` is borrowed and must not be null.
  explicit WriterSink(core::CXMLWriter* writer) : m_writer(writer) {}

  bool isText() const override;
  void open(const wxChar* name) override;
  void open(const wxChar* name, const wxChar* attribute, const wxString& value) override;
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

  core::CXMLWriter* writer() const { return m_writer; }

 private:
  core::CXMLWriter* m_writer;
};

}  // namespace veskapi::detail

#endif
