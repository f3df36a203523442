/*
 * Holds one certificate extension as its OID, its value text and a description of the OID. The
 * constructor asks the platform for the description once, decodes it as ISO-8859-1, and leaves it
 * empty when the platform knows none. The pointer, reference and assignment copies take all three
 * texts as they stand, without asking the platform again. convertInput is separate from the fields
 * and decodes a given text again through its UTF-8 form.
 */
#include <veskapi/core/CertExtension.h>

#include <vesk/certfields.h>

#include "foundation/Log.h"

#include <wx/strconv.h>

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CCertExtension::m_logger, "CCertExtension");

CCertExtension::CCertExtension(wxString oid, wxString value) {
  VLOG_DEBUG(m_logger, "entering CCertExtension ctor " << oid << ", " << value);
  m_oid = oid;
  m_value = value;
  VLOG_DEBUG(m_logger, "CCertExtension m_value: " << m_value);
  // Descriptions are ISO-8859-1 (in practice ASCII) texts owned by the platform.
  const char* description = ASN1_getOIDDescr(m_oid.utf8_str().data());
  if (description) m_description = wxString(description, wxConvISO8859_1);
  VLOG_DEBUG(m_logger, "leaving CCertExtension ctor");
}

// A null source leaves all three texts as their default construction makes them.
CCertExtension::CCertExtension(CCertExtension* other) {
  if (!other) return;
  m_oid = other->getOID();
  m_value = other->getValue();
  m_description = other->getDescription();
}

CCertExtension::CCertExtension(const CCertExtension& other)
    : wxObject(), m_oid(other.m_oid), m_value(other.m_value), m_description(other.m_description) {}

CCertExtension& CCertExtension::operator=(const CCertExtension& other) {
  m_oid = other.m_oid;
  m_value = other.m_value;
  m_description = other.m_description;
  return *this;
}

CCertExtension::~CCertExtension() = default;

wxString CCertExtension::getOID() const { return m_oid; }
wxString CCertExtension::getValue() const { return m_value; }
wxString CCertExtension::getDescription() const { return m_description; }

wxString CCertExtension::convertInput(wxString text) const {
  if (text.empty()) return text;
  // Up to the first NUL byte of the UTF-8 form, decoded strictly.
  const wxScopedCharBuffer utf8 = text.utf8_str();
  const wxString decoded = wxString::FromUTF8(utf8.data());
  // An empty decode, such as from text whose first character is NUL, gives back the input
  // unchanged. "ab\0cd" gives "ab".
  if (decoded.empty()) return text;
  return decoded;
}

}  // namespace veskapi::core
