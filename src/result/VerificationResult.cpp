#include <veskapi/core/VerificationResult.h>

#include <veskapi/core/VerificationResultItem.h>

#include "foundation/Log.h"
#include "foundation/TextLines.h"
#include "foundation/WriterSink.h"
#include "result/ReportOpening.h"

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CVerificationResult::m_logger, "CVerificationResult");

namespace {

// Error code of a result without signatures.
constexpr int kNoSignatures = 8006;

// Room for what follows the last signature of a report.
constexpr size_t kClosingRoom = 64;

CVerificationResultItem* itemOf(wxList::compatibility_iterator node) {
  return static_cast<CVerificationResultItem*>(node->GetData());
}

// "signatures" with one element per item, which `item(item, number)` writes in the sink's form (an
// item writes its own element, in each form through its own function).
template <class Item>
void signaturesElement(detail::ReportSink& sink, wxList* items, Item item) {
  if (items->IsEmpty()) {
    // The text form has always written the empty element one tab deeper than its siblings.
    const detail::TextDepth deeper(sink, 2);
    sink.emptyParent(wxS("signatures"));
    return;
  }
  sink.open(wxS("signatures"));
  int number = 1;
  for (wxList::compatibility_iterator node = items->GetFirst(); node; node = node->GetNext()) {
    item(itemOf(node), number++);
  }
  sink.close();
}

}  // namespace

CVerificationResult::CVerificationResult(CInputDescriptor* input, bool isTiff)
    : CVerificationResultBase(input), m_lstResults(new wxList()), m_isTiff(isTiff) {
  VLOG_INFO(m_logger, "entering CVerificationResult::CVerificationResult()");
}

CVerificationResult::~CVerificationResult() {
  VLOG_INFO(m_logger, "entering CVerificationResult::~CVerificationResult()");
  for (wxList::compatibility_iterator node = m_lstResults->GetFirst(); node; node = node->GetNext()) {
    delete itemOf(node);
  }
  m_lstResults->Clear();
  delete m_lstResults;
}

void CVerificationResult::appendResultItem(CVerificationResultItem* item) {
  VLOG_INFO(m_logger, "entering CVerificationResult::appendResultItem()");
  if (!item) return;
  m_lstResults->Append(item);
}

bool CVerificationResult::hasSignatures() const { return !m_lstResults->IsEmpty(); }

int CVerificationResult::getSignatureCount() const {
  VLOG_INFO(m_logger, "entering CVerificationResult::getSignatureCount()");
  return static_cast<int>(m_lstResults->GetCount());
}

// A check that broke off, or a document whose signatures could not be listed, is not valid
// whatever the items that were collected say.
bool CVerificationResult::isValid() const {
  if (m_appErrorOccured || m_errorCode != 0 || m_lstResults->IsEmpty()) return false;
  for (wxList::compatibility_iterator node = m_lstResults->GetFirst(); node; node = node->GetNext()) {
    const int verdict = itemOf(node)->getResult();
    if (verdict != CHECK_SUCCESS && verdict != CHECK_WARNING) return false;
  }
  return true;
}

bool CVerificationResult::hasWarnings() const {
  for (wxList::compatibility_iterator node = m_lstResults->GetFirst(); node; node = node->GetNext()) {
    if (itemOf(node)->getResult() == CHECK_WARNING) return true;
  }
  return false;
}

int CVerificationResult::getCheckStatus() const {
  if (!isValid()) return CHECK_FAILURE;
  return hasWarnings() ? CHECK_WARNING : CHECK_SUCCESS;
}

wxString CVerificationResult::getSigtype() const { return m_isTiff ? wxS("TIFF") : wxS("PDF"); }

// The worst item decides, so that the code never reads better than the status.
int CVerificationResult::getErrorCode() const {
  const int base = CVerificationResultBase::getErrorCode();
  if (base != 0) return base;
  if (m_errorCode != 0) return m_errorCode;
  if (m_lstResults->IsEmpty()) return kNoSignatures;
  int code = 0;
  for (wxList::compatibility_iterator node = m_lstResults->GetFirst(); node; node = node->GetNext()) {
    const int verdict = itemOf(node)->getResult();
    if (verdict == CHECK_WARNING) {
      if (code == 0) code = 1;
    } else if (verdict != CHECK_SUCCESS) {
      return 2;
    }
  }
  return code;
}

void CVerificationResult::setErrorCode(int code) { m_errorCode = code; }
wxString CVerificationResult::getErrorDescription() const { return m_errorDescription; }
void CVerificationResult::setErrorDescription(wxString text) { m_errorDescription = text; }

wxList* CVerificationResult::getResults() {
  VLOG_INFO(m_logger, "entering CVerificationResult::getResults()");
  return m_lstResults;
}

std::vector<CVerificationResultItem*>* CVerificationResult::getResultsVector() {
  VLOG_INFO(m_logger, "entering CVerificationResult::getResultsVector()");
  auto* items = new std::vector<CVerificationResultItem*>();
  items->reserve(m_lstResults->GetCount());
  for (wxList::compatibility_iterator node = m_lstResults->GetFirst(); node; node = node->GetNext()) {
    VLOG_DEBUG(m_logger, "copying item " << items->size());
    items->push_back(new CVerificationResultItem(itemOf(node)));
  }
  return items;
}

wxString CVerificationResult::toXML() {
  VLOG_INFO(m_logger, "entering CVerificationResult::toXML()");
  CReportSettings* settings = getReportSettings();
  const size_t count = m_lstResults->GetCount();
  detail::TextLines lines(0);
  detail::openReport(lines, *this);
  signaturesElement(lines, m_lstResults,
                    [&lines, settings, count](CVerificationResultItem* item, int number) {
                      const wxString text = item->toXML(number, settings);
                      if (number == 1) {
                        // The signatures of one document give texts of about one length (the certificate
                        // chain is most of each). Room for all of them at once spares the report the copies
                        // that growing step by step makes, each holding the old text and a new one twice its
                        // length: with many signatures this text is the largest thing a check holds. A longer
                        // item than the first only means growth as before; room that is never written costs
                        // no memory pages.
                        lines.reserve(lines.text().length() + text.length() +
                                      (count - 1) * (text.length() + text.length() / 4) + kClosingRoom);
                      }
                      lines.append(text);
                    });
  lines.close();
  wxString xml = lines.take();
  // The text form has always ended without a line break.
  xml.RemoveLast();
  VLOG_INFO(m_logger, "XMLized result=" << xml);
  return xml;
}

void CVerificationResult::appendToXMLWriter(CXMLWriter* writer) {
  VLOG_INFO(m_logger, "entering CVerificationResult::appendToXMLWriter()");
  if (!writer) return;
  CReportSettings* settings = getReportSettings();
  detail::WriterSink sink(writer);
  detail::openReport(sink, *this);
  signaturesElement(sink, m_lstResults, [writer, settings](CVerificationResultItem* item, int number) {
    item->appendToXMLWriter(writer, number, settings);
  });
  sink.close();
}

}  // namespace veskapi::core
