/*
 * Keeps the De-Mail results of a mailbox's parts in a wxList it owns and frees them on
 * destruction. The mailbox's validity, warnings, status and error code are all derived from the
 * parts' own results. Both report forms write the report opening, then "mailboxparts" with one
 * numbered "mailboxpart" per part. Each part gets the mailbox's report settings attached just
 * before it writes its body. getResultItemsVector returns a new vector of newly constructed
 * results and keeps none of them.
 */
#include <veskapi/core/DeMailVerificationResult.h>
#include <veskapi/core/MailBoxVerificationResult.h>

#include "foundation/Log.h"
#include "foundation/TextLines.h"
#include "foundation/WriterSink.h"
#include "result/ReportOpening.h"

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CMailBoxVerificationResult::m_logger, "CMailBoxVerificationResult");

namespace {

// The code of a document without signatures: a mailbox without parts has nothing that is valid.
constexpr int kNoParts = 8006;

template <class Visit>
void forEachPart(wxList* parts, Visit visit) {
  for (wxList::compatibility_iterator node = parts->GetFirst(); node; node = node->GetNext()) {
    // Null entries are skipped, so no visitor has to check for them; addResultItem never appends
    // null anyway.
    if (auto* part = static_cast<CDeMailVerificationResult*>(node->GetData())) visit(*part);
  }
}

// "mailboxparts" with one "mailboxpart" per part, whose body `body(part)` writes in the sink's form
// (a part writes its own body, in each form through its own function); nothing without parts.
template <class Body>
void partsElement(detail::ReportSink& sink, wxList* parts, Body body) {
  // An empty mailbox writes no "mailboxparts" element at all, not even an empty one.
  if (parts->IsEmpty()) return;
  sink.open(wxS("mailboxparts"));
  int id = 0;
  forEachPart(parts, [&sink, &id, &body](CDeMailVerificationResult& part) {
    // The ids run from 1 over the visited parts, so the third non-null part gets id "3".
    sink.open(wxS("mailboxpart"), wxS("id"), wxString::Format(wxS("%d"), ++id));
    body(part);
    sink.close();
  });
  sink.close();
}

}  // namespace

CMailBoxVerificationResult::CMailBoxVerificationResult(CInputDescriptor* input)
    : CVerificationResultBase(input), m_resultItems(new wxList()) {
  VLOG_INFO(m_logger, "entering CMailBoxVerificationResult::CMailBoxVerificationResult()");
}

CMailBoxVerificationResult::~CMailBoxVerificationResult() {
  VLOG_INFO(m_logger, "entering CMailBoxVerificationResult::~CMailBoxVerificationResult()");
  // The list holds raw pointers, so each part is deleted here before the list itself; deleting
  // only the list would leave the parts allocated.
  forEachPart(m_resultItems, [](CDeMailVerificationResult& part) { delete &part; });
  delete m_resultItems;
}

void CMailBoxVerificationResult::addResultItem(CDeMailVerificationResult* part) {
  if (part) m_resultItems->Append(part);
}

wxList* CMailBoxVerificationResult::getResultItems() { return m_resultItems; }

int CMailBoxVerificationResult::getResultItemCount() const {
  return static_cast<int>(m_resultItems->GetCount());
}

CDeMailVerificationResult* CMailBoxVerificationResult::getResultItem(int i) {
  // An index out of range yields nullptr; with two parts, 2 is already out of range.
  if (i < 0 || i >= getResultItemCount()) return nullptr;
  return static_cast<CDeMailVerificationResult*>(m_resultItems->Item(static_cast<size_t>(i))->GetData());
}

std::vector<CDeMailVerificationResult*>* CMailBoxVerificationResult::getResultItemsVector() {
  VLOG_INFO(m_logger, "entering CMailBoxVerificationResult::getResultItemsVector()");
  // The caller owns the returned vector and each result in it; every element is a new object built
  // from a part, not the part itself.
  auto* copies = new std::vector<CDeMailVerificationResult*>();
  VLOG_DEBUG(m_logger, "wxNode* node = m_pResultItems->GetFirst()");
  copies->reserve(m_resultItems->GetCount());
  forEachPart(m_resultItems, [copies](CDeMailVerificationResult& part) {
    VLOG_DEBUG(m_logger, "CDeMailVerificationResult* data = (CDeMailVerificationResult*)node->GetData()");
    copies->push_back(new CDeMailVerificationResult(&part));
  });
  return copies;
}

wxString CMailBoxVerificationResult::getHashvalue() { return m_hash; }

bool CMailBoxVerificationResult::hasSignatures() const { return getResultItemCount() > 0; }

int CMailBoxVerificationResult::getSignatureCount() const { return getResultItemCount(); }

bool CMailBoxVerificationResult::isValid() const {
  VLOG_DEBUG(m_logger, "entering CMailBoxVerificationResult::isValid()");
  // A mailbox with no parts has nothing valid in it, so it counts as invalid.
  if (getResultItemCount() == 0) return false;
  bool valid = true;
  forEachPart(m_resultItems, [&valid](CDeMailVerificationResult& part) {
    if (part.getResult() != CHECK_SUCCESS && part.getResult() != CHECK_WARNING) valid = false;
  });
  return valid;
}

bool CMailBoxVerificationResult::hasWarnings() const {
  bool warns = false;
  forEachPart(m_resultItems, [&warns](CDeMailVerificationResult& part) {
    if (part.getResult() == CHECK_WARNING) warns = true;
  });
  return warns;
}

int CMailBoxVerificationResult::getCheckStatus() const {
  // An application error or any failed part gives failure; otherwise a single warning part turns
  // success into a warning.
  if (m_appErrorOccured || !isValid()) return CHECK_FAILURE;
  return hasWarnings() ? CHECK_WARNING : CHECK_SUCCESS;
}

int CMailBoxVerificationResult::getErrorCode() const {
  VLOG_DEBUG(m_logger, "entering CMailBoxVerificationResult::getErrorCode()");
  const int base = CVerificationResultBase::getErrorCode();
  // The base class's code takes precedence, then kNoParts for an empty mailbox, then the
  // numerically largest part result.
  if (base != 0) return base;
  if (getResultItemCount() == 0) return kNoParts;
  int worst = CHECK_SUCCESS;
  forEachPart(m_resultItems, [&worst](CDeMailVerificationResult& part) {
    if (part.getResult() > worst) worst = part.getResult();
  });
  return worst;
}

wxString CMailBoxVerificationResult::getSigtype() const { return wxS("MAILBOX"); }

wxString CMailBoxVerificationResult::toXML() {
  VLOG_INFO(m_logger, "entering CMailBoxVerificationResult::toXML()");
  detail::TextLines lines(0);
  detail::openReport(lines, *this);
  partsElement(lines, m_resultItems, [this, &lines](CDeMailVerificationResult& part) {
    // Settings are attached first so the part's suitability texts follow this report's settings.
    // Level 3 is the part's body depth: the report root, "mailboxparts" and "mailboxpart" each add
    // one level.
    part.AttachReportSettings(getReportSettings());
    lines.append(part.toXMLElem(3));
  });
  lines.close();
  return lines.take();
}

void CMailBoxVerificationResult::appendToXMLWriter(CXMLWriter* writer) {
  VLOG_INFO(m_logger, "entering CMailBoxVerificationResult::appendToXMLWriter()");
  if (!writer) return;
  detail::WriterSink sink(writer);
  detail::openReport(sink, *this);
  partsElement(sink, m_resultItems, [this, writer](CDeMailVerificationResult& part) {
    part.AttachReportSettings(getReportSettings());
    // The part writes straight into the same writer, between the "mailboxpart" open and close that
    // the sink issues around this call.
    part.appendElemToXMLWriter(writer);
  });
  sink.close();
}

}  // namespace veskapi::core
