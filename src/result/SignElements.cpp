#include "result/SignElements.h"

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/Pkcs1info.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/SignatureInfoItem.h>
#include <veskapi/core/VerificationError.h>
#include <veskapi/core/XMLTools.h>

#include <cstdint>

namespace veskapi::detail {

using core::CVerificationError;

namespace {

// The two codes that leave a signature valid with a warning.
constexpr std::uint32_t kRevokedAfterSign = 0x80040000u;
constexpr std::uint32_t kNoOcspUrl = 0x80080000u;

}  // namespace

const wxString kReportDateTimePattern = wxS("%d.%m.%Y, %H:%M:%S");
const wxString kReportDatePattern = wxS("%d.%m.%Y");

const CheckFlag CheckFlagGroups::integrity[5] = {
    {"integrityFailed", &CVerificationError::IsintegrityWrong},
    {"certificateInvalid", &CVerificationError::IscertCheckFailed},
    {"signAfterCertValidity", &CVerificationError::IssignNotInTime},
    {"signAfterCACertValidity", &CVerificationError::IssignNotInCATime},
    {"certRevokedAfterSign", &CVerificationError::IsrevokedAfterSign},
};
const CheckFlag CheckFlagGroups::certificateChain[5] = {
    {"rootCertMissing", &CVerificationError::IscaCertNotFound},
    {"certIntegrityFailed", &CVerificationError::IscertSignatWrong},
    {"certChainIntegrityFailed", &CVerificationError::IscertChainFailed},
    {"certSubjectWrong", &CVerificationError::IscertSubjectWrong},
    {"certTimeWrong", &CVerificationError::IscertTimeWrong},
};
const CheckFlag CheckFlagGroups::serverConnection = {"serverConnectionFailed",
                                                     &CVerificationError::IsserverConnFailed};
const CheckFlag CheckFlagGroups::crl[4] = {
    {"failed", &CVerificationError::IscrlCheckFailed},
    {"unreadable", &CVerificationError::IscrlUnreadable},
    {"expired", &CVerificationError::IscrlExpired},
    {"mismatch", &CVerificationError::IscrlMismatchError},
};
const CheckFlag CheckFlagGroups::ocsp[4] = {
    {"communicationError", &CVerificationError::IsocspCommError},
    {"wrongResponse", &CVerificationError::IsocspWrongResponse},
    {"responseError", &CVerificationError::IsocspError},
    {"responderUrlMissing", &CVerificationError::IsnoOCSPUrl},
};

int verdictOfCode(unsigned int code) {
  if (code == 0) return 0;
  if (code == kRevokedAfterSign || code == kNoOcspUrl) return 1;
  return 2;
}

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

wxString resultCodeText(int code) {
  return wxString::Format(wxS("0x%X"), static_cast<unsigned int>(static_cast<std::uint32_t>(code)));
}

wxString trimmed(wxString text) {
  text.Trim(false);
  text.Trim(true);
  return text;
}

wxString TextLines::indent() const { return wxString(wxUniChar('\t'), static_cast<size_t>(m_level)); }

void TextLines::open(const wxString& name) {
  m_text << indent() << wxS("<") << name << wxS(">\n");
  m_open.push_back(name);
  ++m_level;
}

void TextLines::close() {
  if (m_open.empty()) return;
  --m_level;
  m_text << indent() << wxS("</") << m_open.back() << wxS(">\n");
  m_open.pop_back();
}

void TextLines::raw(const wxString& name, const wxString& text) {
  m_text << indent() << wxS("<") << name << wxS(">") << text << wxS("</") << name << wxS(">\n");
}

void TextLines::value(const wxString& name, const wxString& text) {
  raw(name, core::XMLTools::convertToXMLString(text));
}

void TextLines::rawOrEmpty(const wxString& name, const wxString& text) {
  if (text.empty()) {
    emptyElement(name);
  } else {
    raw(name, text);
  }
}

void TextLines::valueOrEmpty(const wxString& name, const wxString& text) {
  rawOrEmpty(name, core::XMLTools::convertToXMLString(text));
}

void TextLines::flag(const wxString& name, bool on) { raw(name, core::XMLTools::convertToXMLString(on)); }

void TextLines::emptyElement(const wxString& name) { m_text << indent() << wxS("<") << name << wxS("/>\n"); }

wxString signStatusText(int signatureLevel, int checkStatus, int code, const wxString& description,
                        bool withCoversDoc, bool coversDoc) {
  TextLines lines(signatureLevel + 1);
  walkSignStatus(lines, checkStatus, code, description, withCoversDoc, coversDoc);
  return lines.text();
}

wxString suitabilityText(const wxDateTime* date, core::CReportSettings* settings, bool escape) {
  return date ? core::XMLTools::DateToXML(*date, kReportDatePattern, settings, escape, true) : wxString();
}

void algorithmText(TextLines& lines, const wxString& element, const wxString& name,
                   const wxDateTime* suitableForSigning, const wxDateTime* suitableForVerifying,
                   core::CReportSettings* settings) {
  const auto date = [settings](const wxDateTime* d) { return suitabilityText(d, settings, true); };
  lines.open(element);
  lines.value(wxS("name"), name);
  lines.rawOrEmpty(wxS("securitysuitable"), date(suitableForSigning));
  lines.rawOrEmpty(wxS("securitysuitableverify"), date(suitableForVerifying));
  lines.close();
}

std::vector<core::CCertRaw*> attributeCertificates(core::CPkcs7info* pkcs7) {
  std::vector<core::CCertRaw*> certs;
  if (!pkcs7) return certs;
  for (int i = 0; i < pkcs7->getAttrCertNum(); ++i) {
    if (core::CCertRaw* cert = pkcs7->getAttrCert(i)) certs.push_back(cert);
  }
  return certs;
}

core::CCertRaw* recordSigner(core::CSignatureInfoItem* si) {
  if (!si) return nullptr;
  if (core::CPkcs1info* pkcs1 = si->getPkcs1Info()) return pkcs1->getSignerCert();
  if (core::CPkcs7info* pkcs7 = si->getPkcs7Info()) return pkcs7->getSignerCert(0);
  return nullptr;
}

void certChainContentText(TextLines& lines, core::CCertRaw* cert, core::CPkcs7info* pkcs7,
                          core::CReportSettings* settings, bool caCertsWithoutPkcs7) {
  if (!cert) return;
  // A certificate places its own lines: its element at four tabs for indent 1, one deeper for 2.
  lines.append(cert->toXML(1, settings));
  for (core::CCertRaw* attr : attributeCertificates(pkcs7)) {
    lines.open(wxS("attrcerts"));
    lines.append(attr->toXML(1, settings));
    lines.close();
  }
  if ((pkcs7 || caCertsWithoutPkcs7) && cert->GetChainSize() > 0) {
    lines.open(wxS("cacerts"));
    lines.append(cert->ChainToXML(2, settings));
    lines.close();
  }
}

}  // namespace veskapi::detail
