/*
 * Keeps a list of error code entries and answers message and severity lookups by numeric id.
 * Initialize hands this resolver to a parser that reads a file. The resolver deletes every entry
 * it holds when it is destroyed.
 */
#include <veskapi/core/XMLErrorCodeResolver.h>

#include <veskapi/core/XMLErrorCodeParser.h>

#include "foundation/Log.h"

#include <memory>

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(XMLErrorCodeResolver::logger, "XMLErrorCodeResolver");

XMLErrorCodeResolver::XMLErrorCodeResolver() : m_errorCodeList(new wxList) {
  VLOG_INFO(logger, "entering XMLErrorCodeResolver::CXMLErrorCodeResolver()");
  VLOG_INFO(logger, "XMLErrorCodeResolver.version = $Id:$");
}

XMLErrorCodeResolver::~XMLErrorCodeResolver() {
  VLOG_INFO(logger, "entering XMLErrorCodeResolver::~CXMLErrorCodeResolver()");
  for (wxList::compatibility_iterator node = m_errorCodeList->GetFirst(); node; node = node->GetNext()) {
    // Entries are owned here: each one appended by addErrorCode is deleted along with the list.
    delete static_cast<CErrorCode*>(node->GetData());
  }
  delete m_errorCodeList;
}

wxString XMLErrorCodeResolver::getLanguage() const { return m_language; }

void XMLErrorCodeResolver::setLanguage(wxString language) { m_language = language; }

void XMLErrorCodeResolver::addErrorCode(CErrorCode* entry) {
  // Lookups rely on every element being an entry.
  if (!entry) return;
  m_errorCodeList->Append(entry);
}

// Searches linearly from the front and returns null when no entry has the id. With duplicate ids,
// the earliest appended entry is found.
const CErrorCode* XMLErrorCodeResolver::find(int code) const {
  for (wxList::compatibility_iterator node = m_errorCodeList->GetFirst(); node; node = node->GetNext()) {
    const auto* entry = static_cast<const CErrorCode*>(node->GetData());
    if (entry->GetId() == code) return entry;
  }
  return nullptr;
}

wxString XMLErrorCodeResolver::getMessage(int code) const {
  VLOG_DEBUG(logger, "entering XMLErrorCodeResolver::getErrorCode(nErrorID=" << code << ")");
  wxString text;
  if (const CErrorCode* entry = find(code)) text = entry->GetMsg();
  // Code 1's text is the general fallback.
  if (text.empty() && code != 1) text = getMessage(1);
  VLOG_DEBUG(logger, "leaving XMLErrorCodeResolver::getErrorCode: " << text);
  return text;
}

int XMLErrorCodeResolver::getSeverity(int code) const {
  VLOG_DEBUG(logger, "entering XMLErrorCodeResolver::getSeverity(nErrorID=" << code << ")");
  const CErrorCode* entry = find(code);
  // A missing id reports severity 1 rather than failing.
  const int severity = entry ? entry->GetSeverity() : 1;
  VLOG_DEBUG(logger, "leaving XMLErrorCodeResolver::getSeverity: " << severity);
  return severity;
}

bool XMLErrorCodeResolver::Initialize(wxString file) {
  auto parser = std::make_unique<XMLErrorCodeParser>();
  wxString status;
  // The parser's status text is discarded; only its boolean result reaches the caller.
  return parser->read(file, this, status);
}

}  // namespace veskapi::core
