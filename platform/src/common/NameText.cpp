/*
 * Renders X.509 distinguished names as DN text. nameText walks a name's entries in order and maps
 * each OID to a long name from the fixed table, keeping the dotted OID when the table has none. It
 * renders each value as UTF-8 or, failing that, as "#" and hexadecimal, then escapes it. One entry
 * that cannot be rendered makes the whole name fail rather than being dropped. firstAttributeValue
 * uses the same value rendering for one attribute, without escapes.
 */
#include "common/NameText.h"

#include "common/Asn1Text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vesk {
namespace {

// Our own names, not OpenSSL's: later code finds attributes by these exact texts and treats a
// value segment that begins with one of the first twenty as the start of the next attribute.
// "knowldgeinformation" is spelled as those readers expect.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kLongNames{{
    {"1.2.840.113549.1.9.1", "emailAddress"},
    {"2.5.4.1", "aliasedEntryName"},
    {"2.5.4.2", "knowldgeinformation"},
    {"2.5.4.3", "commonName"},
    {"2.5.4.4", "surname"},
    {"2.5.4.5", "serialNumber"},
    {"2.5.4.6", "countryName"},
    {"2.5.4.7", "localityName"},
    {"2.5.4.8", "stateOrProvinceName"},
    {"2.5.4.9", "streetAddress"},
    {"2.5.4.10", "organizationName"},
    {"2.5.4.11", "organizationalUnitName"},
    {"2.5.4.12", "title"},
    {"2.5.4.13", "description"},
    {"2.5.4.16", "postalAddress"},
    {"2.5.4.42", "givenName"},
    {"2.5.4.65", "pseudonym"},
    {"2.5.29.17", "subjectAltName"},
    {"2.5.29.18", "issuerAltName"},
    {"0.2.262.1.10.7.20", "nameDistinguisher"},
    {"2.5.4.45", "uniqueIdentifier"},
    {"2.5.4.17", "postalCode"},
    {"2.5.4.43", "initials"},
    {"2.5.4.44", "generationQualifier"},
    {"2.5.4.46", "dnQualifier"},
    {"2.5.4.15", "businessCategory"},
    {"2.5.4.97", "organizationIdentifier"},
    {"0.9.2342.19200300.100.1.25", "domainComponent"},
    {"0.9.2342.19200300.100.1.1", "userId"},
    {"2.5.4.20", "telephoneNumber"},
}};

}  // namespace

std::optional<std::string_view> attributeLongName(std::string_view dottedOid) {
  // A linear search; the OID must match the dotted text exactly.
  for (const auto& [oid, name] : kLongNames)
    if (oid == dottedOid) return name;
  return std::nullopt;
}

std::string escapeDnValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    // Works one character at a time, so the backslash of an emitted escape is never escaped again:
    // "a=b\c" becomes "a\3Db\5Cc".
    switch (c) {
      case '\\':
        out.append("\\5C");
        break;
      case '=':
        out.append("\\3D");
        break;
      // A string_view can hold an embedded NUL, which would cut the text short for any C reader.
      case '\0':
        out.append("\\00");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

namespace {

// A value as the DN text writes it, before the escapes.
std::optional<std::string> entryValue(const X509_NAME_ENTRY* entry) {
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
  if (!data) return std::nullopt;
  // Values that are not character strings fall back to their typed hexadecimal form.
  if (std::optional<std::string> text = stringUtf8(data)) return text;
  return hashHexOfTyped(ASN1_STRING_type(data), data);
}

}  // namespace

std::optional<std::string> nameText(const X509_NAME* name) {
  if (!name) return std::nullopt;
  std::string out;
  const int count = X509_NAME_entry_count(name);
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    const std::optional<std::string> oid = oidText(X509_NAME_ENTRY_get_object(entry));
    if (!oid) return std::nullopt;
    const std::optional<std::string> value = entryValue(entry);
    if (!value) return std::nullopt;
    // The separator goes only between entries; a name with no entries gives an empty text, not
    // nothing.
    if (!out.empty()) out.append(", ");
    const std::optional<std::string_view> longName = attributeLongName(*oid);
    out.append(longName ? std::string(*longName) : *oid);
    out.push_back('=');
    out.append(escapeDnValue(*value));
  }
  return out;
}

std::optional<std::string> firstAttributeValue(const X509_NAME* name, int nid) {
  if (!name) return std::nullopt;
  // A last position of -1 starts the search at the first entry, so a repeated attribute yields its
  // first occurrence.
  const int at = X509_NAME_get_index_by_NID(name, nid, -1);
  if (at < 0) return std::nullopt;
  return entryValue(X509_NAME_get_entry(name, at));
}

}  // namespace vesk
