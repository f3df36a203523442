#include "result/SingleSignatureReport.h"

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/VerificationResultBase.h>
#include <veskapi/core/VerificationResultSign.h>
#include <veskapi/core/XMLWriter.h>

#include "result/SignElements.h"

namespace veskapi::detail {

namespace {

// Code of a PKCS#7 structure that could not be obtained, and the finding it stands for.
constexpr int kStructureFaulty = -22;
constexpr int kIntegrityBroken = static_cast<int>(0x80000001u);

// Passes the status walk on, with the code that "resultcode" shows in place of the code the flags
// were computed from.
template <class Sink>
class ShownCode {
 public:
  ShownCode(Sink& sink, int code) : m_sink(sink), m_code(code) {}
  void open(const wxString& name) { m_sink.open(name); }
  void close() { m_sink.close(); }
  void flag(const wxString& name, bool on) { m_sink.flag(name, on); }
  void value(const wxString& name, const wxString& text) {
    m_sink.value(name, name == wxS("resultcode") ? resultCodeText(m_code) : text);
  }

 private:
  Sink& m_sink;
  int m_code;
};

class WriterSink {
 public:
  explicit WriterSink(core::CXMLWriter* writer) : m_writer(writer) {}
  void open(const wxString& name) { m_writer->addOpenTag(name, wxString()); }
  void close() { m_writer->addCloseTag(wxString()); }
  void value(const wxString& name, const wxString& text) { m_writer->addStrTag(name, text); }
  void flag(const wxString& name, bool on) { m_writer->addBoolTag(name, on); }

 private:
  core::CXMLWriter* m_writer;
};

template <class Sink>
void walkResultStatus(Sink& sink, int checkStatus, int code, const wxString& description) {
  ShownCode<Sink> shown(sink, code);
  walkSignStatus(shown, checkStatus, code == kStructureFaulty ? kIntegrityBroken : code, description, false,
                 false);
}

}  // namespace

void replaceWithCopy(wxDateTime*& held, const wxDateTime* source) {
  if (!source) return;
  delete held;
  held = new wxDateTime(*source);
}

void replaceWithCopy(core::CCertRaw*& held, core::CCertRaw* source) {
  delete held;
  held = new core::CCertRaw(source);
}

void replaceWithCopy(core::CPkcs7info*& held, core::CPkcs7info* source) {
  if (!source) return;
  delete held;
  held = new core::CPkcs7info(source);
}

wxDateTime recordTimestamp(core::CPkcs7info* pkcs7) {
  if (!pkcs7) return wxDefaultDateTime;
  const wxDateTime time = pkcs7->getSigningTime();
  if (time.IsValid() && time.GetValue() == 0) return wxDefaultDateTime;
  return time;
}

wxString resultStatusText(int checkStatus, int code, const wxString& description) {
  TextLines lines(3);
  walkResultStatus(lines, checkStatus, code, description);
  return lines.text();
}

void appendResultStatus(core::CXMLWriter* writer, int checkStatus, int code, const wxString& description) {
  if (!writer) return;
  WriterSink sink(writer);
  walkResultStatus(sink, checkStatus, code, description);
}

const wxString kTextReportClosing = wxS("\t\t</signature>\n\t</signatures>\n</verification>\n");

wxString textReportOpening(const core::CVerificationResultBase& result, const wxString& fileInfo, int id,
                           int checkStatus, int code, const wxString& description) {
  wxString xml = result.getPreamble();
  xml << fileInfo;
  xml << wxString::Format(wxS("\t<signatures>\n\t\t<signature id=\"%d\">\n"), id);
  xml << resultStatusText(checkStatus, code, description);
  return xml;
}

void openWriterDetails(core::CVerificationResultBase& result, core::CXMLWriter* writer, int id,
                       int checkStatus, int code, const wxString& description, const wxString& timestamp,
                       core::CCertRaw* cert) {
  writer->addOpenTag(result.getXMLRootNodeName(), wxString());
  result.appendSummeryToXMLWriter(writer);
  result.appendFileInfoToXMLWriter(writer);
  writer->addOpenTag(wxS("signatures"), wxString());
  writer->addIntProperty(wxS("id"), id);
  writer->addOpenTagVars(wxS("signature"));
  appendResultStatus(writer, checkStatus, code, description);
  writer->addOpenTag(wxS("details"), wxString());
  writer->addStrTag(wxS("timestamp"), timestamp);
  core::CVerificationResultSign::appendSignerInfoToXMLWriter(writer, cert);
  writer->addStrTag(wxS("location"), wxString());
  writer->addStrTag(wxS("reason"), wxString());
}

void closeWriterReport(core::CXMLWriter* writer) {
  for (int i = 0; i < 3; ++i) writer->addCloseTag(wxString());
}

void signerPairText(TextLines& lines, core::CCertRaw* cert) {
  if (!cert) {
    lines.emptyElement(wxS("signer"));
    return;
  }
  lines.value(wxS("signer"), cert->getDisplayname());
  lines.value(wxS("issuer"), cert->getIssuerCN());
}

}  // namespace veskapi::detail
