/*
 * Shared pieces of the signature reports: the verdict for a result code, the words and hex text of
 * a status, the check flags grouped the way the report nests them, the signer pair, the algorithm
 * elements and the certificate chain. Each writer takes a ReportSink, so one call path serves both
 * the text lines and the XML writer, and the sink's isText decides the escaping and how flags
 * appear. Callers open and close the surrounding elements, and the functions here close each
 * element they open.
 */
#include "result/SignElements.h"

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/Pkcs1info.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/SignatureInfoItem.h>
#include <veskapi/core/VerificationError.h>
#include <veskapi/core/XMLTools.h>

#include "cert/CertRawReport.h"

#include <cstdint>
#include <utility>

namespace veskapi::detail {

using core::CVerificationError;

namespace {

// The two codes that leave a signature valid with a warning.
constexpr std::uint32_t kRevokedAfterSign = 0x80040000u;
constexpr std::uint32_t kNoOcspUrl = 0x80080000u;

}  // namespace

const wxString kReportDateTimePattern = wxS("%d.%m.%Y, %H:%M:%S");
const wxString kReportDatePattern = wxS("%d.%m.%Y");

// Each entry pairs an element name with a CVerificationError test on the flag code. signStatus
// walks each table in array order, so the order here is the element order in the report, and the
// counts it passes (5, 5, 1, 4, 4) must match these sizes.
const CheckFlag CheckFlagGroups::integrity[5] = {
    {wxS("integrityFailed"), &CVerificationError::IsintegrityWrong},
    {wxS("certificateInvalid"), &CVerificationError::IscertCheckFailed},
    {wxS("signAfterCertValidity"), &CVerificationError::IssignNotInTime},
    {wxS("signAfterCACertValidity"), &CVerificationError::IssignNotInCATime},
    {wxS("certRevokedAfterSign"), &CVerificationError::IsrevokedAfterSign},
};
const CheckFlag CheckFlagGroups::certificateChain[5] = {
    {wxS("rootCertMissing"), &CVerificationError::IscaCertNotFound},
    {wxS("certIntegrityFailed"), &CVerificationError::IscertSignatWrong},
    {wxS("certChainIntegrityFailed"), &CVerificationError::IscertChainFailed},
    {wxS("certSubjectWrong"), &CVerificationError::IscertSubjectWrong},
    {wxS("certTimeWrong"), &CVerificationError::IscertTimeWrong},
};
const CheckFlag CheckFlagGroups::serverConnection = {wxS("serverConnectionFailed"),
                                                     &CVerificationError::IsserverConnFailed};
const CheckFlag CheckFlagGroups::crl[4] = {
    {wxS("failed"), &CVerificationError::IscrlCheckFailed},
    {wxS("unreadable"), &CVerificationError::IscrlUnreadable},
    {wxS("expired"), &CVerificationError::IscrlExpired},
    {wxS("mismatch"), &CVerificationError::IscrlMismatchError},
};
const CheckFlag CheckFlagGroups::ocsp[4] = {
    {wxS("communicationError"), &CVerificationError::IsocspCommError},
    {wxS("wrongResponse"), &CVerificationError::IsocspWrongResponse},
    {wxS("responseError"), &CVerificationError::IsocspError},
    {wxS("responderUrlMissing"), &CVerificationError::IsnoOCSPUrl},
};

// Only exact matches give a warning. Example: 0 gives 0, 0x80040000 gives 1, and 0x80040001 gives
// 2.
int verdictOfCode(unsigned int code) {
  if (code == 0) return 0;
  if (code == kRevokedAfterSign || code == kNoOcspUrl) return 1;
  return 2;
}

// Only a failure counts as invalid; a warning, 1, still reads "VALID".
wxString validityWord(int checkStatus) { return checkStatus == 2 ? wxS("INVALID") : wxS("VALID"); }

wxString checkResultWord(int checkStatus) {
  switch (checkStatus) {
    case 0:
      return wxS("SUCCESS");
    case 1:
      return wxS("WARNING");
    case 2:
      return wxS("FAILURE");
    default:
      return wxS("UNKNOWN");
  }
}

// The casts print negative codes as unsigned hex. Example: -1 gives "0xFFFFFFFF".
wxString resultCodeText(int code) {
  return wxString::Format(wxS("0x%X"), static_cast<unsigned int>(static_cast<std::uint32_t>(code)));
}

// Trim(false) cuts the leading whitespace and Trim(true) cuts the trailing whitespace.
wxString trimmed(wxString text) {
  text.Trim(false);
  text.Trim(true);
  return text;
}

// The Message style writes values with Special escaping through valueOrEmpty, and flags through
// messageFlag. The other style writes values Narrowed and uses the sink's own flags. The flags are
// tested on flagCode, while shownCode is the code printed, so the two can differ.
void signStatus(ReportSink& sink, StatusText style, int checkStatus, int flagCode, int shownCode,
                const wxString& description, bool withCoversDoc, bool coversDoc) {
  const bool message = style == StatusText::Message;
  const auto value = [&sink, message](const wxChar* name, wxString text) {
    if (message) {
      sink.valueOrEmpty(name, std::move(text), TextEscape::Special);
    } else {
      sink.value(name, std::move(text), TextEscape::Narrowed);
    }
  };
  const auto flag = [&sink, message](const wxChar* name, bool on) {
    if (message) {
      messageFlag(sink, name, on);
    } else {
      sink.flag(name, on);
    }
  };
  const auto flags = [&flag, flagCode](const CheckFlag* list, size_t count) {
    for (size_t i = 0; i < count; ++i) flag(list[i].name, list[i].test(flagCode));
  };
  sink.open(wxS("status"));
  value(wxS("signature"), validityWord(checkStatus));
  value(wxS("checkresult"), checkResultWord(checkStatus));
  value(wxS("resultcode"), resultCodeText(shownCode));
  value(wxS("resultdescription"), trimmed(description));
  sink.open(wxS("checkflags"));
  sink.open(wxS("integrity"));
  flags(CheckFlagGroups::integrity, 5);
  sink.close();
  sink.open(wxS("certificatechain"));
  flags(CheckFlagGroups::certificateChain, 5);
  sink.close();
  sink.open(wxS("revocation"));
  flags(&CheckFlagGroups::serverConnection, 1);
  sink.open(wxS("crl"));
  flags(CheckFlagGroups::crl, 4);
  sink.close();
  sink.open(wxS("ocsp"));
  flags(CheckFlagGroups::ocsp, 4);
  sink.close();
  sink.close();
  // sigcoversdoc sits inside checkflags, after revocation, and is written only when asked for.
  if (withCoversDoc) flag(wxS("sigcoversdoc"), coversDoc);
  sink.close();
  sink.close();
}

// A text sink gets the flag as the value "1" or "0"; the writer form gets the sink's flag.
void messageFlag(ReportSink& sink, const wxChar* name, bool on) {
  if (sink.isText()) {
    sink.value(name, on ? wxS("1") : wxS("0"), TextEscape::None);
  } else {
    sink.flag(name, on);
  }
}

void signerPair(ReportSink& sink, core::CCertRaw* cert) {
  if (!cert) {
    sink.valueOrEmpty(wxS("signer"), wxString(), TextEscape::None);
    // The text form has never written the issuer without a certificate.
    if (!sink.isText()) sink.valueOrEmpty(wxS("issuer"), wxString(), TextEscape::None);
    return;
  }
  sink.value(wxS("signer"), cert->getDisplayname(), TextEscape::Narrowed);
  sink.value(wxS("issuer"), cert->getIssuerCN(), TextEscape::Narrowed);
}

// A NULL date gives an empty text.
wxString suitabilityText(const wxDateTime* date, core::CReportSettings* settings, bool escape) {
  return date ? core::XMLTools::DateToXML(*date, kReportDatePattern, settings, escape, true) : wxString();
}

// The dates reach the writer unescaped: it escapes every text itself.
void algorithmElement(ReportSink& sink, const wxChar* element, const wxString& name,
                      const wxDateTime* suitableForSigning, const wxDateTime* suitableForVerifying,
                      core::CReportSettings* settings) {
  const bool escape = sink.isText();
  sink.open(element);
  sink.value(wxS("name"), name, TextEscape::Narrowed);
  sink.valueOrEmpty(wxS("securitysuitable"), suitabilityText(suitableForSigning, settings, escape),
                    TextEscape::None);
  sink.valueOrEmpty(wxS("securitysuitableverify"), suitabilityText(suitableForVerifying, settings, escape),
                    TextEscape::None);
  sink.close();
}

// A NULL PKCS#7 record gives an empty list, and NULL entries are skipped.
std::vector<core::CCertRaw*> attributeCertificates(core::CPkcs7info* pkcs7) {
  std::vector<core::CCertRaw*> certs;
  if (!pkcs7) return certs;
  for (int i = 0; i < pkcs7->getAttrCertNum(); ++i) {
    if (core::CCertRaw* cert = pkcs7->getAttrCert(i)) certs.push_back(cert);
  }
  return certs;
}

// PKCS#1 data takes precedence over PKCS#7 data; for PKCS#7 the signer at index 0 is used.
core::CCertRaw* recordSigner(core::CSignatureInfoItem* si) {
  if (!si) return nullptr;
  if (core::CPkcs1info* pkcs1 = si->getPkcs1Info()) return pkcs1->getSignerCert();
  if (core::CPkcs7info* pkcs7 = si->getPkcs7Info()) return pkcs7->getSignerCert(0);
  return nullptr;
}

// Writes the certificate, then each attribute certificate in its own attrcerts element, then the
// issuers one indent deeper inside cacerts. The issuers appear only when the chain is not empty
// and a PKCS#7 record is given or caCertsWithoutPkcs7 is set.
void certChainContent(ReportSink& sink, core::CCertRaw* cert, core::CPkcs7info* pkcs7,
                      core::CReportSettings* settings, bool caCertsWithoutPkcs7, int indent) {
  if (!cert) return;
  certificateElement(sink, *cert, settings, indent);
  for (core::CCertRaw* attr : attributeCertificates(pkcs7)) {
    sink.open(wxS("attrcerts"));
    certificateElement(sink, *attr, settings, indent);
    sink.close();
  }
  if ((pkcs7 || caCertsWithoutPkcs7) && cert->GetChainSize() > 0) {
    sink.open(wxS("cacerts"));
    issuerElements(sink, *cert, settings, indent + 1);
    sink.close();
  }
}

// A NULL certificate writes no certchain element at all, not an empty one.
void certChain(ReportSink& sink, core::CCertRaw* cert, core::CPkcs7info* pkcs7,
               core::CReportSettings* settings, bool caCertsWithoutPkcs7, int indent) {
  if (!cert) return;
  sink.open(wxS("certchain"));
  certChainContent(sink, cert, pkcs7, settings, caCertsWithoutPkcs7, indent);
  sink.close();
}

// The body of the chain for text lines, without the certchain element around it, always at indent
// 1.
void certChainContentText(TextLines& lines, core::CCertRaw* cert, core::CPkcs7info* pkcs7,
                          core::CReportSettings* settings, bool caCertsWithoutPkcs7) {
  certChainContent(lines, cert, pkcs7, settings, caCertsWithoutPkcs7, 1);
}

}  // namespace veskapi::detail
