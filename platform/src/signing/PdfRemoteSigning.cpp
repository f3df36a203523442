// Remote two-step PDF signing: the update of the PDF signing calls with an empty placeholder and
// the digest of its byte ranges beside it, then the placeholder filled with a CMS made elsewhere,
// after checking that the CMS signs exactly these bytes.

#include "common/Base64.h"
#include "common/CmsSigner.h"
#include "common/FdIo.h"
#include "common/FileVersions.h"
#include "common/Guard.h"
#include "common/OsslPtr.h"
#include "common/OutputFile.h"
#include "common/RegularFile.h"
#include "common/UniqueFd.h"
#include "pdf/SignatureScan.h"
#include "signing/PdfSignatureWriter.h"

#include <vesk/signing.h>

#include <openssl/cms.h>
#include <openssl/x509.h>
#include <podofo/podofo.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vesk {
namespace {

using pdf::SignatureRequest;

constexpr size_t kBlock = 1 << 20;

// The digest a hash value names; null outside 0..4.
const EVP_MD* remoteDigest(uint32_t hash) {
  return hash <= 4 ? signatureDigest(static_cast<int>(hash)) : nullptr;
}

std::string hashFileOf(const char* output) { return std::string(output) + ".hash"; }

int prepare(const SignatureRequest& r, const EVP_MD* md, uint32_t* capacity) {
  // One version of the input throughout, held for writing when the output goes over it.
  const ScopedVersion version(r.input, r.output);
  if (const int code = version.error()) return code;
  if (const int code = pdf::checkSignatureRequest(r)) return code;
  std::optional<OutputFile> out = OutputFile::create(r.output);
  if (!out) return VESK_SIGN_E_OUTPUT;
  const std::string hashPath = hashFileOf(r.output);
  std::optional<OutputFile> hashOut = OutputFile::create(hashPath);
  if (!hashOut) return VESK_SIGN_E_OUTPUT;

  std::string digest;
  const int code = pdf::pdfWriteCode([&] {
    return pdf::writeSignatureUpdate(r, md, out->path(), VESK_REMOTE_CAPACITY,
                                     [&](PoDoFo::PdfSignOutputDevice& device) {
                                       if (!pdf::digestByteRanges(device, md, &digest))
                                         return VESK_E_INTERNAL;
                                       // Zero bytes, written as hexadecimal zeros over the beacon.
                                       const std::string zeros(VESK_REMOTE_CAPACITY, '\0');
                                       device.SetSignature(PoDoFo::PdfData(zeros.data(), zeros.size()));
                                       return VESK_OK;
                                     });
  });
  if (code != VESK_OK) return code;
  if (const int changed = inputsChanged()) return changed;
  if (!writeAll(hashOut->fd(), digest.data(), digest.size()) || !hashOut->commit()) return VESK_SIGN_E_OUTPUT;
  // The digest file goes first: a document that is prepared always has its digest beside it.
  if (const int committed = out->commitOr(VESK_SIGN_E_OUTPUT)) {
    ::unlink(hashPath.c_str());
    return committed;
  }
  if (capacity) *capacity = VESK_REMOTE_CAPACITY;
  return VESK_OK;
}

// ---- Step 2

// The signature text without its blanks, tabs and line breaks; nothing once it is longer than the
// Base64 of `length` bytes, so no more than that is ever held or decoded.
std::optional<std::string> compactBase64(const char* text, size_t length) {
  const size_t most = (length + 2) / 3 * 4;
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') continue;
    if (out.size() == most) return std::nullopt;
    out.push_back(*p);
  }
  return out;
}

// The messageDigest the CMS's one signer signed, when the CMS is one SignedData without content
// whose signer uses `md` and verifies with the signer certificate of its own certificate set.
std::optional<std::string> signedDigest(const std::string& der, const EVP_MD* md) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
  if (!cms || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) return std::nullopt;
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || CMS_is_detached(cms.get()) != 1)
    return std::nullopt;
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
  if (!signers || sk_CMS_SignerInfo_num(signers) != 1) return std::nullopt;
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, 0);

  X509_ALGOR* digestAlg = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digestAlg, nullptr);
  const ASN1_OBJECT* digestOid = nullptr;
  if (!digestAlg) return std::nullopt;
  X509_ALGOR_get0(&digestOid, nullptr, nullptr, digestAlg);
  if (OBJ_obj2nid(digestOid) != EVP_MD_get_type(md)) return std::nullopt;
  // -3: exactly one messageDigest attribute with exactly one value.
  const auto* value = static_cast<const ASN1_OCTET_STRING*>(
      CMS_signed_get0_data_by_OBJ(si, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
  if (!value) return std::nullopt;

  X509ListPtr certs(CMS_get1_certs(cms.get()));
  X509* signer = nullptr;
  for (int i = 0; certs && i < sk_X509_num(certs.get()) && !signer; ++i)
    if (CMS_SignerInfo_cert_cmp(si, sk_X509_value(certs.get(), i)) == 0)
      signer = sk_X509_value(certs.get(), i);
  if (!signer) return std::nullopt;
  CMS_SignerInfo_set1_signer_cert(si, signer);
  if (CMS_SignerInfo_verify(si) != 1) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                     static_cast<size_t>(ASN1_STRING_length(value)));
}

// The placeholder of the newest signature, when it is one Step 1 left: bytes [1] to [2] of the
// byte range hold /Contents, `capacity` zero bytes, and the range ends at the end of the file.
std::optional<std::array<int64_t, 4>> placeholderOf(const std::string& path, int fd, uint32_t capacity) {
  const std::optional<FileStamp> opened = stampOfOpenFile(fd);
  if (!opened) return std::nullopt;
  const std::shared_ptr<const pdf::ScannedDocument> doc = pdf::scanDocument(path);
  if (doc->error || !sameVersion(doc->identity, *opened)) return std::nullopt;
  const pdf::SignatureRecord* newest = nullptr;
  for (const pdf::SignatureRecord& s : doc->signatures)
    if (s.byteRange && (!newest || (*s.byteRange)[2] + (*s.byteRange)[3] >
                                       (*newest->byteRange)[2] + (*newest->byteRange)[3]))
      newest = &s;
  if (!newest || !newest->contents) return std::nullopt;
  const std::array<int64_t, 4> r = *newest->byteRange;
  const int64_t gap = 2 * static_cast<int64_t>(capacity) + 2;
  if (r[0] != 0 || r[1] <= 0 || r[2] != r[1] + gap || r[3] < 0 || r[2] + r[3] != opened->size)
    return std::nullopt;
  if (*newest->contents != std::string(capacity, '\0')) return std::nullopt;
  return r;
}

// Copies the file to `out` with the CMS in the placeholder, digesting the byte ranges on the way.
// VESK_OK, VESK_REMOTE_E_NOT_PREPARED when the placeholder's own bytes are not the zero text, or
// VESK_SIGN_E_OUTPUT / VESK_E_INTERNAL.
int copyCompleted(int fd, const std::array<int64_t, 4>& range, const std::string& cms, const EVP_MD* md,
                  int outFd, std::string* digest) {
  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return VESK_E_INTERNAL;
  std::vector<char> block(kBlock);
  auto copy = [&](int64_t from, int64_t length) {
    while (length > 0) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(kBlock)));
      if (!preadAll(fd, block.data(), n, from)) return VESK_REMOTE_E_NOT_PREPARED;
      if (EVP_DigestUpdate(ctx.get(), block.data(), n) != 1) return VESK_E_INTERNAL;
      if (!writeAll(outFd, block.data(), n)) return VESK_SIGN_E_OUTPUT;
      from += static_cast<int64_t>(n);
      length -= static_cast<int64_t>(n);
    }
    return VESK_OK;
  };
  if (const int code = copy(range[0], range[1])) return code;

  std::string hole(static_cast<size_t>(range[2] - range[1]), '\0');
  if (!preadAll(fd, hole.data(), hole.size(), range[1])) return VESK_REMOTE_E_NOT_PREPARED;
  if (hole.front() != '<' || hole.back() != '>' || hole.find_first_not_of('0', 1) != hole.size() - 1)
    return VESK_REMOTE_E_NOT_PREPARED;
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < cms.size(); ++i) {
    hole[1 + 2 * i] = kHex[static_cast<unsigned char>(cms[i]) >> 4];
    hole[2 + 2 * i] = kHex[static_cast<unsigned char>(cms[i]) & 0xF];
  }
  if (!writeAll(outFd, hole.data(), hole.size())) return VESK_SIGN_E_OUTPUT;

  if (const int code = copy(range[2], range[3])) return code;
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), value, &length) != 1) return VESK_E_INTERNAL;
  digest->assign(reinterpret_cast<const char*>(value), length);
  return VESK_OK;
}

int complete(const char* output, uint32_t cmsLength, uint32_t capacity, uint32_t hash,
             const char* signature) {
  if (!output || !*output || !signature) return VESK_E_ARGUMENT;
  const EVP_MD* md = remoteDigest(hash);
  if (!md) return VESK_SIGN_E_HASH;
  if (capacity == 0 || capacity > VESK_REMOTE_CAPACITY) return VESK_REMOTE_E_NOT_PREPARED;

  // The placeholder is filled in a copy that replaces the prepared file: held for writing.
  const ScopedVersion version(output, output);
  if (const int code = version.error()) return code;
  const UniqueFd in = openRegularFile(output);
  if (!in.valid()) return VESK_REMOTE_E_NOT_PREPARED;
  const std::optional<std::array<int64_t, 4>> range = placeholderOf(output, in.get(), capacity);
  if (!range) return VESK_REMOTE_E_NOT_PREPARED;

  if (cmsLength > capacity) return VESK_REMOTE_E_TOO_LARGE;
  const std::optional<std::string> text = compactBase64(signature, cmsLength);
  const std::optional<std::string> cms = text ? decodeBase64(*text) : std::nullopt;
  if (!cms || cms->size() != cmsLength) return VESK_REMOTE_E_TEXT;
  const std::optional<std::string> expected = signedDigest(*cms, md);
  if (!expected) return VESK_REMOTE_E_MISMATCH;

  std::optional<OutputFile> out = OutputFile::create(output);
  if (!out) return VESK_SIGN_E_OUTPUT;
  std::string digest;
  if (const int code = copyCompleted(in.get(), *range, *cms, md, out->fd(), &digest)) return code;
  if (digest != *expected) return VESK_REMOTE_E_MISMATCH;
  if (const int committed = out->commitOr(VESK_SIGN_E_OUTPUT)) return committed;
  // Whatever else has taken the digest file's name (a FIFO, a device) is not the digest file.
  if (const std::string hashPath = hashFileOf(output); writableOutput(hashPath)) ::unlink(hashPath.c_str());
  return VESK_OK;
}

}  // namespace
}  // namespace vesk

extern "C" int SignPDFDocument_RidiDiz_Step1(const char* input, const char* output, int page, int anchor,
                                             int x, int y, int width, int height, int, int,
                                             const char* reason, const char* location, const char* signerName,
                                             const char* signingDate, int, uint32_t hash, uint32_t* capacity,
                                             const void* elements, int elementCount, int showAdobeLayer,
                                             int backgroundFlag, const char* backgroundText, int lockAction,
                                             int) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&]() -> int {
    const EVP_MD* md = vesk::remoteDigest(hash);
    if (!md) return VESK_SIGN_E_HASH;
    vesk::pdf::SignatureRequest r =
        vesk::pdf::signatureRequest(input, output, reason, location, signerName, signingDate, lockAction);
    if (width != 0 || height != 0 || elementCount != 0 || backgroundFlag != 0)
      r = vesk::pdf::withVisibleBox(std::move(r), page, anchor, x, y, width, height, showAdobeLayer,
                                    backgroundFlag, backgroundText, elements, elementCount, 0);
    return vesk::prepare(r, md, capacity);
  });
}

extern "C" int SignPDFDocument_RidiDiz_Step2(const char* output, uint32_t cmsLength, uint32_t capacity,
                                             uint32_t hash, const char* signature) {
  return vesk::guarded<int>(VESK_E_INTERNAL,
                            [&] { return vesk::complete(output, cmsLength, capacity, hash, signature); });
}
