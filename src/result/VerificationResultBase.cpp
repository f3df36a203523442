/*
 * Base of every verification result. It reads the checked file's size, times and SHA-256 when it
 * is built, and holds run settings that setters provide. It keeps borrowed resolver, algorithm
 * catalogue and report settings, plus one XMLTools of its own. It writes the report opening in two
 * forms through one ReportSink path: "summary" from the run facts and "document" from the file
 * facts, either as text (getPreamble, fileInfoToXML) or to a CXMLWriter. It also offers the date
 * formatting and tag-building helpers that results use.
 */
#include <veskapi/core/VerificationResultBase.h>

#include <veskapi/core/AlgorithmSuitability.h>
#include <veskapi/core/IErrorCodeResolver.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/ReportSettings.h>
#include <veskapi/core/XMLTools.h>
#include <veskapi/core/XMLWriter.h>
#include <veskapi/hash/FileHash.h>

#include "foundation/AsciiCase.h"
#include "foundation/Log.h"
#include "foundation/ReadFile.h"
#include "foundation/TextLines.h"
#include "foundation/WriterSink.h"
#include "result/ReportOpening.h"

#include <sys/stat.h>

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
// The severity reported while no error-code resolver is attached.
constexpr int kNoResolverSeverity = 3;
// FileHashAlgorithm of SHA-256.
constexpr int kFileHashSha256 = 2;

// Any status other than the three verdicts gives an empty word.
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

// Models other than SHELL and CHAIN give an empty word.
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

// The cast matches "%lld" whatever type wxFileOffset is on the platform.
wxString decimal(wxFileOffset value) { return wxString::Format(wxS("%lld"), static_cast<long long>(value)); }

// Upper-case hexadecimal SHA-256 of a file, streamed through the library's own digest; empty when
// the file cannot be read. A result never throws on account of its file.
wxString sha256Hex(const wxString& name) {
  // Only std::runtime_error and types derived from it are caught; any other exception leaves this
  // function.
  try {
    hash::CFileHash hasher;
    return hasher.getHashString(name, kFileHashSha256);
  } catch (const std::runtime_error& e) {
    VLOG_ERROR(CVerificationResultBase::m_logger, "cannot hash file: " << name << ": " << e.what());
    return wxString();
  }
}

using detail::ReportSink;
using detail::TextEscape;

// What the summary reports of the run's settings.
struct RunFacts {
  // RunFacts holds references, so it is built in the call's argument list. The strings it refers
  // to, including those from str(), then live until the call returns.
  const wxString& host;
  const wxString& client;
  int steps;
  int model;
  const wxString& method;
  const wxString& url;
  const CAlgorithmSuitability* policy;
};

// The checked file's facts that the "document" element shows.
struct FileFacts {
  wxFileOffset size;
  const wxDateTime& created;
  const wxDateTime& lastModified;
  const wxString& hash;
};

// The writer escapes every text itself, so the dates handed to it are formatted without escaping:
// escaped twice, a pattern holding "&" would show "&amp;" in the report.
void summaryElement(ReportSink& sink, const CVerificationResultBase& result, const RunFacts& run) {
  const bool text = sink.isText();
  // Computed once because both the "revocation" flag and the "revocationurl" condition use it.
  const bool revocation = (run.steps & VO_REVOCATION) != 0;
  sink.open(wxS("summary"));
  sink.value(wxS("status"), verdictWord(result.getCheckStatus()), TextEscape::None);
  sink.number(wxS("signaturecount"), result.getSignatureCount());
  sink.value(wxS("checkprofile"), result.getSigtype(), TextEscape::None);
  sink.open(wxS("verifier"));
  sink.value(wxS("host"), run.host, TextEscape::Special);
  sink.value(wxS("application"), run.client, TextEscape::Special);
  sink.close();
  // Each call takes the current time, so the text and writer forms of one result can show
  // different check times.
  sink.value(wxS("checktime"), result.DateTimeToXML(wxDateTime::Now(), wxString(), text), TextEscape::None);
  sink.open(wxS("validations"));
  sink.flag(wxS("integrity"), (run.steps & VO_INTEGRITY) != 0);
  sink.flag(wxS("certchain"), (run.steps & VO_CERT_CHAIN) != 0);
  sink.flag(wxS("revocation"), revocation);
  sink.close();
  sink.value(wxS("validitymodel"), modelWord(run.model), TextEscape::None);
  sink.value(wxS("revocationcheckmethod"), run.method, TextEscape::None);
  // revocationSummary sets the URL to "NONE" unless the method word is "URL", so in practice only
  // URL methods show "revocationurl".
  if (revocation && !veskapi::detail::sameIgnoringAsciiCase(run.url, wxS("NONE")))
    sink.value(wxS("revocationurl"), run.url, TextEscape::Special);
  if (const CAlgorithmSuitability* policy = run.policy) {
    sink.open(wxS("algorithmsuitabilitypolicy"));
    sink.value(wxS("policyname"), policy->getPolicyname(), TextEscape::Special);
    sink.value(wxS("policyversion"), policy->getPolicyversion(), TextEscape::Special);
    sink.value(wxS("policyurl"), policy->getPolicyurl(), TextEscape::Special);
    sink.value(wxS("publisher"), policy->getPublischer(), TextEscape::Special);
    sink.value(wxS("policyissuedate"), policy->getPolicyissuedate(), TextEscape::Special);
    sink.value(wxS("usage"), policy->getUsage(), TextEscape::Special);
    sink.value(wxS("policymodel"), policy->getModelName(), TextEscape::Special);
    sink.close();
  } else {
    sink.emptyParent(wxS("algorithmsuitabilitypolicy"));
  }
  sink.close();
}

void documentElement(ReportSink& sink, const CVerificationResultBase& result, const FileFacts& file) {
  const bool text = sink.isText();
  wxString name;
  wxString signature;
  // Without an input descriptor, "name" and "signature" are still written, empty. An empty display
  // signature name falls back to the plain signature name.
  if (CInputDescriptor* input = result.getInputDescriptor()) {
    name = input->getDisplayname();
    signature = input->getDisplaySigname();
    if (signature.empty()) signature = input->getSigname();
  }
  sink.open(wxS("document"));
  sink.value(wxS("name"), name, TextEscape::Special);
  sink.value(wxS("signature"), signature, TextEscape::Special);
  // retrieveFileInfo leaves the size at 0 for a missing, unreadable or empty file. Such a document
  // shows only its name and signature.
  if (file.size > 0) {
    // A decimal text, so that every size is written whole (the writer's number takes an int).
    sink.value(wxS("size"), wxS("unit"), wxS("bytes"), decimal(file.size), TextEscape::None);
    sink.value(wxS("created"), result.DateTimeToXML(file.created, wxString(), text), TextEscape::None);
    sink.value(wxS("lastmodified"), result.DateTimeToXML(file.lastModified, wxString(), text),
               TextEscape::None);
    sink.value(wxS("hash"), wxS("algo"), wxS("SHA-256"), file.hash, TextEscape::None);
  }
  sink.close();
}

}  // namespace

// File facts are read here, once, so a result shows the file as it was when the result was built.
CVerificationResultBase::CVerificationResultBase(CInputDescriptor* input)
    : m_inputDescriptor(input), m_xmlTools(new XMLTools()) {
  VLOG_INFO(m_logger, "entering CVerificationResultBase::CVerificationResultBase()");
  retrieveFileInfo();
}

// Copies every field, including the borrowed pointers, so both results share one resolver,
// catalogue and settings object. The XMLTools is never shared because each destructor deletes its
// own. A null source gets only that XMLTools here.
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
  // Reset first so that every early return below leaves an empty hash, size 0 and both times at
  // the zero instant.
  m_hashValue.clear();
  m_fileSize = 0;
  m_created = wxDateTime(static_cast<time_t>(0));
  m_lastModified = m_created;
  if (!m_inputDescriptor) return;
  const wxString name = m_inputDescriptor->getFilename();
  if (name.empty()) return;

  // Times and size of the file that is hashed: one open file, the version the call pinned.
  const detail::RegularFile file(name);
  if (!file.ok()) {
    VLOG_DEBUG(m_logger, "file not exists: " << name);
    return;
  }
  struct stat st {};
  // fstat works on the descriptor already opened, so the times belong to the same file that is
  // sized and hashed.
  if (::fstat(file.fd(), &st) == 0) {
    // As wx names them on this system: the change time is the "creation" time.
    m_created = wxDateTime(static_cast<time_t>(st.st_ctime));
    m_lastModified = wxDateTime(static_cast<time_t>(st.st_mtime));
  } else {
    VLOG_ERROR(m_logger, "cannot get timestamps:  " << name);
  }
  m_fileSize = static_cast<wxFileOffset>(file.size());
  // Empty for an empty file, as every file hash of the library.
  m_hashValue = sha256Hex(name);
}

// The base knows only application errors: 2 for one, else 0.
int CVerificationResultBase::getErrorCode() const { return m_appErrorOccured ? 2 : 0; }

wxString CVerificationResultBase::getErrorMsg() const {
  // An application error takes the resolver's text for code 8003. Otherwise the text comes from
  // getErrorCode(). Without a resolver the message is empty.
  return getErrorMessage(m_appErrorOccured ? kAppErrorCode : getErrorCode());
}

void CVerificationResultBase::setAppErrorOccured(bool occurred) { m_appErrorOccured = occurred; }
bool CVerificationResultBase::isAppErrorOccured() { return m_appErrorOccured; }
void CVerificationResultBase::setAppErrorMessage(wxString message) { m_appErrorMessage = message; }
wxString CVerificationResultBase::getAppErrorMessage() { return m_appErrorMessage.str(); }

// True only when every bit of `mask` is in `code`. A mask of 0 is always true.
bool CVerificationResultBase::isErrorCodeInResult(int code, int mask) { return (code & mask) == mask; }

bool CVerificationResultBase::isCheckFailure() { return getCheckStatus() == CHECK_FAILURE; }

// An invalid date gives an empty text. An empty pattern falls back to the fixed default. The
// attached report settings are passed on in either case.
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

// Differs from DateToXML only in the last flag passed to XMLTools::DateToXML.
wxString CVerificationResultBase::SuitabilityDateToXML(wxDateTime date, wxString pattern, bool escape) const {
  if (!date.IsValid()) return wxString();
  return XMLTools::DateToXML(date, pattern.empty() ? kDatePattern : pattern, m_reportSettings, escape, true);
}

wxString CVerificationResultBase::getXMLRootNodeName() const { return wxS("verification"); }

// Accepts any pointer, null included, and always reports success. The resolver is borrowed, not
// freed.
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

wxString CVerificationResultBase::getHashvalue() { return m_hashValue.str(); }
CInputDescriptor* CVerificationResultBase::getInputDescriptor() const { return m_inputDescriptor; }
XMLTools* CVerificationResultBase::getXMLTools() const { return m_xmlTools; }
CReportSettings* CVerificationResultBase::getReportSettings() const { return m_reportSettings; }

wxString CVerificationResultBase::getErrorMessage(int code) const {
  return m_errorCodeResolver ? m_errorCodeResolver->getMessage(code) : wxString();
}

// Without a resolver every code has severity 3.
int CVerificationResultBase::getErrorSeverity(int code) const {
  return m_errorCodeResolver ? m_errorCodeResolver->getSeverity(code) : kNoResolverSeverity;
}

// Every method that checks revocation is named: the key-store CRL (1) as "CRL" like the
// distribution points (2), and the URL methods 16 and 32 as "URL" like 4, with their URL. A later
// test overrides an earlier one, so combinations keep the word they have always had.
void CVerificationResultBase::revocationSummary(wxString& method, wxString& url) const {
  // For example, CSP_CHECK with OCSP_CHECK gives "OCSP", and HTTP_CHECK_16 with X509_CHECK gives
  // "CRL", because the X509 test comes later.
  method = wxS("NONE");
  url = wxS("NONE");
  if (!(m_verificationObject & VO_REVOCATION)) return;
  const int m = m_verificationMethod;
  if (m & CSP_CHECK) method = wxS("CRL");
  if (m & (HTTP_CHECK_16 | HTTP_CHECK_32)) method = wxS("URL");
  if (m & X509_CHECK) method = wxS("CRL");
  if (m & OCSP_CHECK) method = wxS("OCSP");
  if (m & HTTP_CHECK) method = wxS("URL");
  if (method == wxS("URL")) url = m_revocationURL.str();
}

wxString CVerificationResultBase::getPreamble() const {
  VLOG_DEBUG(m_logger, "entering CVerificationResultBase::getPreamble");
  wxString method;
  wxString url;
  revocationSummary(method, url);
  detail::TextLines lines(0);
  // Built as raw text before any element is open: the XML declaration, then the stylesheet
  // instruction with the stored stylesheet. Its value is written without escaping.
  lines.append(wxS("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n"));
  lines.append(wxS("<?xml-stylesheet type=\"text/xsl\" href=\"") + m_stylesheet.str() + wxS("\"?>\n\n"));
  // "verification" is left open here. openReport registers it with the caller's lines so that the
  // caller's final close can end it.
  lines.open(wxS("verification"));
  summaryElement(lines, *this,
                 {m_host.str(), m_client.str(), m_verificationObject, m_verificationModel, method, url,
                  m_algorithmSuitability});
  return lines.take();
}

wxString CVerificationResultBase::fileInfoToXML() {
  VLOG_DEBUG(m_logger, "entering CVerificationResultBase::fileInfoToXML");
  // Depth 1 puts "document" one tab inside "verification".
  detail::TextLines lines(1);
  documentElement(lines, *this, {m_fileSize, m_created, m_lastModified, m_hashValue.str()});
  return lines.take();
}

void CVerificationResultBase::appendSummeryToXMLWriter(CXMLWriter* writer) {
  VLOG_DEBUG(m_logger, "entering CVerificationResultBase::appendSummeryToXMLWriter");
  if (!writer) return;
  wxString method;
  wxString url;
  revocationSummary(method, url);
  // The stylesheet goes to the writer, not into the elements. The root element is opened by
  // openReport before this runs.
  writer->setStylesheet(m_stylesheet.str());
  detail::WriterSink sink(writer);
  summaryElement(sink, *this,
                 {m_host.str(), m_client.str(), m_verificationObject, m_verificationModel, method, url,
                  m_algorithmSuitability});
}

void CVerificationResultBase::appendFileInfoToXMLWriter(CXMLWriter* writer) {
  VLOG_DEBUG(m_logger, "entering CVerificationResultBase::appendFileInfoToXMLWriter");
  if (!writer) return;
  detail::WriterSink sink(writer);
  documentElement(sink, *this, {m_fileSize, m_created, m_lastModified, m_hashValue.str()});
}

wxString CVerificationResultBase::buildXMLLevel(wxString text, int level) const {
  // A level of 0 or below gives no indentation.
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
  wxString tag = wxS("<") + name;
  if (value.empty()) {
    tag += wxS("/>");
  } else {
    tag += wxS(">");
    detail::appendValue(tag, value, detail::TextEscape::Special);
    tag << wxS("</") << name << wxS(">");
  }
  return buildXMLNewLine(buildXMLLevel(tag, level), newline);
}

// 0 gives "<name>0</name>", not the empty form, because the formatted text is never empty.
wxString CVerificationResultBase::buildXMLTag(wxString name, int value, int level, bool newline) const {
  return buildXMLTag(name, wxString::Format(wxS("%d"), value), level, newline);
}

wxString CVerificationResultBase::replaceSpecialChars(wxString text) const {
  return XMLTools::replaceSpecialChars(text);
}

}  // namespace veskapi::core

namespace veskapi::detail {

// Writes the preamble, the registered root and the document element in order. The caller then adds
// the signatures and closes the root.
void openReport(TextLines& lines, core::CVerificationResultBase& result) {
  lines.append(result.getPreamble());
  lines.opened(wxS("verification"));
  lines.append(result.fileInfoToXML());
}

// The writer form of the same opening. Its root name comes from getXMLRootNodeName, which is
// "verification" in this class.
void openReport(WriterSink& sink, core::CVerificationResultBase& result) {
  core::CXMLWriter* writer = sink.writer();
  writer->addOpenTag(result.getXMLRootNodeName(), wxString());
  result.appendSummeryToXMLWriter(writer);
  result.appendFileInfoToXMLWriter(writer);
}

}  // namespace veskapi::detail
