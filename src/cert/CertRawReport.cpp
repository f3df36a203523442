// CCertRaw: the report element "certificate", as text and through a CXMLWriter, for the certificate
// and for its issuers.

#include <veskapi/core/CertRaw.h>

#include <veskapi/core/CertAttribute.h>
#include <veskapi/core/CertExtension.h>
#include <veskapi/core/ReportSettings.h>
#include <veskapi/core/Revokation.h>
#include <veskapi/core/XMLTools.h>
#include <veskapi/core/XMLWriter.h>

#include "cert/CertRawParts.h"
#include "foundation/Log.h"

#include <memory>

namespace veskapi::core {

namespace {

using detail::descriptionOf;
using detail::OID_KEY_USAGE;

const wxString kDefaultReportDatePattern(wxS("%d.%m.%Y, %H:%M:%S"));

const wxString kCommentQctEsign(
    wxS("qualified signature certificate according to EU regulation 910/2014 (eIDAS)."));
const wxString kCommentQctEseal(
    wxS("qualified seal certificate according to EU regulation 910/2014 (eIDAS)."));
const wxString kCommentQctSscd(wxS(
    "qualified certificate statement (QCS) claiming that the private key related to the certified public key "
    "resides in a qualified electronic Signature/Seal Creation Device according to EU regulation 910/2014 "
    "(eIDAS)."));

const wxString OID_SUBJECT_ALT_NAME(wxS("2.5.29.17"));
const wxString OID_ISSUER_ALT_NAME(wxS("2.5.29.18"));

struct KeyUsageElement {
  const wxChar* name;
  int flag;
};
const KeyUsageElement kKeyUsageElements[] = {
    {wxS("digitalSignature"), digitalSignature},
    {wxS("nonRepudiation"), nonRepudiation},
    {wxS("keyEncipherment"), keyEncipherment},
    {wxS("dataEncipherment"), dataEncipherment},
    {wxS("keyAgreement"), keyAgreement},
    {wxS("keyCertSign"), keyCertSign},
    {wxS("cRLSign"), cRLSign},
    {wxS("encipherOnly"), encipherOnly},
    {wxS("decipherOnly"), decipherOnly},
};

// The DN parts shown under subject and issuer, with the attribute each is taken from.
struct DnPartElement {
  const wxChar* element;
  const wxChar* attribute;
};
const DnPartElement kDnParts[] = {
    {wxS("cn"), wxS("commonName")},
    {wxS("country"), wxS("countryName")},
    {wxS("organization"), wxS("organizationName")},
    {wxS("organizationalunit"), wxS("organizationalUnitName")},
    {wxS("uniqueIdentifier"), wxS("uniqueIdentifier")},
};

// The platform writes "\" and "=" inside DN values as "\5C" and "\3D", so that no value can pose
// as an attribute. A single part is shown as the certificate holds it; matching always uses the
// escaped DN text.
wxString dnPartForDisplay(const wxString& part) {
  if (part.find(wxS('\\')) == wxString::npos) return part;
  wxString out;
  for (size_t i = 0; i < part.length(); ++i) {
    if (part[i] == wxS('\\') && i + 2 < part.length()) {
      const wxString code = part.substr(i + 1, 2).Upper();
      if (code == wxS("5C") || code == wxS("3D")) {
        out += code == wxS("5C") ? wxS('\\') : wxS('=');
        i += 2;
        continue;
      }
    }
    out += part[i];
  }
  return out;
}

wxString typeName(int kind) {
  switch (kind) {
    case CCertRaw::CERT:
      return wxS("KEYCERT");
    case CCertRaw::SIGNER:
      return wxS("SIGNER");
    case CCertRaw::ATTRIBUTE:
      return wxS("ATTRIBUTE");
    case CCertRaw::CIPHER:
      return wxS("CIPHER");
    default:
      return wxString();
  }
}

bool isLeftOutOfReport(const wxString& oid) {
  return oid.CmpNoCase(OID_SUBJECT_ALT_NAME) == 0 || oid.CmpNoCase(OID_ISSUER_ALT_NAME) == 0;
}

// Lines of the text form: every line starts with the indentation prefix and its fixed tabs.
class TextElement {
 public:
  explicit TextElement(int indent) : m_prefix(indent >= 2 ? static_cast<size_t>(indent - 1) : 0, wxS('\t')) {}

  void open(int tabs, const wxString& name) { line(tabs, wxS("<") + name + wxS(">")); }
  void close(int tabs, const wxString& name) { line(tabs, wxS("</") + name + wxS(">")); }
  // `value` must be escaped already.
  void text(int tabs, const wxString& name, const wxString& value) {
    line(tabs, wxS("<") + name + wxS(">") + value + wxS("</") + name + wxS(">"));
  }
  void textOrEmpty(int tabs, const wxString& name, const wxString& value) {
    if (value.empty())
      line(tabs, wxS("<") + name + wxS("/>"));
    else
      text(tabs, name, value);
  }
  void boolean(int tabs, const wxString& name, bool value) {
    text(tabs, name, XMLTools::convertToXMLString(value));
  }
  void comment(int tabs, const wxString& sentence) { line(tabs, wxS("<!-- ") + sentence + wxS(" -->")); }
  void raw(const wxString& lines) { m_out += lines; }
  const wxString& result() const { return m_out; }

 private:
  void line(int tabs, const wxString& content) {
    m_out += m_prefix;
    m_out.append(static_cast<size_t>(tabs), wxS('\t'));
    m_out += content;
    m_out += wxS('\n');
  }

  wxString m_prefix;
  wxString m_out;
};

}  // namespace

wxString CCertRaw::reportDate(wxDateTime date, CReportSettings* settings, bool escape) const {
  return XMLTools::DateTimeToXML(date, kDefaultReportDatePattern, settings, escape);
}

wxString CCertRaw::DateTimeToXML(wxDateTime date, CReportSettings* settings, wxString pattern) const {
  return XMLTools::DateTimeToXML(date, pattern.empty() ? kDefaultReportDatePattern : pattern, settings, true);
}

wxString CCertRaw::toXML(int indent, CReportSettings* settings) const {
  VLOG_DEBUG(m_logger, "entering CCertRaw::toXML()");
  // Every value is escaped: names, extension values, OID descriptions and addresses all come
  // from the certificate or its revocation answer, which anybody can write.
  TextElement e(indent);
  e.open(4, wxS("certificate"));
  e.text(5, wxS("type"), typeName(m_certtype));
  e.text(5, wxS("version"), ConvertToISO(m_version));
  const struct {
    const wxChar* element;
    const wxString& dn;
  } names[] = {{wxS("subject"), m_subject}, {wxS("issuer"), m_issuer}};
  for (const auto& name : names) {
    e.open(5, name.element);
    e.text(6, wxS("value"), ConvertToISO(name.dn));
    for (const DnPartElement& part : kDnParts)
      e.text(6, part.element, ConvertToISO(dnPartForDisplay(GetDNPart(name.dn, part.attribute))));
    e.close(5, name.element);
  }
  e.text(5, wxS("serialnumber"), ConvertToISO(m_serialNum));
  e.text(5, wxS("fingerprint"), ConvertToISO(m_hashSHA1));
  e.text(5, wxS("fingerprint_sha256"), ConvertToISO(m_hashSHA256));
  e.boolean(5, wxS("qualified"), hasEUQESQualificationLevel());
  e.open(5, wxS("eidas"));
  e.comment(6, kCommentQctEsign);
  e.boolean(6, wxS("qctesign"), isEU_QCT_eSign());
  e.comment(6, kCommentQctEseal);
  e.boolean(6, wxS("qcteseal"), isEU_QCT_eSeal());
  e.comment(6, kCommentQctSscd);
  e.boolean(6, wxS("qctsscd"), isEU_QCT_SSCD());
  e.close(5, wxS("eidas"));
  e.open(5, wxS("signaturealgo"));
  e.text(6, wxS("oid"), ConvertToISO(m_signaturOID));
  e.text(6, wxS("description"), ConvertToISO(m_signaturOIDdesc));
  e.close(5, wxS("signaturealgo"));
  e.open(5, wxS("certsigalgo"));
  e.text(6, wxS("oid"), ConvertToISO(m_certsigOID));
  e.text(6, wxS("description"), ConvertToISO(m_certsigOIDdesc));
  e.text(6, wxS("value"), ConvertToISO(m_certsigValue));
  e.close(5, wxS("certsigalgo"));
  if (m_certtype == CERT) {
    e.open(5, wxS("publickey"));
    e.text(6, wxS("algo"),
           ConvertToISO(wxString::Format(wxS("%s (%s)"), m_publicKeyOIDdesc, m_publicKeyOID)));
    e.textOrEmpty(6, wxS("algoparam"),
                  m_pkEcc ? ConvertToISO(wxString::Format(wxS("%s (%s)"), descriptionOf(m_publicKeyExpo),
                                                          m_publicKeyExpo))
                          : wxString());
    e.text(6, wxS("length"), wxString::Format(wxS("%d"), m_publicKeyLen));
    e.close(5, wxS("publickey"));
  }
  e.open(5, wxS("validityperiod"));
  e.text(6, wxS("beginning"), reportDate(m_validFrom, settings, true));
  e.text(6, wxS("end"), reportDate(m_validTo, settings, true));
  e.close(5, wxS("validityperiod"));
  if (m_revokation) {
    e.open(5, wxS("revokation"));
    if (m_revokation->getStatus() == CRevokation::REVOKED)
      e.text(6, wxS("date"), reportDate(m_revokation->getDate(), settings, true));
    e.text(6, wxS("url"), ConvertToISO(m_revokation->getUrl()));
    e.text(6, wxS("response"), ConvertToISO(m_revokation->getResponseHexStr()));
    if (const CCertRaw* responder = m_revokation->getResponseCert()) {
      e.open(6, wxS("responsecert"));
      e.raw(responder->toXML(indent + 3, settings));
      e.close(6, wxS("responsecert"));
    }
    e.close(5, wxS("revokation"));
  }
  e.open(5, wxS("keyusage"));
  for (const KeyUsageElement& usage : kKeyUsageElements) e.boolean(6, usage.name, hasKeyUsage(usage.flag));
  e.close(5, wxS("keyusage"));
  e.textOrEmpty(5, wxS("restriction"), ConvertToISO(getRestriction()));
  if (getAttributeNum() <= 0) {
    e.textOrEmpty(5, wxS("attributes"), wxString());
  } else {
    e.open(5, wxS("attributes"));
    for (int i = 0; i < getAttributeNum(); ++i) {
      const CCertAttribute* attribute = getAttribute(i);
      if (!attribute) continue;
      e.open(6, wxS("attribute"));
      e.text(7, wxS("oid"), ConvertToISO(attribute->getOID()));
      e.text(7, wxS("description"), ConvertToISO(attribute->getDescription()));
      e.text(7, wxS("value"), ConvertToISO(attribute->getValue()));
      e.close(6, wxS("attribute"));
    }
    e.close(5, wxS("attributes"));
  }
  if (getExtensionNum() <= 0) {
    e.textOrEmpty(5, wxS("extensions"), wxString());
  } else {
    e.open(5, wxS("extensions"));
    for (int i = 0; i < getExtensionNum(); ++i) {
      const CCertExtension* extension = getExtension(i);
      if (!extension || isLeftOutOfReport(extension->getOID())) continue;
      e.open(6, wxS("extension"));
      e.text(7, wxS("oid"), ConvertToISO(extension->getOID()));
      e.text(7, wxS("description"), ConvertToISO(extension->getDescription()));
      if (extension->getOID().CmpNoCase(OID_KEY_USAGE) == 0)
        e.text(7, wxS("value"),
               ConvertToISO(wxString::Format(wxS("%s (%s)"), m_keyUsage, extension->getValue())));
      else
        e.text(7, wxS("value"), XMLTools::convertToXMLString(extension->getValue()));
      e.close(6, wxS("extension"));
    }
    e.close(5, wxS("extensions"));
  }
  e.close(4, wxS("certificate"));
  return e.result();
}

void CCertRaw::appendToXMLWriter(CXMLWriter* writer, CReportSettings* settings) {
  VLOG_DEBUG(m_logger, "entering CCertRaw::appendToXMLWriter()");
  if (!writer) return;
  const wxString none;
  writer->addOpenTag(wxS("certificate"), none);
  writer->addStrTag(wxS("type"), typeName(m_certtype));
  writer->addStrTag(wxS("version"), m_version);
  const struct {
    const wxChar* element;
    const wxString& dn;
  } names[] = {{wxS("subject"), m_subject}, {wxS("issuer"), m_issuer}};
  for (const auto& name : names) {
    writer->addOpenTag(name.element, none);
    writer->addStrTag(wxS("value"), name.dn);
    for (const DnPartElement& part : kDnParts)
      writer->addStrTag(part.element, dnPartForDisplay(GetDNPart(name.dn, part.attribute)));
    writer->addCloseTag(none);
  }
  writer->addStrTag(wxS("serialnumber"), m_serialNum);
  writer->addStrTag(wxS("fingerprint"), m_hashSHA1);
  writer->addStrTag(wxS("fingerprint_sha256"), m_hashSHA256);
  writer->addBoolTag(wxS("qualified"), hasEUQESQualificationLevel());
  writer->addOpenTag(wxS("eidas"), none);
  writer->addCommentTag(kCommentQctEsign);
  writer->addBoolTag(wxS("qctesign"), isEU_QCT_eSign());
  writer->addCommentTag(kCommentQctEseal);
  writer->addBoolTag(wxS("qcteseal"), isEU_QCT_eSeal());
  writer->addCommentTag(kCommentQctSscd);
  writer->addBoolTag(wxS("qctsscd"), isEU_QCT_SSCD());
  writer->addCloseTag(none);
  writer->addOpenTag(wxS("signaturealgo"), none);
  writer->addStrTag(wxS("oid"), m_signaturOID);
  writer->addStrTag(wxS("description"), m_signaturOIDdesc);
  writer->addCloseTag(none);
  writer->addOpenTag(wxS("certsigalgo"), none);
  writer->addStrTag(wxS("oid"), m_certsigOID);
  writer->addStrTag(wxS("description"), m_certsigOIDdesc);
  writer->addStrTag(wxS("value"), m_certsigValue);
  writer->addCloseTag(none);
  if (m_certtype == CERT) {
    writer->addOpenTag(wxS("publickey"), none);
    writer->addStrTag(wxS("algo"), wxString::Format(wxS("%s (%s)"), m_publicKeyOIDdesc, m_publicKeyOID));
    writer->addStrTag(wxS("algoparam"),
                      m_pkEcc
                          ? wxString::Format(wxS("%s (%s)"), descriptionOf(m_publicKeyExpo), m_publicKeyExpo)
                          : wxString());
    writer->addIntTag(wxS("length"), m_publicKeyLen);
    writer->addCloseTag(none);
  }
  writer->addOpenTag(wxS("validityperiod"), none);
  writer->addStrTag(wxS("beginning"), reportDate(m_validFrom, settings, false));
  writer->addStrTag(wxS("end"), reportDate(m_validTo, settings, false));
  writer->addCloseTag(none);
  if (m_revokation) {
    writer->addOpenTag(wxS("revokation"), none);
    if (m_revokation->getStatus() == CRevokation::REVOKED)
      writer->addStrTag(wxS("date"), reportDate(m_revokation->getDate(), settings, false));
    writer->addStrTag(wxS("url"), m_revokation->getUrl());
    writer->addStrTag(wxS("response"), m_revokation->getResponseHexStr());
    if (CCertRaw* responder = m_revokation->getResponseCert()) {
      writer->addOpenTag(wxS("responsecert"), none);
      responder->appendToXMLWriter(writer, settings);
      writer->addCloseTag(none);
    }
    writer->addCloseTag(none);
  }
  writer->addOpenTag(wxS("keyusage"), none);
  for (const KeyUsageElement& usage : kKeyUsageElements)
    writer->addBoolTag(usage.name, hasKeyUsage(usage.flag));
  writer->addCloseTag(none);
  writer->addStrTag(wxS("restriction"), getRestriction());
  writer->addOpenTag(wxS("attributes"), none);
  for (int i = 0; i < getAttributeNum(); ++i) {
    const CCertAttribute* attribute = getAttribute(i);
    if (!attribute) continue;
    writer->addOpenTag(wxS("attribute"), none);
    writer->addStrTag(wxS("oid"), attribute->getOID());
    writer->addStrTag(wxS("description"), attribute->getDescription());
    writer->addStrTag(wxS("value"), attribute->getValue());
    writer->addCloseTag(none);
  }
  writer->addCloseTag(none);
  writer->addOpenTag(wxS("extensions"), none);
  for (int i = 0; i < getExtensionNum(); ++i) {
    const CCertExtension* extension = getExtension(i);
    if (!extension || isLeftOutOfReport(extension->getOID())) continue;
    writer->addOpenTag(wxS("extension"), none);
    writer->addStrTag(wxS("oid"), extension->getOID());
    writer->addStrTag(wxS("description"), extension->getDescription());
    if (extension->getOID().CmpNoCase(OID_KEY_USAGE) == 0)
      writer->addStrTag(wxS("value"), wxString::Format(wxS("%s (%s)"), m_keyUsage, extension->getValue()));
    else
      writer->addStrTag(wxS("value"), extension->getValue());
    writer->addCloseTag(none);
  }
  writer->addCloseTag(none);
  writer->addCloseTag(none);
}

wxString CCertRaw::ChainToXML(int indent, CReportSettings* settings) const {
  VLOG_DEBUG(m_logger, "entering CCertRaw::ChainToXML()");
  wxString text;
  const int links = GetChainSize();
  std::unique_ptr<CCertRaw> owned;
  const CCertRaw* link = this;
  for (int i = 0; i < links; ++i) {
    std::unique_ptr<CCertRaw> issuer(GetCaCert(const_cast<CCertRaw*>(link)));
    if (!issuer) break;
    text += issuer->toXML(indent, settings);
    owned = std::move(issuer);
    link = owned.get();
  }
  return text;
}

void CCertRaw::appendChainToXMLWriter(CXMLWriter* writer, CReportSettings* settings) {
  VLOG_DEBUG(m_logger, "entering CCertRaw::appendChainToXMLWriter()");
  if (!writer) return;
  const int links = GetChainSize();
  std::unique_ptr<CCertRaw> owned;
  CCertRaw* link = this;
  for (int i = 0; i < links; ++i) {
    std::unique_ptr<CCertRaw> issuer(GetCaCert(link));
    if (!issuer) break;
    issuer->appendToXMLWriter(writer, settings);
    owned = std::move(issuer);
    link = owned.get();
  }
}

}  // namespace veskapi::core
