#ifndef VESKAPI_CORE_CERTENTRY_H
#define VESKAPI_CORE_CERTENTRY_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/object.h>
#include <wx/string.h>

namespace veskapi::core {

// Seven parts of a subject or issuer name, filled one part at a time from a short key ("C",
// "S", "L", "O", "OU", "CN", "E", case ignored) and written as a "certentry" element. The entry
// does not parse names: splitting a distinguished name is the caller's work.
class VESKAPI_EXPORT CCertEntry : public wxObject {
 public:
  CCertEntry();
  // A copy of `other`'s seven parts; NULL gives an empty entry.
  explicit CCertEntry(CCertEntry* other);
  virtual ~CCertEntry();

  wxString getCountry();
  wxString getState();
  wxString getLocation();
  wxString getOrganization();
  wxString getOrganizationalUnit();
  wxString getCommonName();
  wxString getEmail();

  // Sets the part that `key` names to `value`, unchanged; an unknown key changes nothing.
  void addValue(wxString key, wxString value);

  // Nine tab-indented lines, each ended by a line feed: <certentry id="..."> with the common
  // name, e-mail address, country, state, location, organization and organizational unit.
  // The id and every part are escaped for XML ("&", "<", ">", '"', "'").
  wxString toXML(wxString id);

  static log4cxx::LoggerPtr m_logger;

 private:
  wxString m_country;
  wxString m_state;
  wxString m_location;
  wxString m_organization;
  wxString m_organizationalUnit;
  wxString m_commonName;
  wxString m_email;
};

}  // namespace veskapi::core

#endif
