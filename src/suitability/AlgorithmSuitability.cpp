/*
 * Holds the algorithm catalogue: policy header strings, a model number and a list of
 * CAlgorithmDescriptor entries that it owns. Initialize resets the header and empties the list,
 * then has a CAlgorithmSuitabilityParser fill both from an XML file. A file that parses but yields
 * no entries counts as a failure. The lookups walk the list in insertion order and return the
 * first entry that matches by name or OID together with type, validity and lengths. Entries are
 * deleted when the list is cleared or the object is destroyed, while getAlgorithmDescVector hands
 * out copies that the caller owns.
 */
#include <veskapi/core/AlgorithmSuitability.h>

#include <veskapi/core/AlgorithmSuitabilityParser.h>

#include "foundation/Log.h"

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CAlgorithmSuitability::m_logger, "CAlgorithmSuitability");

// The list is allocated once here and freed only by the destructor; a model of -1 reads as
// "Default" in getModelName.
CAlgorithmSuitability::CAlgorithmSuitability() : m_algorithmlist(new wxList()), m_model(-1) {
  VLOG_DEBUG(m_logger, "entering CAlgorithmSuitability ctor");
  init();
}

CAlgorithmSuitability::~CAlgorithmSuitability() {
  VLOG_DEBUG(m_logger, "entering CAlgorithmSuitability dtor");
  clearList();
  // clearList has already deleted the entries, so only the list object itself remains to be freed.
  delete m_algorithmlist;
  m_algorithmlist = nullptr;
}

bool CAlgorithmSuitability::Initialize(wxString file) {
  VLOG_DEBUG(m_logger, "entering CAlgorithmSuitability::Initialize");
  // Header and list are reset before parsing, so entries or header text from an earlier file never
  // mix with the new one.
  init();
  clearList();
  wxString message;
  bool loaded;
  {
    // The parser lives only in this block, so it and any validity data it still holds are released
    // before the result is judged.
    CAlgorithmSuitabilityParser parser;
    loaded = parser.read(file, this, message);
  }
  // The parser's message is kept as it is; the empty-list check below can turn the result false
  // without changing it.
  m_parseMsg = message;
  if (loaded && getAlgorithmDescCount() == 0) {
    VLOG_ERROR(m_logger, "CAlgorithmSuitability::Initialize: algorithm list is empty!");
    loaded = false;
  }
  return loaded;
}

void CAlgorithmSuitability::init() {
  VLOG_DEBUG(m_logger, "entering CAlgorithmSuitability::init()");
  m_parseMsg = wxString();
  m_policyname = wxString();
  m_policyversion = wxString();
  m_policyurl = wxString();
  m_publischer = wxString();
  m_policyissuedate = wxString();
  m_usage = wxString();
  // The list is left alone here; Initialize and the destructor call clearList for that.
  m_model = -1;
}

void CAlgorithmSuitability::clearList() {
  VLOG_DEBUG(m_logger, "entering CAlgorithmSuitability::clearList()");
  if (m_algorithmlist == nullptr) return;
  for (wxList::compatibility_iterator node = m_algorithmlist->GetFirst(); node; node = node->GetNext()) {
    // Entries are owned by the catalogue, so each is deleted before its node is dropped.
    delete static_cast<CAlgorithmDescriptor*>(node->GetData());
  }
  m_algorithmlist->Clear();
}

size_t CAlgorithmSuitability::getAlgorithmDescCount() {
  VLOG_DEBUG(m_logger, "entering CAlgorithmSuitability::getAlgorithmDescCount");
  return m_algorithmlist ? m_algorithmlist->GetCount() : 0;
}

bool CAlgorithmSuitability::addAlgorithmDesc(CAlgorithmDescriptor* descriptor) {
  VLOG_DEBUG(m_logger, "entering CAlgorithmSuitability::addAlgorithmDesc");
  if (descriptor == nullptr || m_algorithmlist == nullptr) return false;
  // Ownership passes to the catalogue: clearList or the destructor deletes the entry later.
  m_algorithmlist->Append(descriptor);
  return true;
}

CAlgorithmDescriptor* CAlgorithmSuitability::getAlgorithmDesc(size_t index) {
  VLOG_DEBUG(m_logger, "entering CAlgorithmSuitability::getAlgorithmDesc");
  // An index past the end yields nullptr; a returned entry stays owned here and lives until the
  // next clearList.
  if (m_algorithmlist == nullptr || index >= m_algorithmlist->GetCount()) return nullptr;
  return static_cast<CAlgorithmDescriptor*>(m_algorithmlist->Item(index)->GetData());
}

CAlgorithmDescriptor* CAlgorithmSuitability::findAlgorithmDescByName(wxString name, int algorithmType,
                                                                     int validityType, int validityModel,
                                                                     int moduluslength, int plength,
                                                                     int qlength) {
  VLOG_DEBUG(m_logger, "entering CAlgorithmSuitability::findAlgorithmDescByName");
  // The first match in list order wins, so among equal entries the one added earliest is returned;
  // an empty name finds nothing.
  if (name.IsEmpty() || m_algorithmlist == nullptr) return nullptr;
  for (wxList::compatibility_iterator node = m_algorithmlist->GetFirst(); node; node = node->GetNext()) {
    CAlgorithmDescriptor* entry = static_cast<CAlgorithmDescriptor*>(node->GetData());
    if (entry && entry->isSameByName(name, algorithmType, validityType, validityModel, moduluslength, plength,
                                     qlength)) {
      return entry;
    }
  }
  return nullptr;
}

CAlgorithmDescriptor* CAlgorithmSuitability::findAlgorithmDescByOID(wxString oid, int algorithmType,
                                                                    int validityType, int validityModel,
                                                                    int moduluslength, int plength,
                                                                    int qlength) {
  VLOG_DEBUG(m_logger, "entering CAlgorithmSuitability::findAlgorithmDescByOID");
  // Same walk as the name lookup, but keyed on the OID; an empty OID finds nothing.
  if (oid.IsEmpty() || m_algorithmlist == nullptr) return nullptr;
  for (wxList::compatibility_iterator node = m_algorithmlist->GetFirst(); node; node = node->GetNext()) {
    CAlgorithmDescriptor* entry = static_cast<CAlgorithmDescriptor*>(node->GetData());
    if (entry && entry->isSameByOID(oid, algorithmType, validityType, validityModel, moduluslength, plength,
                                    qlength)) {
      return entry;
    }
  }
  return nullptr;
}

std::vector<CAlgorithmDescriptor*>* CAlgorithmSuitability::getAlgorithmDescVector() {
  VLOG_INFO(m_logger, "entering CAlgorithmSuitability::getAlgorithmDescVector");
  // The caller owns the vector and every descriptor in it; they are separate copies, so a later
  // Initialize leaves them untouched.
  auto* copies = new std::vector<CAlgorithmDescriptor*>();
  if (m_algorithmlist == nullptr) {
    VLOG_DEBUG(m_logger, "no algorithm list");
    return copies;
  }
  copies->reserve(m_algorithmlist->GetCount());
  for (wxList::compatibility_iterator node = m_algorithmlist->GetFirst(); node; node = node->GetNext()) {
    CAlgorithmDescriptor* entry = static_cast<CAlgorithmDescriptor*>(node->GetData());
    VLOG_DEBUG(m_logger, "copying algorithm descriptor " << (entry ? entry->getName() : wxString()));
    // Null list nodes are skipped, so the vector can hold fewer items than getAlgorithmDescCount
    // reports.
    if (entry == nullptr) continue;
    copies->push_back(new CAlgorithmDescriptor(entry));
  }
  return copies;
}

wxString CAlgorithmSuitability::getModelName() const {
  // 0 and 1 name the two models; -1, which init sets, and any other value give "Default".
  switch (m_model) {
    case 0:
      return wxS("BNetzA");
    case 1:
      return wxS("SOG-IS");
    default:
      return wxS("Default");
  }
}

}  // namespace veskapi::core
