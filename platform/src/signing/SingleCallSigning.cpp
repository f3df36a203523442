// The older single-call entries of the plain family: fixed choices (hash, box texts, chain) in
// front of the signing calls of PdfSigning.cpp and FileSigning.cpp.

#include "common/Guard.h"
#include "keystore/KeyStoreTrust.h"
#include "signing/KeySigning.h"
#include "signing/SigningKey.h"
#include "signsession/SignSession.h"
#include "trust/Chain.h"
#include "trust/TrustStore.h"

#include <vesk/chain.h>
#include <vesk/signing.h>

#include <ctime>
#include <optional>
#include <string>

namespace vesk {
namespace {

// The hash code given to plainSigningKey when no session chose one.
constexpr int kSha256 = 1;
constexpr int kTextSize = 8;
// Each box line is 11 units tall with 8-unit text, so the four lines take 44 units below the
// 2-unit top margin.
constexpr int kLineHeight = 11;

// The SignatureHashAlgo a session recorded when it was opened; SHA-256 without one.
int sessionHash(void* session) {
  // A null session is not looked up at all.
  if (!session) return kSha256;
  const std::shared_ptr<const SignSession> s = findSignSession(session);
  // An unknown or closed handle, and a session opened without a hash (recorded as -1), both fall
  // back to SHA-256.
  return s && s->signHashAlgo >= 0 ? s->signHashAlgo : kSha256;
}

// The signer's issuers from the key store's ca/ folder, nearest first, up to the trust anchor.
int addKeyStoreIssuers(SigningKey* key) {
  const TrustStorePtr store = keyStoreTrustStore();
  for (const TrustedX509& issuer : walkIssuers(key->certificate.get(), *store)) {
    // The new chain entry gets its own reference, leaving the store's reference to the store; a
    // failure stops before appending, with earlier issuers already in the chain.
    if (X509_up_ref(issuer.get()) != 1) return VESK_E_INTERNAL;
    key->chain.emplace_back(issuer.get());
  }
  return VESK_OK;
}

// The box texts of the visible entry: one line each, from the top left of the box down.
pdf::BoxContent boxTexts(const char* signerName, const char* reason, const char* location,
                         const std::string& when, int width) {
  // A null argument prints as an empty value, so a missing reason shows "Reason: ".
  auto text = [](const char* s) { return std::string(s ? s : ""); };
  const std::string lines[] = {"Signer: " + text(signerName), "Reason: " + text(reason),
                               "Location: " + text(location), "Date: " + when};
  pdf::BoxContent content;
  // A 2-unit margin on the top, left and right: a 200-wide box gives 196-wide lines starting at y
  // 2, 13, 24 and 35.
  int y = 2;
  for (const std::string& line : lines) {
    pdf::ElementRecord e;
    e.content = line;
    e.anchor = 1;
    e.x = 2;
    e.y = y;
    e.width = width - 4;
    e.height = kLineHeight;
    e.textSize = kTextSize;
    // Elements are numbered from 1 in the order they are added.
    e.number = static_cast<int>(content.elements.size()) + 1;
    content.elements.push_back(std::move(e));
    y += kLineHeight;
  }
  return content;
}

}  // namespace
}  // namespace vesk

extern "C" int SignPDFDocument(const char* input, const char* output, int signerId, const char* reason,
                               const char* location, const void* reserved1, const void* reserved2,
                               void* session) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&]() -> int {
    if (reserved1 || reserved2) return VESK_E_ARGUMENT;
    vesk::SigningKey key;
    // Only this entry takes a session, and the session's recorded hash is used with it.
    if (const int code =
            vesk::plainSigningKey(signerId, session, vesk::sessionHash(session), nullptr, 0, &key))
      return code;
    // No signer name, date or box: the signature has no visible entry.
    return vesk::signPdfWithKey(input, output, reason, location, nullptr, nullptr, std::nullopt, key);
  });
}

extern "C" int SignPDFDocumentVisible(const char* input, const char* output, int page, int anchor, int x,
                                      int y, int width, int height, int signerId, int reserved1,
                                      const char* reason, const char* location, const char* signerName,
                                      const void* reserved2, const void* reserved3) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&]() -> int {
    if (reserved1 || reserved2 || reserved3) return VESK_E_ARGUMENT;
    vesk::SigningKey key;
    // Without a session argument the hash is fixed at SHA-256.
    if (const int code = vesk::plainSigningKey(signerId, nullptr, vesk::kSha256, nullptr, 0, &key))
      return code;
    // One instant for the box and for /M.
    const time_t now = time(nullptr);
    struct tm tm {};
    // gmtime_r gives UTC, matching the "UTC" and "Z" suffixes; 32 bytes hold both the 23-character
    // shown form and the 17-character PDF form.
    gmtime_r(&now, &tm);
    char shown[32], pdfDate[32];
    strftime(shown, sizeof shown, "%Y-%m-%d %H:%M:%S UTC", &tm);
    strftime(pdfDate, sizeof pdfDate, "D:%Y%m%d%H%M%SZ", &tm);
    vesk::PdfSignatureBox box = vesk::signatureBox(page, anchor, x, y, width, height);
    // The texts are laid out with the caller's box width, so they stay inside the box.
    box.content = vesk::boxTexts(signerName, reason, location, shown, width);
    return vesk::signPdfWithKey(input, output, reason, location, signerName, pdfDate, box, key);
  });
}

extern "C" int SignDocumentDetached(const char* input, const char* output, int signerId,
                                    const void* reserved) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&]() -> int {
    if (reserved) return VESK_E_ARGUMENT;
    vesk::SigningKey key;
    if (const int code = vesk::plainSigningKey(signerId, nullptr, vesk::kSha256, nullptr, 0, &key))
      return code;
    // No caller chain is given, so the detached signature carries the signer's issuers from the
    // key store instead.
    if (const int code = vesk::addKeyStoreIssuers(&key)) return code;
    return vesk::signDetachedWithKey(input, output, key);
  });
}
