#include "keystore/DirectoryKeyStore.h"

#include "common/AsciiCase.h"
#include "common/DerOf.h"
#include "common/Sha256.h"
#include "files/RegularFile.h"
#include "keystore/ListedKeyFiles.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace vesk {

namespace {

using Pkcs12Ptr = OsslPtr<PKCS12, PKCS12_free>;
using Pkcs8Ptr = OsslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
inline void pkcs7StackFree(STACK_OF(PKCS7) * s) noexcept { sk_PKCS7_pop_free(s, PKCS7_free); }
inline void safeBagStackFree(STACK_OF(PKCS12_SAFEBAG) * s) noexcept {
  sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free);
}
using Pkcs7StackPtr = OsslPtr<STACK_OF(PKCS7), pkcs7StackFree>;
using SafeBagStackPtr = OsslPtr<STACK_OF(PKCS12_SAFEBAG), safeBagStackFree>;

// A CRL of a large CA can run to tens of megabytes.
constexpr size_t kMaxCrlFile = size_t{256} << 20;
// safeContents bags may nest; real files nest once at most.
constexpr int kMaxBagDepth = 8;

const std::array<const char*, 2> kKeyFileExtensions{".p12", ".pfx"};
const std::array<const char*, 4> kCertificateExtensions{".pem", ".crt", ".cer", ".der"};
const std::array<const char*, 3> kCrlExtensions{".crl", ".pem", ".der"};

bool endsWithNoCase(const std::string& name, const char* suffix) {
  // A bare ".pem" is a hidden file, not an entry.
  return name.size() > std::strlen(suffix) && endsIgnoringAsciiCase(name, suffix);
}

template <size_t N>
bool hasExtension(const std::string& name, const std::array<const char*, N>& extensions) {
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](const char* e) { return endsWithNoCase(name, e); });
}

bool isEntryName(KeyStoreFolder folder, const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  switch (folder) {
    case KeyStoreFolder::My:
      return hasExtension(name, kKeyFileExtensions);
    case KeyStoreFolder::AddressBook:
    case KeyStoreFolder::Ca:
      return hasExtension(name, kCertificateExtensions);
    case KeyStoreFolder::Crl:
      return hasExtension(name, kCrlExtensions);
  }
  return false;
}

// The whole file, read through one descriptor, with that descriptor's status; nothing when it
// cannot be opened, is not a regular file or is larger than `limit`.
struct FileBytes {
  std::vector<unsigned char> bytes;
  struct stat status {};
};

std::optional<FileBytes> readFile(const std::string& path, size_t limit) {
  FileBytes file;
  std::optional<std::vector<unsigned char>> bytes =
      readRegularFile<std::vector<unsigned char>>(path, limit, &file.status);
  if (!bytes) return std::nullopt;
  file.bytes = std::move(*bytes);
  return file;
}

std::string localKeyId(const PKCS12_SAFEBAG* bag) {
  const ASN1_TYPE* id = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
  if (!id || id->type != V_ASN1_OCTET_STRING || !id->value.octet_string) return {};
  const ASN1_OCTET_STRING* s = id->value.octet_string;
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                     static_cast<size_t>(ASN1_STRING_length(s)));
}

// ---- key derivations ---------------------------------------------------------------------------

// A count that does not fit 64 bits, or is negative: beyond every bound.
constexpr std::uint64_t kUnreadable = UINT64_MAX;

std::uint64_t countOf(const ASN1_INTEGER* n, std::uint64_t absent) {
  if (!n) return absent;
  std::uint64_t value = 0;
  if (ASN1_INTEGER_get_uint64(&value, n) != 1) {
    ERR_clear_error();
    return kUnreadable;
  }
  return value;
}

template <typename T>
using ParamsPtr = std::unique_ptr<T, void (*)(T*)>;

// The parameters of `type` as the ASN.1 item `item`, the way OpenSSL's own key derivation reads them.
template <typename T>
ParamsPtr<T> paramsOf(const ASN1_TYPE* type, const ASN1_ITEM* item, void (*release)(T*)) {
  ParamsPtr<T> params(type ? static_cast<T*>(ASN1_TYPE_unpack_sequence(item, type)) : nullptr, release);
  ERR_clear_error();
  return params;
}

// What deriving the key of a password-based encryption costs, in iterations: the count of the
// PKCS#5 v1 and PKCS#12 schemes and of PBKDF2, N·r·p for scrypt. Parameters that do not read as
// these schemes' cost nothing: OpenSSL reads them with the same ASN.1 items and gives up before
// it derives.
std::uint64_t encryptionCost(const X509_ALGOR* algorithm) {
  if (!algorithm) return 0;
  if (OBJ_obj2nid(algorithm->algorithm) != NID_pbes2) {
    // Every other scheme has the parameters of PKCS#5 v1 (salt, count).
    const auto pbe = paramsOf(algorithm->parameter, ASN1_ITEM_rptr(PBEPARAM), PBEPARAM_free);
    return pbe ? countOf(pbe->iter, 1) : 0;
  }
  const auto pbes2 = paramsOf(algorithm->parameter, ASN1_ITEM_rptr(PBE2PARAM), PBE2PARAM_free);
  if (!pbes2 || !pbes2->keyfunc) return 0;
  const X509_ALGOR* kdf = pbes2->keyfunc;
  switch (OBJ_obj2nid(kdf->algorithm)) {
    case NID_id_pbkdf2: {
      const auto p = paramsOf(kdf->parameter, ASN1_ITEM_rptr(PBKDF2PARAM), PBKDF2PARAM_free);
      return p ? countOf(p->iter, kUnreadable) : 0;
    }
    case NID_id_scrypt: {
      const auto p = paramsOf(kdf->parameter, ASN1_ITEM_rptr(SCRYPT_PARAMS), SCRYPT_PARAMS_free);
      if (!p) return 0;
      std::uint64_t cost = 1;
      for (const ASN1_INTEGER* factor : {p->costParameter, p->blockSize, p->parallelizationParameter}) {
        const std::uint64_t f = countOf(factor, kUnreadable);
        if (f != 0 && cost > kUnreadable / f) return kUnreadable;
        cost *= f;
      }
      return cost;
    }
    default:
      return 0;
  }
}

// The MAC's iteration count; 0 for a file without a MAC.
std::uint64_t macCost(const PKCS12* p12) {
  if (!PKCS12_mac_present(p12)) return 0;
  const ASN1_INTEGER* iterations = nullptr;
  PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, p12);
  return countOf(iterations, 1);  // an absent count is 1
}

// The key derivations one call may run: each at most `each` iterations, all of them together at
// most `total`.
class DerivationBudget {
 public:
  DerivationBudget(std::uint64_t each, std::uint64_t total) : m_each(each), m_total(total) {}

  // Whether a derivation of `cost` iterations may run; it is counted when it may. The first
  // refusal is kept.
  bool spend(std::uint64_t cost) {
    if (cost <= m_each && cost <= m_total - m_spent) {
      m_spent += cost;
      return true;
    }
    if (m_refused == 0) m_refused = cost > m_each ? cost : m_spent + cost;
    return false;
  }
  // The count (or sum) refused first; 0 when nothing was.
  std::uint64_t refused() const { return m_refused; }

 private:
  std::uint64_t m_each, m_total, m_spent = 0, m_refused = 0;
};

// ---- a PKCS#12 file's bags -------------------------------------------------------------------

// The DER of the certificate a certificate bag holds (the contents of its OCTET STRING), read
// from the bag's encoding: OpenSSL hands the bytes out only parsed, and parsing a certificate
// (its public key through the decoder framework) costs far more than the rest of a file's walk.
std::optional<Der> certificateBagDer(const PKCS12_SAFEBAG* bag) {
  const Der encoded = derOf(bag, i2d_PKCS12_SAFEBAG);
  if (encoded.empty() || encoded.size() > static_cast<size_t>(LONG_MAX)) return std::nullopt;
  const unsigned char* p = encoded.data();
  long length = static_cast<long>(encoded.size());
  // Into the element at p when it has this tag and class (p and length then span its contents),
  // or past it.
  auto step = [&](int tag, int cls, bool into) {
    const unsigned char* q = p;
    long n = 0;
    int t = 0, c = 0;
    const int r = ASN1_get_object(&q, &n, &t, &c, length);
    if ((r & 0x80) || r == 0x21 || t != tag || c != cls) return false;
    if (into) {
      length = n;
    } else {
      length -= static_cast<long>(q - p) + n;
      q += n;
    }
    p = q;
    return true;
  };
  // SafeBag { bagId, [0] CertBag { certId, [0] OCTET STRING }, attributes }
  const bool found = step(V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL, true) &&
                     step(V_ASN1_OBJECT, V_ASN1_UNIVERSAL, false) && step(0, V_ASN1_CONTEXT_SPECIFIC, true) &&
                     step(V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL, true) &&
                     step(V_ASN1_OBJECT, V_ASN1_UNIVERSAL, false) && step(0, V_ASN1_CONTEXT_SPECIFIC, true) &&
                     step(V_ASN1_OCTET_STRING, V_ASN1_UNIVERSAL, true);
  ERR_clear_error();
  if (!found) return std::nullopt;
  // A certificate is one SEQUENCE that spans the bytes exactly; what else it holds is left to
  // the parse of the one certificate chosen.
  const unsigned char* certificate = p;
  const long certificateLength = length;
  const bool sequence = step(V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL, false) && length == 0;
  ERR_clear_error();
  if (!sequence) return std::nullopt;
  return Der(certificate, certificate + certificateLength);
}

X509Ptr parseCertificate(const Der& der) {
  const unsigned char* p = der.data();
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (cert && p != der.data() + der.size()) cert.reset();
  ERR_clear_error();
  return cert;
}

// What a walk through a PKCS#12 file's bags found.
struct Contents {
  std::vector<const PKCS12_SAFEBAG*> certs;  // the X.509 certificate bags, owned by the walk's safes
  std::vector<std::string> certIds;          // local key id of each certificate, empty when none
  bool keySeen = false;                      // a key bag (shrouded or not) exists
  std::string keyId;                         // local key id of the first key bag
  EvpPkeyPtr key;                            // the first key, when keys were to be opened
  bool keyDecryptFailed = false;
};

// How far a walk goes: `Plain` reads the unencrypted parts only and opens no key; the others
// decrypt with a password (NULL and "" are different empty passwords to PKCS#12).
enum class Walk { Plain, Certificates, Everything };

void walkBags(const STACK_OF(PKCS12_SAFEBAG) * bags, const char* pass, Walk walk, int depth,
              DerivationBudget& budget, Contents& out) {
  if (depth > kMaxBagDepth) return;
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_certBag: {
        if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) break;
        out.certs.push_back(bag);
        out.certIds.push_back(localKeyId(bag));
        break;
      }
      case NID_keyBag:
      case NID_pkcs8ShroudedKeyBag: {
        if (out.keySeen) break;  // the first key of a file is its key
        out.keySeen = true;
        out.keyId = localKeyId(bag);
        if (walk != Walk::Everything) break;
        if (PKCS12_SAFEBAG_get_nid(bag) == NID_keyBag) {
          const PKCS8_PRIV_KEY_INFO* p8 = PKCS12_SAFEBAG_get0_p8inf(bag);
          if (p8) out.key.reset(EVP_PKCS82PKEY(p8));
        } else {
          const X509_ALGOR* algorithm = nullptr;
          if (const X509_SIG* shrouded = PKCS12_SAFEBAG_get0_pkcs8(bag))
            X509_SIG_get0(shrouded, &algorithm, nullptr);
          if (!budget.spend(encryptionCost(algorithm))) break;
          Pkcs8Ptr p8(PKCS12_decrypt_skey(bag, pass, -1));
          if (p8) out.key.reset(EVP_PKCS82PKEY(p8.get()));
        }
        if (!out.key) out.keyDecryptFailed = true;
        break;
      }
      case NID_safeContentsBag:
        walkBags(PKCS12_SAFEBAG_get0_safes(bag), pass, walk, depth + 1, budget, out);
        break;
      default:
        break;
    }
  }
}

// A file's authenticated safes, each with its bags: those of an unencrypted safe at once, those
// of an encrypted one once it is decrypted.
struct Safes {
  struct Safe {
    PKCS7* safe = nullptr;
    bool encrypted = false;
    std::uint64_t cost = 0;  // of decrypting it
    SafeBagStackPtr bags;
  };
  Pkcs7StackPtr stack;
  std::vector<Safe> safes;
};

Safes unpackSafes(PKCS12* p12) {
  Safes out;
  out.stack.reset(PKCS12_unpack_authsafes(p12));
  for (int i = 0; out.stack && i < sk_PKCS7_num(out.stack.get()); ++i) {
    Safes::Safe s;
    s.safe = sk_PKCS7_value(out.stack.get(), i);
    const int nid = OBJ_obj2nid(s.safe->type);
    if (nid == NID_pkcs7_data) {
      s.bags.reset(PKCS12_unpack_p7data(s.safe));
    } else if (nid == NID_pkcs7_encrypted) {
      s.encrypted = true;
      const PKCS7_ENCRYPT* encrypted = s.safe->d.encrypted;
      s.cost = encryptionCost(encrypted && encrypted->enc_data ? encrypted->enc_data->algorithm : nullptr);
    } else {
      continue;
    }
    out.safes.push_back(std::move(s));
  }
  ERR_clear_error();
  return out;
}

// The cost of opening the first key bag found among `bags` without decrypting anything: 0 for an
// unencrypted key or none.
std::uint64_t visibleKeyCost(const STACK_OF(PKCS12_SAFEBAG) * bags, int depth) {
  if (depth > kMaxBagDepth) return 0;
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_keyBag:
        return 0;
      case NID_pkcs8ShroudedKeyBag: {
        const X509_ALGOR* algorithm = nullptr;
        if (const X509_SIG* shrouded = PKCS12_SAFEBAG_get0_pkcs8(bag))
          X509_SIG_get0(shrouded, &algorithm, nullptr);
        return encryptionCost(algorithm);
      }
      case NID_safeContentsBag:
        if (const std::uint64_t cost = visibleKeyCost(PKCS12_SAFEBAG_get0_safes(bag), depth + 1)) return cost;
        break;
      default:
        break;
    }
  }
  return 0;
}

// Whether the derivations that a walk is going to run fit `budget` (which is left as it is),
// judged from what the file shows before anything is decrypted: the MAC `macTries` times, every
// encrypted safe, and with `withKey` the first key bag of the unencrypted safes (a key inside
// an encrypted safe is judged when it is reached). *refused: the count or sum refused.
bool plannedWithin(DerivationBudget budget, const PKCS12* p12, const Safes& safes, int macTries, bool withKey,
                   std::uint64_t* refused) {
  bool within = true;
  if (PKCS12_mac_present(p12))
    for (int i = 0; i < macTries && within; ++i) within = budget.spend(macCost(p12));
  for (const Safes::Safe& s : safes.safes)
    if (s.encrypted && within) within = budget.spend(s.cost);
  if (withKey && within) {
    for (const Safes::Safe& s : safes.safes) {
      if (s.encrypted || !s.bags) continue;
      if (const std::uint64_t cost = visibleKeyCost(s.bags.get(), 0)) {
        within = budget.spend(cost);
        break;
      }
    }
  }
  *refused = budget.refused();
  return within;
}

// Walks every authenticated safe that `walk` can read: unencrypted safes always, encrypted ones
// with the password, within `budget`. A safe that does not decrypt is skipped: with PKCS#12
// files of older tools the certificates may be encrypted with an algorithm that OpenSSL 3 no
// longer offers by default, while the key is still readable.
Contents walk(Safes& safes, const char* pass, Walk walk, DerivationBudget& budget) {
  Contents out;
  for (Safes::Safe& s : safes.safes) {
    if (s.encrypted && !s.bags && walk != Walk::Plain && budget.spend(s.cost))
      s.bags.reset(PKCS12_unpack_p7encdata(s.safe, pass, -1));
    if (s.bags && (!s.encrypted || walk != Walk::Plain)) walkBags(s.bags.get(), pass, walk, 0, budget, out);
  }
  ERR_clear_error();
  return out;
}

// The empty password under which a file opens (NULL or ""), as OpenSSL's own PKCS#12 parser
// decides it; nothing when the file is protected by a real password, or when a MAC check would
// pass `budget` (its refused() tells).
std::optional<const char*> emptyPassword(PKCS12* p12, DerivationBudget& budget) {
  if (!PKCS12_mac_present(p12)) return static_cast<const char*>(nullptr);
  const std::uint64_t cost = macCost(p12);
  if (!budget.spend(cost)) return std::nullopt;
  if (PKCS12_verify_mac(p12, nullptr, 0)) return static_cast<const char*>(nullptr);
  if (budget.spend(cost) && PKCS12_verify_mac(p12, "", 0)) return "";
  ERR_clear_error();
  return std::nullopt;
}

Pkcs12Ptr parsePkcs12(const unsigned char* data, size_t len) {
  loadLegacyAlgorithms();
  if (len > static_cast<size_t>(LONG_MAX)) return nullptr;
  const unsigned char* p = data;
  Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(len)));
  if (p12 && p != data + len) p12.reset();  // trailing bytes: not a PKCS#12 file
  ERR_clear_error();
  return p12;
}

struct ChosenCertificate {
  size_t index;
  Der der;
};

// The certificate of `contents` that belongs to the key: the one with the key's local key id,
// else (with an open key) the one whose public key matches, else the first end-entity
// certificate, else the first one; only certificates that parse count. Certificates are read
// out of their bags and parsed only as far as the choice needs.
std::optional<ChosenCertificate> keyCertificate(const Contents& contents) {
  auto candidate = [&](size_t i) -> std::optional<std::pair<Der, X509Ptr>> {
    std::optional<Der> der = certificateBagDer(contents.certs[i]);
    if (!der) return std::nullopt;
    X509Ptr cert = parseCertificate(*der);
    if (!cert) return std::nullopt;
    return std::make_pair(std::move(*der), std::move(cert));
  };
  if (!contents.keyId.empty()) {
    for (size_t i = 0; i < contents.certs.size(); ++i) {
      if (contents.certIds[i] != contents.keyId) continue;
      if (auto c = candidate(i)) return ChosenCertificate{i, std::move(c->first)};
    }
  }
  if (contents.key) {
    for (size_t i = 0; i < contents.certs.size(); ++i) {
      auto c = candidate(i);
      if (c && X509_check_private_key(c->second.get(), contents.key.get()) == 1)
        return ChosenCertificate{i, std::move(c->first)};
    }
    ERR_clear_error();
    return std::nullopt;
  }
  std::optional<ChosenCertificate> first;
  for (size_t i = 0; i < contents.certs.size(); ++i) {
    auto c = candidate(i);
    if (!c) continue;
    if (X509_check_ca(c->second.get()) == 0) return ChosenCertificate{i, std::move(c->first)};
    if (!first) first = ChosenCertificate{i, std::move(c->first)};
  }
  return first;
}

// The certificate of a companion file ("alice.p12" → "alice.pem", ".crt", ".cer", ".der").
std::optional<Der> companionCertificate(const KeyStoreEntry& entry) {
  const size_t dot = entry.path.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string base = entry.path.substr(0, dot);
  for (const char* extension : kCertificateExtensions) {
    std::optional<FileBytes> file = readFile(base + extension, kMaxCertificateFile);
    if (!file) continue;
    std::vector<Der> certs = certificatesFromBytes(file->bytes.data(), file->bytes.size());
    if (!certs.empty()) return std::move(certs.front());
  }
  return std::nullopt;
}

// What listing learns of a key file: whether it is one, and the certificate of its own bags that
// listing shows, found without a passphrase and within the listing bound.
ListedKeyFile listKeyFile(FileBytes file) {
  ListedKeyFile listed;
  Pkcs12Ptr p12 = parsePkcs12(file.bytes.data(), file.bytes.size());
  // The parse holds what it needs; a large file need not be in memory twice.
  file.bytes = {};
  if (!p12) return listed;
  listed.pkcs12 = true;
  Safes safes = unpackSafes(p12.get());
  DerivationBudget budget(kListingIterations, kListingBudget);
  Contents contents = walk(safes, nullptr, Walk::Plain, budget);
  std::uint64_t refused = 0;
  if (contents.certs.empty() && plannedWithin(budget, p12.get(), safes, 2, false, &refused)) {
    if (std::optional<const char*> pass = emptyPassword(p12.get(), budget))
      contents = walk(safes, *pass, Walk::Certificates, budget);
  }
  if (std::optional<ChosenCertificate> chosen = keyCertificate(contents))
    listed.certificate = std::move(chosen->der);
  return listed;
}

std::optional<Der> myCertificate(const KeyStoreEntry& entry) {
  std::optional<FileBytes> file = readFile(entry.path, kMaxCertificateFile);
  if (!file) return std::nullopt;
  const std::optional<Sha256Digest> digest = sha256(file->bytes.data(), file->bytes.size());
  std::optional<ListedKeyFile> listed = digest ? rememberedKeyFile(*digest) : std::nullopt;
  if (!listed) {
    listed = listKeyFile(std::move(*file));
    if (digest) rememberKeyFile(*digest, *listed);
  }
  if (!listed->pkcs12) return std::nullopt;
  if (listed->certificate) return std::move(listed->certificate);
  return companionCertificate(entry);
}

// Opens a parsed file with `passphrase` (NULL or empty: the file's empty password, when it has
// one and `emptyPasswordAllowed`), within the opening bound. With `withKey` the first key is
// opened too and must be there; without, only the certificates are read. The certificate that
// belongs to the key goes to `certificate`, the others to `others` in file order.
OpenedKey openParsed(PKCS12* p12, const char* passphrase, bool withKey, bool emptyPasswordAllowed) {
  OpenedKey result;
  const bool withPassphrase = passphrase && *passphrase;
  Safes safes = unpackSafes(p12);
  DerivationBudget budget(kOpeningIterations, kOpeningBudget);
  if (!plannedWithin(budget, p12, safes, withPassphrase ? 1 : 2, withKey, &result.iterations)) {
    result.status = KeyOpenStatus::BeyondBound;
    return result;
  }
  const char* pass = passphrase;
  if (withPassphrase) {
    if (PKCS12_mac_present(p12) && !(budget.spend(macCost(p12)) && PKCS12_verify_mac(p12, passphrase, -1))) {
      ERR_clear_error();
      result.status = KeyOpenStatus::WrongPassphrase;
      return result;
    }
  } else {
    std::optional<const char*> empty = emptyPassword(p12, budget);
    if (!empty) {
      result.status = KeyOpenStatus::PassphraseNeeded;
      return result;
    }
    if (!emptyPasswordAllowed) {
      result.status = KeyOpenStatus::UnsafeFile;
      return result;
    }
    pass = *empty;
  }

  Contents contents = walk(safes, pass, withKey ? Walk::Everything : Walk::Certificates, budget);
  if (budget.refused()) {
    // A key inside an encrypted safe, seen only once that was decrypted.
    result.status = KeyOpenStatus::BeyondBound;
    result.iterations = budget.refused();
    return result;
  }
  if (withKey && !contents.keySeen) {
    result.status = KeyOpenStatus::NoKey;
    return result;
  }
  if (withKey && !contents.key) {
    // Only a file without an integrity check gets here with the wrong password.
    result.status = withPassphrase ? KeyOpenStatus::WrongPassphrase : KeyOpenStatus::PassphraseNeeded;
    return result;
  }

  std::optional<ChosenCertificate> chosen = keyCertificate(contents);
  for (size_t i = 0; i < contents.certs.size(); ++i) {
    if (chosen && i == chosen->index) {
      result.certificate = std::move(chosen->der);
    } else if (std::optional<Der> der = certificateBagDer(contents.certs[i])) {
      result.others.push_back(std::move(*der));
    }
  }
  result.key = std::move(contents.key);
  result.status = KeyOpenStatus::Opened;
  return result;
}

bool ownedAndPrivate(const struct stat& status) {
  return status.st_uid == ::geteuid() && (status.st_mode & (S_IRGRP | S_IROTH)) == 0;
}

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  std::vector<char> buffer(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

}  // namespace

const char* keyStoreFolderName(KeyStoreFolder folder) noexcept {
  switch (folder) {
    case KeyStoreFolder::My:
      return "my";
    case KeyStoreFolder::AddressBook:
      return "addressbook";
    case KeyStoreFolder::Ca:
      return "ca";
    case KeyStoreFolder::Crl:
      return "crl";
  }
  return "";
}

bool isKeyStoreEntryName(KeyStoreFolder folder, const std::string& name) { return isEntryName(folder, name); }

std::string keyStoreRootFromEnvironment() {
  const char* explicitRoot = std::getenv("VESKAPI_KEYSTORE");
  if (explicitRoot && *explicitRoot) return explicitRoot;
  // Relative XDG paths are invalid and to be ignored.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/veskapi/keystore";
  const std::string home = homeFolder();
  if (home.empty()) return {};
  return home + "/.local/share/veskapi/keystore";
}

// ---- KeyStoreListing -------------------------------------------------------------------------

KeyStoreListing::KeyStoreListing(KeyStoreFolder folder, std::string directory)
    : m_folder(folder), m_directory(std::move(directory)), m_entries(read(m_folder, m_directory)) {}

std::vector<KeyStoreEntry> KeyStoreListing::read(KeyStoreFolder folder, const std::string& directory) {
  std::vector<KeyStoreEntry> entries;
  if (directory.empty()) return entries;
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return entries;
  while (const dirent* d = ::readdir(dir)) {
    std::string name(d->d_name);
    if (!isEntryName(folder, name)) continue;
    std::string path = directory + "/" + name;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    entries.push_back(KeyStoreEntry{folder, std::move(name), std::move(path)});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const KeyStoreEntry& a, const KeyStoreEntry& b) { return a.name < b.name; });
  return entries;
}

const KeyStoreEntry* KeyStoreListing::entry(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return &m_entries[static_cast<size_t>(index)];
}

bool KeyStoreListing::isCurrent() const {
  const std::vector<KeyStoreEntry> now = read(m_folder, m_directory);
  return std::equal(now.begin(), now.end(), m_entries.begin(), m_entries.end(),
                    [](const KeyStoreEntry& a, const KeyStoreEntry& b) { return a.name == b.name; });
}

bool KeyStoreListing::refresh() {
  std::vector<KeyStoreEntry> now = read(m_folder, m_directory);
  const bool changed =
      !std::equal(now.begin(), now.end(), m_entries.begin(), m_entries.end(),
                  [](const KeyStoreEntry& a, const KeyStoreEntry& b) { return a.name == b.name; });
  m_entries = std::move(now);
  return changed;
}

// ---- DirectoryKeyStore -----------------------------------------------------------------------

DirectoryKeyStore::DirectoryKeyStore(std::string root) : m_root(std::move(root)) {
  while (m_root.size() > 1 && m_root.back() == '/') m_root.pop_back();
}

DirectoryKeyStore DirectoryKeyStore::fromEnvironment() {
  return DirectoryKeyStore(keyStoreRootFromEnvironment());
}

std::string DirectoryKeyStore::folderPath(KeyStoreFolder folder) const {
  if (m_root.empty()) return {};
  return m_root + "/" + keyStoreFolderName(folder);
}

KeyStoreListing DirectoryKeyStore::list(KeyStoreFolder folder) const {
  return KeyStoreListing(folder, folderPath(folder));
}

int DirectoryKeyStore::count(KeyStoreFolder folder) const { return list(folder).count(); }

std::optional<Der> DirectoryKeyStore::certificate(const KeyStoreEntry& entry) const {
  switch (entry.folder) {
    case KeyStoreFolder::My:
      return myCertificate(entry);
    case KeyStoreFolder::AddressBook:
    case KeyStoreFolder::Ca: {
      std::optional<FileBytes> file = readFile(entry.path, kMaxCertificateFile);
      if (!file) return std::nullopt;
      std::vector<Der> certs = certificatesFromBytes(file->bytes.data(), file->bytes.size());
      if (certs.empty()) return std::nullopt;
      return std::move(certs.front());
    }
    case KeyStoreFolder::Crl:
      break;
  }
  return std::nullopt;
}

std::optional<Der> DirectoryKeyStore::certificate(KeyStoreFolder folder, int index) const {
  const KeyStoreListing listing = list(folder);
  const KeyStoreEntry* e = listing.entry(index);
  if (!e) return std::nullopt;
  return certificate(*e);
}

std::vector<Der> DirectoryKeyStore::allCertificates(KeyStoreFolder folder) const {
  std::vector<Der> result;
  const KeyStoreListing listing = list(folder);
  for (const KeyStoreEntry& e : listing.entries()) {
    if (folder == KeyStoreFolder::My) {
      if (std::optional<Der> der = myCertificate(e)) result.push_back(std::move(*der));
    } else if (folder != KeyStoreFolder::Crl) {
      std::optional<FileBytes> file = readFile(e.path, kMaxCertificateFile);
      if (!file) continue;
      for (Der& der : certificatesFromBytes(file->bytes.data(), file->bytes.size()))
        result.push_back(std::move(der));
    }
  }
  return result;
}

std::optional<Der> DirectoryKeyStore::crl(const KeyStoreEntry& entry) const {
  if (entry.folder != KeyStoreFolder::Crl) return std::nullopt;
  std::optional<FileBytes> file = readFile(entry.path, kMaxCrlFile);
  if (!file) return std::nullopt;
  std::vector<Der> crls = crlsFromBytes(file->bytes.data(), file->bytes.size());
  if (crls.empty()) return std::nullopt;
  return std::move(crls.front());
}

std::optional<Der> DirectoryKeyStore::crl(int index) const {
  const KeyStoreListing listing = list(KeyStoreFolder::Crl);
  const KeyStoreEntry* e = listing.entry(index);
  if (!e) return std::nullopt;
  return crl(*e);
}

std::vector<std::vector<Der>> DirectoryKeyStore::crlsByEntry() const {
  std::vector<std::vector<Der>> result;
  const KeyStoreListing listing = list(KeyStoreFolder::Crl);
  for (const KeyStoreEntry& e : listing.entries()) {
    std::optional<FileBytes> file = readFile(e.path, kMaxCrlFile);
    result.push_back(file ? crlsFromBytes(file->bytes.data(), file->bytes.size()) : std::vector<Der>());
  }
  return result;
}

std::vector<Der> DirectoryKeyStore::allCrls() const {
  std::vector<Der> result;
  for (std::vector<Der>& crls : crlsByEntry())
    for (Der& der : crls) result.push_back(std::move(der));
  return result;
}

OpenedKey DirectoryKeyStore::openPrivateKey(const KeyStoreEntry& entry, const char* passphrase) const {
  OpenedKey result;
  if (entry.folder != KeyStoreFolder::My) return result;
  std::optional<FileBytes> file = readFile(entry.path, kMaxCertificateFile);
  if (!file) {
    result.status = KeyOpenStatus::Unreadable;
    return result;
  }
  Pkcs12Ptr p12 = parsePkcs12(file->bytes.data(), file->bytes.size());
  // Without a passphrase the file must be as private as a key without one needs to be.
  const bool emptyPasswordAllowed = ownedAndPrivate(file->status);
  file.reset();  // the parse holds what it needs
  if (!p12) {
    result.status = KeyOpenStatus::NotPkcs12;
    return result;
  }
  result = openParsed(p12.get(), passphrase, true, emptyPasswordAllowed);
  if (result.status == KeyOpenStatus::Opened && result.certificate.empty()) {
    std::optional<Der> companion = companionCertificate(entry);
    if (companion) {
      X509Ptr cert = parseCertificate(*companion);
      if (cert && X509_check_private_key(cert.get(), result.key.get()) == 1)
        result.certificate = std::move(*companion);
      ERR_clear_error();
    }
  }
  return result;
}

OpenedKey DirectoryKeyStore::openPrivateKey(int index, const char* passphrase) const {
  const KeyStoreListing listing = list(KeyStoreFolder::My);
  const KeyStoreEntry* e = listing.entry(index);
  if (!e) return OpenedKey{};
  return openPrivateKey(*e, passphrase);
}

OpenedKey openPkcs12File(const std::string& path, const char* password, bool withKey) {
  std::optional<FileBytes> file = readFile(path, kMaxCertificateFile);
  if (!file) {
    OpenedKey result;
    result.status = KeyOpenStatus::Unreadable;
    return result;
  }
  return openPkcs12Bytes(file->bytes.data(), file->bytes.size(), password, withKey);
}

OpenedKey openPkcs12Bytes(const unsigned char* data, size_t len, const char* password, bool withKey) {
  OpenedKey result;
  if (!data || len == 0 || len > kMaxCertificateFile) {
    result.status = KeyOpenStatus::Unreadable;
    return result;
  }
  Pkcs12Ptr p12 = parsePkcs12(data, len);
  if (!p12) {
    result.status = KeyOpenStatus::NotPkcs12;
    return result;
  }
  return openParsed(p12.get(), password, withKey, true);
}

}  // namespace vesk
