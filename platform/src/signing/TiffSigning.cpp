// TIFF signatures: one more detached SignedData over the file's content serialisation, appended to
// the signature tag of the first IFD (platform/doc/tiff-signatures.md). The input is copied to the
// output's temporary file; a new first IFD is appended to the copy and the header points at it.

#include "cms/CmsSigner.h"
#include "common/Guard.h"
#include "common/OsslPtr.h"
#include "files/FdIo.h"
#include "files/FileVersions.h"
#include "files/OutputFile.h"
#include "signing/SigningKey.h"
#include "signing/TiffIfdWriter.h"
#include "tiff/TiffContent.h"
#include "tiff/TiffFile.h"
#include "tiff/TiffSignatureTag.h"

#include <vesk/signing.h>

#include <openssl/evp.h>

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace vesk {
namespace {

class DigestSink : public tiff::ContentSink {
 public:
  explicit DigestSink(const EVP_MD* md) : m_ctx(EVP_MD_CTX_new()) {
    m_ok = m_ctx && EVP_DigestInit_ex(m_ctx.get(), md, nullptr) == 1;
  }
  bool put(const unsigned char* data, std::size_t length) override {
    m_ok = m_ok && EVP_DigestUpdate(m_ctx.get(), data, length) == 1;
    return m_ok;
  }
  bool finish(std::string* digest) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!m_ok || EVP_DigestFinal_ex(m_ctx.get(), out, &n) != 1) return false;
    digest->assign(reinterpret_cast<const char*>(out), n);
    return true;
  }

 private:
  EvpMdCtxPtr m_ctx;
  bool m_ok = false;
};

// The digest of the content serialisation of `file`; false when the file is no TIFF, is damaged
// or changed while it was read.
bool contentDigest(const tiff::TiffFile& file, const EVP_MD* md, std::string* digest) {
  const tiff::ContentPlan plan(file);
  if (plan.status() != tiff::ContentStatus::Ok) return false;
  DigestSink sink(md);
  return plan.write(sink) == tiff::ContentStatus::Ok && sink.finish(digest);
}

// Copies the bytes of `file` to `fd`: VESK_OK, or the code of the side that failed.
int copyFile(const tiff::TiffFile& file, int fd) {
  std::vector<unsigned char> block(1 << 16);
  for (std::uint64_t at = 0; at < file.size();) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), file.size() - at));
    if (!file.read(at, block.data(), n)) return VESK_SIGN_E_INPUT;
    if (!writeAll(fd, block.data(), n)) return VESK_SIGN_E_OUTPUT;
    at += n;
  }
  return VESK_OK;
}

int signTiff(const char* input, const char* output, const SigningKey& key) {
  if (!input || !*input || !output || !*output) return VESK_E_ARGUMENT;
  // One version of the input throughout, held for writing when the output goes over it.
  const ScopedVersion version(input, output);
  if (const int code = version.error()) return code;
  const tiff::TiffFile in(input);
  if (!in.ok()) return VESK_SIGN_E_INPUT;
  std::string digest;
  if (!contentDigest(in, key.md, &digest)) return VESK_SIGN_E_INPUT;
  const tiff::TiffSignatures existing = tiff::readTiffSignatures(in);
  if (existing.status != 0) return VESK_SIGN_E_INPUT;
  // Before the key signs: a card may ask for its PIN for an output that could never be written.
  if (!writableOutput(output)) return VESK_SIGN_E_OUTPUT;

  CmsSignResult result;
  if (const int code = cmsCode(signDetached(key.request(true), digest, &result))) return code;
  std::vector<unsigned char> value = existing.value;
  value.insert(value.end(), result.der.begin(), result.der.end());
  if (value.size() > tiff::kMaxSignatureTagLength) return VESK_SIGN_E_INPUT;

  std::optional<OutputFile> out = OutputFile::create(output);
  if (!out) return VESK_SIGN_E_OUTPUT;
  if (const int code = copyFile(in, out->fd())) return code;
  switch (tiff::appendFirstIfd(in, out->fd(), value)) {
    case tiff::IfdWriteStatus::Ok:
      break;
    case tiff::IfdWriteStatus::Write:
      return VESK_SIGN_E_OUTPUT;
    default:
      return VESK_SIGN_E_INPUT;
  }

  // The new IFD is written from the old one's raw entries, so the content cannot have changed; the
  // copy is read back all the same before it replaces anything, since a changed content would
  // silently break every signature of the file.
  const tiff::TiffFile written(out->path().c_str());
  std::string after;
  if (!written.ok() || !contentDigest(written, key.md, &after) || after != digest) return VESK_SIGN_E_INPUT;
  const tiff::TiffSignatures now = tiff::readTiffSignatures(written);
  if (now.status != 0 || now.value != value) return VESK_SIGN_E_INPUT;
  return out->commitOr(VESK_SIGN_E_OUTPUT);
}

template <typename Find>
int signTiffWith(const char* input, const char* output, Find&& find) {
  return guarded<int>(VESK_E_INTERNAL, [&]() -> int {
    SigningKey key;
    if (const int code = find(&key)) return code;
    return signTiff(input, output, key);
  });
}

}  // namespace
}  // namespace vesk

using vesk::SigningKey;

extern "C" int SignTIFFDocument(const char* input, const char* output, int signerId, const void*,
                                void* session, int hash, const vesk_chain_entry* chain, int chainSize) {
  return vesk::signTiffWith(input, output, [&](SigningKey* key) {
    return vesk::plainSigningKey(signerId, session, hash, chain, chainSize, key);
  });
}

extern "C" int SignTIFFDocumentSSL(const char* input, const char* output, const void*, void* signer,
                                   void* session, int hash, const vesk_chain_entry* chain, int chainSize) {
  return vesk::signTiffWith(input, output, [&](SigningKey* key) {
    return vesk::sslSigningKey(signer, session, hash, chain, chainSize, key);
  });
}
