#ifndef VESKAPI_CORE_OCSPURLTABLE_H
#define VESKAPI_CORE_OCSPURLTABLE_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/object.h>
#include <wx/string.h>

namespace veskapi::core {

// One row of an OCSP responder table: the issuer it serves (looked up by the common name of the
// checked certificate's issuer), the responder URL, a serial number text and whether lookups may
// return the row. A row is fixed when built and changes only as a whole, by assignment.
class VESKAPI_EXPORT COcspURLTable : public wxObject {
 public:
  COcspURLTable(wxString issuer, wxString url, wxString serial, bool enabled);
  // A copy of `other`; for a null pointer an empty, disabled row.
  explicit COcspURLTable(COcspURLTable* other);
  COcspURLTable(const COcspURLTable& other) = default;
  COcspURLTable& operator=(const COcspURLTable& other);
  virtual ~COcspURLTable();

  wxString getIssuer() const;
  wxString getUrl() const;
  wxString getSerial() const;
  bool isEnabled() const;

  static log4cxx::LoggerPtr m_logger;

 private:
  wxString issuer;
  wxString url;
  wxString serial;
  bool enabled;
};

}  // namespace veskapi::core

#endif
