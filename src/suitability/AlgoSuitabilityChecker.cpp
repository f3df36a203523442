/*
 * Answers until when a digest, public-key or signature algorithm counts as suitable, given an id
 * or name, an OID and a key length. Each query asks the optional catalogue first through
 * findEntry, with the checker's type and model translated to the core's constants. When the
 * catalogue has no entry, a built-in answer by algorithm family is used. The Info variants fill an
 * AlgoSuitabilityInfo with the built-in values and let a catalogue entry overwrite its name, OID
 * and end. RSA lookups that find nothing for a key longer than 4096 bits ask again at 4096.
 */
#include <veskapi/AlgoSuitabilityChecker.h>

#include <veskapi/core/AlgorithmDescriptor.h>
#include <veskapi/core/AlgorithmSuitability.h>

#include "foundation/AsciiCase.h"
#include "foundation/DateText.h"
#include "foundation/Log.h"

#include <cstring>

using veskapi::core::CAlgorithmDescriptor;
using veskapi::core::CAlgorithmSuitability;

VESKAPI_DEFINE_LOGGER(AlgoSuitabilityChecker::m_logger, "AlgoSuitabilityChecker");

namespace {

// Dimensions of the flat m_digestSuitability array read by getDigestSuitability.
constexpr int kTypeCount = 2;
constexpr int kModelCount = 2;
constexpr int kDigestCount = 7;

struct DigestRow {
  const char* name;
  const char* longName;
  const char* oid;
  bool valid;
};

// The row index is the digest id; row 0 answers any id out of range. valid is false only for row 0
// and the MD5 row.
const DigestRow kDigests[kDigestCount] = {
    {"unknown", "unknown", "unknown", false},
    {"SHA1", "SHA-1", "1.3.14.3.2.26", true},
    {"RIPEMD160", "RIPEMD-160", "1.3.36.3.2.1", true},
    {"MD5", "MD5", "1.2.840.113549.2.5", false},
    {"SHA256", "SHA-256", "2.16.840.1.101.3.4.2.1", true},
    {"SHA384", "SHA-384", "2.16.840.1.101.3.4.2.2", true},
    {"SHA512", "SHA-512", "2.16.840.1.101.3.4.2.3", true},
};

// E.g. id 7 or -1 falls back to row 0, "unknown".
const DigestRow& digestRow(int id) { return kDigests[(id >= 1 && id < kDigestCount) ? id : 0]; }

const char kOidPss[] = "1.2.840.113549.1.1.10";
const char kOidRsa[] = "1.2.840.113549.1.1.1";
const char kOidEcPlain[] = "0.4.0.127.0.7.1.1.4.1";
const char kOidEcdsa[] = "1.2.840.10045.4";
const char kOidEcKey[] = "1.2.840.10045.2.1";

// The longest RSA modulus the built-in table names. Longer keys are at least as strong and are
// judged as this length.
constexpr int kLongestRsaLength = 4096;

// Prefix test: when text is longer than oid, the compare covers the whole oid and fails.
bool startsWith(const std::string& oid, const char* text) {
  return oid.compare(0, std::strlen(text), text) == 0;
}

bool isPss(const std::string& oid) { return oid == kOidPss; }
bool isRsa(const std::string& oid) { return oid == kOidRsa; }
// True for the pss flag, any OID under the PSS prefix or the exact RSA OID; this decides whether
// cipher lookups retry at 4096.
bool isRsaKey(const std::string& oid, bool pss) { return pss || startsWith(oid, kOidPss) || isRsa(oid); }
bool isEcPlainPrefix(const std::string& oid) { return startsWith(oid, kOidEcPlain); }
bool isEcPlain(const std::string& oid) { return oid == kOidEcPlain; }
// A prefix, so it matches every OID in kEcdsaNames.
bool isEcdsa(const std::string& oid) { return startsWith(oid, kOidEcdsa); }
bool isEcKey(const std::string& oid) { return startsWith(oid, kOidEcKey); }

// Built-in dates are the start of the day in local time.
wxDateTime day(int d, wxDateTime::Month m, int y) { return veskapi::detail::localDayStart(d, m, y); }

// Three bands by key length: up to 223, 224 .. 249, and 250 or more (e.g. 256 takes the last).
wxDateTime ecDate(int keyLength) {
  if (keyLength <= 223) return day(1, wxDateTime::Jul, 2008);
  if (keyLength <= 249) return day(31, wxDateTime::Dec, 2015);
  return day(31, wxDateTime::Dec, 2023);
}

wxDateTime rsaDate(int keyLength) {
  // E.g. 8192 is judged as 4096.
  if (keyLength > kLongestRsaLength) keyLength = kLongestRsaLength;
  switch (keyLength) {
    case 1024:
      return day(1, wxDateTime::Apr, 2008);
    case 1280:
      return day(31, wxDateTime::Dec, 2008);
    case 1536:
      return day(31, wxDateTime::Dec, 2009);
    case 1728:
      return day(31, wxDateTime::Dec, 2010);
    case 1976:
    case 2048:
      return day(31, wxDateTime::Dec, 2022);
    case 3072:
    case 4096:
      return day(31, wxDateTime::Dec, 2023);
    // Lengths the table does not name, e.g. 512 or 2000, get this default.
    default:
      return day(1, wxDateTime::Jul, 2008);
  }
}

// E.g. 2048 gives "RSA2048", 8192 "RSA8192", 2000 "unknown".
wxString rsaName(int keyLength) {
  switch (keyLength) {
    case 1024:
    case 1280:
    case 1536:
    case 1728:
    case 1976:
    case 2048:
    case 3072:
    case 4096:
      return wxString::Format(wxS("RSA%i"), keyLength);
    default:
      // Longer keys are named by their own length rather than "unknown".
      return keyLength > kLongestRsaLength ? wxString::Format(wxS("RSA%i"), keyLength)
                                           : wxString(wxS("unknown"));
  }
}

// The built-in cipher date by family; PSS is given separately because the plain and the info form
// answer different dates for it.
wxDateTime cipherDate(int keyLength, const std::string& oid, bool pss, const wxDateTime& pssDate) {
  // PSS is tested first, so an OID under the PSS prefix never takes the RSA table; an unknown
  // family gets an invalid wxDateTime.
  if (pss || startsWith(oid, kOidPss)) return pssDate;
  if (isRsa(oid)) return rsaDate(keyLength);
  if (isEcPlainPrefix(oid) || isEcdsa(oid) || isEcKey(oid)) return ecDate(keyLength);
  return wxDateTime();
}

// Order: exact PSS, the listed ECDSA OIDs, any other ECDSA or EC key OID as plain "ECDSA", exact
// EC plain, else the OID text itself.
wxString builtInSignName(int keyLength, const std::string& oid, const wxString& text) {
  static const struct {
    const char* oid;
    const char* name;
  } kEcdsaNames[] = {
      {"1.2.840.10045.4.1", "ECDSA with SHA1"},     {"1.2.840.10045.4.3.1", "ECDSA with SHA224"},
      {"1.2.840.10045.4.3.2", "ECDSA with SHA256"}, {"1.2.840.10045.4.3.3", "ECDSA with SHA384"},
      {"1.2.840.10045.4.3.4", "ECDSA with SHA512"},
  };
  if (isPss(oid)) return wxString::Format(wxS("RSASSA-PSS%i"), keyLength);
  for (const auto& row : kEcdsaNames) {
    if (oid == row.oid) return wxString::FromAscii(row.name);
  }
  if (isEcdsa(oid) || isEcKey(oid)) return wxS("ECDSA");
  if (isEcPlain(oid)) return wxString::Format(wxS("ECC%i"), keyLength);
  return text;
}

wxString oidText(const std::string& oid) { return wxString::FromUTF8(oid.data(), oid.size()); }

// A catalogue entry's answer replaces the built-in one in an info record.
void takeFromCatalogue(AlgoSuitabilityInfo& info, const veskapi::core::CAlgorithmDescriptor& entry) {
  // Only these fields change; key length, type and model keep what the caller set.
  info.name = entry.getName();
  info.oid = entry.getOid();
  info.endOfValidity = entry.getEndofvalidity();
  info.noEndOfValidity = entry.isNoEndofvalidity();
  info.fromCatalogue = true;
}

}  // namespace

// Without a catalogue every query takes the built-in answer.
AlgoSuitabilityChecker::AlgoSuitabilityChecker()
    : m_type(SUITABILITYTYPE_SIGNATURE), m_model(SUITABILITYMODEL_SOGIS), m_algorithmSuitability(nullptr) {}

// The destructor is defaulted, so the catalogue is not deleted here and must outlive the checker.
AlgoSuitabilityChecker::AlgoSuitabilityChecker(CAlgorithmSuitability* catalogue, int type)
    : m_type(type), m_model(SUITABILITYMODEL_SOGIS), m_algorithmSuitability(catalogue) {}

AlgoSuitabilityChecker::~AlgoSuitabilityChecker() = default;

void AlgoSuitabilityChecker::setType(int type) {
  // Any other value is ignored and the previous type stays; setModel works the same way.
  if (type == 0 || type == 1) m_type = type;
}

void AlgoSuitabilityChecker::setModel(int model) {
  if (model == 0 || model == 1) m_model = model;
}

int AlgoSuitabilityChecker::getSuitabilityModel() const {
  // A catalogue model of 0 or 1 overrides m_model; any other value falls back to it.
  if (m_algorithmSuitability) {
    const int model = m_algorithmSuitability->getModel();
    if (model == 0 || model == 1) return model;
  }
  return m_model;
}

wxString AlgoSuitabilityChecker::getSuitabilityModelName() const {
  // Any model other than BNETZA is named SOG-IS.
  return getSuitabilityModel() == SUITABILITYMODEL_BNETZA ? wxS("BNetzA") : wxS("SOG-IS");
}

int AlgoSuitabilityChecker::translateSuitabilityType(int type) const {
  // Any type other than VERIFICATION maps to the signature type; likewise any model other than
  // SOGIS maps to BNETZA below.
  return type == SUITABILITYTYPE_VERIFICATION ? veskapi::core::VALIDITYTYPE_VERIFICATION
                                              : veskapi::core::VALIDITYTYPE_SIGNATURE;
}

int AlgoSuitabilityChecker::translateSuitabilityModel(int model) const {
  return model == SUITABILITYMODEL_SOGIS ? veskapi::core::VALIDITYMODEL_SOGIS
                                         : veskapi::core::VALIDITYMODEL_BNETZA;
}

CAlgorithmDescriptor* AlgoSuitabilityChecker::findEntry(const wxString& oid, int algorithmType,
                                                        int moduluslength) const {
  if (m_algorithmSuitability == nullptr) return nullptr;
  return m_algorithmSuitability->findAlgorithmDescByOID(
      oid, algorithmType, translateSuitabilityType(getSuitabilityType()),
      translateSuitabilityModel(getSuitabilityModel()), moduluslength, 0, 0);
}

CAlgorithmDescriptor* AlgoSuitabilityChecker::findRsaEntry(const wxString& oid, int algorithmType,
                                                           int keyLength) const {
  CAlgorithmDescriptor* entry = findEntry(oid, algorithmType, keyLength);
  // E.g. an RSA 8192 key with no 8192 entry is looked up at 4096.
  if (entry == nullptr && keyLength > kLongestRsaLength)
    entry = findEntry(oid, algorithmType, kLongestRsaLength);
  return entry;
}

CAlgorithmDescriptor* AlgoSuitabilityChecker::findCipherEntry(const wxString& oid, int keyLength,
                                                              bool rsaKey) const {
  // Only RSA family keys get the retry at 4096.
  return rsaKey ? findRsaEntry(oid, veskapi::core::ALGOTYPE_CIPHER, keyLength)
                : findEntry(oid, veskapi::core::ALGOTYPE_CIPHER, keyLength);
}

// ---------------------------------------------------------------- digests

bool AlgoSuitabilityChecker::isValidDigestAlgo(int id) const { return digestRow(id).valid; }

wxString AlgoSuitabilityChecker::getDigestAlgoName(int id) const {
  return wxString::FromAscii(digestRow(id).name);
}

wxString AlgoSuitabilityChecker::getDigestAlgoNameEx(int id) const {
  return wxString::FromAscii(digestRow(id).longName);
}

wxString AlgoSuitabilityChecker::getDigestAlgoOID(int id) const {
  return wxString::FromAscii(digestRow(id).oid);
}

// Matches only the short names, ignoring ASCII case: "sha256" gives 4, while "SHA-256" gives 0.
int AlgoSuitabilityChecker::getDigestAlgoID(wxString name) const {
  if (name.IsEmpty()) return 0;
  for (int id = 1; id < kDigestCount; ++id) {
    if (veskapi::detail::sameIgnoringAsciiCase(name, getDigestAlgoName(id))) return id;
  }
  return 0;
}

wxDateTime AlgoSuitabilityChecker::getDigestSuitability(int id, int type, int model) const {
  // An out-of-range type or model gives an invalid date; ids that are not valid (0, MD5, out of
  // range) read slot 0. E.g. type 1, model 0, id 4 reads index 1*2*7 + 0*7 + 4 = 18.
  if (type < 0 || type >= kTypeCount || model < 0 || model >= kModelCount) return wxDateTime();
  const int slot = isValidDigestAlgo(id) ? id : 0;
  return m_digestSuitability[type * kModelCount * kDigestCount + model * kDigestCount + slot];
}

namespace {
wxDateTime builtInDigestDate(int id) {
  // Ids 4 .. 6 share one date and id 2 has its own; SHA1, MD5 and unknown take the default.
  switch (id) {
    case 4:
    case 5:
    case 6:
      return day(31, wxDateTime::Dec, 2023);
    case 2:
      return day(31, wxDateTime::Dec, 2010);
    default:
      return day(1, wxDateTime::Jul, 2008);
  }
}
}  // namespace

wxDateTime AlgoSuitabilityChecker::getDigestAlgoSuitability(int id) const {
  // Digests are looked up with modulus length 0; an unknown id asks the catalogue for the OID text
  // "unknown".
  const CAlgorithmDescriptor* entry = findEntry(getDigestAlgoOID(id), veskapi::core::ALGOTYPE_DIGEST, 0);
  return entry ? entry->getEndofvalidity() : builtInDigestDate(id);
}

wxDateTime AlgoSuitabilityChecker::getDigestAlgoSuitability(wxString name) const {
  return getDigestAlgoSuitability(getDigestAlgoID(name));
}

AlgoSuitabilityInfo AlgoSuitabilityChecker::getDigestAlgoSuitabilityInfo(int id) const {
  AlgoSuitabilityInfo info;
  // Built-in values first; a catalogue entry found below overwrites name, OID and end.
  info.endOfValidity = builtInDigestDate(id);
  info.name = getDigestAlgoNameEx(id);
  info.oid = getDigestAlgoOID(id);
  info.noEndOfValidity = false;
  info.validityType = translateSuitabilityType(getSuitabilityType());
  info.validityModel = translateSuitabilityModel(getSuitabilityModel());
  if (const CAlgorithmDescriptor* entry = findEntry(info.oid, veskapi::core::ALGOTYPE_DIGEST, 0)) {
    takeFromCatalogue(info, *entry);
  }
  return info;
}

AlgoSuitabilityInfo AlgoSuitabilityChecker::getDigestAlgoSuitabilityInfo(wxString name) const {
  return getDigestAlgoSuitabilityInfo(getDigestAlgoID(name));
}

// ---------------------------------------------------------------- public-key algorithms

wxString AlgoSuitabilityChecker::getCipherAlgoName(int keyLength, std::string oid, bool pss) const {
  if (pss || isPss(oid)) return wxString::Format(wxS("RSASSA-PSS%i"), keyLength);
  if (isRsa(oid)) return rsaName(keyLength);
  if (isEcdsa(oid) || isEcKey(oid)) return wxS("ECDSA");
  if (isEcPlainPrefix(oid)) return wxString::Format(wxS("ECC%i"), keyLength);
  return wxS("unknown");
}

wxDateTime AlgoSuitabilityChecker::getCipherAlgoSuitability(int keyLength, std::string oid, bool pss) const {
  // With the pss flag, the catalogue is asked under the PSS OID, whatever oid holds.
  const wxDateTime builtIn = cipherDate(keyLength, oid, pss, day(31, wxDateTime::Dec, 2025));
  const wxString asked = pss ? wxString::FromAscii(kOidPss) : oidText(oid);
  const CAlgorithmDescriptor* entry = findCipherEntry(asked, keyLength, isRsaKey(oid, pss));
  return entry ? entry->getEndofvalidity() : builtIn;
}

AlgoSuitabilityInfo AlgoSuitabilityChecker::getCipherAlgoSuitabilityInfo(int keyLength, std::string oid,
                                                                         bool pss) const {
  AlgoSuitabilityInfo info;
  const wxDateTime builtIn = cipherDate(keyLength, oid, pss, day(31, wxDateTime::Dec, 2022));
  // With no known family the record keeps its no-end default, yet says it has an end.
  if (builtIn.IsValid()) info.endOfValidity = builtIn;
  info.name = getCipherAlgoName(keyLength, oid, pss);
  info.keyLength = keyLength;
  info.algorithmType = veskapi::core::ALGOTYPE_CIPHER;
  info.noEndOfValidity = false;
  info.validityType = translateSuitabilityType(getSuitabilityType());
  info.validityModel = translateSuitabilityModel(getSuitabilityModel());
  const wxString asked = pss ? wxString::FromAscii(kOidPss) : oidText(oid);
  if (const CAlgorithmDescriptor* entry = findCipherEntry(asked, keyLength, isRsaKey(oid, pss))) {
    takeFromCatalogue(info, *entry);
  }
  return info;
}

// ---------------------------------------------------------------- signature algorithms

wxString AlgoSuitabilityChecker::getSignAlgoName(int keyLength, std::string oid) const {
  const wxString text = oidText(oid);
  // Only the exact PSS OID gets the retry at 4096; other signature OIDs are asked once.
  const CAlgorithmDescriptor* entry = isPss(oid)
                                          ? findRsaEntry(text, veskapi::core::ALGOTYPE_SIGNATURE, keyLength)
                                          : findEntry(text, veskapi::core::ALGOTYPE_SIGNATURE, keyLength);
  if (entry) return entry->getName();
  return builtInSignName(keyLength, oid, text);
}

wxDateTime AlgoSuitabilityChecker::getSignAlgoSuitability(int keyLength, std::string oid) const {
  // Stays invalid for OIDs that are neither PSS nor EC, so without a catalogue entry such OIDs get
  // an invalid date.
  wxDateTime builtIn;
  if (isPss(oid)) {
    builtIn = day(31, wxDateTime::Dec, 2025);
  } else if (isEcPlain(oid) || isEcdsa(oid) || isEcKey(oid)) {
    builtIn = ecDate(keyLength);
  }
  const wxString text = oidText(oid);
  const CAlgorithmDescriptor* entry = isPss(oid)
                                          ? findRsaEntry(text, veskapi::core::ALGOTYPE_SIGNATURE, keyLength)
                                          : findEntry(text, veskapi::core::ALGOTYPE_SIGNATURE, keyLength);
  return entry ? entry->getEndofvalidity() : builtIn;
}
