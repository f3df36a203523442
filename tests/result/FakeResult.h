#ifndef VESKAPI_TESTS_RESULT_FAKERESULT_H
#define VESKAPI_TESTS_RESULT_FAKERESULT_H

#include <veskapi/core/VerificationResultBase.h>
#include <veskapi/core/XMLWriter.h>

#include <wx/string.h>

// A result without checks: its verdict, count and profile are whatever the test sets. Its reports
// are built the way every result builds them: the opening of the base, an empty body, and the
// closing root.
class FakeResult : public veskapi::core::CVerificationResultBase {
 public:
  explicit FakeResult(veskapi::core::CInputDescriptor* input) : CVerificationResultBase(input) {}
  explicit FakeResult(CVerificationResultBase* other) : CVerificationResultBase(other) {}

  bool hasSignatures() const override { return m_count > 0; }
  int getSignatureCount() const override { return m_count; }
  int getCheckStatus() const override { return m_status; }
  wxString getSigtype() const override { return m_sigtype; }

  // A result class with a code of its own, to show that the base rule comes first.
  int getErrorCode() const override {
    const int base = CVerificationResultBase::getErrorCode();
    return base != 0 ? base : m_ownCode;
  }

  wxString toXML() override { return getPreamble() + fileInfoToXML() + wxS("</verification>\n"); }

  void appendToXMLWriter(veskapi::core::CXMLWriter* writer) override {
    if (!writer) return;
    writer->addOpenTag(getXMLRootNodeName(), wxString());
    appendSummeryToXMLWriter(writer);
    appendFileInfoToXMLWriter(writer);
    writer->addCloseTag(wxString());
  }

  // The writer form as a client gets it from a fresh writer.
  wxString writerForm() {
    veskapi::core::CXMLWriter writer{wxString()};
    appendToXMLWriter(&writer);
    return writer.getXML();
  }

  // What the base holds.
  wxFileOffset fileSize() const { return m_fileSize; }
  wxDateTime created() const { return m_created; }
  wxDateTime lastModified() const { return m_lastModified; }
  void setFileFacts(wxFileOffset size, wxDateTime created, wxDateTime modified, wxString hash) {
    m_fileSize = size;
    m_created = created;
    m_lastModified = modified;
    m_hashValue = hash;
  }
  int model() const { return m_verificationModel; }
  int steps() const { return m_verificationObject; }
  int method() const { return m_verificationMethod; }
  bool crlCheck() const { return m_crlCheck; }
  wxString stylesheet() const { return m_stylesheet; }
  wxString client() const { return m_client; }
  wxString host() const { return m_host; }
  wxString revocationURL() const { return m_revocationURL; }
  veskapi::core::IErrorCodeResolver* resolver() const { return m_errorCodeResolver; }
  veskapi::core::CAlgorithmSuitability* catalogue() const { return m_algorithmSuitability; }

  int m_status = 0;
  int m_count = 1;
  wxString m_sigtype = wxS("PDF");
  int m_ownCode = 0;
};

#endif
