#include <veskapi/core/VerificationResult.h>

#include <veskapi/core/VerificationResultItem.h>
#include <veskapi/core/XMLWriter.h>

#include "foundation/Log.h"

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
  wxString xml = getPreamble();
  xml << fileInfoToXML();
  if (getSignatureCount() != 0) {
    xml << wxS("\t<signatures>\n");
    // The signatures of one document give texts of about one length (the certificate chain is most
    // of each). Room for all of them at once spares the report the copies that growing step by
    // step makes, each holding the old text and a new one twice its length: with many signatures
    // this text is the largest thing a check holds. A longer item than the first only means growth
    // as before; room that is never written costs no memory pages.
    wxList::compatibility_iterator node = m_lstResults->GetFirst();
    const wxString first = itemOf(node)->toXML(1, getReportSettings());
    const size_t count = m_lstResults->GetCount();
    xml.reserve(xml.length() + first.length() + (count - 1) * (first.length() + first.length() / 4) +
                kClosingRoom);
    xml << first;
    int number = 2;
    for (node = node->GetNext(); node; node = node->GetNext()) {
      xml << itemOf(node)->toXML(number++, getReportSettings());
    }
    xml << wxS("\t</signatures>\n");
  } else {
    xml << wxS("\t\t<signatures/>\n");
  }
  xml << wxS("</verification>");
  VLOG_INFO(m_logger, "XMLized result=" << xml);
  return xml;
}

void CVerificationResult::appendToXMLWriter(CXMLWriter* writer) {
  VLOG_INFO(m_logger, "entering CVerificationResult::appendToXMLWriter()");
  if (!writer) return;
  writer->addOpenTag(getXMLRootNodeName(), wxString());
  appendSummeryToXMLWriter(writer);
  appendFileInfoToXMLWriter(writer);
  writer->addOpenTag(wxS("signatures"), wxString());
  int number = 1;
  for (wxList::compatibility_iterator node = m_lstResults->GetFirst(); node; node = node->GetNext()) {
    itemOf(node)->appendToXMLWriter(writer, number++, getReportSettings());
  }
  writer->addCloseTag(wxString());
  writer->addCloseTag(wxString());
}

}  // namespace veskapi::core
