// Remote two-step PDF signing: the update of the PDF signing calls with an empty placeholder, the
// digest of its byte ranges and the signer the caller chose beside it, then the placeholder filled
// with a CMS made elsewhere, after checking that the CMS is that signer's signature over exactly
// these bytes.

#include "cms/CmsSigner.h"
#include "cms/EdDsaStrict.h"
#include "cms/SignerSignature.h"
#include "common/Asn1Text.h"
#include "common/Base64.h"
#include "common/DerOf.h"
#include "common/Guard.h"
#include "common/NameText.h"
#include "common/OsslPtr.h"
#include "common/PemBlocks.h"
#include "common/UniqueFd.h"
#include "files/FdIo.h"
#include "files/FileVersions.h"
#include "files/OutputFile.h"
#include "files/RegularFile.h"
#include "pdf/ByteRangeFrame.h"
#include "pdf/SignatureScan.h"
#include "signing/PdfSignatureWriter.h"
#include "signing/SigningFailure.h"

#include <vesk/pkcs7.h>
#include <vesk/signing.h>

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <podofo/podofo.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk {
namespace {

using pdf::SignatureRequest;
using X509NamePtr = OsslPtr<X509_NAME, X509_NAME_free>;

constexpr size_t kBlock = 1 << 20;
// The largest record of a signer. The PEM of a certificate that fits the placeholder (as the
// signer's certificate of an answer must) stays below it; a larger certificate could sign nothing.
constexpr std::uint64_t kSignerFileLimit = 64 * 1024;
constexpr char kNamesLabel[] = "SIGNER NAMES";

thread_local const CallRemoteSigner* t_callSigner = nullptr;

// The digest a hash value names; null outside 0..4.
const EVP_MD* remoteDigest(uint32_t hash) {
  return hash <= 4 ? signatureDigest(static_cast<int>(hash)) : nullptr;
}

std::string hashFileOf(const char* output) { return std::string(output) + ".hash"; }
std::string signerFileOf(const char* output) { return std::string(output) + ".signer"; }

// Removes a side file left beside the output; whatever else has taken its name (a FIFO, a
// device) is not one.
void removeSideFile(const std::string& path) {
  if (writableOutput(path)) ::unlink(path.c_str());
}

// ---- The signer Step 1 records

// The signer of the calling thread's CallRemoteSigner as the PEM text of "<output>.signer"; ""
// when the thread names none. VESK_E_ARGUMENT for a certificate that does not parse whole, a
// name type OpenSSL does not know, or a record beyond kSignerFileLimit.
int signerRecord(std::string* record) {
  record->clear();
  const CallRemoteSigner* call = t_callSigner;
  if (!call) return VESK_OK;
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio) return VESK_E_MEMORY;
  if (!call->certificate().empty()) {
    const std::string& der = call->certificate();
    if (der.size() > static_cast<size_t>(LONG_MAX)) return VESK_E_ARGUMENT;
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!cert || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
      ERR_clear_error();
      return refuse(VESK_E_ARGUMENT,
                    "Step 1: the remote signer's certificate does not parse as one DER certificate");
    }
    if (PEM_write_bio_X509(bio.get(), cert.get()) != 1) return VESK_E_MEMORY;
  } else {
    X509NamePtr name(X509_NAME_new());
    if (!name) return VESK_E_MEMORY;
    for (const auto& [type, value] : call->names()) {
      if (value.empty()) continue;
      if (value.size() > static_cast<size_t>(INT_MAX))
        return refuse(VESK_E_ARGUMENT, "Step 1: the remote signer's " + type + " is too long");
      Asn1ObjectPtr object(OBJ_txt2obj(type.c_str(), 0));
      // The value goes in as it stands: a type's usual string kind and length (two letters for a
      // country) would refuse names a client may well have set.
      if (!object || X509_NAME_add_entry_by_OBJ(name.get(), object.get(), V_ASN1_UTF8STRING,
                                                reinterpret_cast<const unsigned char*>(value.data()),
                                                static_cast<int>(value.size()), -1, 0) != 1) {
        ERR_clear_error();
        return refuse(VESK_E_ARGUMENT, "Step 1: the remote signer's name type \"" + type +
                                           "\" is neither a short name nor a dotted OID");
      }
    }
    if (X509_NAME_entry_count(name.get()) == 0) return VESK_OK;
    const std::string der = derOf<std::string>(name.get(), i2d_X509_NAME);
    if (der.empty() ||
        PEM_write_bio(bio.get(), kNamesLabel, "", reinterpret_cast<const unsigned char*>(der.data()),
                      static_cast<long>(der.size())) <= 0)
      return VESK_E_MEMORY;
  }
  char* text = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &text);
  if (length <= 0 || !text) return VESK_E_MEMORY;
  if (static_cast<std::uint64_t>(length) > kSignerFileLimit)
    return refuse(VESK_E_ARGUMENT, "Step 1: the record of the remote signer takes " + std::to_string(length) +
                                       " bytes, beyond the " + std::to_string(kSignerFileLimit) + " kept");
  record->assign(text, static_cast<size_t>(length));
  return VESK_OK;
}

int prepare(const SignatureRequest& r, const EVP_MD* md, uint32_t* capacity) {
  std::string record;
  if (const int code = signerRecord(&record)) return code;
  // One version of the input throughout, held for writing when the output goes over it.
  const ScopedVersion version(r.input, r.output);
  if (const int code = version.error()) return code;
  if (const int code = pdf::checkSignatureRequest(r)) return code;
  std::optional<OutputFile> out = createOutput(r.output);
  if (!out) return VESK_SIGN_E_OUTPUT;
  const std::string hashPath = hashFileOf(r.output);
  std::optional<OutputFile> hashOut = createOutput(hashPath);
  if (!hashOut) return VESK_SIGN_E_OUTPUT;
  const std::string signerPath = signerFileOf(r.output);
  std::optional<OutputFile> signerOut = record.empty() ? std::nullopt : createOutput(signerPath);
  if (!record.empty() && !signerOut) return VESK_SIGN_E_OUTPUT;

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
  // The side files go first: a document that is prepared always has its digest and its signer
  // beside it.
  if (!writeAll(hashOut->fd(), digest.data(), digest.size()) || !hashOut->commit())
    return refuse(VESK_SIGN_E_OUTPUT, fileFailure(hashPath, "cannot be written", errno));
  if (signerOut && (!writeAll(signerOut->fd(), record.data(), record.size()) || !signerOut->commit())) {
    refuse(VESK_SIGN_E_OUTPUT, fileFailure(signerPath, "cannot be written", errno));
    ::unlink(hashPath.c_str());
    return VESK_SIGN_E_OUTPUT;
  }
  if (const int committed = commitOutput(*out, r.output)) {
    ::unlink(hashPath.c_str());
    if (signerOut) ::unlink(signerPath.c_str());
    return committed;
  }
  // An earlier preparation's signer does not hold for this one.
  if (!signerOut) removeSideFile(signerPath);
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

// The client's CMS as the verification of vesk/pkcs7.h reads it, when it is one SignedData
// without content with one signer that digests with `md` and has signed attributes, whose
// certificate is the one that verification takes (PKCS7_GetSignerCertIndex: the one certificate
// of the set the SignerIdentifier names, which a signingCertificate(V2) attribute must name too)
// and whose signature over the signed attributes verifies with that certificate's key.
struct Answer {
  X509Ptr signer;
  std::string messageDigest;
};

// Nothing, with `why` saying which check refused it, for an answer that is not such a CMS.
std::optional<Answer> readAnswer(const std::string& der, const EVP_MD* md, std::string* why) {
  const auto refused = [&](const std::string& text) {
    *why = text;
    return std::nullopt;
  };
  if (der.empty() || der.size() > static_cast<size_t>(INT_MAX)) return refused("the CMS is empty");
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* p = bytes;
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
  if (!cms || p != bytes + der.size()) return refused("the CMS does not decode as one DER ContentInfo");
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) return refused("the CMS is no SignedData");
  if (CMS_is_detached(cms.get()) != 1) return refused("the CMS holds content of its own");
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
  if (!signers || sk_CMS_SignerInfo_num(signers) != 1)
    return refused("the CMS has " + std::to_string(signers ? sk_CMS_SignerInfo_num(signers) : 0) +
                   " signers, not one");
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, 0);

  X509_ALGOR* digestAlg = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digestAlg, nullptr);
  const ASN1_OBJECT* digestOid = nullptr;
  if (!digestAlg) return refused("the CMS's signer names no digest algorithm");
  X509_ALGOR_get0(&digestOid, nullptr, nullptr, digestAlg);
  if (OBJ_obj2nid(digestOid) != EVP_MD_get_type(md)) {
    const char* known = OBJ_nid2sn(OBJ_obj2nid(digestOid));
    return refused("the CMS's digest algorithm is " +
                   (known ? std::string(known) : oidText(digestOid).value_or("one without a name")) +
                   ", not the " + EVP_MD_get0_name(md) + " of the hash value given");
  }
  // -3: exactly one messageDigest attribute with exactly one value.
  const auto* value = static_cast<const ASN1_OCTET_STRING*>(
      CMS_signed_get0_data_by_OBJ(si, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
  if (!value) return refused("the CMS's signer has no signed attributes with one messageDigest");

  // The certificate the document's verification will judge the signature by, and no other.
  int index = -1;
  if (PKCS7_GetSignerCertIndex(bytes, static_cast<int>(der.size()), 0, &index) != VESK_OK || index < 0)
    return refused(
        "the CMS holds no one certificate of its signer (or its signingCertificate attribute names "
        "another)");
  X509ListPtr certs(CMS_get1_certs(cms.get()));
  if (!certs || index >= sk_X509_num(certs.get()))
    return refused("the CMS holds no certificate of its signer");
  X509* signer = sk_X509_value(certs.get(), index);
  CMS_SignerInfo_set1_signer_cert(si, signer);
  switch (signedAttributesVerdict(si, signer)) {
    case SignerVerdict::Verified:
      break;
    case SignerVerdict::Unsupported:
      return refused("the CMS's signer uses a key or digest algorithm that no signature is verified with");
    case SignerVerdict::Failed:
      if (const char* fault = edwardsFaultText(edDsaKeyFault(X509_get0_pubkey(signer))))
        return refused(std::string("the CMS's signer's certificate holds an EdDSA public key that ") + fault +
                       ", with which no signature is taken");
      return refused(
          "the CMS's signature over its signed attributes does not verify with its signer's certificate");
  }
  if (X509_up_ref(signer) != 1) return refused("out of memory");
  Answer answer;
  answer.signer.reset(signer);
  answer.messageDigest.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                              static_cast<size_t>(ASN1_STRING_length(value)));
  return answer;
}

// What Step 1 left beside the document.
struct SideFiles {
  std::optional<std::string> digest;  // "<output>.hash": the digest of the byte ranges
  X509Ptr certificate;                // "<output>.signer": the signer's certificate ...
  X509NamePtr names;                  // ... or the names its subject carries
};

// The bytes of a side file; nothing when there is none (a name too long for the folder names
// none: Step 1 of a caller that named no signer writes no ".signer" beside an output whose name
// leaves room for ".hash" alone). VESK_REMOTE_E_NOT_PREPARED when there is one that cannot be
// read whole within `limit`: what it records cannot be checked then.
int readSideFile(const std::string& path, std::uint64_t limit, std::optional<std::string>* bytes) {
  bytes->reset();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENAMETOOLONG)) return VESK_OK;
  *bytes = readRegularFile<std::string>(path, limit);
  if (*bytes) return VESK_OK;
  return refuse(VESK_REMOTE_E_NOT_PREPARED, path + " of Step 1 cannot be read whole (at most " +
                                                std::to_string(limit) + " bytes of a regular file)");
}

// VESK_OK, or VESK_REMOTE_E_NOT_PREPARED for a side file that is there but does not read as Step
// 1 writes it: "<output>.signer" is one PEM block, a certificate or a Name, whole.
int readSideFiles(const char* output, SideFiles* side) {
  if (const int code = readSideFile(hashFileOf(output), EVP_MAX_MD_SIZE, &side->digest)) return code;
  std::optional<std::string> record;
  if (const int code = readSideFile(signerFileOf(output), kSignerFileLimit, &record)) return code;
  if (!record) return VESK_OK;
  int blocks = 0;
  forEachPemBlock(reinterpret_cast<const unsigned char*>(record->data()), record->size(),
                  [&](const char* name, const unsigned char* block, size_t length) {
                    if (++blocks > 1) return false;
                    const unsigned char* p = block;
                    const long n = static_cast<long>(length);
                    if (std::strcmp(name, PEM_STRING_X509) == 0)
                      side->certificate.reset(d2i_X509(nullptr, &p, n));
                    else if (std::strcmp(name, kNamesLabel) == 0)
                      side->names.reset(d2i_X509_NAME(nullptr, &p, n));
                    if (p != block + length) {
                      side->certificate.reset();
                      side->names.reset();
                    }
                    return true;
                  });
  ERR_clear_error();
  if (blocks == 1 && (side->certificate || side->names)) return VESK_OK;
  return refuse(VESK_REMOTE_E_NOT_PREPARED,
                signerFileOf(output) +
                    " does not read as Step 1 writes it (one PEM block of a certificate or of "
                    "signer names)");
}

// Whether `signer` is the one Step 1 recorded: that very certificate, or one whose subject
// carries each recorded name (an attribute of its type with the same text). True without a record.
bool recordedSigner(X509* signer, const SideFiles& side) {
  if (side.certificate) return derOf(signer) == derOf(side.certificate.get());
  if (!side.names) return true;
  const X509_NAME* subject = X509_get_subject_name(signer);
  for (int i = 0; i < X509_NAME_entry_count(side.names.get()); ++i) {
    const X509_NAME_ENTRY* wanted = X509_NAME_get_entry(side.names.get(), i);
    const std::optional<std::string> text = stringUtf8(X509_NAME_ENTRY_get_data(wanted));
    if (!text) return false;
    bool carried = false;
    for (int at = X509_NAME_get_index_by_OBJ(subject, X509_NAME_ENTRY_get_object(wanted), -1);
         at >= 0 && !carried;
         at = X509_NAME_get_index_by_OBJ(subject, X509_NAME_ENTRY_get_object(wanted), at))
      carried = stringUtf8(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at))) == text;
    if (!carried) return false;
  }
  return true;
}

// A name as its DN text, for a note.
std::string nameForNote(const X509_NAME* name) {
  const std::optional<std::string> text = name ? nameText(name) : std::nullopt;
  return text ? "\"" + *text + "\"" : std::string("(a name that cannot be shown)");
}

// The judgement of the answer, in one place for every Step 2: VESK_OK when the CMS is the
// recorded signer's signature whose messageDigest is `digest`, the byte ranges' digest, which is
// the prepared one where Step 1 left it; else VESK_REMOTE_E_NOT_PREPARED (the ranges no longer
// digest to the prepared digest), VESK_REMOTE_E_MISMATCH or VESK_REMOTE_E_SIGNER, noted.
int judgeAnswer(const Answer& answer, const std::string& digest, const SideFiles& side, const char* output) {
  if (side.digest && *side.digest != digest)
    return refuse(VESK_REMOTE_E_NOT_PREPARED,
                  std::string("the byte ranges of ") + output + " no longer digest to " + hashFileOf(output) +
                      ": the file changed since Step 1, or the hash value is not the one given to Step 1");
  if (answer.messageDigest != digest)
    return refuse(VESK_REMOTE_E_MISMATCH,
                  std::string("the CMS's messageDigest is not the digest of the byte ranges of ") + output +
                      ": it signs other bytes");
  if (recordedSigner(answer.signer.get(), side)) return VESK_OK;
  const std::string signer = nameForNote(X509_get_subject_name(answer.signer.get()));
  return refuse(
      VESK_REMOTE_E_SIGNER,
      "the CMS is signed by " + signer + ", not by the signer Step 1 recorded in " + signerFileOf(output) +
          (side.certificate
               ? " (the certificate of " + nameForNote(X509_get_subject_name(side.certificate.get())) + ")"
               : " (a subject carrying " + nameForNote(side.names.get()) + ")"));
}

// The placeholder of the newest signature, when it is one Step 1 left: bytes [1] to [2] of the
// byte range hold /Contents, `capacity` zero bytes, and the range ends at the end of the file.
// Nothing, noted, otherwise.
std::optional<std::array<int64_t, 4>> placeholderOf(const std::string& path, int fd, uint32_t capacity) {
  const auto refused = [&](const std::string& why) {
    refuse(VESK_REMOTE_E_NOT_PREPARED, path + " " + why);
    return std::nullopt;
  };
  const std::optional<FileStamp> opened = stampOfOpenFile(fd);
  if (!opened) return refused("cannot be examined");
  const std::shared_ptr<const pdf::ScannedDocument> doc = pdf::scanDocument(path);
  if (doc->error) return refused("does not read as a PDF whose signatures can be read");
  if (!sameVersion(doc->identity, *opened)) return refused("changed while it was read");
  const pdf::SignatureRecord* newest = nullptr;
  for (const pdf::SignatureRecord& s : doc->signatures)
    if (s.byteRange && (!newest || (*s.byteRange)[2] + (*s.byteRange)[3] >
                                       (*newest->byteRange)[2] + (*newest->byteRange)[3]))
      newest = &s;
  if (!newest || !newest->contents) return refused("has no signature with a byte range and /Contents");
  const std::array<int64_t, 4> r = *newest->byteRange;
  const int64_t gap = 2 * static_cast<int64_t>(capacity) + 2;
  if (r[0] != 0 || r[1] <= 0 || r[2] != r[1] + gap || r[3] < 0)
    return refused(
        "has no placeholder of " + std::to_string(capacity) +
        " bytes as its newest signature: its byte range is not the one Step 1 writes for that capacity");
  if (r[2] + r[3] != opened->size)
    return refused(
        "does not end where its newest signature's byte range ends: bytes were added after Step 1");
  if (*newest->contents != std::string(capacity, '\0'))
    return refused(
        "has a newest signature whose /Contents is no empty placeholder: it was completed already");
  // The signature filled in must be one verification finds intact.
  if (pdf::byteRangeFrame(*newest, opened->size) != VESK_OK)
    return refused("has a newest signature whose byte ranges do not frame its own /Contents");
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
      if (!preadAll(fd, block.data(), n, from))
        return refuse(VESK_REMOTE_E_NOT_PREPARED, "the prepared document cannot be read whole: it shrank");
      if (EVP_DigestUpdate(ctx.get(), block.data(), n) != 1) return VESK_E_INTERNAL;
      if (!writeAll(outFd, block.data(), n))
        return refuse(VESK_SIGN_E_OUTPUT, fileFailure("the completed document", "cannot be written", errno));
      from += static_cast<int64_t>(n);
      length -= static_cast<int64_t>(n);
    }
    return VESK_OK;
  };
  if (const int code = copy(range[0], range[1])) return code;

  std::string hole(static_cast<size_t>(range[2] - range[1]), '\0');
  if (!preadAll(fd, hole.data(), hole.size(), range[1]) || hole.front() != '<' || hole.back() != '>' ||
      hole.find_first_not_of('0', 1) != hole.size() - 1)
    return refuse(VESK_REMOTE_E_NOT_PREPARED,
                  "the placeholder's bytes are not the zeros Step 1 wrote between the byte ranges");
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < cms.size(); ++i) {
    hole[1 + 2 * i] = kHex[static_cast<unsigned char>(cms[i]) >> 4];
    hole[2 + 2 * i] = kHex[static_cast<unsigned char>(cms[i]) & 0xF];
  }
  if (!writeAll(outFd, hole.data(), hole.size()))
    return refuse(VESK_SIGN_E_OUTPUT, fileFailure("the completed document", "cannot be written", errno));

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
  if (capacity == 0 || capacity > VESK_REMOTE_CAPACITY)
    return refuse(VESK_REMOTE_E_NOT_PREPARED, "the capacity " + std::to_string(capacity) +
                                                  " is none Step 1 gives (" +
                                                  std::to_string(VESK_REMOTE_CAPACITY) + ")");

  // The placeholder is filled in a copy that replaces the prepared file: held for writing.
  const ScopedVersion version(output, output);
  if (const int code = version.error()) return code;
  const UniqueFd in = openRegularFile(output);
  if (!in.valid())
    return refuse(VESK_REMOTE_E_NOT_PREPARED,
                  fileFailure(output, "cannot be opened as a regular file", errno));
  const std::optional<std::array<int64_t, 4>> range = placeholderOf(output, in.get(), capacity);
  if (!range) return VESK_REMOTE_E_NOT_PREPARED;

  if (cmsLength > capacity)
    return refuse(VESK_REMOTE_E_TOO_LARGE, "the CMS of " + std::to_string(cmsLength) +
                                               " bytes is larger than the placeholder of " +
                                               std::to_string(capacity));
  const std::optional<std::string> text = compactBase64(signature, cmsLength);
  if (!text)
    return refuse(VESK_REMOTE_E_TEXT, "the signature text is longer than the Base64 of the " +
                                          std::to_string(cmsLength) + " bytes given as its length");
  const std::optional<std::string> cms = decodeBase64(*text);
  if (!cms) return refuse(VESK_REMOTE_E_TEXT, "the signature text is not Base64");
  if (cms->size() != cmsLength)
    return refuse(VESK_REMOTE_E_TEXT, "the signature text decodes to " + std::to_string(cms->size()) +
                                          " bytes, not the " + std::to_string(cmsLength) +
                                          " bytes given as its length");
  SideFiles side;
  if (const int code = readSideFiles(output, &side)) return code;
  ERR_set_mark();  // a refused answer is a verdict, not an error to leave behind
  std::string why;
  std::optional<Answer> answer = readAnswer(*cms, md, &why);
  ERR_pop_to_mark();
  if (!answer) return refuse(VESK_REMOTE_E_MISMATCH, why);

  std::optional<OutputFile> out = createOutput(output);
  if (!out) return VESK_SIGN_E_OUTPUT;
  std::string digest;
  if (const int code = copyCompleted(in.get(), *range, *cms, md, out->fd(), &digest)) return code;
  if (const int code = judgeAnswer(*answer, digest, side, output)) return code;
  if (const int committed = commitOutput(*out, output)) return committed;
  removeSideFile(hashFileOf(output));
  removeSideFile(signerFileOf(output));
  return VESK_OK;
}

}  // namespace

CallRemoteSigner::CallRemoteSigner(const std::string& certificate,
                                   const std::vector<std::pair<std::string, std::string>>& names)
    : m_certificate(certificate),
      m_names(certificate.empty() ? names : std::vector<std::pair<std::string, std::string>>()),
      m_previous(t_callSigner) {
  t_callSigner = this;
}

CallRemoteSigner::~CallRemoteSigner() { t_callSigner = m_previous; }

}  // namespace vesk

extern "C" int SignPDFDocument_RidiDiz_Step1(const char* input, const char* output, int page, int anchor,
                                             int x, int y, int width, int height, int, int,
                                             const char* reason, const char* location, const char* signerName,
                                             const char* signingDate, int, uint32_t hash, uint32_t* capacity,
                                             const void* elements, int elementCount, int showAdobeLayer,
                                             int backgroundFlag, const char* backgroundText, int lockAction,
                                             int) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&]() -> int {
    vesk::beginSigningStep();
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
  return vesk::guarded<int>(VESK_E_INTERNAL, [&] {
    vesk::beginSigningStep();
    return vesk::complete(output, cmsLength, capacity, hash, signature);
  });
}
