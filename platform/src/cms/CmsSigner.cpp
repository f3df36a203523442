#include "cms/CmsSigner.h"

#include "common/Der.h"
#include "common/DerOf.h"
#include "common/UniqueFd.h"
#include "files/FdIo.h"

#include <vesk/timestamp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace vesk {
namespace {

using Asn1TimePtr = OsslPtr<ASN1_TIME, ASN1_TIME_free>;

constexpr size_t kBlock = 1 << 20;

// A DER header: tag and definite length.
std::string derHeader(unsigned char tag, unsigned long long len) {
  std::string h(1, static_cast<char>(tag));
  if (len < 0x80) return h + static_cast<char>(len);
  std::string bytes;
  for (unsigned long long v = len; v; v >>= 8) bytes.insert(bytes.begin(), static_cast<char>(v & 0xFF));
  return h + static_cast<char>(0x80 | bytes.size()) + bytes;
}

std::string signedAttributesDer(CMS_SignerInfo* si) {
  // DER of a SET OF: the members' encodings in ascending byte order, as OpenSSL writes them too.
  std::vector<std::string> members;
  const int count = CMS_signed_get_attr_count(si);
  for (int i = 0; i < count; ++i) {
    std::string member = derOf<std::string>(CMS_signed_get_attr(si, i), i2d_X509_ATTRIBUTE);
    if (member.empty()) return {};
    members.push_back(std::move(member));
  }
  std::sort(members.begin(), members.end());
  std::string body;
  for (const std::string& m : members) body += m;
  return derHeader(0x31, body.size()) + body;
}

}  // namespace

SignFunction softwareSigner(EVP_PKEY* key) {
  return [key](const EVP_MD* md, const std::string& tbs, std::string* signature) {
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    size_t len = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(tbs.data()),
                       tbs.size()) != 1)
      return false;
    signature->assign(len, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature->data()), &len,
                       reinterpret_cast<const unsigned char*>(tbs.data()), tbs.size()) != 1)
      return false;
    signature->resize(len);
    return true;
  };
}

const EVP_MD* signatureDigest(int hash) {
  switch (hash) {
    case 0:
      return EVP_sha1();
    case 1:
      return EVP_sha256();
    case 2:
      return EVP_sha384();
    case 3:
      return EVP_sha512();
    case 4:
      return EVP_ripemd160();
    default:
      return nullptr;
  }
}

CmsSignOutcome signDetached(const CmsSignRequest& request, const std::string& contentDigest,
                            CmsSignResult* out) {
  if (!request.signer || !request.md || !request.sign || !out) return CmsSignOutcome::Argument;
  CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_PARTIAL | CMS_DETACHED | CMS_BINARY));
  if (!cms) return CmsSignOutcome::Argument;
  // The public key stands in for the private one: OpenSSL only compares it with the certificate
  // and reads its algorithm; the signature is made below by request.sign.
  EVP_PKEY* pub = X509_get0_pubkey(request.signer);
  CMS_SignerInfo* si = pub ? CMS_add1_signer(cms.get(), request.signer, pub, request.md,
                                             CMS_PARTIAL | CMS_CADES | CMS_NOSMIMECAP | CMS_BINARY)
                           : nullptr;
  if (!si) return CmsSignOutcome::Argument;
  for (X509* c : request.chain) {
    if (!c || X509_cmp(c, request.signer) == 0) continue;
    STACK_OF(X509)* held = CMS_get1_certs(cms.get());
    bool present = false;
    for (int i = 0; held && i < sk_X509_num(held) && !present; ++i)
      present = X509_cmp(sk_X509_value(held, i), c) == 0;
    sk_X509_pop_free(held, X509_free);
    if (!present && CMS_add1_cert(cms.get(), c) != 1) return CmsSignOutcome::Argument;
  }

  if (CMS_signed_get_attr_by_NID(si, NID_pkcs9_contentType, -1) < 0 &&
      CMS_signed_add1_attr_by_NID(si, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data),
                                  -1) != 1)
    return CmsSignOutcome::Argument;
  if (CMS_signed_add1_attr_by_NID(si, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, contentDigest.data(),
                                  static_cast<int>(contentDigest.size())) != 1)
    return CmsSignOutcome::Argument;
  if (request.signingTime) {
    Asn1TimePtr now(X509_gmtime_adj(nullptr, 0));
    if (!now || CMS_signed_add1_attr_by_NID(si, NID_pkcs9_signingTime, now->type, now.get(), -1) != 1)
      return CmsSignOutcome::Argument;
  }

  const std::string tbs = signedAttributesDer(si);
  std::string signature;
  if (tbs.empty()) return CmsSignOutcome::Argument;
  if (!request.sign(request.md, tbs, &signature) || signature.empty()) return CmsSignOutcome::Sign;
  if (ASN1_STRING_set(CMS_SignerInfo_get0_signature(si), signature.data(),
                      static_cast<int>(signature.size())) != 1)
    return CmsSignOutcome::Argument;

  if (!request.timestampUrl.empty()) {
    // The imprint's digest is the signature's, except RIPEMD-160, which authorities rarely take.
    const EVP_MD* tsMd = EVP_MD_get_type(request.md) == NID_ripemd160 ? EVP_sha256() : request.md;
    unsigned char imprint[EVP_MAX_MD_SIZE];
    unsigned int imprintLen = 0;
    if (EVP_Digest(signature.data(), signature.size(), imprint, &imprintLen, tsMd, nullptr) != 1)
      return CmsSignOutcome::Argument;
    // A token counts only from an authority anchored in the family's store.
    TimestampAnchor anchor;
    anchor.required = true;
    anchor.caDirectory = request.timestampCaDirectory;
    TimestampToken token;
    if (requestTimestamp(request.timestampUrl, request.family, EVP_MD_get_type(tsMd), imprint, imprintLen,
                         &token, anchor) != TimestampOutcome::Ok)
      return CmsSignOutcome::Timestamp;
    if (CMS_unsigned_add1_attr_by_NID(si, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, token.token.data(),
                                      static_cast<int>(token.token.size())) != 1)
      return CmsSignOutcome::Argument;
    out->timestampToken = std::move(token.token);
    out->timestampSigner = std::move(token.signer);
  }

  Der der = derOf(cms.get(), i2d_CMS_ContentInfo);
  if (der.empty()) return CmsSignOutcome::Argument;
  out->der.assign(der.begin(), der.end());
  return CmsSignOutcome::Ok;
}

bool digestFile(int fd, const EVP_MD* md, std::string* digest, unsigned long long* size) {
  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  if (fd < 0 || !ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return false;
  std::vector<unsigned char> block(kBlock);
  *size = 0;
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  for (;;) {
    const ssize_t n = readSome(fd, block.data(), block.size());
    if (n < 0) return false;
    if (n == 0) break;
    *size += static_cast<unsigned long long>(n);
    if (EVP_DigestUpdate(ctx.get(), block.data(), static_cast<size_t>(n)) != 1) return false;
  }
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), value, &len) != 1) return false;
  digest->assign(reinterpret_cast<char*>(value), len);
  return true;
}

bool writeEnveloping(const std::vector<unsigned char>& detached, int contentFd,
                     unsigned long long contentSize, int fd) {
  // ContentInfo { contentType, [0] SignedData { version, digestAlgorithms, encapContentInfo
  // { eContentType }, ... } }: the encapContentInfo gains [0] { OCTET STRING content }, and the
  // three enclosing lengths grow by as much.
  const unsigned char* base = detached.data();
  DerElement info, type, wrapper, sd, version, algs, encap, eType;
  if (!derElementAt(base, base + detached.size(), &info) || info.tag() != 0x30 ||
      info.end() != base + detached.size() || !derFirstChild(info, &type) ||
      !derNext(type, info.end(), &wrapper) || wrapper.tag() != 0xA0 || !derFirstChild(wrapper, &sd) ||
      sd.tag() != 0x30 || !derFirstChild(sd, &version) || !derNext(version, sd.end(), &algs) ||
      !derNext(algs, sd.end(), &encap) || encap.tag() != 0x30 || !derFirstChild(encap, &eType) ||
      eType.end() != encap.end())  // eType alone: no content yet
    return false;

  const std::string octetHeader = derHeader(0x04, contentSize);
  const unsigned long long octetTotal = octetHeader.size() + contentSize;
  const std::string explicitHeader = derHeader(0xA0, octetTotal);
  const unsigned long long encapContent = eType.totalLen() + explicitHeader.size() + octetTotal;
  const std::string encapHeader = derHeader(0x30, encapContent);
  const unsigned long long sdContent = sd.contentLen - encap.totalLen() + encapHeader.size() + encapContent;
  const std::string sdHeader = derHeader(0x30, sdContent);
  const unsigned long long wrapperContent = sdHeader.size() + sdContent;
  const std::string wrapperHeader = derHeader(0xA0, wrapperContent);
  const std::string infoHeader = derHeader(0x30, type.totalLen() + wrapperHeader.size() + wrapperContent);

  auto bytes = [&](const unsigned char* from, const unsigned char* to) {
    return writeAll(fd, from, static_cast<size_t>(to - from));
  };
  auto text = [&](const std::string& s) { return writeAll(fd, s.data(), s.size()); };
  if (!text(infoHeader) || !bytes(type.start, type.end()) || !text(wrapperHeader) || !text(sdHeader) ||
      !bytes(sd.content(), encap.start) || !text(encapHeader) || !bytes(eType.start, eType.end()) ||
      !text(explicitHeader) || !text(octetHeader))
    return false;

  if (contentFd < 0 || ::lseek(contentFd, 0, SEEK_SET) != 0) return false;
  std::vector<unsigned char> block(kBlock);
  unsigned long long copied = 0;
  for (;;) {
    const ssize_t n = readSome(contentFd, block.data(), block.size());
    if (n < 0) return false;
    if (n == 0) break;
    copied += static_cast<unsigned long long>(n);
    if (copied > contentSize || !writeAll(fd, block.data(), static_cast<size_t>(n))) return false;
  }
  // The file changed since its digest was made: the signature would not match what it holds.
  if (copied != contentSize) return false;
  return bytes(encap.end(), sd.end());
}

}  // namespace vesk
