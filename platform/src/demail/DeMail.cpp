// The De-Mail family: integrity check, header signature, header maps, mailbox listing and saving.
// The format is written in vesk/demail.h.

#include "vesk/demail.h"

#include "cms/Cms.h"
#include "cms/SignerSignature.h"
#include "common/AsciiCase.h"
#include "common/DerOf.h"
#include "common/Guard.h"
#include "common/LazyLibrary.h"
#include "common/OsslPtr.h"
#include "common/Utf8.h"
#include "demail/GMimeLibrary.h"
#include "demail/MailFile.h"
#include "files/FdIo.h"
#include "files/FileVersions.h"
#include "files/OutputFile.h"
#include "files/RegularFile.h"
#include "keystore/KeyStoreTrust.h"
#include "pkcs7/SignedData.h"
#include "trust/TrustStore.h"

#include <vesk/pkcs7.h>

#include <gmime/gmime.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>

namespace vesk::demail {
namespace {

// Checks De-Mail messages read from a whole file or from a byte range of a mailbox, lists and
// saves mailbox items, and hands out header maps and the header signer's certificate. On the check
// path an exported entry reads the bytes, runCheck calls checkMessage, and checkMessage splits the
// message, has gmime parse the header section, reads the integrity header's tags, recomputes the
// body and header hashes and verifies the CMS header signature against a trust store at the
// message's Date. Findings collect as bits in a CheckOutput, which runCheck then copies into the
// caller's fixed-size buffers. gmime is loaded at run time through a LazyLibrary on first use.
// Allocation failures travel as std::bad_alloc and become VESK_E_MEMORY at each exported boundary.
constexpr const char* kIntegrityHeader = "X-De-Mail-Integrity";
constexpr const char* kSignatureHeader = "X-De-Mail-Signature";
constexpr const char* kTypeHeader = "X-De-Mail-Message-Type";
constexpr std::array<const char*, 4> kSignedTypes = {"Versandbestaetigung", "Eingangsbestaetigung",
                                                     "Abholbestaetigung", "Zustellungsbestaetigung"};

// Pairs one finding bit with the text runCheck puts into the info buffer.
struct Finding {
  int bit;
  const char* name;
};
// The order of this table is the order of the names in the info text, e.g. a changed body with LF
// line ends gives "body hash differs, line ends other than CRLF".
constexpr std::array<Finding, 13> kFindingNames = {{
    {VESK_DEMAIL_VERSION_UNSUPPORTED, "unsupported version"},
    {VESK_DEMAIL_HASH_UNKNOWN, "unknown hash"},
    {VESK_DEMAIL_VERSION_INVALID, "invalid v tag"},
    {VESK_DEMAIL_CANON_UNKNOWN, "invalid c tag"},
    {VESK_DEMAIL_HEADERS_INVALID, "invalid h tag"},
    {VESK_DEMAIL_BODY_CHANGED, "body hash differs"},
    {VESK_DEMAIL_HEADER_CHANGED, "header hash differs"},
    {VESK_DEMAIL_TAG_SYNTAX, "invalid integrity header"},
    {VESK_DEMAIL_LINE_ENDS, "line ends other than CRLF"},
    {VESK_DEMAIL_UNSIGNED, "must be signed, no signature"},
    {VESK_DEMAIL_UNREADABLE, "file cannot be read"},
    {VESK_DEMAIL_HEADER_SECTION, "invalid headers"},
    {VESK_DEMAIL_SIGNATURE_UNREADABLE, "invalid header signature"},
}};

// Function pointers into the dynamically loaded gmime, filled by bindGMime; their types come from
// gmime's own declarations, so a mismatch fails to compile.
struct GMimeApi {
  decltype(&::g_mime_init) init;
  decltype(&::g_object_unref) object_unref;
  decltype(&::g_mime_stream_mem_new_with_buffer) stream_mem_new_with_buffer;
  decltype(&::g_mime_parser_new_with_stream) parser_new_with_stream;
  decltype(&::g_mime_parser_construct_message) parser_construct_message;
  decltype(&::g_mime_object_get_header_list) object_get_header_list;
  decltype(&::g_mime_header_list_get_count) header_list_get_count;
  decltype(&::g_mime_header_list_get_header_at) header_list_get_header_at;
  decltype(&::g_mime_header_get_name) header_get_name;
  decltype(&::g_mime_header_get_value) header_get_value;
};

// g_mime_init is called only after all ten symbols resolve; on any failure ok is false and error
// holds resolveSymbols' message.
bool bindGMime(void* h, GMimeApi& api, std::string& error) {
  // clang-format off
  bool ok = resolveSymbols(h, error,
      "g_mime_init", api.init,
      "g_object_unref", api.object_unref,
      "g_mime_stream_mem_new_with_buffer", api.stream_mem_new_with_buffer,
      "g_mime_parser_new_with_stream", api.parser_new_with_stream,
      "g_mime_parser_construct_message", api.parser_construct_message,
      "g_mime_object_get_header_list", api.object_get_header_list,
      "g_mime_header_list_get_count", api.header_list_get_count,
      "g_mime_header_list_get_header_at", api.header_list_get_header_at,
      "g_mime_header_get_name", api.header_get_name,
      "g_mime_header_get_value", api.header_get_value);
  // clang-format on
  if (ok) api.init();
  return ok;
}

// The first get() on this library loads the shared object and runs bindGMime; get() yields null
// when that fails.
LazyLibrary<GMimeApi>& gmimeLibrary() {
  // Never destroyed: a check may still run while the process exits.
  static auto* library = new LazyLibrary<GMimeApi>("libgmime-3.0.so.0", &bindGMime);
  return *library;
}

// gmime's view of a header section, or null when gmime cannot parse it.
struct GObjectUnref {
  // The api that owns object_unref; a deleter built with a null api must only ever see null
  // pointers.
  const GMimeApi* api;
  void operator()(gpointer p) const noexcept {
    if (p) api->object_unref(p);
  }
};
using GMessagePtr = std::unique_ptr<GMimeMessage, GObjectUnref>;
// A null message with a non-null api means gmime was loaded but could not make a message of the
// section.
struct ParsedHeaders {
  const GMimeApi* api = nullptr;  // null: gmime cannot be loaded
  GMessagePtr message{nullptr, GObjectUnref{nullptr}};
};
// GLib ends the process when one of its allocations fails. Before gmime gets a header section,
// room for what it allocates over it (its parser's buffers, the copy of the section, the header
// list) is asked of malloc, which answers a failure instead: std::bad_alloc, which the callers turn
// into their out-of-memory answer, rather than an abort inside gmime.
void reserveForGMime(size_t sectionBytes) {
  // Room is 1 MiB plus eight times the section, e.g. a 10 000-byte section asks for 1 048 576 + 80
  // 000 bytes, which is freed at once.
  constexpr size_t kParserRoom = 1u << 20;
  const size_t room = kParserRoom + 8 * sectionBytes;
  void* probe = std::malloc(room);
  if (!probe) throw std::bad_alloc();
  std::free(probe);
}

// Thrown where a message is to be read and gmime cannot be loaded: the check judges nothing.
struct NoMimeLibrary {};

// Parses a header section with gmime; throws std::bad_alloc when the malloc probe fails.
ParsedHeaders parseHeaders(std::string_view section) {
  ParsedHeaders out;
  // Probed both before the library is loaded and again after, just before the section is copied
  // and handed to gmime.
  reserveForGMime(section.size());
  out.api = gmimeLibrary().get();
  if (!out.api) return out;
  const GMimeApi* api = out.api;
  reserveForGMime(section.size());
  std::string bytes(section);
  // The added CRLF puts an empty line after the last header, which ends a header section for a
  // mail parser.
  bytes += "\r\n";
  // The stream and the parser are released when this function returns; only the message is handed
  // back.
  std::unique_ptr<GMimeStream, GObjectUnref> stream(
      api->stream_mem_new_with_buffer(bytes.data(), bytes.size()), GObjectUnref{api});
  if (!stream) return out;
  std::unique_ptr<GMimeParser, GObjectUnref> parser(api->parser_new_with_stream(stream.get()),
                                                    GObjectUnref{api});
  if (!parser) return out;
  out.message = GMessagePtr(api->parser_construct_message(parser.get(), nullptr), GObjectUnref{api});
  return out;
}

// Decodes standard base64 with whitespace skipped and '=' allowed only after all symbols; returns
// nothing for any other character or a bad length.
std::optional<std::string> decodeBase64(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  size_t padding = 0;
  size_t symbols = 0;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const size_t v = kAlphabet.find(c);
    // A symbol after padding has begun, as in "TQ==TQ", is rejected.
    if (v == std::string_view::npos || padding > 0) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    ++symbols;
    // Each completed 8 bits is emitted; e.g. "TWE=" gives 3 symbols, 18 bits, two bytes out and 2
    // bits left over.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Padding is required: 6 symbols with no '=' fail the multiple-of-4 test, and a single trailing
  // symbol in a group (symbols % 4 == 1) can never hold a whole byte.
  if ((symbols + padding) % 4 != 0 || padding > 2 || symbols % 4 == 1) return std::nullopt;
  return out;
}

// Only SHA256, SHA384 and SHA512 are accepted, in any ASCII case; shortName gets the upper-case
// label, e.g. "sha384" yields "SHA384".
const EVP_MD* digestOf(std::string_view name, const char*& shortName) {
  static constexpr std::array<std::pair<const char*, const char*>, 3> kHashes = {
      {{"SHA256", "SHA256"}, {"SHA384", "SHA384"}, {"SHA512", "SHA512"}}};
  for (const auto& [label, md] : kHashes)
    if (equalsIgnoringAsciiCase(name, label)) {
      shortName = label;
      return EVP_get_digestbyname(md);
    }
  return nullptr;
}

// One digest over several pieces of input; the constructor throws std::bad_alloc when the context
// cannot be created or initialised.
class Hasher {
 public:
  explicit Hasher(const EVP_MD* md) : m_ctx(EVP_MD_CTX_new()) {
    if (!m_ctx || EVP_DigestInit_ex(m_ctx.get(), md, nullptr) != 1) throw std::bad_alloc();
  }
  void add(std::string_view bytes) { EVP_DigestUpdate(m_ctx.get(), bytes.data(), bytes.size()); }
  // len receives the digest's size, e.g. 32 for SHA256.
  std::string finish() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(m_ctx.get(), out, &len);
    return std::string(reinterpret_cast<char*>(out), len);
  }

 private:
  EvpMdCtxPtr m_ctx;
};

// Hashes the body with every line ending normalised to CRLF and trailing empty lines removed.
std::string bodyHash(const EVP_MD* md, std::string_view body) {
  // Lines split at LF, a CR before it dropped; empty lines at the end are left out.
  std::vector<std::string_view> lines;
  size_t pos = 0;
  // Example: "a\r\nb\n\n\n" splits into "a", "b", "", "", the two empty ones are dropped, and
  // "a\r\nb\r\n" is hashed; an empty body hashes no bytes at all.
  while (pos < body.size()) {
    size_t eol = body.find('\n', pos);
    const size_t next = eol == std::string_view::npos ? body.size() : eol + 1;
    std::string_view line = body.substr(pos, (eol == std::string_view::npos ? body.size() : eol) - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = next;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  Hasher hasher(md);
  for (const std::string_view line : lines) {
    hasher.add(line);
    hasher.add("\r\n");
  }
  return hasher.finish();
}

// Builds one canonical header line: lower-case name, ':', the relaxed value and CRLF; a null
// header (absent from the message) yields "name:\r\n".
std::string canonicalHeader(std::string_view lowerName, const RawHeader* header) {
  std::string line(lowerName);
  line += ':';
  if (header) line += relaxedValue(header->value);
  line += "\r\n";
  return line;
}

// Splits at separator and relaxes each item; empty items are kept, so "a;b;" gives "a", "b", ""
// and an empty text gives one empty item.
std::vector<std::string> splitList(std::string_view text, char separator) {
  std::vector<std::string> items;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(separator, pos);
    if (end == std::string_view::npos) end = text.size();
    items.push_back(relaxedValue(text.substr(pos, end - pos)));
    pos = end + 1;
  }
  return items;
}

// Seconds since the epoch of an RFC 5322 date ("Tue, 1 Jul 2025 10:00:00 +0200"), obsolete zone
// names included; nothing when the text is no such date.
std::optional<int64_t> parseMailDate(const std::string& text) {
  // Everything up to the first comma, the weekday, is dropped before the fields are read.
  std::string s = text;
  const size_t comma = s.find(',');
  if (comma != std::string::npos) s = s.substr(comma + 1);
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  char month[4] = {0};
  char zone[16] = {0};
  int consumed = 0;
  // %n records how far the day, month, year and hh:mm reached so the optional seconds and the zone
  // can be read from there.
  if (std::sscanf(s.c_str(), " %d %3s %d %d:%d%n", &day, month, &year, &hour, &minute, &consumed) != 5)
    return std::nullopt;
  const char* rest = s.c_str() + consumed;
  if (*rest == ':') {
    int n = 0;
    if (std::sscanf(rest, ":%d%n", &second, &n) != 1) return std::nullopt;
    rest += n;
  }
  // With no zone text the date is taken as "-0000", offset zero.
  if (std::sscanf(rest, " %15s", zone) != 1) std::strcpy(zone, "-0000");
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int mon = -1;
  for (int i = 0; i < 12; ++i)
    if (equalsIgnoringAsciiCase(month, kMonths[static_cast<size_t>(i)])) mon = i + 1;
  // second may be 60 to allow a leap second; the month must match one of kMonths exactly, ignoring
  // ASCII case.
  if (mon < 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 0)
    return std::nullopt;
  // Two-digit years follow RFC 5322: 25 becomes 2025, 99 becomes 1999, three-digit 125 becomes
  // 2025; four-digit years stay.
  if (year < 50)
    year += 2000;
  else if (year < 1000)
    year += 1900;
  int offset = 0;
  const std::string z = zone;
  // Numeric zone, e.g. "+0200" gives (2 * 60 + 0) * 60 = 7200 seconds, subtracted below to reach
  // UTC.
  if ((z[0] == '+' || z[0] == '-') && z.size() == 5 &&
      z.find_first_not_of("0123456789", 1) == std::string::npos) {
    offset = (std::stoi(z.substr(1, 2)) * 60 + std::stoi(z.substr(3, 2))) * 60;
    if (z[0] == '-') offset = -offset;
  } else {
    // Obsolete zone names; a name not in this table, including military letters other than Z,
    // makes the date unreadable.
    static constexpr std::array<std::pair<const char*, int>, 10> kZones = {{{"UT", 0},
                                                                            {"UTC", 0},
                                                                            {"GMT", 0},
                                                                            {"Z", 0},
                                                                            {"EST", -5},
                                                                            {"EDT", -4},
                                                                            {"CST", -6},
                                                                            {"CDT", -5},
                                                                            {"MST", -7},
                                                                            {"PST", -8}}};
    bool known = false;
    for (const auto& [name, hours] : kZones)
      if (equalsIgnoringAsciiCase(z, name)) {
        offset = hours * 3600;
        known = true;
      }
    if (!known) return std::nullopt;
  }
  // Days from the civil date (proleptic Gregorian).
  const int y = year - (mon <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (mon + (mon > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = static_cast<int64_t>(era) * 146097 + doe - 719468;
  return days * 86400 + hour * 3600 + minute * 60 + second - offset;
}

// The trust anchors and intermediates of the CA file (PEM certificates) and the CA folder; with
// neither given (both NULL), those of the plain family's trusted store, the key store's ca/.
X509StorePtr trustStoreOf(const char* caFile, const char* caDir) {
  // The folder stores are looked up by subject as the path is built: adding each of their
  // certificates to a fresh store would cost OpenSSL a sort per certificate.
  const TrustStorePtr folder =
      !caFile && !caDir ? keyStoreTrustStore() : directoryTrustStore(caDir && *caDir ? caDir : "");
  X509StorePtr store = folder->openSslStore();
  if (!store) throw std::bad_alloc();
  // Neither argument: the key store's trust store as it stands.
  if (!caFile && !caDir) return store;
  if (caFile && *caFile) {
    // Bundles of every public root are a few hundred kilobytes; a far larger file is not read.
    const std::optional<std::string> pem = readRegularFile<std::string>(caFile, 64u << 20);
    // An unreadable or over-large CA file leaves only the folder store; reading stops at the first
    // block that is not a PEM certificate.
    BioPtr bio(pem ? BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())) : nullptr);
    if (bio)
      while (X509Ptr cert{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)})
        X509_STORE_add_cert(store.get(), cert.get());
  }
  return store;
}

// The header signature's findings (0 when it verifies), or nothing when it cannot be read.
std::optional<int> checkSignature(std::string_view base64, const std::string& signedLine,
                                  std::optional<int64_t> date, const char* caFile, const char* caDir) {
  // Decodes and parses the X-De-Mail-Signature value; it must be a detached SignedData whose
  // content is signedLine.
  const std::optional<std::string> der = decodeBase64(base64);
  if (!der || der->empty()) return std::nullopt;
  // The DER length must fit the int that OpenSSL and verifySignedData take.
  if (der->size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(der->data());
  const int length = static_cast<int>(der->size());
  const unsigned char* p = bytes;
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, length));
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || CMS_is_detached(cms.get()) != 1)
    return std::nullopt;
  // The platform's CMS check, as for every signature it verifies: EdDSA (RFC 8419) included, and a
  // signer it cannot judge said to be so rather than called changed.
  ContentSource content;
  content.bytes = reinterpret_cast<const unsigned char*>(signedLine.data());
  content.length = static_cast<int64_t>(signedLine.size());
  int findings = 0;
  // Any verification failure other than an unsupported algorithm or memory returns
  // VESK_DEMAIL_SIG_VALUE alone; chain and date are then not judged.
  switch (verifySignedData(bytes, length, content)) {
    case VESK_OK:
      break;
    case VESK_PKCS7_E_UNSUPPORTED:
      findings |= VESK_DEMAIL_SIG_UNSUPPORTED;
      break;
    case VESK_E_MEMORY:
      throw std::bad_alloc();
    default:
      return VESK_DEMAIL_SIG_VALUE;
  }
  // The certificate that check took for the first signer.
  int index = -1;
  X509ListPtr certs(CMS_get1_certs(cms.get()));
  // The index verifySignedData's companion reports for signer 0 is used into the certificate list
  // taken from the same CMS.
  X509* signer = PKCS7_GetSignerCertIndex(bytes, length, 0, &index) == VESK_OK
                     ? sk_X509_value(certs.get(), index)
                     : nullptr;
  if (!signer) return VESK_DEMAIL_SIG_VALUE;

  const X509StorePtr store = trustStoreOf(caFile, caDir);
  X509StoreCtxPtr ctx(X509_STORE_CTX_new());
  // certs also serves as the untrusted intermediates offered for the path.
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), signer, certs.get()) != 1) throw std::bad_alloc();
  // Validity is judged at the message's Date below, not at the time of the check.
  X509_STORE_CTX_set_flags(ctx.get(), X509_V_FLAG_NO_CHECK_TIME | X509_V_FLAG_CHECK_SS_SIGNATURE);
  // Chain errors fall into three findings: a bad signature on a link, no trust anchor reached, and
  // any other reason as untrusted.
  if (X509_verify_cert(ctx.get()) != 1) {
    switch (X509_STORE_CTX_get_error(ctx.get())) {
      case X509_V_ERR_CERT_SIGNATURE_FAILURE:
      case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        findings |= VESK_DEMAIL_SIG_LINK;
        break;
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
      case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        findings |= VESK_DEMAIL_SIG_NO_ANCHOR;
        break;
      default:
        findings |= VESK_DEMAIL_SIG_UNTRUSTED;
    }
  }
  if (!date) {
    findings |= VESK_DEMAIL_SIG_DATE;
  } else {
    time_t t = static_cast<time_t>(*date);
    // Not yet valid (notBefore after the Date) or expired (notAfter before it) at the message's
    // Date both give VESK_DEMAIL_SIG_DATE, as does a missing or unparsable Date.
    if (X509_cmp_time(X509_get0_notBefore(signer), &t) > 0 ||
        X509_cmp_time(X509_get0_notAfter(signer), &t) < 0)
      findings |= VESK_DEMAIL_SIG_DATE;
  }
  return findings;
}

// Everything a check reports; strings hold raw hash bytes, and signatureFindings is empty when
// there is no signature or it cannot be read.
struct CheckOutput {
  std::string version, date, hashName, bodyHash, calculatedBodyHash, headerHash, calculatedHeaderHash;
  size_t hashLength = 0;
  bool mustBeSigned = false;
  int findings = 0;
  std::optional<int> signatureFindings;
};

// Fills out step by step; returns early with a single finding when the message is unreadable or
// its headers cannot be parsed, and with none at all when it has no integrity header.
void checkMessage(ReadStatus status, std::string_view message, const char* caFile, const char* caDir,
                  CheckOutput& out) {
  if (status != ReadStatus::Ok) {
    out.findings |= VESK_DEMAIL_UNREADABLE;
    return;
  }
  RawMessage raw;
  if (!splitMessage(message, raw)) {
    out.findings |= VESK_DEMAIL_HEADER_SECTION;
    return;
  }
  const ParsedHeaders parsed = parseHeaders(raw.headerSection);
  // Without gmime the message cannot be read at all: nothing may be judged of it, nor may the file
  // be called unreadable.
  if (!parsed.api) throw NoMimeLibrary{};
  if (!parsed.message) {
    out.findings |= VESK_DEMAIL_HEADER_SECTION;
    return;
  }
  if (const RawHeader* date = findHeader(raw, "Date")) out.date = relaxedValue(date->value);
  const RawHeader* integrity = findHeader(raw, kIntegrityHeader);
  const RawHeader* signature = findHeader(raw, kSignatureHeader);
  // Only Date is reported for a message without an integrity header; line ends and signature are
  // not looked at.
  if (!integrity) return;  // not a De-Mail
  if (raw.lineEndsOtherThanCrlf) out.findings |= VESK_DEMAIL_LINE_ENDS;

  const std::string integrityValue = relaxedValue(integrity->value);
  std::map<std::string, std::string> tags;
  // Each "name=value" item of the integrity header; tag names are matched in lower case.
  for (const std::string& item : splitList(integrityValue, ';')) {
    if (item.empty()) continue;  // a ';' at the end
    const size_t eq = item.find('=');
    const std::string name =
        eq == std::string::npos ? std::string() : lowerAscii(relaxedValue(item.substr(0, eq)));
    // An item without '=' or a repeated tag is a syntax finding; for a repeat the first value is
    // kept.
    if (name.empty() || tags.count(name)) {
      out.findings |= VESK_DEMAIL_TAG_SYNTAX;
      continue;
    }
    tags[name] = relaxedValue(item.substr(eq + 1));
  }

  const auto tag = [&](const char* name) -> const std::string* {
    const auto it = tags.find(name);
    return it == tags.end() ? nullptr : &it->second;
  };
  const std::string* v = tag("v");
  if (v) out.version = *v;
  // v must be digits, a dot, digits: "1.0" is usable, "1.10" is well formed but unsupported, "1"
  // or ".5" is invalid.
  const bool versionWellFormed = v && [&] {
    const size_t dot = v->find('.');
    return dot != std::string::npos && dot > 0 && dot + 1 < v->size() &&
           v->find_first_not_of("0123456789", 0) == dot &&
           v->find_first_not_of("0123456789", dot + 1) == std::string::npos;
  }();
  if (!versionWellFormed)
    out.findings |= VESK_DEMAIL_VERSION_INVALID;
  else if (*v != "1.0")
    out.findings |= VESK_DEMAIL_VERSION_UNSUPPORTED;

  const bool versionUsable = versionWellFormed && *v == "1.0";
  if (versionUsable) {
    const char* shortName = nullptr;
    // The hash and canonicalisation are only judged for version 1.0.
    const EVP_MD* md = tag("a") ? digestOf(*tag("a"), shortName) : nullptr;
    if (!md) out.findings |= VESK_DEMAIL_HASH_UNKNOWN;
    if (!tag("c") || !equalsIgnoringAsciiCase(*tag("c"), "relaxed/simple"))
      out.findings |= VESK_DEMAIL_CANON_UNKNOWN;
    std::vector<std::string> names;
    if (tag("h"))
      for (const std::string& n : splitList(*tag("h"), ':'))
        if (!n.empty()) names.push_back(lowerAscii(n));
    const auto named = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    // h must name From, Date and the message type, in any case and order; empty entries as in
    // "from::date" are skipped.
    const bool headersUsable = named("from") && named("date") && named("x-de-mail-message-type");
    if (!headersUsable) out.findings |= VESK_DEMAIL_HEADERS_INVALID;
    if (md) {
      out.hashName = shortName;
      out.hashLength = static_cast<size_t>(EVP_MD_get_size(md));
      // A stated hash must be base64 of exactly the digest's length, e.g. 32 bytes for SHA256;
      // otherwise it stays empty and only the syntax finding is set.
      const auto stated = [&](const char* name, std::string& into) {
        const std::optional<std::string> bytes = tag(name) ? decodeBase64(*tag(name)) : std::nullopt;
        if (bytes && bytes->size() == out.hashLength)
          into = *bytes;
        else
          out.findings |= VESK_DEMAIL_TAG_SYNTAX;
      };
      stated("bh", out.bodyHash);
      stated("hh", out.headerHash);
      out.calculatedBodyHash = bodyHash(md, raw.body);
      // An empty stated hash is not compared, so a malformed bh gives a syntax finding but not
      // "body hash differs".
      if (!out.bodyHash.empty() && out.bodyHash != out.calculatedBodyHash)
        out.findings |= VESK_DEMAIL_BODY_CHANGED;
      if (headersUsable) {
        Hasher hasher(md);
        // Headers are hashed in the order h lists them; a listed header absent from the message
        // contributes "name:\r\n".
        for (const std::string& n : names) hasher.add(canonicalHeader(n, findHeader(raw, n)));
        out.calculatedHeaderHash = hasher.finish();
        if (!out.headerHash.empty() && out.headerHash != out.calculatedHeaderHash)
          out.findings |= VESK_DEMAIL_HEADER_CHANGED;
      } else {
        // With an unusable h list the calculated header hash is reported as zero bytes of the
        // digest's length.
        out.calculatedHeaderHash.assign(out.hashLength, '\0');
      }
    }
  }

  const RawHeader* type = findHeader(raw, kTypeHeader);
  if (type) {
    const std::string typeValue = relaxedValue(type->value);
    // One of the four receipt types requires a signature, matched ignoring ASCII case.
    for (const char* t : kSignedTypes)
      if (equalsIgnoringAsciiCase(typeValue, t)) out.mustBeSigned = true;
  }
  if (signature) {
    out.mustBeSigned = true;
    // The signature covers the canonical integrity header line, "x-de-mail-integrity:" plus its
    // relaxed value and CRLF.
    out.signatureFindings =
        checkSignature(signature->value, canonicalHeader("x-de-mail-integrity", integrity),
                       parseMailDate(out.date), caFile, caDir);
    if (!out.signatureFindings) out.findings |= VESK_DEMAIL_SIGNATURE_UNREADABLE;
  } else if (out.mustBeSigned) {
    out.findings |= VESK_DEMAIL_UNSIGNED;
  }
}

// Zeroes the whole buffer, then copies only text that fits with room for its terminating zero and
// is clean UTF-8, e.g. 64 bytes into a capacity of 64 are left out.
void putText(char* buffer, size_t capacity, const std::string& text) {
  if (!buffer) return;
  std::memset(buffer, 0, capacity);
  if (text.size() < capacity && isCleanUtf8(text)) std::memcpy(buffer, text.data(), text.size());
}

// Copies raw bytes up to VESK_DEMAIL_TEXT_CAPACITY exactly, since hashLength tells the caller how
// many are meaningful.
void putBytes(unsigned char* buffer, const std::string& bytes) {
  if (!buffer) return;
  std::memset(buffer, 0, VESK_DEMAIL_TEXT_CAPACITY);
  if (bytes.size() <= VESK_DEMAIL_TEXT_CAPACITY) std::memcpy(buffer, bytes.data(), bytes.size());
}

// Runs the check and copies its results into whichever output pointers are non-null.
int runCheck(ReadStatus status, std::string_view message, char* version, bool* mustBeSigned, char* date,
             char* hashName, unsigned char* bodyHashOut, unsigned char* calculatedBodyHash,
             unsigned char* headerHash, unsigned char* calculatedHeaderHash, int* hashLength, char* info,
             int* signatureCode, const char* caFile, const char* caDir) {
  CheckOutput out;
  try {
    checkMessage(status, message, caFile, caDir, out);
  } catch (const std::bad_alloc&) {
    ERR_clear_error();
    return VESK_E_MEMORY;
  } catch (const NoMimeLibrary&) {
    return VESK_DEMAIL_E_MIME;
  } catch (...) {
    // Any other exception discards partial results and reports the file as unreadable.
    out = CheckOutput{};
    out.findings = VESK_DEMAIL_UNREADABLE;
  }
  // Clears the OpenSSL error queue that failed parses and verifications leave behind.
  ERR_clear_error();
  putText(version, VESK_DEMAIL_VERSION_CAPACITY, out.version);
  putText(date, VESK_DEMAIL_TEXT_CAPACITY, out.date);
  putText(hashName, VESK_DEMAIL_TEXT_CAPACITY, out.hashName);
  putBytes(bodyHashOut, out.bodyHash);
  putBytes(calculatedBodyHash, out.calculatedBodyHash);
  putBytes(headerHash, out.headerHash);
  putBytes(calculatedHeaderHash, out.calculatedHeaderHash);
  if (hashLength) *hashLength = static_cast<int>(out.hashLength);
  if (mustBeSigned) *mustBeSigned = out.mustBeSigned;
  // The signature findings are OR-ed into *signatureCode, never reset, so the caller must set it
  // first.
  if (signatureCode && out.signatureFindings) *signatureCode |= *out.signatureFindings;
  std::string names;
  for (const Finding& f : kFindingNames)
    if (out.findings & f.bit) names += (names.empty() ? "" : ", ") + std::string(f.name);
  putText(info, VESK_DEMAIL_INFO_CAPACITY, names);
  // 0 when nothing was found; otherwise VESK_DEMAIL_FINDING combined with the finding bits.
  return out.findings ? VESK_DEMAIL_FINDING | out.findings : 0;
}

// Header names and lines as gmime reads them; null when the message cannot be read or split, gmime
// cannot be loaded, or it cannot parse the section.
std::map<std::string, std::string>* headerMapOf(ReadStatus status, std::string_view message) {
  if (status != ReadStatus::Ok) return nullptr;
  RawMessage raw;
  if (!splitMessage(message, raw)) return nullptr;
  const ParsedHeaders parsed = parseHeaders(raw.headerSection);
  if (!parsed.message) return nullptr;
  const GMimeApi* api = parsed.api;
  auto map = std::make_unique<std::map<std::string, std::string>>();
  std::vector<std::string> seen;
  GMimeHeaderList* list = api->object_get_header_list(&parsed.message->parent_object);
  const int count = list ? api->header_list_get_count(list) : 0;
  for (int i = 0; i < count; ++i) {
    GMimeHeader* header = api->header_list_get_header_at(list, i);
    const char* name = header ? api->header_get_name(header) : nullptr;
    if (!name) continue;
    // Names and values pass through repairUtf8 so the map's strings are UTF-8.
    const std::string key = repairUtf8(name);
    // A name seen before in any ASCII case is skipped, so the first of repeated headers wins,
    // under its own spelling.
    if (std::any_of(seen.begin(), seen.end(),
                    [&](const std::string& s) { return equalsIgnoringAsciiCase(s, key); }))
      continue;
    seen.push_back(key);
    const char* value = api->header_get_value(header);
    (*map)[key] = key + ": " + relaxedValue(repairUtf8(value ? value : ""));
  }
  // The caller takes ownership of the map and must delete it.
  return map.release();
}

// The header signature's signer: the certificate of the set that its (first) SignerInfo names, as
// DER, and the library's number of its digest.
struct HeaderSigner {
  std::string certificate;
  int digestId = 0;
};

// Yields the signer of the first SignerInfo only; nothing when there is no signature header, it is
// not SignedData, or no included certificate matches it.
std::optional<HeaderSigner> headerSignerOf(std::string_view message) {
  RawMessage raw;
  if (!splitMessage(message, raw)) return std::nullopt;
  const RawHeader* signature = findHeader(raw, kSignatureHeader);
  const std::optional<std::string> der = signature ? decodeBase64(signature->value) : std::nullopt;
  if (!der || der->empty() || der->size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
  CmsPtr cms = parseContentInfo(reinterpret_cast<const unsigned char*>(der->data()),
                                static_cast<int>(der->size()), NID_pkcs7_signed);
  STACK_OF(CMS_SignerInfo)* infos = cms ? CMS_get0_SignerInfos(cms.get()) : nullptr;
  CMS_SignerInfo* info =
      infos && sk_CMS_SignerInfo_num(infos) > 0 ? sk_CMS_SignerInfo_value(infos, 0) : nullptr;
  if (!info) return std::nullopt;
  X509ListPtr certs(CMS_get1_certs(cms.get()));
  for (int i = 0; certs && i < sk_X509_num(certs.get()); ++i) {
    X509* cert = sk_X509_value(certs.get(), i);
    if (CMS_SignerInfo_cert_cmp(info, cert) != 0) continue;
    HeaderSigner signer;
    signer.certificate = derOf<std::string>(cert, i2d_X509);
    const ASN1_OBJECT* oid = signerDigestOid(info);
    // digestId is 0 when the digest algorithm cannot be read.
    signer.digestId = oid ? hashAlgorithmIdOf(OBJ_obj2nid(oid)) : 0;
    if (signer.certificate.empty()) return std::nullopt;
    return signer;
  }
  return std::nullopt;
}

// getDeMailSignerCert and its in-box twin: `read` reads the message and tells how that went.
template <typename Read>
int signerToCaller(Read read, unsigned char* cert, int* certLen, int* digestId) {
  // *certLen carries the buffer's capacity in and the certificate's length out; it is 0 whenever
  // the call fails.
  if (!certLen) return VESK_E_ARGUMENT;
  const int capacity = *certLen;
  *certLen = 0;
  if (digestId) *digestId = 0;
  return vesk::guarded(VESK_E_MEMORY, [&] {
    std::string message;
    switch (read(message)) {
      case ReadStatus::Ok:
        break;
      case ReadStatus::TooLarge:
        return VESK_DEMAIL_E_TOO_LARGE;
      case ReadStatus::Range:
        return VESK_DEMAIL_E_RANGE;
      default:
        return VESK_DEMAIL_E_FILE;
    }
    const std::optional<HeaderSigner> signer = headerSignerOf(message);
    if (!signer || signer->certificate.size() > static_cast<size_t>(INT32_MAX))
      return VESK_DEMAIL_E_NO_SIGNER;
    // A null cert asks for the length alone; e.g. a 1 200-byte certificate with capacity 1 000
    // gives VESK_E_CAPACITY and leaves *certLen at 0.
    if (cert) {
      if (capacity < 0 || signer->certificate.size() > static_cast<size_t>(capacity)) return VESK_E_CAPACITY;
      std::memcpy(cert, signer->certificate.data(), signer->certificate.size());
    }
    *certLen = static_cast<int>(signer->certificate.size());
    if (digestId) *digestId = signer->digestId;
    return 0;
  });
}

// Only an over-large mailbox has its own code; every other failure to scan is a file error.
int listingCode(ReadStatus status) {
  return status == ReadStatus::TooLarge ? VESK_DEMAIL_E_TOO_LARGE : VESK_DEMAIL_E_FILE;
}

// Equal paths, or two paths to the same device and inode; a target that does not exist yet never
// counts as the same file.
bool sameFile(const char* a, const char* b) {
  if (std::strcmp(a, b) == 0) return true;
  struct stat sa {
  }, sb{};
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Writes through OutputFile so the target is only replaced once commitOr succeeds; a failed create
// or write gives VESK_DEMAIL_E_WRITE.
int writeAtomically(const std::string& target, const std::string& bytes) {
  // A message out of someone's mailbox is for its owner's eyes: mode 0600.
  std::optional<OutputFile> out = OutputFile::create(target, OutputFile::Access::OwnerOnly);
  if (!out || !writeAll(out->fd(), bytes.data(), bytes.size())) return VESK_DEMAIL_E_WRITE;
  return out->commitOr(VESK_DEMAIL_E_WRITE);
}

}  // namespace

// Makes the next load of gmime use the given library name instead of libgmime-3.0.so.0.
void setGMimeLibraryForTesting(const std::string& library) { gmimeLibrary().setLibraryForTesting(library); }

}  // namespace vesk::demail

using namespace vesk::demail;

// The three unnamed int parameters are ignored; a null path reaches runCheck as a file error and
// is reported as the finding "file cannot be read".
int checkDeMailWithInfosSSL(const char* path, int, int, int, char* version, bool* mustBeSigned, char* date,
                            char* hashName, unsigned char* bodyHash, unsigned char* calculatedBodyHash,
                            unsigned char* headerHash, unsigned char* calculatedHeaderHash, int* hashLength,
                            char* info, int* signatureCode, const char* caFile, const char* caDir) {
  std::string message;
  ReadStatus status = ReadStatus::File;
  try {
    if (path) status = readWholeFile(path, message);
  } catch (const std::bad_alloc&) {
    return VESK_E_MEMORY;
  } catch (...) {
    status = ReadStatus::File;
  }
  return runCheck(status, message, version, mustBeSigned, date, hashName, bodyHash, calculatedBodyHash,
                  headerHash, calculatedHeaderHash, hashLength, info, signatureCode, caFile, caDir);
}

// As the whole-file check, but over the bytes from begin to end of a mailbox, as readPart reads
// them.
int checkDeMailInBoxWithInfosSSL(const char* path, int64_t begin, int64_t end, int, int, int, char* version,
                                 bool* mustBeSigned, char* date, char* hashName, unsigned char* bodyHash,
                                 unsigned char* calculatedBodyHash, unsigned char* headerHash,
                                 unsigned char* calculatedHeaderHash, int* hashLength, char* info,
                                 int* signatureCode, const char* caFile, const char* caDir) {
  std::string message;
  ReadStatus status = ReadStatus::File;
  try {
    if (path) status = readPart(path, begin, end, message);
  } catch (const std::bad_alloc&) {
    return VESK_E_MEMORY;
  } catch (...) {
    status = ReadStatus::File;
  }
  return runCheck(status, message, version, mustBeSigned, date, hashName, bodyHash, calculatedBodyHash,
                  headerHash, calculatedHeaderHash, hashLength, info, signatureCode, caFile, caDir);
}

// Counts by walking with no visitor, so every item is counted.
int getMailBoxItemCount(const char* path) {
  if (!path) return VESK_E_ARGUMENT;
  return walkMailBoxItems(path, nullptr, nullptr);
}

int walkMailBoxItems(const char* path, VeskMailBoxVisitor visit, void* context) {
  if (!path) return VESK_E_ARGUMENT;
  return vesk::guarded(VESK_E_MEMORY, [&] {
    int count = 0;
    const ReadStatus status = scanMailBox(path, [&](const Part& part) {
      ++count;
      // A nonzero answer from the visitor makes this callback return false to scanMailBox; the
      // part it was given is already counted.
      return !visit || visit(context, part.begin, part.end, part.from.c_str()) == 0;
    });
    // Returns the number of items, or a negative code when the mailbox cannot be scanned.
    return status == ReadStatus::Ok ? count : listingCode(status);
  });
}

int saveDeMailFromMailBox(const char* mailbox, const char* target, int64_t begin, int64_t end) {
  if (!mailbox || !target || !*mailbox || !*target) return VESK_E_ARGUMENT;
  return vesk::guarded(VESK_E_MEMORY, [&] {
    // Checked first so the mailbox is never opened for writing over itself.
    if (sameFile(mailbox, target)) return VESK_DEMAIL_E_SAME_FILE;
    std::string message;
    switch (readPart(mailbox, begin, end, message)) {
      case ReadStatus::Ok:
        return writeAtomically(target, message);
      case ReadStatus::Range:
        return VESK_DEMAIL_E_RANGE;
      case ReadStatus::TooLarge:
        return VESK_DEMAIL_E_TOO_LARGE;
      default:
        return VESK_DEMAIL_E_FILE;
    }
  });
}

// The caller owns a returned map; null on any failure, including memory.
std::map<std::string, std::string>* getDeMailHeaderMap(const std::string& path) {
  return vesk::guarded<std::map<std::string, std::string>*>(nullptr, [&] {
    std::string message;
    const ReadStatus status = readWholeFile(path.c_str(), message);
    return headerMapOf(status, message);
  });
}

std::map<std::string, std::string>* getDeMailInBoxHeaderMap(const char* path, int64_t begin, int64_t end) {
  if (!path) return nullptr;
  return vesk::guarded<std::map<std::string, std::string>*>(nullptr, [&] {
    std::string message;
    const ReadStatus status = readPart(path, begin, end, message);
    return headerMapOf(status, message);
  });
}

// Keys are "begin:end" offsets and values the part's From text; the map orders keys as strings, so
// "10000:..." comes before "2000:...". The caller owns the map.
std::map<std::string, std::string>* getMailBoxItems(const char* path) {
  if (!path) return nullptr;
  return vesk::guarded<std::map<std::string, std::string>*>(nullptr, [&] {
    std::vector<Part> parts;
    if (scanMailBox(path, parts) != ReadStatus::Ok)
      return static_cast<std::map<std::string, std::string>*>(nullptr);
    auto map = std::make_unique<std::map<std::string, std::string>>();
    for (Part& p : parts) (*map)[std::to_string(p.begin) + ":" + std::to_string(p.end)] = std::move(p.from);
    return map.release();
  });
}

// Reads the whole file and hands its header signer out as in signerToCaller.
int getDeMailSignerCert(const char* path, unsigned char* cert, int* certLen, int* digestId) {
  if (!path) return VESK_E_ARGUMENT;
  return signerToCaller([&](std::string& message) { return readWholeFile(path, message); }, cert, certLen,
                        digestId);
}

// As getDeMailSignerCert, over one mailbox item's byte range.
int getDeMailInBoxSignerCert(const char* path, int64_t begin, int64_t end, unsigned char* cert, int* certLen,
                             int* digestId) {
  if (!path) return VESK_E_ARGUMENT;
  return signerToCaller([&](std::string& message) { return readPart(path, begin, end, message); }, cert,
                        certLen, digestId);
}
