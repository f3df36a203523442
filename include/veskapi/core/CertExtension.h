#ifndef VESKAPI_CORE_CERTEXTENSION_H
#define VESKAPI_CORE_CERTEXTENSION_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/object.h>
#include <wx/string.h>

namespace veskapi::core {

// One extension of a certificate: its OID (dotted), its value as the platform renders it, and
// the OID's description, looked up once when the record is made. A record never changes.
class VESKAPI_EXPORT CCertExtension : public wxObject {
 public:
  CCertExtension(wxString oid, wxString value);
  // A copy of `other` (no second description lookup); NULL gives three empty texts.
  explicit CCertExtension(CCertExtension* other);
  CCertExtension(const CCertExtension& other);
  CCertExtension& operator=(const CCertExtension& other);
  virtual ~CCertExtension();

  wxString getOID() const;
  wxString getValue() const;
  wxString getDescription() const;

  // `text` decoded again from its own UTF-8 form: the same text, cut before a NUL character
  // that follows the first character. Reads nothing of the record.
  wxString convertInput(wxString text) const;

  static log4cxx::LoggerPtr m_logger;

 private:
  wxString m_oid;
  wxString m_value;
  wxString m_description;
};

}  // namespace veskapi::core

#endif
