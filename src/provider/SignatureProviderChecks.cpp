// The check steps shared by every verification: run settings, signer record, algorithm
// suitability, the revocation step with its choice of responder, and how a revocation answer
// becomes findings. The provider's private operations hand the steps its own attachments.

#include <vesk/chain.h>
#include <vesk/pkcs7.h>
#include <vesk/revocation.h>
#include <veskapi/AlgoSuitabilityChecker.h>
#include <veskapi/AlgoSuitabilityInfo.h>
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/KeyUsageFlag.h>
#include <veskapi/core/Pkcs1info.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/SignatureInfoItem.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/SignerHashAlgo.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationError.h>
#include <veskapi/core/VerificationResultBase.h>
#include <veskapi/core/VerificationTypes.h>

#include "cert/CarriedOcsp.h"
#include "cert/IssuerWalk.h"
#include "cert/KeyWeakness.h"
#include "cert/RevocationSource.h"
#include "foundation/Log.h"
#include "provider/VerificationSteps.h"
#include "sigdata/TimestampAuthority.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veskapi::detail {

// Only 0 and the two revoked codes are judged here. Any other answer, such as a failed check,
// passes through unchanged.
int revocationFindings(int answer, const wxDateTime& revoked, const wxDateTime& signing) {
  if (answer != 0 && answer != kRevokedBeforeSigning && answer != kRevokedAfterSigning) return answer;
  // A revocation time left at its epoch-0 start value means the check gave no time, so the answer
  // stands. An answer of 0 therefore stays "not revoked".
  const bool noRevocationTime = revoked.IsValid() && revoked.GetValue() == 0;
  if (noRevocationTime) return answer;
  // A revocation whose time is unset, or a signing time that is unknown, cannot show that the
  // signature came first.
  if (revoked.IsValid() && signing.IsValid() && signing.GetValue() <= revoked.GetValue())
    return kRevokedAfterSigning;
  // Examples: revoked at 200 with signing at 100 gives revoked-after-signing. Signing at 300 gives
  // revoked-before-signing. An invalid revocation or signing time also gives
  // revoked-before-signing.
  return kRevokedBeforeSigning;
}

wxString responderUrl(core::CVerificationDescriptor& descriptor, const wxString& issuerCN) {
  // With no responder table the descriptor's single address is used. Otherwise the address comes
  // from the table row for the issuer.
  if (descriptor.getOcspUrlCount() < 1) return descriptor.getURL();
  return descriptor.findOcspUrl(issuerCN);
}

namespace {

// How a certificate of the path is named in the log and the description.
wxString caText(const core::CCertRaw& ca) {
  return wxString::Format(wxS("CA certificate %s (serial %s, issuer %s)"), ca.getSubject(), ca.getSerialNum(),
                          ca.getIssuer());
}

void appendNote(wxString* note, const wxString& text) {
  // Texts are joined with "; ". Appending "b" to "a" gives "a; b", and appending to an empty note
  // gives the text alone. A null note or an empty text changes nothing.
  if (note && !text.empty()) *note += (note->empty() ? wxString() : wxString(wxS("; "))) + text;
}

void prependNote(wxString* note, const wxString& text) {
  // Prepending "b" to "a" gives "b; a".
  if (note && !text.empty()) *note = note->empty() ? text : text + wxS("; ") + *note;
}

// CheckRevocation of `cert` under `method`, unless the OCSP method finds its answer among the
// OCSP answers the signature carries.
int checkRevocation(core::CCertRaw& cert, int method, const wxString& responder, wxDateTime* revoked,
                    core::CVerificationDescriptor& descriptor, bool useProxy,
                    const std::vector<std::string>* carried) {
  // An online query is made only when the carried answers give no answer for this certificate.
  if (method == core::OCSP_CHECK && carried) {
    if (const std::optional<int> answer = carriedOcspAnswer(cert, *carried, revoked)) return *answer;
  }
  return cert.CheckRevocation(method, responder, revoked, descriptor.getAuthUser(),
                              descriptor.getAuthPassword(), descriptor.getAuthDomain(),
                              descriptor.getTimeOut(), useProxy);
}

// The revocation findings of one CA certificate of a walked path, judged at `at`: from its own
// sources under the descriptor's method (see cert/RevocationSource.h), with the answer cache and
// switches of the certificate it issued.
int caRevocation(core::CCertRaw& ca, const wxDateTime& at, const core::CCertRaw& below,
                 core::CVerificationDescriptor& descriptor, bool useProxy, wxString* note,
                 const std::vector<std::string>* carried) {
  int method = descriptor.getVerificationMethod();
  // A given address is the signer's; the CA's own distribution points stand in for it.
  if (method == core::HTTP_CHECK || method == core::HTTP_CHECK_16 || method == core::HTTP_CHECK_32)
    method = core::X509_CHECK;
  // Its own responder: a row of the responder table for its issuer, else its access description
  // (the descriptor's single address is the signer's responder).
  const wxString responder = method == core::OCSP_CHECK && descriptor.getOcspUrlCount() > 0
                                 ? descriptor.findOcspUrl(ca.getIssuerCN())
                                 : wxString();
  // The SSL path is not used while a proxy is used.
  const bool ssl = !useProxy && ca.getSSLActive();
  const wxString missing = missingRevocationSource(ca, method, responder, ssl);
  if (!missing.empty()) {
    VLOG_INFO(core::CSignatureProvider::m_logger,
              "revocation of " << caText(ca) << " not checked: " << missing);
    // A CA with no usable revocation source is only logged and adds no findings.
    return 0;
  }
  // The CA shares the answer cache of the certificate it issued.
  ca.setRevocationList(below.getRevocationList());
  ca.setSignatureTime(at);
  // Epoch 0 is the start value that revocationFindings reads as "no revocation time given".
  wxDateTime revoked(static_cast<time_t>(0));
  const int answer = checkRevocation(ca, method, responder, &revoked, descriptor, useProxy, carried);
  // The CA's answer is judged against `at`, its issuing time under the chain model, not always
  // against the signing time.
  const int code = revocationFindings(answer, revoked, at);
  if (code != 0) {
    const wxString text =
        caText(ca) + wxS(": ") + core::CVerificationError::GetErrorString(code, 0, false, false).Trim();
    VLOG_WARN(core::CSignatureProvider::m_logger, text << " (" << veskapi::detail::hex(code) << ")");
    appendNote(note, text);
  }
  return code;
}

}  // namespace

int pathRevocationStep(core::CCertRaw& cert, const wxDateTime& signing,
                       core::CVerificationDescriptor& descriptor, bool useProxy, wxString* note,
                       const std::vector<std::string>* carried) {
  // Without a revocation method the path is not walked at all.
  if (descriptor.getVerificationMethod() == core::NO_CHECK) return 0;
  const bool chainModel = descriptor.getVerificationModel() == core::CHAIN_MODEL;
  int all = 0;
  // Under the chain model a CA counts as it stood when it issued the certificate below it.
  wxDateTime issuerTime = chainModel ? cert.getValidFrom() : signing;
  // The last issuer of the walk (the anchor, or a certificate whose issuer is missing, which the
  // chain step reports) is neither checked nor fetched.
  core::detail::IssuerWalk walk(cert);
  // Each CA's findings are OR-ed together, and every CA that has findings adds its own text to the
  // note.
  while (walk.remaining() > 1 && walk.next()) {
    core::CCertRaw& ca = walk.link();
    all |= caRevocation(ca, issuerTime, cert, descriptor, useProxy, note, carried);
    // Under the chain model the next CA up is judged at the valid-from of the CA just checked. The
    // first CA is judged at the signer's valid-from, the one above it at the first CA's
    // valid-from.
    issuerTime = chainModel ? ca.getValidFrom() : signing;
  }
  return all;
}

std::vector<std::string> carriedOcspAnswers(const core::CPkcs7info* pkcs7,
                                            const core::CVerificationDescriptor& descriptor) {
  std::vector<std::string> answers;
  // Carried answers are read only under the OCSP method, and only from a blob whose size fits an
  // int for the library calls.
  if (descriptor.getVerificationMethod() != core::OCSP_CHECK || !pkcs7 || !pkcs7->getPkcs7blob() ||
      pkcs7->getPkcs7size() == 0 || pkcs7->getPkcs7size() > static_cast<unsigned int>(INT_MAX))
    return answers;
  const unsigned char* blob = pkcs7->getPkcs7blob();
  const int size = static_cast<int>(pkcs7->getPkcs7size());
  int64_t total = 0;
  int count = 0;
  // The first call passes no buffers and only asks for the total size and the answer count. The
  // second call fills buffers of exactly those sizes.
  if (PKCS7_GetItems(blob, size, VESK_PKCS7_LIST_OCSP_RESPONSES, nullptr, &total, nullptr, &count) != 0 ||
      count <= 0 || total <= 0 || static_cast<uint64_t>(total) > SIZE_MAX)
    return answers;
  std::string bytes(static_cast<size_t>(total), '\0');
  std::vector<int> lengths(static_cast<size_t>(count));
  // A failed fill, or a count different from the first call's, gives no answers at all.
  if (PKCS7_GetItems(blob, size, VESK_PKCS7_LIST_OCSP_RESPONSES, reinterpret_cast<unsigned char*>(&bytes[0]),
                     &total, lengths.data(), &count) != 0 ||
      static_cast<size_t>(count) != lengths.size())
    return answers;
  size_t at = 0;
  for (int length : lengths) {
    // The answers lie end to end in one buffer. Lengths {3, 5} over 8 bytes give bytes 0 to 2 and
    // 3 to 7. A negative length, or one past the bytes left, drops every answer.
    if (length < 0 || static_cast<size_t>(length) > bytes.size() - at) return {};
    answers.push_back(bytes.substr(at, static_cast<size_t>(length)));
    at += static_cast<size_t>(length);
  }
  return answers;
}

// The signer's own answer, judged at the signing time, is OR-ed with the findings for the CAs of
// its path.
int revocationStep(core::CCertRaw& cert, const wxDateTime& signing, core::CVerificationDescriptor& descriptor,
                   bool useProxy, wxString* note, const std::vector<std::string>* carried) {
  const wxString url = responderUrl(descriptor, cert.getIssuerCN());
  wxDateTime revoked(static_cast<time_t>(0));
  const int answer =
      checkRevocation(cert, descriptor.getVerificationMethod(), url, &revoked, descriptor, useProxy, carried);
  return revocationFindings(answer, revoked, signing) |
         pathRevocationStep(cert, signing, descriptor, useProxy, note, carried);
}

bool signerRecordOf(const core::CPkcs7info* pkcs7, SignerRecord* record) {
  if (!pkcs7 || !record) return false;
  const unsigned int size = pkcs7->getPkcs7size();
  // A blob too large for an int is taken as not PSS. Only the low byte of the library's answer is
  // tested.
  const bool pss = size <= static_cast<unsigned int>(INT_MAX) &&
                   (PKCS7_IsRSASSA_PSS_Signature(pkcs7->getPkcs7blob(), static_cast<int>(size)) & 0xFF) != 0;
  // The record describes the first signer only. Without a signer certificate there is no record.
  core::CCertRaw* cert = pkcs7->getSignerCert(0);
  if (!cert) return false;
  const core::CSignerHashAlgo* digest = pkcs7->getDigestAlgo(0);
  record->cert = cert;
  // A missing digest algorithm becomes -1, which suitabilityOf does not judge.
  record->digestId = digest ? digest->getHashAlgoID() : -1;
  record->pss = pss;
  return true;
}

bool signerRecordOf(const core::CPkcs1info* pkcs1, SignerRecord* record) {
  if (!pkcs1 || !record || !pkcs1->getSignerCert()) return false;
  record->cert = pkcs1->getSignerCert();
  record->digestId = pkcs1->getDigestAlgo();
  // PKCS#1 signatures are always recorded as not PSS.
  record->pss = false;
  return true;
}

bool signerRecordOf(const core::CSignatureInfoItem* item, SignerRecord* record) {
  if (!item) return false;
  if (item->getSigType() == core::SIGKIND_PDF_PKCS1) return signerRecordOf(item->getPkcs1Info(), record);
  return signerRecordOf(item->getPkcs7Info(), record);
}

int signerChainStep(core::CCertRaw& cert, int model, const wxDateTime& signing, bool keyUsage) {
  // Key usage is tested only when asked for, and only on a certificate that has a key usage list.
  // A certificate without one passes on to the chain check.
  if (keyUsage && cert.getKeyUsageList() && !cert.hasKeyUsage(core::digitalSignature) &&
      !cert.hasKeyUsage(core::nonRepudiation)) {
    VLOG_WARN(core::CSignatureProvider::m_logger,
              "certificate " << cert.getSubject() << " (serial " << cert.getSerialNum()
                             << ") refused as a signer: its key usage allows neither digitalSignature nor "
                                "nonRepudiation");
    // A refused signer gets the refusal code without a chain check.
    return kChainRefused;
  }
  return cert.CheckChain(model, signing);
}

int signerIdentityFindings(const core::CPkcs7info* pkcs7) {
  if (!pkcs7 || !pkcs7->getPkcs7blob() || pkcs7->getPkcs7size() > static_cast<unsigned int>(INT_MAX))
    return 0;
  int findings = 0;
  const int signers = std::max(pkcs7->getSignerCertNum(), 0);
  // One call for every signer: a call per signer would hash the whole blob once per signer.
  std::vector<int> certIndexes(static_cast<size_t>(signers)), codes(static_cast<size_t>(signers));
  // Goes in as the space available and comes back as the number of signers listed.
  int listed = signers;
  // The batch answer is used only when it succeeds and lists every signer. Otherwise each signer
  // is asked on its own.
  const bool all = PKCS7_GetSignerCertIndexes(pkcs7->getPkcs7blob(), static_cast<int>(pkcs7->getPkcs7size()),
                                              certIndexes.data(), codes.data(), &listed) == 0 &&
                   listed == signers;
  for (int i = 0; i < signers; ++i) {
    int certIndex = -1;
    int code = 0;
    if (all) {
      certIndex = certIndexes[static_cast<size_t>(i)];
      code = codes[static_cast<size_t>(i)];
    } else {
      code = PKCS7_GetSignerCertIndex(pkcs7->getPkcs7blob(), static_cast<int>(pkcs7->getPkcs7size()), i,
                                      &certIndex);
    }
    // Only these two answers count. Either one makes the signature's integrity wrong, and any
    // other code is ignored.
    if (code == VESK_PKCS7_E_AMBIGUOUS_SIGNER) {
      VLOG_WARN(core::CSignatureProvider::m_logger,
                "signer " << i + 1
                          << ": two different certificates of the set match its identifier; the signature "
                             "names no single certificate and is not verified");
      findings = kIntegrityWrong;
    } else if (code == VESK_PKCS7_E_SIGNING_CERT) {
      const core::CCertRaw* cert = pkcs7->getCert(certIndex);
      VLOG_WARN(
          core::CSignatureProvider::m_logger,
          "signer " << i + 1
                    << ": its signing-certificate attribute does not parse or names another certificate "
                       "than the one it is verified with ("
                    << (cert ? cert->getSubject() : wxString()) << ", serial "
                    << (cert ? cert->getSerialNum() : wxString()) << ")");
      findings = kIntegrityWrong;
    }
  }
  return findings;
}

namespace {

// How a later signer is named in the log and the description.
wxString signerText(int position, const core::CCertRaw* cert) {
  // Signer positions in texts start at 1.
  if (!cert) return wxString::Format(wxS("signer %d: no certificate of its own"), position);
  return wxString::Format(wxS("signer %d (%s, serial %s, issuer %s)"), position, cert->getSubject(),
                          cert->getSerialNum(), cert->getIssuer());
}

// The text naming signer `position` when its certificate holds a weak key, logged; else empty.
wxString weakKeyText(int position, const core::CCertRaw* cert) {
  // No certificate, or a key with no weakness, gives an empty text and no log line.
  const wxString weakness = cert ? publicKeyWeakness(*cert) : wxString();
  if (weakness.empty()) return wxString();
  const wxString text = signerText(position, cert) + wxS(": its ") + cert->getPublicKeyOIDdesc() +
                        wxS(" public key is weak (") + weakness + wxS("), and no signature with it is taken");
  VLOG_WARN(core::CSignatureProvider::m_logger, text);
  return text;
}

}  // namespace

wxString weakKeyFindings(const core::CPkcs7info* pkcs7) {
  wxString note;
  if (!pkcs7) return note;
  // Every signer is tested, and the weak ones are joined into one note.
  for (int i = 0; i < pkcs7->getSignerCertNum(); ++i)
    appendNote(&note, weakKeyText(i + 1, pkcs7->getSignerCert(i)));
  return note;
}

// A lone certificate is named as signer 1.
wxString weakKeyFinding(const core::CCertRaw* cert) { return weakKeyText(1, cert); }

// Checks every signer after the first, which signatureChecks judges itself. The note is cleared
// first and then lists each later signer with findings, followed by the CA texts of its path.
int laterSignerChecks(const core::CPkcs7info& pkcs7, const wxDateTime& signing,
                      core::CVerificationDescriptor& descriptor, core::CRevokationCache* cache, bool useProxy,
                      wxString* note) {
  if (note) note->clear();
  int all = 0;
  const std::vector<std::string> carried =
      pkcs7.getSignerCertNum() > 1 ? carriedOcspAnswers(&pkcs7, descriptor) : std::vector<std::string>();
  for (int i = 1; i < pkcs7.getSignerCertNum(); ++i) {
    core::CCertRaw* cert = pkcs7.getSignerCert(i);
    int code = 0;
    wxString caNotes;  // the CA certificates of its path that revocation finds fault with
    if (!cert) {
      // A later signer with no certificate of its own fails integrity, and its other checks are
      // skipped.
      code = kIntegrityWrong;
    } else {
      const int model = descriptor.getVerificationModel();
      if (descriptor.hasVerificationObject(core::VO_CERT_CHAIN))
        code |= signerChainStep(*cert, model, signing, true);
      if (descriptor.hasVerificationObject(core::VO_CERT_VALIDITY)) {
        const wxDateTime from = cert->getValidFrom();
        const wxDateTime to = cert->getValidTo();
        // An unknown signing time or validity date counts as signing outside the validity period.
        if (!signing.IsValid() || !from.IsValid() || !to.IsValid() || signing < from || to < signing)
          code |= kSignedOutsideValidity;
      }
      // The cache and signing time are set before the revocation step, which reads them from the
      // certificate.
      cert->setRevocationList(cache);
      cert->setSignatureTime(signing);
      if (descriptor.hasVerificationObject(core::VO_REVOCATION))
        code |= revocationStep(*cert, signing, descriptor, useProxy, &caNotes, &carried);
    }
    // Signers without findings add nothing to the note or the result.
    if (code == 0) continue;
    const wxString text = signerText(i + 1, cert) + wxS(": ") +
                          core::CVerificationError::GetErrorString(code, 0, false, false).Trim();
    VLOG_WARN(core::CSignatureProvider::m_logger, text << " (" << veskapi::detail::hex(code) << ")");
    appendNote(note, text);
    if (!caNotes.empty()) appendNote(note, caNotes);
    all |= code;
  }
  return all;
}

int integrityFinding(core::CSignatureInfoItem& item) {
  // A failed check caused by an unsupported algorithm gets its own code, so it is told apart from
  // a wrong signature.
  if (item.CheckIntegrity()) return 0;
  if (!item.isAlgorithmUnsupported()) return kIntegrityWrong;
  VLOG_WARN(core::CSignatureProvider::m_logger,
            "signature " << item.getSignaturenNum() << " of " << item.getDocFilename()
                         << " not judged: a signer's signature or digest algorithm is not supported");
  return kAlgorithmUnsupported;
}

int signatureChecks(core::CSignatureInfoItem& item, core::CCertRaw& cert,
                    core::CVerificationDescriptor& descriptor, core::CRevokationCache* cache, bool useProxy,
                    wxString* note) {
  if (note) note->clear();
  const core::CPkcs7info* pkcs7 =
      item.getSigType() == core::SIGKIND_PDF_PKCS1 ? nullptr : item.getPkcs7Info();
  const bool token = pkcs7 && pkcs7->isTimeStamp();
  int code = 0;
  wxString weakKeys;
  wxString ranges;  // how a PDF signature's byte ranges fail to frame its value
  if (descriptor.hasVerificationObject(core::VO_INTEGRITY)) {
    const int integrity = integrityFinding(item);
    // The identity, weak-key and byte-range diagnostics are gathered only when integrity is wrong.
    if (integrity == kIntegrityWrong) {
      signerIdentityFindings(pkcs7);  // for its log lines
      weakKeys = weakKeyFindings(pkcs7);
      ranges = item.getByteRangeFinding();
    }
    code |= integrity;
  }
  if (descriptor.hasVerificationObject(core::VO_SIGNER_NAME) && !item.CheckPerson()) code |= kSignerNameWrong;
  const wxDateTime signing = item.getDate();
  if (descriptor.hasVerificationObject(core::VO_CERT_CHAIN)) {
    // Key usage is not required of a timestamp token's signer.
    code |= signerChainStep(cert, descriptor.getVerificationModel(), signing, !token);
    // A document timestamp counts only when a timestamp authority made it.
    if (const core::CPkcs7info* record = item.getPkcs7Info()) code |= timestampAuthorityFinding(*record);
  }
  if (descriptor.hasVerificationObject(core::VO_CERT_VALIDITY) &&
      !item.CheckTime(descriptor.getVerificationModel(), nullptr))
    code |= kSignedOutsideValidity;
  // Set before the revocation step reads them from the certificate.
  cert.setRevocationList(cache);
  cert.setSignatureTime(signing);
  wxString caNotes;
  if (descriptor.hasVerificationObject(core::VO_REVOCATION)) {
    // With no PKCS#7 record, or under a method other than OCSP, there are no carried answers and
    // revocation is asked online.
    const std::vector<std::string> carried = carriedOcspAnswers(pkcs7, descriptor);
    code |= revocationStep(cert, signing, descriptor, useProxy, &caNotes, &carried);
  }
  // laterSignerChecks clears the note, so the texts gathered above are prepended only after it has
  // run.
  if (pkcs7 && !token) code |= laterSignerChecks(*pkcs7, signing, descriptor, cache, useProxy, note);
  // The note reads: the byte ranges, the weak keys, the path's CAs, then the later signers.
  prependNote(note, caNotes);
  prependNote(note, weakKeys);
  prependNote(note, ranges);
  return code;
}

SuitabilityValues suitabilityOf(const SignerRecord& signer, const AlgoSuitabilityChecker& signing,
                                const AlgoSuitabilityChecker& verification, bool catalogueForm) {
  SuitabilityValues values;
  // A record without a certificate gives default values.
  if (!signer.cert) return values;
  const int digest = signer.digestId;
  const int keyLength = signer.cert->getPublicKeyLen();
  // Digest id 0 is what the record gives for an algorithm outside the table, a key length of 0
  // what the certificate gives for a key kind it does not measure: neither can be judged.
  if (digest <= 0 || keyLength <= 0) return values;
  const std::string keyOid(signer.cert->getPublicKeyOID().utf8_str());

  // In catalogue form the catalogue's own name and end date are used wherever it has an entry.
  // Otherwise the checker's answer is used.
  if (catalogueForm) {
    const AlgoSuitabilityInfo digestInfo = signing.getDigestAlgoSuitabilityInfo(digest);
    values.digestName = digestInfo.fromCatalogue ? digestInfo.name : signing.getDigestAlgoName(digest);
    values.digestUntil =
        digestInfo.fromCatalogue ? digestInfo.endOfValidity : signing.getDigestAlgoSuitability(digest);
    const AlgoSuitabilityInfo cipherInfo =
        signing.getCipherAlgoSuitabilityInfo(keyLength, keyOid, signer.pss);
    values.cipherName =
        cipherInfo.fromCatalogue ? cipherInfo.name : signing.getCipherAlgoName(keyLength, keyOid, signer.pss);
    values.cipherUntil = cipherInfo.fromCatalogue
                             ? cipherInfo.endOfValidity
                             : signing.getCipherAlgoSuitability(keyLength, keyOid, signer.pss);
  } else {
    values.digestName = signing.getDigestAlgoName(digest);
    values.digestUntil = signing.getDigestAlgoSuitability(digest);
    values.cipherName = signing.getCipherAlgoName(keyLength, keyOid, signer.pss);
    values.cipherUntil = signing.getCipherAlgoSuitability(keyLength, keyOid, signer.pss);
  }
  // The verification dates come from the verification checker in both forms.
  values.digestUntilVerify = verification.getDigestAlgoSuitability(digest);
  values.cipherUntilVerify = verification.getCipherAlgoSuitability(keyLength, keyOid, signer.pss);
  return values;
}

void applyRunSettings(core::CVerificationResultBase& result, core::CVerificationDescriptor& descriptor,
                      const RunSettings& settings) {
  result.AttachErrorCodeResolver(settings.resolver);
  // Only a full run attaches the algorithm catalogue and the report settings.
  if (settings.full) {
    result.AttachAlgorithmSuitability(settings.catalogue);
    result.AttachReportSettings(descriptor.getReportSettings());
  }
  result.setVerificationModel(descriptor.getVerificationModel());
  result.setVerificationObject(descriptor.getVerificationObject());
  result.setVerificationMethod(descriptor.getVerificationMethod());
  result.setCRLCheck(descriptor.isCRLCheck());
  result.setVerificationRevURL(descriptor.getURL());
  result.setClient(settings.client);
  result.setHost(settings.host);
}

void flagMissingArgument(core::CVerificationResultBase& result, bool haveInput,
                         core::IErrorCodeResolver* resolver) {
  result.AttachErrorCodeResolver(resolver);
  result.setAppErrorOccured(true);
  // If the input is present, the missing argument must be the verification descriptor.
  result.setAppErrorMessage(haveInput ? wxS("no verification descriptor given")
                                      : wxS("no input descriptor given"));
}

void flagTrustStoreLimit(core::CVerificationResultBase& result, core::CVerificationDescriptor& descriptor,
                         bool findings) {
  // Store limits matter only when the chain or revocation is checked.
  if (!descriptor.hasVerificationObject(core::VO_CERT_CHAIN) &&
      !descriptor.hasVerificationObject(core::VO_REVOCATION))
    return;
  const bool ssl = descriptor.isSSLActive();
  const std::string caPath(descriptor.getSslCaPath().utf8_str().data());
  const char* text = nullptr;
  wxString limit;
  // The SSL key store is asked when SSL is active, else the platform store.
  if ((ssl ? sslCERT_getTrustStoreState(&text, caPath.c_str()) : CERT_getTrustStoreState(&text)) ==
          VESK_CHAIN_STORE_LIMIT &&
      text) {
    limit = wxString::FromUTF8(text);
    VLOG_WARN(core::CSignatureProvider::m_logger, "trusted store not read whole: " << limit);
  }
  // A CRL file left unread for its size may be the issuer's CRL, whichever method found nothing
  // better: the key store's (the CA directory's) CRLs stand behind every CRL method.
  text = nullptr;
  if (descriptor.hasVerificationObject(core::VO_REVOCATION) &&
      (ssl ? sslCRL_getCRLStoreLimit(&text, caPath.c_str()) : CRL_getCRLStoreLimit(&text)) ==
          VESK_CRL_STORE_TOO_LARGE &&
      text) {
    const wxString crlLimit = wxString::FromUTF8(text);
    VLOG_WARN(core::CSignatureProvider::m_logger, "CRL store not read whole: " << crlLimit);
    // Both limits are logged, but the trust-store text is the one reported when both are hit.
    if (limit.empty()) limit = crlLimit;
  }
  // The limit becomes the result's error only when there are findings and no earlier application
  // error, so an earlier error message is never overwritten.
  if (limit.empty() || !findings || result.isAppErrorOccured()) return;
  result.setAppErrorOccured(true);
  result.setAppErrorMessage(limit);
}

}  // namespace veskapi::detail

namespace veskapi::core {

void CSignatureProvider::applyRunSettings(CVerificationResultBase* result,
                                          CVerificationDescriptor* descriptor, bool full) const {
  // A null result or descriptor is left untouched.
  if (!result || !descriptor) return;
  veskapi::detail::RunSettings settings;
  settings.resolver = m_pErrorCodeResolver;
  settings.catalogue = m_pAlgorithmSuitability;
  settings.client = m_strClientName;
  settings.host = m_strHostName;
  settings.full = full;
  veskapi::detail::applyRunSettings(*result, *descriptor, settings);
}

veskapi::detail::SuitabilityValues CSignatureProvider::suitabilityOf(
    const veskapi::detail::SignerRecord& signer, bool catalogueForm) const {
  // Both checkers read the same attached catalogue, one for signing suitability and one for
  // verification suitability.
  const AlgoSuitabilityChecker signing(m_pAlgorithmSuitability, SUITABILITYTYPE_SIGNATURE);
  const AlgoSuitabilityChecker verification(m_pAlgorithmSuitability, SUITABILITYTYPE_VERIFICATION);
  return veskapi::detail::suitabilityOf(signer, signing, verification, catalogueForm);
}

int CSignatureProvider::checkSignature(CSignatureInfoItem* item, const veskapi::detail::SignerRecord& signer,
                                       CVerificationDescriptor* descriptor) {
  // A missing argument gives code 0, no findings, rather than an error.
  if (!item || !signer.cert || !descriptor) return 0;
  // The checks use the provider's revocation cache and proxy switch.
  return veskapi::detail::signatureChecks(*item, *signer.cert, *descriptor, m_pRevocationList, IsUseProxy());
}

int CSignatureProvider::revocationStep(CCertRaw* cert, wxDateTime signing,
                                       CVerificationDescriptor* descriptor, wxString* note) {
  if (!cert || !descriptor) return 0;
  // A missing certificate or descriptor gives code 0 without any revocation check.
  return veskapi::detail::revocationStep(*cert, signing, *descriptor, IsUseProxy(), note);
}

}  // namespace veskapi::core
