#include <veskapi/core/XMLErrorCodeParser.h>

#include <veskapi/core/XMLErrorCodeResolver.h>

#include "foundation/Log.h"
#include "foundation/XmlFileLoader.h"

#include <wx/filefn.h>
#include <wx/xml/xml.h>

#include <cstdint>
#include <cstdlib>

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(XMLErrorCodeParser::logger, "XMLErrorCodeParser");

namespace {

constexpr int kOutside = 0;
constexpr int kInCatalogue = 1;
constexpr int kInEntry = 10;
constexpr int kFieldId = 20;
constexpr int kFieldSeverity = 21;
constexpr int kFieldShort = 22;
constexpr int kFieldFull = 23;

std::string nameOf(const wxXmlNode* node) {
  const wxScopedCharBuffer utf8 = node->GetName().utf8_str();
  return std::string(utf8.data(), utf8.length());
}

// strtol's reading in base 10; the low 32 bits of the value are the id. The text is read as UTF-8,
// never through the host's locale.
int parseId(const wxString& text) {
  const wxScopedCharBuffer utf8 = text.utf8_str();
  const long value = std::strtol(utf8.data(), nullptr, 10);
  return static_cast<int>(static_cast<std::uint32_t>(static_cast<unsigned long>(value)));
}

bool equalsIgnoringAsciiCase(const wxString& text, const char* word) {
  std::size_t i = 0;
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it, ++i) {
    if (!word[i]) return false;
    wxUint32 c = static_cast<wxUint32>((*it).GetValue());
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c != static_cast<unsigned char>(word[i])) return false;
  }
  return word[i] == '\0';
}

}  // namespace

XMLErrorCodeParser::XMLErrorCodeParser()
    : m_catalogueState(kOutside),
      m_entryState(kOutside),
      m_fieldState(kOutside),
      m_resolver(nullptr),
      m_currentEntry(nullptr),
      m_parseResult(false) {
  VLOG_DEBUG(logger, "entering XMLErrorCodeParser::ctor");
  VLOG_DEBUG(logger, "CConfigurationParser.Version = $Id:$");
}

XMLErrorCodeParser::~XMLErrorCodeParser() {
  VLOG_DEBUG(logger, "entering XMLErrorCodeParser::dtor()");
  releaseEntries();
}

void XMLErrorCodeParser::releaseEntries() {
  delete m_currentEntry;
  m_currentEntry = nullptr;
  for (CErrorCode* entry : m_enclosingEntries) delete entry;
  m_enclosingEntries.clear();
}

bool XMLErrorCodeParser::read(wxString file, XMLErrorCodeResolver* resolver, wxString& status) {
  status = wxS("Initialization failed");
  if (!resolver) return false;
  m_fileName = file;
  m_parseResult = true;
  m_resolver = resolver;
  if (!existsFile(file)) {
    status = wxS("File does not exist");
    return false;
  }
  parseErrorCodes();
  status = m_parseResult ? wxS("ErrorCode parsing succeeded") : wxS("XML parse error");
  return m_parseResult;
}

bool XMLErrorCodeParser::existsFile(wxString file) { return wxFileExists(file); }

void XMLErrorCodeParser::parseErrorCodes() {
  VLOG_DEBUG(logger, "entering XMLErrorCodeParser::parseErrorCodes");
  m_fieldState = kOutside;
  VLOG_DEBUG(logger, "loading errorfile" << m_fileName);
  wxXmlDocument doc;
  wxString error;
  if (!CXmlFileLoader::Load(m_fileName, doc, &error)) {
    VLOG_DEBUG(logger, "not loaded: " << error);
    m_parseResult = false;
    return;
  }
  walkDocument(doc);
}

void XMLErrorCodeParser::walkDocument(const wxXmlDocument& doc) {
  const wxXmlNode* root = doc.GetRoot();
  if (!root) {
    m_parseResult = false;
    return;
  }
  if (root->GetName() != wxS("errorcodes")) m_parseResult = false;
  releaseEntries();
  m_entryState = kOutside;
  m_catalogueState = kInCatalogue;
  ProcessChild(root->GetChildren());
}

bool XMLErrorCodeParser::ProcessChild(wxXmlNode* node) {
  // The nesting is followed with a stack of its own rather than by recursion, so that the file does
  // not decide how deep the call stack grows. A childless first child is passed over, so the text
  // of a field element is read through its element, never as a node of its own.
  std::vector<wxXmlNode*> open;
  wxXmlNode* current = node;
  for (;;) {
    if (current) {
      startElement(nameOf(current));
      characters(current->GetNodeContent());
      wxXmlNode* below = current->GetChildren();
      if (below && !below->GetChildren()) below = below->GetNext();
      open.push_back(current);
      current = below;
      continue;
    }
    if (open.empty()) break;
    wxXmlNode* finished = open.back();
    open.pop_back();
    endElement(nameOf(finished));
    current = finished->GetNext();
  }
  return true;
}

void XMLErrorCodeParser::startElement(std::string name) {
  VLOG_DEBUG(logger, "entering startElement(elem=" << name << ")");
  m_fieldState = kOutside;
  if (name == "errorcodes") {
    m_catalogueState = kInCatalogue;
    m_entryState = kOutside;
  } else if (name == "error-description") {
    if (m_catalogueState == kInCatalogue) {
      if (m_currentEntry) m_enclosingEntries.push_back(m_currentEntry);
      m_entryState = kInEntry;
      m_currentEntry = new CErrorCode();
    }
  } else if (m_entryState == kInEntry) {
    if (name == "id") {
      m_fieldState = kFieldId;
    } else if (name == "severity") {
      m_fieldState = kFieldSeverity;
    } else if (name == "short") {
      m_fieldState = kFieldShort;
    } else if (name == "full") {
      m_fieldState = kFieldFull;
    }
  }
}

void XMLErrorCodeParser::characters(wxString text) {
  VLOG_DEBUG(logger, "entering XMLErrorCodeParser::OnCharacterData");
  if (!m_currentEntry) return;
  switch (m_fieldState) {
    case kFieldId:
      m_currentEntry->SetId(parseId(text));
      break;
    case kFieldSeverity:
      m_currentEntry->SetSeverity(DecodeSeverity(text));
      break;
    case kFieldShort:
      m_currentEntry->SetErrcode(text);
      break;
    case kFieldFull:
      m_currentEntry->SetMsg(text);
      break;
    default:
      break;
  }
}

void XMLErrorCodeParser::endElement(std::string name) {
  VLOG_DEBUG(logger, "entering endElement(elem=" << name << ")");
  if (name == "error-description" && m_catalogueState == kInCatalogue) {
    CErrorCode* finished = m_currentEntry;
    m_currentEntry = nullptr;
    m_entryState = kOutside;
    if (finished) {
      if (m_resolver) {
        m_resolver->addErrorCode(finished);
      } else {
        delete finished;
      }
    }
    if (!m_enclosingEntries.empty()) {
      m_currentEntry = m_enclosingEntries.back();
      m_enclosingEntries.pop_back();
      m_entryState = kInEntry;
    }
  }
  m_fieldState = kOutside;
}

int XMLErrorCodeParser::DecodeSeverity(wxString text) const {
  if (equalsIgnoringAsciiCase(text, "FATAL")) return 4;
  if (equalsIgnoringAsciiCase(text, "ERROR")) return 3;
  if (equalsIgnoringAsciiCase(text, "WARNING")) return 2;
  return 1;
}

void XMLErrorCodeParser::startDocument() { VLOG_DEBUG(logger, "entering startDocument"); }

}  // namespace veskapi::core
