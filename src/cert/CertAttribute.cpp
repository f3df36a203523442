/*
 * Holds one certificate attribute as its OID, its value and a readable description, which the OID
 * constructor looks up through ASN1_getOIDDescr.
 */
#include <veskapi/core/CertAttribute.h>

#include <vesk/certfields.h>
#include <veskapi/Msg.h>

#include "foundation/Log.h"

#include <wx/strconv.h>

#include <cstdlib>

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CCertAttribute::m_logger, "CCertAttribute");

CCertAttribute::CCertAttribute(wxString oid, wxString value) {
  VLOG_DEBUG(m_logger, "entering CCertAttribute ctor");
  m_oid = oid;
  m_value = value;
  // toMb returns malloc'd text freed below; a failed conversion leaves the description empty.
  char* oidText = I18N::CMsg::toMb(m_oid);
  const char* description = oidText ? ASN1_getOIDDescr(oidText) : nullptr;
  // The description is decoded as ISO-8859-1; an OID without a description leaves it empty.
  if (description) m_description = wxString(description, wxConvISO8859_1);
  std::free(oidText);
  VLOG_DEBUG(m_logger, "leaving CCertAttribute ctor");
}

CCertAttribute::CCertAttribute(CCertAttribute* other) {
  VLOG_DEBUG(m_logger, "entering CCertAttribute ctor");
  // A null source gives an attribute with all three strings empty.
  if (other) {
    m_oid = other->getOID();
    m_value = other->getValue();
    m_description = other->getDescription();
  }
  VLOG_DEBUG(m_logger, "leaving CCertAttribute ctor");
}

CCertAttribute::CCertAttribute(const CCertAttribute& other)
    : wxObject(), m_oid(other.m_oid), m_value(other.m_value), m_description(other.m_description) {}

// Self-assignment needs no check: each member is a wxString assigned to itself.
CCertAttribute& CCertAttribute::operator=(const CCertAttribute& other) {
  m_oid = other.m_oid;
  m_value = other.m_value;
  m_description = other.m_description;
  return *this;
}

CCertAttribute::~CCertAttribute() = default;

wxString CCertAttribute::getOID() const { return m_oid; }
wxString CCertAttribute::getValue() const { return m_value; }
wxString CCertAttribute::getDescription() const { return m_description; }

}  // namespace veskapi::core
