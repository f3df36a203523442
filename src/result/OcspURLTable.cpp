/*
 * Holds one OCSP entry: an issuer, a responder URL, a serial and an enabled flag.
 */
#include <veskapi/core/OcspURLTable.h>

#include "foundation/Log.h"

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(COcspURLTable::m_logger, "COcspURLTable");

COcspURLTable::COcspURLTable(wxString issuer, wxString url, wxString serial, bool enabled)
    : issuer(issuer), url(url), serial(serial), enabled(enabled) {}

// Copies every field from `other` through operator=. For NULL it leaves the strings empty and the
// entry disabled.
COcspURLTable::COcspURLTable(COcspURLTable* other) : enabled(false) {
  if (other) *this = *other;
}

COcspURLTable& COcspURLTable::operator=(const COcspURLTable& other) {
  issuer = other.getIssuer();
  url = other.getUrl();
  serial = other.getSerial();
  enabled = other.isEnabled();
  return *this;
}

COcspURLTable::~COcspURLTable() = default;

wxString COcspURLTable::getIssuer() const { return issuer; }

wxString COcspURLTable::getUrl() const { return url; }

wxString COcspURLTable::getSerial() const { return serial; }

bool COcspURLTable::isEnabled() const { return enabled; }

}  // namespace veskapi::core
