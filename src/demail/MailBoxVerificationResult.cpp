#include <veskapi/core/DeMailVerificationResult.h>
#include <veskapi/core/MailBoxVerificationResult.h>
#include <veskapi/core/XMLWriter.h>

#include "foundation/Log.h"

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CMailBoxVerificationResult::m_logger, "CMailBoxVerificationResult");

namespace {

// The code of a document without signatures: a mailbox without parts has nothing that is valid.
constexpr int kNoParts = 8006;

template <class Visit>
void forEachPart(wxList* parts, Visit visit) {
  for (wxList::compatibility_iterator node = parts->GetFirst(); node; node = node->GetNext()) {
    if (auto* part = static_cast<CDeMailVerificationResult*>(node->GetData())) visit(*part);
  }
}

}  // namespace

CMailBoxVerificationResult::CMailBoxVerificationResult(CInputDescriptor* input)
    : CVerificationResultBase(input), m_resultItems(new wxList()) {
  VLOG_INFO(m_logger, "entering CMailBoxVerificationResult::CMailBoxVerificationResult()");
}

CMailBoxVerificationResult::~CMailBoxVerificationResult() {
  VLOG_INFO(m_logger, "entering CMailBoxVerificationResult::~CMailBoxVerificationResult()");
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
  if (i < 0 || i >= getResultItemCount()) return nullptr;
  return static_cast<CDeMailVerificationResult*>(m_resultItems->Item(static_cast<size_t>(i))->GetData());
}

std::vector<CDeMailVerificationResult*>* CMailBoxVerificationResult::getResultItemsVector() {
  VLOG_INFO(m_logger, "entering CMailBoxVerificationResult::getResultItemsVector()");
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
  if (m_appErrorOccured || !isValid()) return CHECK_FAILURE;
  return hasWarnings() ? CHECK_WARNING : CHECK_SUCCESS;
}

int CMailBoxVerificationResult::getErrorCode() const {
  VLOG_DEBUG(m_logger, "entering CMailBoxVerificationResult::getErrorCode()");
  const int base = CVerificationResultBase::getErrorCode();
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
  wxString xml = getPreamble();
  xml << fileInfoToXML();
  if (getResultItemCount() > 0) {
    xml << buildXMLOpenTag(wxS("mailboxparts"), 1, true);
    int id = 0;
    forEachPart(m_resultItems, [this, &xml, &id](CDeMailVerificationResult& part) {
      xml << buildXMLOpenTag(wxS("mailboxpart"), wxS("id"), wxString::Format(wxS("%d"), ++id), 2, true);
      part.AttachReportSettings(getReportSettings());
      xml << part.toXMLElem(3);
      xml << buildXMLCloseTag(wxS("mailboxpart"), 2, true);
    });
    xml << buildXMLCloseTag(wxS("mailboxparts"), 1, true);
  }
  xml << buildXMLCloseTag(wxS("verification"), 0, true);
  return xml;
}

void CMailBoxVerificationResult::appendToXMLWriter(CXMLWriter* writer) {
  VLOG_INFO(m_logger, "entering CMailBoxVerificationResult::appendToXMLWriter()");
  if (!writer) return;
  writer->addOpenTag(getXMLRootNodeName(), wxString());
  appendSummeryToXMLWriter(writer);
  appendFileInfoToXMLWriter(writer);
  if (getResultItemCount() > 0) {
    writer->addOpenTag(wxS("mailboxparts"), wxString());
    int id = 0;
    forEachPart(m_resultItems, [this, writer, &id](CDeMailVerificationResult& part) {
      writer->addIntProperty(wxS("id"), ++id);
      writer->addOpenTagVars(wxS("mailboxpart"));
      part.AttachReportSettings(getReportSettings());
      part.appendElemToXMLWriter(writer);
      writer->addCloseTag(wxString());
    });
    writer->addCloseTag(wxString());
  }
  writer->addCloseTag(wxString());
}

}  // namespace veskapi::core
