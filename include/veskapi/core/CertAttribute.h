#ifndef VESKAPI_CORE_CERTATTRIBUTE_H
#define VESKAPI_CORE_CERTATTRIBUTE_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/object.h>
#include <wx/string.h>

namespace veskapi::core {

// One attribute of an attribute certificate: its OID (dotted), its value as the platform
// renders it, and the OID's description, looked up once when the record is made.
class VESKAPI_EXPORT CCertAttribute : public wxObject {
 public:
  CCertAttribute(wxString oid, wxString value);
  // A copy of `other` (no second description lookup); NULL gives three empty texts.
  explicit CCertAttribute(CCertAttribute* other);
  CCertAttribute(const CCertAttribute& other);
  CCertAttribute& operator=(const CCertAttribute& other);
  virtual ~CCertAttribute();

  wxString getOID() const;
  wxString getValue() const;
  wxString getDescription() const;

  static log4cxx::LoggerPtr m_logger;

 private:
  wxString m_oid;
  wxString m_value;
  wxString m_description;
};

}  // namespace veskapi::core

#endif
