/*
 * Turns one certificate extension into a one-line value text. extensionValueText reads the
 * extension's OID and the DER inside its OCTET STRING, then looks for that pair among the texts
 * this thread made last. Otherwise valueText picks a renderer by OID: key usage as hex bits, the
 * URIs of CRL distribution points and authority information access, the OIDs of QC statements, the
 * restriction's string, or OpenSSL's own printing for the rest. A renderer that yields nothing
 * falls back to "#" plus the DER in upper-case hex. Address lists pass each URI through
 * encodeAddress and are capped at kMaxAddressTextLength by joinCapped.
 */
#include "certfields/ExtensionText.h"

#include "common/Asn1Text.h"
#include "common/OsslPtr.h"
#include "common/RecentAnswers.h"

#include <openssl/x509v3.h>

#include <cstdio>
#include <vector>

namespace vesk {
namespace {

// Dotted OIDs compared with oidText's output in valueText to choose a renderer; kQcType is used
// only inside qcStatementsText.
const char kKeyUsage[] = "2.5.29.15";
const char kCrlDistributionPoints[] = "2.5.29.31";
const char kAuthorityInfoAccess[] = "1.3.6.1.5.5.7.1.1";
const char kQcStatements[] = "1.3.6.1.5.5.7.1.3";
const char kQcType[] = "0.4.0.1862.1.6";
const char kRestriction[] = "1.3.36.8.3.8";

// Extension texts each thread keeps: room for the extensions of a signer and its issuers.
constexpr size_t kRecentTextsPerThread = 32;

// The DER inside the extension's OCTET STRING.
std::string_view extensionDer(const X509_EXTENSION* ext) {
  const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(const_cast<X509_EXTENSION*>(ext));
  // A missing or empty value gives an empty view, so the fallback text is then just "#".
  if (!data || ASN1_STRING_length(data) <= 0) return {};
  return {reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
          static_cast<size_t>(ASN1_STRING_length(data))};
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string fallbackText(const X509_EXTENSION* ext) {
  const std::string_view der = extensionDer(ext);
  // Each DER byte becomes two upper-case hex digits, so a 4-byte value gives "#" plus 8 digits.
  return "#" + hexUpper(bytes(der), der.size());
}

// Joins entries with ", ", leaving out any entry that would carry the text past the limit.
std::string joinCapped(const std::vector<std::string>& entries, size_t limit) {
  std::string out;
  for (const std::string& entry : entries) {
    const size_t extra = entry.size() + (out.empty() ? 0 : 2);
    // An entry that does not fit is skipped, not a stop: with limit 10, "abcd", "efghijk", "xy"
    // give "abcd, xy", since "efghijk" would need 4+2+7=13. With std::string::npos as the limit
    // every entry is kept.
    if (out.size() + extra > limit) continue;
    if (!out.empty()) out.append(", ");
    out.append(entry);
  }
  return out;
}

std::optional<std::string> keyUsageText(std::string_view der) {
  const unsigned char* p = bytes(der);
  // On a parse failure d2i returns null, and the nullopt sends valueText to the hex fallback.
  Asn1BitStringPtr bits(d2i_ASN1_BIT_STRING(nullptr, &p, static_cast<long>(der.size())));
  if (!bits) return std::nullopt;
  const int len = ASN1_STRING_length(bits.get());
  const unsigned char* data = ASN1_STRING_get0_data(bits.get());
  unsigned value = 0;
  // The first content byte holds bits 0 to 7 with bit 0 at 0x80. For a first byte 0xA0 and a
  // second byte 0x80, value is 0x1A0 and the text is "1A0". With no bits set the text is "0".
  if (len >= 1) value = data[0];
  // decipherOnly is bit 8, the first bit of the second byte.
  if (len >= 2 && (data[1] & 0x80)) value |= 0x100;
  char text[16];
  // Printed without padding, so a value of 0x80 gives "80" and 0x100 gives "100".
  std::snprintf(text, sizeof text, "%X", value);
  return std::string(text);
}

std::optional<std::string> uriOf(const GENERAL_NAME* name) {
  // Only URI names give text; directory names, DNS names and other kinds are passed over by both
  // callers.
  if (!name || name->type != GEN_URI || !name->d.uniformResourceIdentifier) return std::nullopt;
  const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                     static_cast<size_t>(ASN1_STRING_length(uri)));
}

std::optional<std::string> crlDistributionPointsText(std::string_view der) {
  const unsigned char* p = bytes(der);
  CrlDistPointsPtr points(d2i_CRL_DIST_POINTS(nullptr, &p, static_cast<long>(der.size())));
  if (!points) return std::nullopt;
  std::vector<std::string> entries;
  for (int i = 0; i < sk_DIST_POINT_num(points.get()); ++i) {
    const DIST_POINT* point = sk_DIST_POINT_value(points.get(), i);
    // Only a fullName (type 0) is read. Points with no distributionPoint or with a relative name
    // add no entry.
    if (!point || !point->distpoint || point->distpoint->type != 0) continue;
    const GENERAL_NAMES* names = point->distpoint->name.fullname;
    for (int k = 0; k < sk_GENERAL_NAME_num(names); ++k)
      if (auto uri = uriOf(sk_GENERAL_NAME_value(names, k)))
        entries.push_back("URI=[" + encodeAddress(*uri) + "]");
  }
  // Each URI stands between "URI=[" and "]"; encodeAddress encodes any other "]" in it, so the
  // bracket that closes an entry can be found.
  return joinCapped(entries, kMaxAddressTextLength);
}

std::optional<std::string> authorityInfoAccessText(std::string_view der) {
  const unsigned char* p = bytes(der);
  AuthorityInfoAccessPtr access(d2i_AUTHORITY_INFO_ACCESS(nullptr, &p, static_cast<long>(der.size())));
  if (!access) return std::nullopt;
  std::vector<std::string> entries;
  for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(access.get()); ++i) {
    const ACCESS_DESCRIPTION* description = sk_ACCESS_DESCRIPTION_value(access.get(), i);
    if (!description) continue;
    const std::optional<std::string> method = oidText(description->method);
    const std::optional<std::string> uri = uriOf(description->location);
    // An entry needs both a method OID and a URI location, written as "URI={method address}";
    // other location kinds are dropped.
    if (method && uri) entries.push_back("URI={" + *method + " " + encodeAddress(*uri) + "}");
  }
  return joinCapped(entries, kMaxAddressTextLength);
}

// The elements of a DER SEQUENCE held in `der`.
Asn1SequenceAnyPtr sequenceOf(const unsigned char* der, long len) {
  const unsigned char* p = der;
  return Asn1SequenceAnyPtr(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, len));
}
// Only a SEQUENCE element is accepted. Its stored encoding is parsed again into a list of
// elements.
Asn1SequenceAnyPtr sequenceOf(const ASN1_TYPE* element) {
  if (!element || element->type != V_ASN1_SEQUENCE || !element->value.sequence) return nullptr;
  return sequenceOf(ASN1_STRING_get0_data(element->value.sequence),
                    ASN1_STRING_length(element->value.sequence));
}

std::optional<std::string> qcStatementsText(std::string_view der) {
  Asn1SequenceAnyPtr statements = sequenceOf(bytes(der), static_cast<long>(der.size()));
  if (!statements) return std::nullopt;
  std::vector<std::string> tokens;
  for (int i = 0; i < sk_ASN1_TYPE_num(statements.get()); ++i) {
    Asn1SequenceAnyPtr statement = sequenceOf(sk_ASN1_TYPE_value(statements.get(), i));
    // A statement that is not a SEQUENCE, is empty or lacks an OID first makes the whole extension
    // unrenderable, so it is shown as hex.
    if (!statement || sk_ASN1_TYPE_num(statement.get()) < 1) return std::nullopt;
    const ASN1_TYPE* id = sk_ASN1_TYPE_value(statement.get(), 0);
    if (id->type != V_ASN1_OBJECT) return std::nullopt;
    const std::optional<std::string> oid = oidText(id->value.object);
    if (!oid) return std::nullopt;
    tokens.push_back(*oid);
    // Only a QcType statement with a second element adds more. A QcCompliance and a QcType listing
    // one type give three tokens, the type's OID last.
    if (*oid != kQcType || sk_ASN1_TYPE_num(statement.get()) < 2) continue;
    Asn1SequenceAnyPtr types = sequenceOf(sk_ASN1_TYPE_value(statement.get(), 1));
    if (!types) return std::nullopt;
    for (int k = 0; k < sk_ASN1_TYPE_num(types.get()); ++k) {
      const ASN1_TYPE* type = sk_ASN1_TYPE_value(types.get(), k);
      if (type->type != V_ASN1_OBJECT) return std::nullopt;
      // A type OID that oidText cannot render is dropped without failing, unlike a statement's own
      // OID.
      if (auto typeOid = oidText(type->value.object)) tokens.push_back(*typeOid);
    }
  }
  return joinCapped(tokens, std::string::npos);
}

std::optional<std::string> restrictionText(std::string_view der) {
  const unsigned char* p = bytes(der);
  // A DirectoryString may be any of its string kinds; stringUtf8 gives its text as UTF-8.
  Asn1StringPtr text(d2i_DIRECTORYSTRING(nullptr, &p, static_cast<long>(der.size())));
  if (!text) return std::nullopt;
  return stringUtf8(text.get());
}

// OpenSSL's own rendering, its lines trimmed and joined by ", ".
std::optional<std::string> printedText(const X509_EXTENSION* ext) {
  // OpenSSL has no printer for this extension type, so valueText falls back to hex.
  if (!X509V3_EXT_get(const_cast<X509_EXTENSION*>(ext))) return std::nullopt;
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || X509V3_EXT_print(bio.get(), const_cast<X509_EXTENSION*>(ext), X509V3_EXT_DEFAULT, 0) != 1)
    return std::nullopt;
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio.get(), &data);
  if (len < 0 || (len > 0 && !data)) return std::nullopt;
  const std::string_view printed(data, static_cast<size_t>(len));
  std::vector<std::string> lines;
  size_t start = 0;
  // The "<=" also handles a final line without "\n"; after it, start becomes size+1 and the loop
  // ends. A trailing "\n" yields an empty last line, which is dropped. For "  a\n\tb \n" the
  // result is "a, b".
  while (start <= printed.size()) {
    size_t end = printed.find('\n', start);
    if (end == std::string_view::npos) end = printed.size();
    std::string_view line = printed.substr(start, end - start);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
      line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    start = end + 1;
  }
  return joinCapped(lines, std::string::npos);
}

// The value text of an extension of type `oid` whose value is `der`.
std::optional<std::string> valueText(const X509_EXTENSION* ext, const std::string& oid,
                                     std::string_view der) {
  std::optional<std::string> text;
  if (oid == kKeyUsage)
    text = keyUsageText(der);
  else if (oid == kCrlDistributionPoints)
    text = crlDistributionPointsText(der);
  else if (oid == kAuthorityInfoAccess)
    text = authorityInfoAccessText(der);
  else if (oid == kQcStatements)
    text = qcStatementsText(der);
  else if (oid == kRestriction)
    text = restrictionText(der);
  else
    text = printedText(ext);
  // valueText therefore always returns text, so a nullopt from extensionValueText only comes from
  // a null extension or an OID that cannot be rendered.
  return text ? text : fallbackText(ext);
}

}  // namespace

std::string encodeAddress(std::string_view address) {
  // The brackets of an IPv6 host ("http://[::1]/x.crl") are syntax, not data: encoded they would
  // break the address, and they are no mark a reader cuts at.
  size_t keepOpen = std::string_view::npos, keepClose = std::string_view::npos;
  // The authority runs from just after "://" to the first "/", "?" or "#". User information before
  // the last "@" is skipped when looking for "[".
  const size_t scheme = address.find("://");
  if (scheme != std::string_view::npos) {
    const size_t hostStart = scheme + 3;
    const size_t hostEnd = address.find_first_of("/?#", hostStart);
    const std::string_view authority = address.substr(
        hostStart, hostEnd == std::string_view::npos ? std::string_view::npos : hostEnd - hostStart);
    const size_t at = authority.rfind('@');
    const size_t open = at == std::string_view::npos ? 0 : at + 1;
    if (open < authority.size() && authority[open] == '[') {
      const size_t close = authority.find(']', open);
      if (close != std::string_view::npos) {
        keepOpen = hostStart + open;
        keepClose = hostStart + close;
      }
    }
  }
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(address.size());
  for (size_t i = 0; i < address.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(address[i]);
    // Only the character at position i is encoded, so "aURIb" becomes "a%55RIb" and "cRLIssuer"
    // becomes "%63RLIssuer". Any "]" other than the kept one is encoded, as is every "}".
    const bool mark = (c == ']' && i != keepClose) || c == '}' || address.compare(i, 3, "URI") == 0 ||
                      address.compare(i, 9, "cRLIssuer") == 0;
    // Space, control and non-ASCII bytes become "%XX": a space gives "%20" and byte 0xC3 gives
    // "%C3".
    if (i == keepOpen || i == keepClose || (c > 0x20 && c < 0x7F && !mark)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0x0F]);
    }
  }
  return out;
}

std::optional<std::string> extensionValueText(const X509_EXTENSION* ext) {
  if (!ext) return std::nullopt;
  const std::optional<std::string> oid = oidText(X509_EXTENSION_get_object(const_cast<X509_EXTENSION*>(ext)));
  // No fallback here: an extension whose OID cannot be rendered has no text at all.
  if (!oid) return std::nullopt;
  const std::string_view der = extensionDer(ext);
  // The text depends on the type and the value alone. Every certificate object reads all its
  // extensions, a verification builds several per signature, and OpenSSL's printing takes a
  // process-wide lock for each memory BIO: each thread keeps the texts it made last.
  thread_local RecentAnswers<std::optional<std::string>, kRecentTextsPerThread> recent;
  std::string key = *oid;
  // The NUL separates the OID from the value, so different OID and DER splits of the same bytes
  // cannot give one key.
  key.push_back('\0');
  key.append(der);
  if (const auto* known = recent.find(key)) return *known;
  // The text is stored under its key for this thread only, so no lock is needed.
  std::optional<std::string> text = valueText(ext, *oid, der);
  recent.add(std::move(key), text);
  return text;
}

}  // namespace vesk
