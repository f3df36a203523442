/*
 * Collects the parts of a distinguished name, which addValue files under their short keys, and
 * writes them out as an indented certentry XML element with every value escaped.
 */
#include <veskapi/core/CertEntry.h>

#include "cert/XmlText.h"
#include "foundation/AsciiCase.h"
#include "foundation/Log.h"

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CCertEntry::m_logger, "CCertEntry");

CCertEntry::CCertEntry() {
  VLOG_INFO(m_logger, "entering CCertEntry::CCertEntry()");
  VLOG_INFO(m_logger, "CCertEntry.version = $Id:$");
}

// A null source gives an empty entry, and unlike the default constructor this one logs nothing.
CCertEntry::CCertEntry(CCertEntry* other) {
  if (!other) return;
  m_country = other->getCountry();
  m_state = other->getState();
  m_location = other->getLocation();
  m_organization = other->getOrganization();
  m_organizationalUnit = other->getOrganizationalUnit();
  m_commonName = other->getCommonName();
  m_email = other->getEmail();
}

CCertEntry::~CCertEntry() { VLOG_INFO(m_logger, "entering CCertEntry::~CCertEntry()"); }

wxString CCertEntry::getCountry() { return m_country; }
wxString CCertEntry::getState() { return m_state; }
wxString CCertEntry::getLocation() { return m_location; }
wxString CCertEntry::getOrganization() { return m_organization; }
wxString CCertEntry::getOrganizationalUnit() { return m_organizationalUnit; }
wxString CCertEntry::getCommonName() { return m_commonName; }
wxString CCertEntry::getEmail() { return m_email; }

void CCertEntry::addValue(wxString key, wxString value) {
  VLOG_INFO(m_logger, "entering CCertEntry::addValue(key=" << key << ", value=" << value << ")");
  struct Part {
    const wxChar* key;
    wxString CCertEntry::*member;
  };
  // Keys match whole and ignoring ASCII case, so "cn" and "Cn" both set the common name, "S" sets
  // the state, and a key outside the table such as "ST" is dropped.
  static const Part kParts[] = {
      {wxS("E"), &CCertEntry::m_email},        {wxS("L"), &CCertEntry::m_location},
      {wxS("S"), &CCertEntry::m_state},        {wxS("CN"), &CCertEntry::m_commonName},
      {wxS("C"), &CCertEntry::m_country},      {wxS("OU"), &CCertEntry::m_organizationalUnit},
      {wxS("O"), &CCertEntry::m_organization},
  };
  for (const Part& part : kParts) {
    if (veskapi::detail::sameIgnoringAsciiCase(key, part.key)) {
      // A repeated key replaces the value it set before.
      this->*part.member = value;
      return;
    }
  }
}

// All seven elements are always written, in this fixed order, with an empty part as an empty
// element; the id attribute is escaped as well.
wxString CCertEntry::toXML(wxString id) {
  wxString xml;
  xml << wxS("\t\t\t\t<certentry id=\"") << cert::xmlEscaped(id) << wxS("\">\n");
  // Appends one element on its own line, one tab deeper than the certentry tag.
  const auto element = [&xml](const wxChar* name, const wxString& value) {
    xml << wxS("\t\t\t\t\t<") << name << wxS(">") << cert::xmlEscaped(value) << wxS("</") << name
        << wxS(">\n");
  };
  element(wxS("commonname"), m_commonName);
  element(wxS("email"), m_email);
  element(wxS("country"), m_country);
  element(wxS("state"), m_state);
  element(wxS("location"), m_location);
  element(wxS("organization"), m_organization);
  element(wxS("organizationalunit"), m_organizationalUnit);
  xml << wxS("\t\t\t\t</certentry>\n");
  return xml;
}

}  // namespace veskapi::core
