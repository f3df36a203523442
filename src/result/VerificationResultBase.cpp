#include <veskapi/core/VerificationResultBase.h>

#include <veskapi/core/AlgorithmSuitability.h>
#include <veskapi/core/IErrorCodeResolver.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/ReportSettings.h>
#include <veskapi/core/XMLTools.h>
#include <veskapi/core/XMLWriter.h>
#include <veskapi/hash/FileHash.h>

#include "foundation/Log.h"

#include <wx/file.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <stdexcept>

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CVerificationResultBase::m_logger, "CVerificationResultBase");

namespace {

// The same in every language: only report settings change them.
const wxString kDateTimePattern = wxS("%d.%m.%Y, %H:%M:%S");
const wxString kDatePattern = wxS("%d.%m.%Y");
const wxString kTimePattern = wxS("%H:%M:%S");

// Code whose text the resolver gives for an application error.
constexpr int kAppErrorCode = 8003;
constexpr int kNoResolverSeverity = 3;
// FileHashAlgorithm of SHA-256.
constexpr int kFileHashSha256 = 2;

wxString verdictWord(int status) {
  switch (status) {
    case CHECK_SUCCESS:
      return wxS("SUCCESS");
    case CHECK_WARNING:
      return wxS("WARNING");
    case CHECK_FAILURE:
      return wxS("FAILURE");
    default:
      return wxString();
  }
}

wxString modelWord(int model) {
  switch (model) {
    case SHELL_MODEL:
      return wxS("SHELL");
    case CHAIN_MODEL:
      return wxS("CHAIN");
    default:
      return wxString();
  }
}

wxString decimal(wxFileOffset value) { return wxString::Format(wxS("%lld"), static_cast<long long>(value)); }

// Upper-case hexadecimal SHA-256 of a file, streamed through the library's own digest; empty when
// the file cannot be read. A result never throws on account of its file.
wxString sha256Hex(const wxString& name) {
  try {
    hash::CFileHash hasher;
    return hasher.getHashString(name, kFileHashSha256);
  } catch (const std::runtime_error& e) {
    VLOG_ERROR(CVerificationResultBase::m_logger, "cannot hash file: " << name << ": " << e.what());
    return wxString();
  }
}

// The text form declares ISO-8859-1 and is mostly ASCII: characters beyond ISO-8859-1 become
// character references, so that the report can be written in the encoding it declares; characters
// that no XML document can hold become "?", as in the writer form. Applied to escaped text only.
wxString forLatin1Report(const wxString& escaped) {
  wxString out;
  out.reserve(escaped.length());
  for (wxString::const_iterator it = escaped.begin(); it != escaped.end(); ++it) {
    const wxUint32 c = static_cast<wxUint32>((*it).GetValue());
    if (c < 0x20) {
      out += (c == 0x09 || c == 0x0A || c == 0x0D) ? *it : wxUniChar('?');
    } else if (c <= 0xFF) {
      out += *it;
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF || c > 0x10FFFF) {
      out += wxUniChar('?');
    } else {
      out << wxS("&#") << static_cast<unsigned long>(c) << wxS(";");
    }
  }
  return out;
}

// One text-form line of a leaf element: indentation, tags and a value that is written as given.
wxString leaf(int level, const wxString& name, const wxString& value) {
  return wxString(wxUniChar('\t'), static_cast<size_t>(level)) + wxS("<") + name + wxS(">") + value +
         wxS("</") + name + wxS(">\n");
}

wxString line(int level, const wxString& text) {
  return wxString(wxUniChar('\t'), static_cast<size_t>(level)) + text + wxS("\n");
}

}  // namespace

CVerificationResultBase::CVerificationResultBase(CInputDescriptor* input)
    : m_inputDescriptor(input), m_xmlTools(new XMLTools()) {
  VLOG_INFO(m_logger, "entering CVerificationResultBase::CVerificationResultBase()");
  retrieveFileInfo();
}

CVerificationResultBase::CVerificationResultBase(CVerificationResultBase* other)
    : m_xmlTools(new XMLTools()) {
  if (!other) return;
  m_inputDescriptor = other->m_inputDescriptor;
  m_fileSize = other->m_fileSize;
  m_hashValue = other->m_hashValue;
  m_stylesheet = other->m_stylesheet;
  m_verificationModel = other->m_verificationModel;
  m_verificationObject = other->m_verificationObject;
  m_verificationMethod = other->m_verificationMethod;
  m_revocationURL = other->m_revocationURL;
  m_crlCheck = other->m_crlCheck;
  m_client = other->m_client;
  m_host = other->m_host;
  m_appErrorOccured = other->m_appErrorOccured;
  m_appErrorMessage = other->m_appErrorMessage;
  m_created = other->m_created;
  m_lastModified = other->m_lastModified;
  m_errorCodeResolver = other->m_errorCodeResolver;
  m_algorithmSuitability = other->m_algorithmSuitability;
  m_reportSettings = other->m_reportSettings;
}

CVerificationResultBase::~CVerificationResultBase() { delete m_xmlTools; }

void CVerificationResultBase::retrieveFileInfo() {
  VLOG_INFO(m_logger, "entering retrieveFileInfo()");
  m_hashValue.clear();
  m_fileSize = 0;
  m_created = wxDateTime(static_cast<time_t>(0));
  m_lastModified = m_created;
  if (!m_inputDescriptor) return;
  const wxString name = m_inputDescriptor->getFilename();
  if (name.empty()) return;

  // wx reports failures on the host program's stderr; here they are ordinary outcomes, logged below.
  wxLogNull quiet;
  const wxFileName fileName(name, wxPATH_NATIVE);
  // Regular files only: opening a FIFO or a device for reading could block or never end.
  if (!fileName.FileExists()) {
    VLOG_DEBUG(m_logger, "file not exists: " << name);
    return;
  }
  wxDateTime accessed;
  wxDateTime modified;
  wxDateTime created;
  if (fileName.GetTimes(&accessed, &modified, &created)) {
    m_created = created;
    m_lastModified = modified;
  } else {
    VLOG_ERROR(m_logger, "cannot get timestamps:  " << name);
  }
  wxFile file;
  if (file.Open(name, wxFile::read)) {
    const wxFileOffset length = file.Length();
    m_fileSize = length > 0 ? length : 0;
    file.Close();
  } else {
    VLOG_ERROR(m_logger, "cannot open file: " << name);
  }
  // Empty for an empty file, as every file hash of the library.
  m_hashValue = sha256Hex(name);
}

int CVerificationResultBase::getErrorCode() const { return m_appErrorOccured ? 2 : 0; }

wxString CVerificationResultBase::getErrorMsg() const {
  return getErrorMessage(m_appErrorOccured ? kAppErrorCode : getErrorCode());
}

void CVerificationResultBase::setAppErrorOccured(bool occurred) { m_appErrorOccured = occurred; }
bool CVerificationResultBase::isAppErrorOccured() { return m_appErrorOccured; }
void CVerificationResultBase::setAppErrorMessage(wxString message) { m_appErrorMessage = message; }
wxString CVerificationResultBase::getAppErrorMessage() { return m_appErrorMessage; }

bool CVerificationResultBase::isErrorCodeInResult(int code, int mask) { return (code & mask) == mask; }

bool CVerificationResultBase::isCheckFailure() { return getCheckStatus() == CHECK_FAILURE; }

wxString CVerificationResultBase::DateTimeToXML(wxDateTime date, wxString pattern, bool escape) const {
  if (!date.IsValid()) return wxString();
  return XMLTools::DateTimeToXML(date, pattern.empty() ? kDateTimePattern : pattern, m_reportSettings,
                                 escape);
}

wxString CVerificationResultBase::DateToXML(wxDateTime date, wxString pattern, bool escape) const {
  if (!date.IsValid()) return wxString();
  return XMLTools::DateToXML(date, pattern.empty() ? kDatePattern : pattern, m_reportSettings, escape, false);
}

wxString CVerificationResultBase::TimeToXML(wxDateTime date, wxString pattern, bool escape) const {
  if (!date.IsValid()) return wxString();
  return XMLTools::TimeToXML(date, pattern.empty() ? kTimePattern : pattern, m_reportSettings, escape);
}

wxString CVerificationResultBase::SuitabilityDateToXML(wxDateTime date, wxString pattern, bool escape) const {
  if (!date.IsValid()) return wxString();
  return XMLTools::DateToXML(date, pattern.empty() ? kDatePattern : pattern, m_reportSettings, escape, true);
}

wxString CVerificationResultBase::getXMLRootNodeName() const { return wxS("verification"); }

bool CVerificationResultBase::AttachErrorCodeResolver(IErrorCodeResolver* resolver) {
  m_errorCodeResolver = resolver;
  return true;
}

bool CVerificationResultBase::AttachAlgorithmSuitability(CAlgorithmSuitability* catalogue) {
  m_algorithmSuitability = catalogue;
  return true;
}

bool CVerificationResultBase::AttachReportSettings(CReportSettings* settings) {
  m_reportSettings = settings;
  return true;
}

void CVerificationResultBase::setVerificationModel(int model) { m_verificationModel = model; }
void CVerificationResultBase::setVerificationObject(int steps) { m_verificationObject = steps; }
void CVerificationResultBase::setVerificationMethod(int method) { m_verificationMethod = method; }
void CVerificationResultBase::setCRLCheck(bool on) { m_crlCheck = on; }
void CVerificationResultBase::setVerificationRevURL(wxString url) { m_revocationURL = url; }
void CVerificationResultBase::setClient(wxString client) { m_client = client; }
void CVerificationResultBase::setHost(wxString host) { m_host = host; }
void CVerificationResultBase::setStylesheet(wxString stylesheet) { m_stylesheet = stylesheet; }

wxString CVerificationResultBase::getHashvalue() { return m_hashValue; }
CInputDescriptor* CVerificationResultBase::getInputDescriptor() const { return m_inputDescriptor; }
XMLTools* CVerificationResultBase::getXMLTools() const { return m_xmlTools; }
CReportSettings* CVerificationResultBase::getReportSettings() const { return m_reportSettings; }

wxString CVerificationResultBase::getErrorMessage(int code) const {
  return m_errorCodeResolver ? m_errorCodeResolver->getMessage(code) : wxString();
}

int CVerificationResultBase::getErrorSeverity(int code) const {
  return m_errorCodeResolver ? m_errorCodeResolver->getSeverity(code) : kNoResolverSeverity;
}

// Every method that checks revocation is named: the key-store CRL (1) as "CRL" like the
// distribution points (2), and the URL methods 16 and 32 as "URL" like 4, with their URL. A later
// test overrides an earlier one, so combinations keep the word they have always had.
void CVerificationResultBase::revocationSummary(wxString& method, wxString& url) const {
  method = wxS("NONE");
  url = wxS("NONE");
  if (!(m_verificationObject & VO_REVOCATION)) return;
  const int m = m_verificationMethod;
  if (m & CSP_CHECK) method = wxS("CRL");
  if (m & (HTTP_CHECK_16 | HTTP_CHECK_32)) method = wxS("URL");
  if (m & X509_CHECK) method = wxS("CRL");
  if (m & OCSP_CHECK) method = wxS("OCSP");
  if (m & HTTP_CHECK) method = wxS("URL");
  if (method == wxS("URL")) url = m_revocationURL;
}

wxString CVerificationResultBase::getPreamble() const {
  VLOG_DEBUG(m_logger, "entering CVerificationResultBase::getPreamble");
  wxString method;
  wxString url;
  revocationSummary(method, url);
  const bool revocation = (m_verificationObject & VO_REVOCATION) != 0;
  const auto value = [this](const wxString& text) { return forLatin1Report(replaceSpecialChars(text)); };

  wxString xml;
  xml << wxS("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n");
  xml << wxS("<?xml-stylesheet type=\"text/xsl\" href=\"") << m_stylesheet << wxS("\"?>\n\n");
  xml << wxS("<verification>\n");
  xml << line(1, wxS("<summary>"));
  xml << leaf(2, wxS("status"), verdictWord(getCheckStatus()));
  xml << wxString::Format(wxS("\t\t<signaturecount>%d</signaturecount>\n"), getSignatureCount());
  xml << leaf(2, wxS("checkprofile"), getSigtype());
  xml << line(2, wxS("<verifier>"));
  xml << leaf(3, wxS("host"), value(m_host));
  xml << leaf(3, wxS("application"), value(m_client));
  xml << line(2, wxS("</verifier>"));
  xml << leaf(2, wxS("checktime"), forLatin1Report(DateTimeToXML(wxDateTime::Now(), wxString(), true)));
  xml << line(2, wxS("<validations>"));
  xml << leaf(3, wxS("integrity"), XMLTools::convertToXMLString((m_verificationObject & VO_INTEGRITY) != 0));
  xml << leaf(3, wxS("certchain"), XMLTools::convertToXMLString((m_verificationObject & VO_CERT_CHAIN) != 0));
  xml << leaf(3, wxS("revocation"), XMLTools::convertToXMLString(revocation));
  xml << line(2, wxS("</validations>"));
  xml << leaf(2, wxS("validitymodel"), modelWord(m_verificationModel));
  xml << leaf(2, wxS("revocationcheckmethod"), method);
  if (revocation && url.CmpNoCase(wxS("NONE")) != 0) {
    xml << leaf(2, wxS("revocationurl"), value(url));
  }
  if (m_algorithmSuitability) {
    const CAlgorithmSuitability* policy = m_algorithmSuitability;
    xml << line(2, wxS("<algorithmsuitabilitypolicy>"));
    xml << leaf(3, wxS("policyname"), value(policy->getPolicyname()));
    xml << leaf(3, wxS("policyversion"), value(policy->getPolicyversion()));
    xml << leaf(3, wxS("policyurl"), value(policy->getPolicyurl()));
    xml << leaf(3, wxS("publisher"), value(policy->getPublischer()));
    xml << leaf(3, wxS("policyissuedate"), value(policy->getPolicyissuedate()));
    xml << leaf(3, wxS("usage"), value(policy->getUsage()));
    xml << leaf(3, wxS("policymodel"), value(policy->getModelName()));
    xml << line(2, wxS("</algorithmsuitabilitypolicy>"));
  } else {
    xml << line(2, wxS("<algorithmsuitabilitypolicy/>"));
  }
  xml << line(1, wxS("</summary>"));
  return xml;
}

wxString CVerificationResultBase::fileInfoToXML() {
  VLOG_DEBUG(m_logger, "entering CVerificationResultBase::fileInfoToXML");
  wxString name;
  wxString signature;
  if (m_inputDescriptor) {
    name = m_inputDescriptor->getDisplayname();
    signature = m_inputDescriptor->getDisplaySigname();
    if (signature.empty()) signature = m_inputDescriptor->getSigname();
  }
  const auto value = [this](const wxString& text) { return forLatin1Report(replaceSpecialChars(text)); };
  wxString xml;
  xml << line(1, wxS("<document>"));
  xml << leaf(2, wxS("name"), value(name));
  xml << leaf(2, wxS("signature"), value(signature));
  if (m_fileSize > 0) {
    xml << wxS("\t\t<size unit=\"bytes\">") << decimal(m_fileSize) << wxS("</size>\n");
    xml << leaf(2, wxS("created"), forLatin1Report(DateTimeToXML(m_created, wxString(), true)));
    xml << leaf(2, wxS("lastmodified"), forLatin1Report(DateTimeToXML(m_lastModified, wxString(), true)));
    xml << wxS("\t\t<hash algo=\"SHA-256\">") << m_hashValue << wxS("</hash>\n");
  }
  xml << line(1, wxS("</document>"));
  return xml;
}

// The writer escapes every element text itself, so the dates handed to it are formatted without
// escaping: escaped twice, a pattern holding "&" would show "&amp;" in the report.
void CVerificationResultBase::appendSummeryToXMLWriter(CXMLWriter* writer) {
  VLOG_DEBUG(m_logger, "entering CVerificationResultBase::appendSummeryToXMLWriter");
  if (!writer) return;
  wxString method;
  wxString url;
  revocationSummary(method, url);
  const bool revocation = (m_verificationObject & VO_REVOCATION) != 0;

  writer->setStylesheet(m_stylesheet);
  writer->addOpenTag(wxS("summary"), wxString());
  writer->addStrTag(wxS("status"), verdictWord(getCheckStatus()));
  writer->addIntTag(wxS("signaturecount"), getSignatureCount());
  writer->addStrTag(wxS("checkprofile"), getSigtype());
  writer->addOpenTag(wxS("verifier"), wxString());
  writer->addStrTag(wxS("host"), m_host);
  writer->addStrTag(wxS("application"), m_client);
  writer->addCloseTag(wxString());
  writer->addStrTag(wxS("checktime"), DateTimeToXML(wxDateTime::Now(), wxString(), false));
  writer->addOpenTag(wxS("validations"), wxString());
  writer->addBoolTag(wxS("integrity"), (m_verificationObject & VO_INTEGRITY) != 0);
  writer->addBoolTag(wxS("certchain"), (m_verificationObject & VO_CERT_CHAIN) != 0);
  writer->addBoolTag(wxS("revocation"), revocation);
  writer->addCloseTag(wxString());
  writer->addStrTag(wxS("validitymodel"), modelWord(m_verificationModel));
  writer->addStrTag(wxS("revocationcheckmethod"), method);
  if (revocation && url.CmpNoCase(wxS("NONE")) != 0) writer->addStrTag(wxS("revocationurl"), url);
  writer->addOpenTag(wxS("algorithmsuitabilitypolicy"), wxString());
  if (m_algorithmSuitability) {
    const CAlgorithmSuitability* policy = m_algorithmSuitability;
    writer->addStrTag(wxS("policyname"), policy->getPolicyname());
    writer->addStrTag(wxS("policyversion"), policy->getPolicyversion());
    writer->addStrTag(wxS("policyurl"), policy->getPolicyurl());
    writer->addStrTag(wxS("publisher"), policy->getPublischer());
    writer->addStrTag(wxS("policyissuedate"), policy->getPolicyissuedate());
    writer->addStrTag(wxS("usage"), policy->getUsage());
    writer->addStrTag(wxS("policymodel"), policy->getModelName());
  }
  writer->addCloseTag(wxString());
  writer->addCloseTag(wxString());
}

void CVerificationResultBase::appendFileInfoToXMLWriter(CXMLWriter* writer) {
  VLOG_DEBUG(m_logger, "entering CVerificationResultBase::appendFileInfoToXMLWriter");
  if (!writer) return;
  wxString name;
  wxString signature;
  if (m_inputDescriptor) {
    name = m_inputDescriptor->getDisplayname();
    signature = m_inputDescriptor->getDisplaySigname();
    if (signature.empty()) signature = m_inputDescriptor->getSigname();
  }
  writer->addOpenTag(wxS("document"), wxString());
  writer->addStrTag(wxS("name"), name);
  writer->addStrTag(wxS("signature"), signature);
  if (m_fileSize > 0) {
    writer->addStrProperty(wxS("unit"), wxS("bytes"));
    // The writer's number setter takes an int; the decimal text carries every size.
    writer->setStrValue(decimal(m_fileSize));
    writer->addTagVars(wxS("size"));
    writer->addStrTag(wxS("created"), DateTimeToXML(m_created, wxString(), false));
    writer->addStrTag(wxS("lastmodified"), DateTimeToXML(m_lastModified, wxString(), false));
    writer->addStrProperty(wxS("algo"), wxS("SHA-256"));
    writer->setStrValue(m_hashValue);
    writer->addTagVars(wxS("hash"));
  }
  writer->addCloseTag(wxString());
}

wxString CVerificationResultBase::buildXMLLevel(wxString text, int level) const {
  if (level <= 0) return text;
  return wxString(wxUniChar('\t'), static_cast<size_t>(level)) + text;
}

wxString CVerificationResultBase::buildXMLNewLine(wxString text, bool newline) const {
  return newline ? text + wxS("\n") : text;
}

wxString CVerificationResultBase::buildXMLOpenTag(wxString name, int level, bool newline) const {
  return buildXMLNewLine(buildXMLLevel(wxS("<") + name + wxS(">"), level), newline);
}

wxString CVerificationResultBase::buildXMLOpenTag(wxString name, wxString attribute, wxString value,
                                                  int level, bool newline) const {
  return buildXMLNewLine(
      buildXMLLevel(wxS("<") + name + wxS(" ") + attribute + wxS("=\"") + value + wxS("\">"), level),
      newline);
}

wxString CVerificationResultBase::buildXMLCloseTag(wxString name, int level, bool newline) const {
  return buildXMLNewLine(buildXMLLevel(wxS("</") + name + wxS(">"), level), newline);
}

wxString CVerificationResultBase::buildXMLTag(wxString name, wxString value, int level, bool newline) const {
  // Values come from signed documents and messages: a sender's name keeps its letters, and no
  // control character can make the report ill-formed.
  const wxString tag = value.empty()
                           ? wxS("<") + name + wxS("/>")
                           : wxS("<") + name + wxS(">") + forLatin1Report(replaceSpecialChars(value)) +
                                 wxS("</") + name + wxS(">");
  return buildXMLNewLine(buildXMLLevel(tag, level), newline);
}

wxString CVerificationResultBase::buildXMLTag(wxString name, int value, int level, bool newline) const {
  return buildXMLTag(name, wxString::Format(wxS("%d"), value), level, newline);
}

wxString CVerificationResultBase::replaceSpecialChars(wxString text) const {
  return XMLTools::replaceSpecialChars(text);
}

}  // namespace veskapi::core
