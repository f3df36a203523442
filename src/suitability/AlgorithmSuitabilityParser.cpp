/*
 * Reads an algorithm suitability catalogue from an XML file into a CAlgorithmSuitability. read
 * checks that the file exists, doParse loads the document and checks the root, and ProcessChild
 * walks the tree depth-first, turning each node into startElement, characters and endElement
 * calls. Those calls keep a level, a sub-level and a text target that together decide which field
 * the next element text fills. Header texts go straight to the catalogue, while an Algorithm's
 * identification, lengths and list of Validity blocks are gathered in the parser until the
 * Algorithm ends. stopAlgorithm then adds one descriptor per readable validity, decoding texts
 * into numbers, enum values and dates, with fallbacks for empty or unknown text.
 */
#include <veskapi/core/AlgorithmSuitabilityParser.h>

#include <veskapi/core/AlgorithmDescriptor.h>

#include "foundation/AsciiCase.h"
#include "foundation/Log.h"
#include "foundation/XmlFileLoader.h"

#include <wx/filefn.h>
#include <wx/xml/xml.h>

#include <climits>
#include <vector>

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CAlgorithmSuitabilityParser::logger, "CAlgorithmSuitabilityParser");

namespace {

// Levels: where in the header or in an entry the reader is.
constexpr int kLevelTop = 0;
constexpr int kLevelPolicyInfo = 1;
constexpr int kLevelPublisher = 2;
constexpr int kLevelAlgorithm = 5;

// Sub-levels inside an entry.
constexpr int kSubNone = -1;
constexpr int kSubIdentifier = 10;
constexpr int kSubParameter = 11;
constexpr int kSubValidity = 12;

// Text targets: where the text of the element that has just started goes.
enum TextTarget : int {
  kTargetNone = -1,
  kTargetAlgorithmName = 20,
  kTargetOid = 21,
  kTargetAlgorithmType = 22,
  kTargetModulusLength = 30,
  kTargetPLength = 31,
  kTargetQLength = 32,
  kTargetValidityType = 40,
  kTargetValidityModel = 41,
  kTargetValidityEnd = 42,
  kTargetPolicyName = 50,
  kTargetPolicyVersion = 51,
  kTargetPolicyUrl = 52,
  kTargetPublisher = 53,
  kTargetIssueDate = 54,
  kTargetUsage = 55,
};

// Matching ignores ASCII case and only decides whether a warning is logged; the decode functions
// below choose the value on their own.
bool isOneOf(const wxString& text, std::initializer_list<const wchar_t*> words) {
  for (const wchar_t* word : words) {
    if (veskapi::detail::sameIgnoringAsciiCase(text, word)) return true;
  }
  return false;
}

// The node the walk descends to: the first child, or the one after it when the first child has no
// children of its own. This passes over an element's own text, and also over a first child element
// that is empty, which stored catalogues may rely on.
wxXmlNode* childToWalk(wxXmlNode* node) {
  wxXmlNode* child = node->GetChildren();
  // Example: for <Name>RSA</Name> the first child is the text node, which has no children, so the
  // walk moves on to that node's next sibling, usually none.
  if (child && child->GetChildren() == nullptr) child = child->GetNext();
  return child;
}

}  // namespace

CAlgorithmSuitabilityParser::CAlgorithmSuitabilityParser()
    : m_level(kLevelTop),
      m_subLevel(kSubNone),
      m_textTarget(kTargetNone),
      m_catalogue(nullptr),
      m_openValidity(nullptr),
      m_success(false) {
  VLOG_DEBUG(logger, "entering CAlgorithmSuitabilityParser::ctor");
}

CAlgorithmSuitabilityParser::~CAlgorithmSuitabilityParser() {
  VLOG_DEBUG(logger, "entering CAlgorithmSuitabilityParser::dtor()");
  // Frees a validity left open by a document that ended inside one; clearValidityList then frees
  // those of an unfinished Algorithm.
  delete m_openValidity;
  m_openValidity = nullptr;
  clearValidityList();
}

bool CAlgorithmSuitabilityParser::existsFile(wxString file) { return wxFileExists(file); }

bool CAlgorithmSuitabilityParser::read(wxString file, CAlgorithmSuitability* catalogue, wxString& message) {
  VLOG_DEBUG(logger, "entering CAlgorithmSuitabilityParser::read()");
  // The message starts as a generic failure and is overwritten on every return path.
  message = wxS("Initialization failed");
  m_file = file;
  m_catalogue = catalogue;
  // m_success starts true so doParse only ever has to clear it; the element walk never clears it,
  // so once the root is right the read succeeds whatever the elements hold.
  m_success = true;
  // Checked before loading, so a missing file gives its own message instead of "XML parse error".
  if (!existsFile(file)) {
    message = wxS("File does not exist");
    return false;
  }
  doParse();
  message = m_success ? wxS("AlgorithmSuitability parsing succeeded") : wxS("XML parse error");
  return m_success;
}

void CAlgorithmSuitabilityParser::doParse() {
  VLOG_DEBUG(logger, "entering CAlgorithmSuitabilityParser::doParse");
  // Clears a text target left over from an earlier read by the same parser.
  m_textTarget = kTargetNone;
  VLOG_DEBUG(logger, "loading algorithm suitability file");
  wxXmlDocument document;
  wxString error;
  m_success = CXmlFileLoader::Load(m_file, document, &error);
  if (!m_success) {
    VLOG_ERROR(logger, "error on load lgorithmSuitability file");
    VLOG_DEBUG(logger, "loading " << m_file << " failed: " << error);
    return;
  }
  wxXmlNode* root = document.GetRoot();
  // The root name must match exactly, case included; any other root fails with "XML parse error".
  m_success = root != nullptr && root->GetName() == wxS("SecuritySuitabilityPolicy");
  if (!m_success) {
    VLOG_ERROR(logger, "invalid root element in lgorithmSuitability file");
    return;
  }
  m_level = kLevelTop;
  // The root itself gives no events, and its first child is walked even when it is empty.
  ProcessChild(root->GetChildren());
}

// Walks node and all of its following siblings, not node alone; the result is always true.
bool CAlgorithmSuitabilityParser::ProcessChild(wxXmlNode* node) {
  VLOG_DEBUG(logger, "entering CAlgorithmSuitabilityParser::ProcessChild");
  // Depth-first with an explicit stack of the elements whose end event is still due, so that the
  // depth of a document never becomes the depth of the call stack.
  std::vector<wxXmlNode*> open;
  wxXmlNode* current = node;
  for (;;) {
    if (current != nullptr) {
      startElement(current->GetName());
      // startElement has already chosen the target, so the element's text is routed to the right
      // field; GetNodeContent gives the text of the element's first text child.
      characters(current->GetNodeContent());
      if (wxXmlNode* child = childToWalk(current)) {
        // The parent is pushed so that its end event comes only after all of its descendants.
        open.push_back(current);
        current = child;
      } else {
        // A node with nothing to descend into gets its end at once, then the walk moves to its
        // sibling.
        endElement(current->GetName());
        current = current->GetNext();
      }
      continue;
    }
    // No node is left and the stack is empty, so every started element has had its end event.
    if (open.empty()) break;
    wxXmlNode* parent = open.back();
    open.pop_back();
    endElement(parent->GetName());
    // After a parent's end, the walk resumes with that parent's next sibling.
    current = parent->GetNext();
  }
  return true;
}

void CAlgorithmSuitabilityParser::startDocument() { VLOG_DEBUG(logger, "entering startDocument"); }

void CAlgorithmSuitabilityParser::startElement(wxString name) {
  VLOG_DEBUG(logger, "entering startElement(elem=" << name << ")");
  // The target is cleared first, so text is kept only when the element just started names a field
  // in the current state.
  m_textTarget = kTargetNone;
  // These five apply wherever they stand, also inside an entry, which they end unfinished.
  if (name == wxS("Algorithm")) {
    // Starting an entry drops the half-gathered fields and validities of any unfinished one.
    startAlgorithm();
    m_level = kLevelAlgorithm;
    m_subLevel = kSubNone;
  } else if (name == wxS("PolicyInfo")) {
    m_level = kLevelPolicyInfo;
    m_subLevel = kSubNone;
  } else if (name == wxS("Publisher")) {
    m_level = kLevelPublisher;
    m_subLevel = kSubNone;
  } else if (name == wxS("PolicyIssueDate")) {
    m_textTarget = kTargetIssueDate;
    // PolicyIssueDate and Usage put the level back to the top, so once one appears inside
    // PolicyInfo, later Name, Version or URL elements there are no longer read.
    m_level = kLevelTop;
    m_subLevel = kSubNone;
  } else if (name == wxS("Usage")) {
    m_textTarget = kTargetUsage;
    m_level = kLevelTop;
    m_subLevel = kSubNone;
  } else if (name == wxS("AlgorithmIdentifier") && m_level == kLevelAlgorithm) {
    m_subLevel = kSubIdentifier;
  } else if (name == wxS("Parameter") && m_level == kLevelAlgorithm) {
    startParameter();
    m_subLevel = kSubParameter;
  } else if (name == wxS("Validity") && m_level == kLevelAlgorithm) {
    startValidity();
    m_subLevel = kSubValidity;
  } else if (name == wxS("Name") && m_level == kLevelPolicyInfo) {
    m_textTarget = kTargetPolicyName;
  } else if (name == wxS("Version") && m_level == kLevelPolicyInfo) {
    m_textTarget = kTargetPolicyVersion;
  } else if (name == wxS("URL") && m_level == kLevelPolicyInfo) {
    m_textTarget = kTargetPolicyUrl;
  } else if (name == wxS("Name") && m_level == kLevelPublisher) {
    m_textTarget = kTargetPublisher;
  }
  // The rules of an entry's parts ask only for the sub-level, not the level: an identification
  // goes on after the AlgorithmIdentifier's end tag until a Parameter or Validity starts.
  else if (name == wxS("Name") && m_subLevel == kSubIdentifier) {
    m_textTarget = kTargetAlgorithmName;
  } else if (name == wxS("ObjectIdentifier") && m_subLevel == kSubIdentifier) {
    m_textTarget = kTargetOid;
  } else if (name == wxS("Type") && m_subLevel == kSubIdentifier) {
    m_textTarget = kTargetAlgorithmType;
  } else if (name == wxS("Moduluslength") && m_subLevel == kSubParameter) {
    m_textTarget = kTargetModulusLength;
  } else if (name == wxS("Plength") && m_subLevel == kSubIdentifier) {
    m_textTarget = kTargetPLength;
  } else if (name == wxS("Qlength") && m_subLevel == kSubIdentifier) {
    m_textTarget = kTargetQLength;
  } else if (name == wxS("Type") && m_subLevel == kSubValidity) {
    m_textTarget = kTargetValidityType;
  } else if (name == wxS("Model") && m_subLevel == kSubValidity) {
    m_textTarget = kTargetValidityModel;
  } else if (name == wxS("End") && m_subLevel == kSubValidity) {
    m_textTarget = kTargetValidityEnd;
  }
}

void CAlgorithmSuitabilityParser::characters(wxString text) {
  VLOG_DEBUG(logger, "entering CAlgorithmSuitabilityParser::OnCharacterData");
  // Text with no target is dropped; header texts go to the catalogue at once, while entry texts
  // wait in fields until stopAlgorithm.
  switch (m_textTarget) {
    case kTargetAlgorithmName:
      m_algorithmName = text;
      break;
    case kTargetOid:
      m_oid = text;
      break;
    case kTargetAlgorithmType:
      m_algorithmType = text;
      break;
    case kTargetModulusLength:
      m_modulusLength = text;
      break;
    case kTargetPLength:
      m_pLength = text;
      break;
    case kTargetQLength:
      m_qLength = text;
      break;
    case kTargetValidityType:
      // Validity texts go into the validity that startValidity opened, if there is one.
      if (m_openValidity) m_openValidity->m_type = text;
      break;
    case kTargetValidityModel:
      if (m_openValidity) m_openValidity->m_model = text;
      break;
    case kTargetValidityEnd:
      if (m_openValidity) m_openValidity->m_end = text;
      break;
    case kTargetPolicyName:
      // Header setters need a catalogue; if read was given none, the text is dropped.
      if (m_catalogue) m_catalogue->setPolicyname(text);
      break;
    case kTargetPolicyVersion:
      if (m_catalogue) m_catalogue->setPolicyversion(text);
      break;
    case kTargetPolicyUrl:
      if (m_catalogue) m_catalogue->setPolicyurl(text);
      break;
    case kTargetPublisher:
      if (m_catalogue) m_catalogue->setPublischer(text);
      break;
    case kTargetIssueDate:
      if (m_catalogue) m_catalogue->setPolicyissuedate(text);
      break;
    case kTargetUsage:
      if (m_catalogue) m_catalogue->setUsage(text);
      break;
    default:
      break;
  }
}

void CAlgorithmSuitabilityParser::endElement(wxString name) {
  VLOG_DEBUG(logger, "entering endElement(elem=" << name << ")");
  // Each end acts only when the state shows its start was seen, so an unmatched end tag changes
  // nothing but the text target.
  if (name == wxS("Algorithm") && m_level == kLevelAlgorithm) {
    stopAlgorithm();
    m_level = kLevelTop;
  } else if (name == wxS("PolicyInfo") && m_level == kLevelPolicyInfo) {
    m_level = kLevelTop;
    m_subLevel = kSubNone;
  } else if (name == wxS("Publisher") && m_level == kLevelPublisher) {
    m_level = kLevelTop;
    m_subLevel = kSubNone;
  } else if (name == wxS("Validity") && m_level == kLevelAlgorithm && m_subLevel == kSubValidity) {
    stopValidity();
    m_subLevel = kSubNone;
  } else if (name == wxS("Parameter") && m_level == kLevelAlgorithm && m_subLevel == kSubParameter) {
    stopParameter();
    m_subLevel = kSubNone;
  }
  // The target always clears at an end, so text is never carried over to a later element.
  m_textTarget = kTargetNone;
}

void CAlgorithmSuitabilityParser::startAlgorithm() {
  VLOG_DEBUG(logger, "entering CAlgorithmSuitabilityParser::startAlgorithm");
  // Every gathered field and validity is reset so that nothing from the previous entry leaks into
  // this one.
  m_algorithmName = wxString();
  m_oid = wxString();
  m_algorithmType = wxString();
  m_modulusLength = wxString();
  m_pLength = wxString();
  m_qLength = wxString();
  clearValidityList();
}

void CAlgorithmSuitabilityParser::stopAlgorithm() {
  VLOG_DEBUG(logger, "entering CAlgorithmSuitabilityParser::stopAlgorithm");
  // Without a catalogue the entry is discarded, and its validities stay until the next
  // startAlgorithm or the destructor.
  if (m_catalogue == nullptr) return;

  // An empty Type silently becomes DIGEST; only an unknown non-empty one is logged.
  if (!m_algorithmType.IsEmpty() && !isOneOf(m_algorithmType, {L"DIGEST", L"CIPHER", L"SIGNATURE"})) {
    VLOG_WARN(logger, "algorithm " << m_algorithmName << " (" << m_oid << "): unknown Type \""
                                   << m_algorithmType << "\" read as DIGEST");
  }
  // A stack template with the fields shared by all of this Algorithm's validities; each validity
  // below gets its own heap copy.
  CAlgorithmDescriptor entry;
  entry.setName(m_algorithmName);
  entry.setOid(m_oid);
  entry.setAlgorithmType(decodeAlgorithmType(m_algorithmType));
  entry.setModuluslength(decodeParameter(m_modulusLength));
  entry.setPlength(decodeParameter(m_pLength));
  entry.setQlength(decodeParameter(m_qLength));

  // One descriptor per Validity: two Validity blocks yield two entries that differ only in type,
  // model and end, and none yields no entry at all.
  for (wxList::compatibility_iterator node = m_validityList.GetFirst(); node; node = node->GetNext()) {
    const CAlgoValidity* validity = static_cast<CAlgoValidity*>(node->GetData());
    const wxDateTime end = decodeValidityEnd(validity->m_end);
    // A date that cannot be read would otherwise make the algorithm suitable without end.
    if (!end.IsValid()) {
      VLOG_WARN(logger, "algorithm " << m_algorithmName << " (" << m_oid << "): End \"" << validity->m_end
                                     << "\" is no date; this validity is left out");
      continue;
    }
    if (!validity->m_type.IsEmpty() && !isOneOf(validity->m_type, {L"ALL", L"SIGNATURE", L"VERIFICATION"})) {
      VLOG_WARN(logger, "algorithm " << m_algorithmName << " (" << m_oid << "): unknown validity Type \""
                                     << validity->m_type << "\" read as ALL");
    }
    if (!validity->m_model.IsEmpty() &&
        !isOneOf(validity->m_model, {L"ALL", L"BNETZA", L"SOG-IS", L"SOGIS"})) {
      VLOG_WARN(logger, "algorithm " << m_algorithmName << " (" << m_oid << "): unknown Model \""
                                     << validity->m_model << "\" read as ALL");
    }
    // The copy takes name, OID, type and lengths from the template; the catalogue owns it once
    // added.
    CAlgorithmDescriptor* descriptor = new CAlgorithmDescriptor(&entry);
    descriptor->setValidityType(decodeValidityType(validity->m_type));
    descriptor->setValidityModel(decodeValidityModel(validity->m_model));
    descriptor->setEndofvalidity(end);
    // The result is not checked; addAlgorithmDesc refuses only a null descriptor or a missing
    // list.
    m_catalogue->addAlgorithmDesc(descriptor);
  }
  // The validities are freed once all have been copied into descriptors.
  clearValidityList();
}

// Only the lengths are reset, so a second Parameter in one Algorithm replaces the first one's
// values, including with empty ones.
void CAlgorithmSuitabilityParser::startParameter() {
  VLOG_DEBUG(logger, "entering CAlgorithmSuitabilityParser::startParameter");
  m_modulusLength = wxString();
  m_pLength = wxString();
  m_qLength = wxString();
}

// Nothing to do here: the lengths stay in their fields until stopAlgorithm reads them.
void CAlgorithmSuitabilityParser::stopParameter() {
  VLOG_DEBUG(logger, "entering CAlgorithmSuitabilityParser::stopParameter");
}

void CAlgorithmSuitabilityParser::startValidity() {
  VLOG_DEBUG(logger, "entering CAlgorithmSuitabilityParser::startValidity");
  // A validity still open (one Validity nested in another) is dropped.
  delete m_openValidity;
  // The new validity stays owned by the parser until stopValidity moves it into the list.
  m_openValidity = new CAlgoValidity();
}

void CAlgorithmSuitabilityParser::stopValidity() {
  VLOG_DEBUG(logger, "entering CAlgorithmSuitabilityParser::stopValidity");
  // An end of Validity with no open validity adds nothing.
  if (m_openValidity == nullptr) return;
  // Ownership passes to m_validityList; clearing m_openValidity below keeps the destructor from
  // freeing it a second time.
  m_validityList.Append(m_openValidity);
  m_openValidity = nullptr;
}

void CAlgorithmSuitabilityParser::clearValidityList() {
  VLOG_DEBUG(logger, "entering CAlgorithmSuitabilityParser::clearValidityList");
  for (wxList::compatibility_iterator node = m_validityList.GetFirst(); node; node = node->GetNext()) {
    delete static_cast<CAlgoValidity*>(node->GetData());
  }
  m_validityList.Clear();
}

int CAlgorithmSuitabilityParser::decodeParameter(wxString text) {
  VLOG_DEBUG(logger, "entering CAlgorithmSuitabilityParser::decodeParameter");
  // Empty text, as from an absent element, gives 0.
  if (text.IsEmpty()) return 0;
  // Read as the C library reads a number in the C locale: a text with any character outside ASCII
  // cannot be converted and counts as empty.
  for (wxUniChar c : text) {
    if (!c.IsAscii()) return 0;
  }
  size_t i = 0;
  const size_t n = text.length();
  while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  // Digits stop at the first non-digit, so " 2048bits" gives 2048 and "abc" gives 0.
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Beyond the range of int the number stays at the nearest bound.
    if (value <= INT_MAX) value = value * 10 + (static_cast<int>(text[i].GetValue()) - '0');
  }
  // Negation comes after the digits, so "-2147483648" builds 2147483648 and returns exactly
  // INT_MIN, while "-99999999999" is clamped to INT_MIN.
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

int CAlgorithmSuitabilityParser::decodeAlgorithmType(wxString text) {
  VLOG_DEBUG(logger, "entering CAlgorithmSuitabilityParser::decodeAlgorithmType");
  // Only CIPHER and SIGNATURE, in any ASCII case, change the result; empty or any other text gives
  // DIGEST.
  if (text.IsEmpty()) return ALGOTYPE_DIGEST;
  if (veskapi::detail::sameIgnoringAsciiCase(text, wxS("CIPHER"))) return ALGOTYPE_CIPHER;
  if (veskapi::detail::sameIgnoringAsciiCase(text, wxS("SIGNATURE"))) return ALGOTYPE_SIGNATURE;
  return ALGOTYPE_DIGEST;
}

int CAlgorithmSuitabilityParser::decodeValidityType(wxString text) {
  VLOG_DEBUG(logger, "entering CAlgorithmSuitabilityParser::decodeValidityType");
  // Empty or unknown text gives ALL, which isSameByParams matches against any requested type.
  if (text.IsEmpty()) return VALIDITYTYPE_ALL;
  if (veskapi::detail::sameIgnoringAsciiCase(text, wxS("SIGNATURE"))) return VALIDITYTYPE_SIGNATURE;
  if (veskapi::detail::sameIgnoringAsciiCase(text, wxS("VERIFICATION"))) return VALIDITYTYPE_VERIFICATION;
  return VALIDITYTYPE_ALL;
}

int CAlgorithmSuitabilityParser::decodeValidityModel(wxString text) {
  VLOG_DEBUG(logger, "entering CAlgorithmSuitabilityParser::decodeValidityModel");
  if (text.IsEmpty()) return VALIDITYMODEL_ALL;
  if (veskapi::detail::sameIgnoringAsciiCase(text, wxS("BNETZA"))) return VALIDITYMODEL_BNETZA;
  // Both spellings, SOG-IS and SOGIS, map to the same model; empty or unknown text gives ALL.
  if (veskapi::detail::sameIgnoringAsciiCase(text, wxS("SOG-IS")) ||
      veskapi::detail::sameIgnoringAsciiCase(text, wxS("SOGIS")))
    return VALIDITYMODEL_SOGIS;
  return VALIDITYMODEL_ALL;
}

wxDateTime CAlgorithmSuitabilityParser::decodeValidityEnd(wxString text) {
  VLOG_DEBUG(logger, "entering CAlgorithmSuitabilityParser::decodeValidityEnd");
  // Empty text or NONE, in any ASCII case, means no end: the 31 Dec 9999 sentinel.
  if (text.IsEmpty() || veskapi::detail::sameIgnoringAsciiCase(text, wxS("NONE")))
    return CAlgorithmDescriptor::getNoEndofvalidityDate();
  wxDateTime end;
  wxString::const_iterator rest;
  // A failed parse returns an invalid date, which stopAlgorithm drops; through rest, text after a
  // readable date is accepted and ignored.
  if (!end.ParseDate(text, &rest)) return wxDateTime();
  return end;
}

}  // namespace veskapi::core
