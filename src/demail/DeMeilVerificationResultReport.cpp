// The De-Mail report: the whole report and the body that a mailbox part writes, as text and
// through a CXMLWriter.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DeMailVerificationResult.h>
#include <veskapi/core/MailBoxItem.h>
#include <veskapi/core/Pkcs1info.h>
#include <veskapi/core/XMLWriter.h>

#include "demail/DeMailHeaders.h"
#include "foundation/Log.h"
#include "result/SignElements.h"

#include <vector>

namespace veskapi::core {

namespace {

// Text-form lines made with the result's own tag builders, so that every value is escaped as the
// rest of the report is. Flags are "1" and "0" in this report's text form.
class BodyText {
 public:
  BodyText(const CVerificationResultBase& result, int level) : m_result(result), m_level(level) {}

  void open(const wxString& name) {
    m_text << m_result.buildXMLOpenTag(name, m_level++, true);
    m_open.push_back(name);
  }
  void openWithId(const wxString& name, int id) {
    m_text << m_result.buildXMLOpenTag(name, wxS("id"), wxString::Format(wxS("%d"), id), m_level++, true);
    m_open.push_back(name);
  }
  void close() {
    m_text << m_result.buildXMLCloseTag(m_open.back(), --m_level, true);
    m_open.pop_back();
  }
  void value(const wxString& name, const wxString& text) {
    m_text << m_result.buildXMLTag(name, text, m_level, true);
  }
  void value(const wxString& name, int number) {
    m_text << m_result.buildXMLTag(name, number, m_level, true);
  }
  void flag(const wxString& name, bool on) { value(name, on ? wxS("1") : wxS("0")); }
  // Text already escaped (report dates).
  void escaped(const wxString& name, const wxString& text) {
    const wxString tabs(wxUniChar('\t'), static_cast<size_t>(m_level));
    if (text.empty()) {
      m_text << tabs << wxS("<") << name << wxS("/>\n");
    } else {
      m_text << tabs << wxS("<") << name << wxS(">") << text << wxS("</") << name << wxS(">\n");
    }
  }
  void append(const wxString& text) { m_text << text; }
  const wxString& text() const { return m_text; }

 private:
  const CVerificationResultBase& m_result;
  int m_level;
  std::vector<wxString> m_open;
  wxString m_text;
};

// "certchain" with the issuers whenever the certificate has some, as the text form writes it. The
// shared writer lists issuers only beside a PKCS#7 record, which a De-Mail signature never has.
void appendCertChainWithIssuers(CXMLWriter* writer, CCertRaw* cert, CReportSettings* settings) {
  if (!cert) return;
  writer->addOpenTag(wxS("certchain"), wxString());
  cert->appendToXMLWriter(writer, settings);
  if (cert->GetChainSize() > 0) {
    writer->addOpenTag(wxS("cacerts"), wxString());
    cert->appendChainToXMLWriter(writer, settings);
    writer->addCloseTag(wxString());
  }
  writer->addCloseTag(wxString());
}

}  // namespace

bool CDeMailVerificationResult::writesSignatures() const { return m_mustBeSigned && getSignatureCount() > 0; }

wxString CDeMailVerificationResult::toXML() {
  VLOG_INFO(m_logger, "entering CVerificationResult::toXML()");
  wxString xml = getPreamble();
  xml << fileInfoToXML();
  xml << toXMLElem(1);
  xml << buildXMLCloseTag(wxS("verification"), 0, true);
  VLOG_INFO(m_logger, "XMLized result=" << xml);
  return xml;
}

void CDeMailVerificationResult::appendToXMLWriter(CXMLWriter* writer) {
  VLOG_INFO(m_logger, "entering CDeMailVerificationResult::appendToXMLWriter()");
  if (!writer) return;
  writer->addOpenTag(getXMLRootNodeName(), wxString());
  appendSummeryToXMLWriter(writer);
  appendFileInfoToXMLWriter(writer);
  appendElemToXMLWriter(writer);
  writer->addCloseTag(wxString());
}

wxString CDeMailVerificationResult::buildDeMailHeaderXMLStr(wxString name, int level) {
  return buildXMLTag(name, getDeMailHeader(name), level, true);
}

void CDeMailVerificationResult::appendDeMailHeaderToXMLWriter(CXMLWriter* writer, wxString name) {
  if (writer) writer->addStrTag(name, getDeMailHeader(name));
}

wxString CDeMailVerificationResult::toXMLElem(int level) {
  VLOG_INFO(m_logger, "entering CVerificationResult::toXML()");
  BodyText body(*this, level);
  if (m_mailBoxItem) {
    body.open(wxS("mailbox"));
    body.value(wxS("partindex"), m_mailBoxItem->getIndex() + 1);
    body.value(wxS("partheader"), m_mailBoxItem->getFrom());
    body.value(wxS("partbegin"), m_mailBoxItem->getPartBegin());
    body.value(wxS("partend"), m_mailBoxItem->getPartEnd());
    body.close();
  }
  body.open(wxS("demail"));
  body.value(wxS("checkresult"), decodeResult(getDeMailResult()));
  body.value(wxS("resultcode"), detail::resultCodeText(m_deMailCode));
  body.value(wxS("resultdescription"), getAllDescription());
  body.value(wxS("version"), m_deMailVersion);
  body.flag(wxS("mustbesigned"), m_mustBeSigned);
  body.value(wxS("sendtime"), getDeMailDateFormat(detail::kReportDateTimePattern));
  for (const char* name : detail::kReportedDeMailHeaders) {
    body.append(buildDeMailHeaderXMLStr(wxString::FromAscii(name), level + 1));
  }
  body.open(wxS("algorithm"));
  body.open(wxS("digest"));
  body.value(wxS("name"), getHashAlgo());
  body.escaped(wxS("securitysuitable"),
               detail::suitabilityText(m_hashAlgoSuitability.get(), getReportSettings(), true));
  body.open(wxS("headerhash"));
  body.value(wxS("value"), m_headerHash);
  body.value(wxS("calculated"), m_calculatedHeaderHash);
  body.close();
  body.open(wxS("bodyhash"));
  body.value(wxS("value"), m_bodyHash);
  body.value(wxS("calculated"), m_calculatedBodyHash);
  body.close();
  body.close();
  body.close();
  body.close();
  wxString xml = body.text();
  if (writesSignatures()) xml << signaturesXML(level);
  VLOG_INFO(m_logger, "XMLElem result=" << xml);
  return xml;
}

wxString CDeMailVerificationResult::signaturesXML(int level) {
  BodyText body(*this, level);
  body.open(wxS("signatures"));
  body.openWithId(wxS("signature"), 1);
  detail::walkSignStatus(body, getCheckResult(), m_checkCode, m_description, false, false);
  body.open(wxS("details"));
  const wxDateTime signingTime = m_pkcs1->getSigningTime();
  // A De-Mail record holds no signing time: the invalid date, written as the empty element.
  const bool timed = signingTime.IsValid() && signingTime.GetValue() != 0;
  body.escaped(wxS("timestamp"), timed ? DateTimeToXML(signingTime, wxString(), true) : wxString());
  body.value(wxS("signer"), m_certificate ? m_certificate->getDisplayname() : wxString());
  body.value(wxS("issuer"), m_certificate ? m_certificate->getIssuerCN() : wxString());
  body.value(wxS("location"), wxString());
  body.value(wxS("reason"), wxString());
  body.open(wxS("algorithms"));
  const auto algorithm = [this, &body](const wxString& element, const wxString& name,
                                       const wxDateTime* date) {
    body.open(element);
    body.value(wxS("name"), name);
    body.escaped(wxS("securitysuitable"), detail::suitabilityText(date, getReportSettings(), true));
    body.close();
  };
  algorithm(wxS("digest"), m_digestAlgoName, m_digestAlgoSuitability.get());
  algorithm(wxS("cipher"), m_cipherAlgoName, m_cipherAlgoSuitability.get());
  body.close();
  body.close();
  if (m_certificate) {
    body.open(wxS("certchain"));
    // The certificate places its own lines: its element at level + 3 tabs for indent `level`.
    body.append(m_certificate->toXML(level, getReportSettings()));
    if (m_certificate->GetChainSize() > 0) {
      body.open(wxS("cacerts"));
      body.append(m_certificate->ChainToXML(level + 1, getReportSettings()));
      body.close();
    }
    body.close();
  }
  body.close();
  body.close();
  return body.text();
}

void CDeMailVerificationResult::appendElemToXMLWriter(CXMLWriter* writer) {
  VLOG_INFO(m_logger, "entering CVerificationResult::appendElemToXMLWriter()");
  if (!writer) return;
  if (m_mailBoxItem) {
    writer->addOpenTag(wxS("mailbox"), wxString());
    writer->addIntTag(wxS("partindex"), m_mailBoxItem->getIndex() + 1);
    writer->addStrTag(wxS("partheader"), m_mailBoxItem->getFrom());
    writer->addIntTag(wxS("partbegin"), m_mailBoxItem->getPartBegin());
    writer->addIntTag(wxS("partend"), m_mailBoxItem->getPartEnd());
    writer->addCloseTag(wxString());
  }
  writer->addOpenTag(wxS("demail"), wxString());
  writer->addStrTag(wxS("checkresult"), decodeResult(getDeMailResult()));
  writer->addStrTag(wxS("resultcode"), detail::resultCodeText(m_deMailCode));
  writer->addStrTag(wxS("resultdescription"), getAllDescription());
  writer->addStrTag(wxS("version"), m_deMailVersion);
  writer->addBoolTag(wxS("mustbesigned"), m_mustBeSigned);
  writer->addStrTag(wxS("sendtime"), getDeMailDateFormat(detail::kReportDateTimePattern));
  for (const char* name : detail::kReportedDeMailHeaders) {
    appendDeMailHeaderToXMLWriter(writer, wxString::FromAscii(name));
  }
  writer->addOpenTag(wxS("algorithm"), wxString());
  writer->addOpenTag(wxS("digest"), wxString());
  writer->addStrTag(wxS("name"), getHashAlgo());
  writer->addStrTag(wxS("securitysuitable"),
                    detail::suitabilityText(m_hashAlgoSuitability.get(), getReportSettings(), false));
  writer->addOpenTag(wxS("headerhash"), wxString());
  writer->addStrTag(wxS("value"), m_headerHash);
  writer->addStrTag(wxS("calculated"), m_calculatedHeaderHash);
  writer->addCloseTag(wxString());
  writer->addOpenTag(wxS("bodyhash"), wxString());
  writer->addStrTag(wxS("value"), m_bodyHash);
  writer->addStrTag(wxS("calculated"), m_calculatedBodyHash);
  writer->addCloseTag(wxString());
  writer->addCloseTag(wxString());
  writer->addCloseTag(wxString());
  writer->addCloseTag(wxString());
  if (writesSignatures()) appendSignaturesToXMLWriter(writer);
}

void CDeMailVerificationResult::appendSignaturesToXMLWriter(CXMLWriter* writer) {
  CCertRaw* cert = m_certificate.get();
  writer->addOpenTag(wxS("signatures"), wxString());
  writer->addIntProperty(wxS("id"), 1);
  writer->addOpenTagVars(wxS("signature"));
  appendSignStatusToXMLWriter(writer, getCheckResult(), m_checkCode, m_description, false, false);
  writer->addOpenTag(wxS("details"), wxString());
  const wxDateTime signingTime = m_pkcs1->getSigningTime();
  const bool timed = signingTime.IsValid() && signingTime.GetValue() != 0;
  writer->addStrTag(wxS("timestamp"), timed ? DateTimeToXML(signingTime, wxString(), false) : wxString());
  appendSignerInfoToXMLWriter(writer, cert);
  writer->addStrTag(wxS("location"), wxString());
  writer->addStrTag(wxS("reason"), wxString());
  writer->addOpenTag(wxS("algorithms"), wxString());
  appendAlgorithmToXMLWriter(writer, wxS("digest"), m_digestAlgoName, m_digestAlgoSuitability.get(),
                             m_digestAlgoSuitabilityVerify.get(), getReportSettings());
  appendAlgorithmToXMLWriter(writer, wxS("cipher"), m_cipherAlgoName, m_cipherAlgoSuitability.get(),
                             m_cipherAlgoSuitabilityVerify.get(), getReportSettings());
  writer->addCloseTag(wxString());
  appendSignQualificationToXMLWriter(writer, getCheckStatus(), cert);
  writer->addCloseTag(wxString());
  appendCertChainWithIssuers(writer, cert, getReportSettings());
  writer->addCloseTag(wxString());
  writer->addCloseTag(wxString());
}

}  // namespace veskapi::core
