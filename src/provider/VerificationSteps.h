#ifndef VESKAPI_PROVIDER_VERIFICATIONSTEPS_H
#define VESKAPI_PROVIDER_VERIFICATIONSTEPS_H

// The check steps every verification shares, as functions of their inputs alone; the provider's
// private check operations (SignatureProviderChecks.cpp) call them with its own attachments.

#include <veskapi/Export.h>

#include <wx/datetime.h>
#include <wx/string.h>

#include <string>
#include <vector>

class AlgoSuitabilityChecker;

namespace veskapi::core {
class CAlgorithmSuitability;
class CCertRaw;
class CPkcs1info;
class CPkcs7info;
class CRevokationCache;
class CSignatureInfoItem;
class CVerificationDescriptor;
class CVerificationResultBase;
class IErrorCodeResolver;
}  // namespace veskapi::core

namespace veskapi::detail {

// Findings of the revocation step.
constexpr int kRevokedBeforeSigning = static_cast<int>(0x80000004u);
constexpr int kRevokedAfterSigning = static_cast<int>(0x80040000u);
// Findings of the other signature steps.
constexpr int kIntegrityWrong = static_cast<int>(0x80000001u);
// The integrity step could not judge the signature (CVerificationError::IsalgoNotSupported).
constexpr int kAlgorithmUnsupported = static_cast<int>(0x80100000u);
constexpr int kSignerNameWrong = static_cast<int>(0x80000020u);
constexpr int kSignedOutsideValidity = static_cast<int>(0x80004000u);

// What a revocation answer adds to a verification code: the check's code `answer`, the revocation
// time `revoked` it wrote (1970-01-01 when it knows none, unset for a revocation without a usable
// time) and the signing time `signing`.
// - Any other code than 0 and the two revocation findings is or-ed in as it is.
// - Without a revocation time the check's own verdict counts.
// - With one, the warning "revoked at or after signing" only when the signing time is known and
//   not later than the revocation; an unknown signing time, or a revocation whose time is unset,
//   is "revoked before signing".
VESKAPI_EXPORT int revocationFindings(int answer, const wxDateTime& revoked, const wxDateTime& signing);

// The responder address a revocation check of a certificate issued by `issuerCN` is sent to: with
// no responder rows the descriptor's URL, else the first enabled row for the issuer ("" when no
// row matches, even when the descriptor holds a URL).
VESKAPI_EXPORT wxString responderUrl(core::CVerificationDescriptor& descriptor, const wxString& issuerCN);

// The OCSP answers a CMS signature carries in its CRL set (DER OCSPResponses, none judged yet);
// none unless the descriptor's method is OCSP, the only one that takes them.
VESKAPI_EXPORT std::vector<std::string> carriedOcspAnswers(const core::CPkcs7info* pkcs7,
                                                           const core::CVerificationDescriptor& descriptor);

// The revocation step on `cert` at signing time `signing`: asks CheckRevocation (which attaches its
// revocation record to `cert`) with the descriptor's method, credentials and time-out, the chosen
// responder address and `useProxy` as noOpenSSL, then judges the CA certificates of its path
// (pathRevocationStep); returns the or of the findings. `note` (may be null) receives, "; "
// between them, the CA certificates with findings and what was found. Under the OCSP method an
// answer among `carried` (the signature's own, carriedOcspAnswers; may be null) that counts for a
// certificate (cert/CarriedOcsp.h) is that certificate's answer, and its responder is not asked.
VESKAPI_EXPORT int revocationStep(core::CCertRaw& cert, const wxDateTime& signing,
                                  core::CVerificationDescriptor& descriptor, bool useProxy,
                                  wxString* note = nullptr,
                                  const std::vector<std::string>* carried = nullptr);

// Revocation of every CA certificate of the path walked up from `cert` (IssuerWalk) but the last
// one reached, which is the trust anchor (or a certificate whose issuer is missing, a fault of
// the chain): each from its own sources under the descriptor's method (a given address, the
// signer's, stands for the CA's own distribution points; OCSP asks the responder table's row for
// the CA's issuer or the CA's own responder), with the answer cache attached to `cert`. A CA
// certificate without any source adds nothing (logged at info level); a source without a usable
// answer counts as it would for a signer. The time a CA is judged at is `signing` under the shell
// model and, under the chain model, the notBefore of the certificate it issued; a revocation at or
// after that time is kRevokedAfterSigning (a warning), one before it kRevokedBeforeSigning, as for
// the signer (revocationFindings).
VESKAPI_EXPORT int pathRevocationStep(core::CCertRaw& cert, const wxDateTime& signing,
                                      core::CVerificationDescriptor& descriptor, bool useProxy,
                                      wxString* note = nullptr,
                                      const std::vector<std::string>* carried = nullptr);

// The three values of a signature's signer that the steps read.
struct SignerRecord {
  core::CCertRaw* cert = nullptr;  // borrowed from the signature record
  int digestId = -1;               // HashAlgorithmId; -1 when the record names none
  bool pss = false;                // an RSASSA-PSS signature
};

// The signer of a PKCS#7 record (signer 0; the PSS flag from its DER bytes) or of a PKCS#1 record.
// False, and `record` left alone, for a null record or a record without signer certificate.
VESKAPI_EXPORT bool signerRecordOf(const core::CPkcs7info* pkcs7, SignerRecord* record);
VESKAPI_EXPORT bool signerRecordOf(const core::CPkcs1info* pkcs1, SignerRecord* record);

// The signer of a signature item: from its PKCS#1 record for a PKCS#1 PDF signature, else from its
// PKCS#7 record. False when the record or its signer certificate is missing.
VESKAPI_EXPORT bool signerRecordOf(const core::CSignatureInfoItem* item, SignerRecord* record);

// The integrity step's finding for a signature item: 0 when its signed bytes are intact,
// kAlgorithmUnsupported when the platform could not judge them (a signature or digest algorithm it
// does not verify), else kIntegrityWrong.
VESKAPI_EXPORT int integrityFinding(core::CSignatureInfoItem& item);

// Code of the chain step for a certificate it refuses (CVerificationError::IscaCertNotFound).
constexpr int kChainRefused = static_cast<int>(0x80010000u);

// The chain step of a signer's certificate `cert` at `signing` under `model`. A certificate whose
// keyUsage extension allows neither digitalSignature nor nonRepudiation is no signer's: the step
// refuses it (kChainRefused) whatever its chain. Without the extension, and with `keyUsage` false
// (the signer of a timestamp token, which its own rule judges), the step is CheckChain alone.
VESKAPI_EXPORT int signerChainStep(core::CCertRaw& cert, int model, const wxDateTime& signing, bool keyUsage);

// Logs, for every signer of `pkcs7` whose certificate the platform leaves unsettled (two different
// certificates of the set match its identifier, or its signingCertificate(V2) attribute names
// another certificate or does not parse), the reason. kIntegrityWrong when there is one, else 0.
VESKAPI_EXPORT int signerIdentityFindings(const core::CPkcs7info* pkcs7);

// Logs every signer of `pkcs7` whose certificate holds a public key the platform takes no
// signature with (cert/KeyWeakness.h: an EdDSA point of small order, which anyone can sign for, or
// one not canonically encoded), naming the certificate and the weakness, and returns the
// description text naming them (empty when none). Asked where integrity fails: that is the reason.
VESKAPI_EXPORT wxString weakKeyFindings(const core::CPkcs7info* pkcs7);

// The same for the one signer certificate `cert` of a signature (a De-Mail header signature's).
VESKAPI_EXPORT wxString weakKeyFinding(const core::CCertRaw* cert);

// The certificate steps of every signer after the first of `pkcs7`, each only when its step bit
// is set and as signatureChecks runs them for the first: chain, validity at `signing`,
// revocation. A signer without a certificate of its own counts as kIntegrityWrong. Returns the
// or of the findings; each signer with findings is logged with its certificate, and `note` (may
// be null) receives the description text naming them (empty when none).
VESKAPI_EXPORT int laterSignerChecks(const core::CPkcs7info& pkcs7, const wxDateTime& signing,
                                     core::CVerificationDescriptor& descriptor, core::CRevokationCache* cache,
                                     bool useProxy, wxString* note);

// The checks of one signature with signer certificate `cert`, in this order and none stopping the
// others, each only when its step bit is set: integrity, signer name, chain at the signing time,
// validity of the certificate at the signing time, revocation; then the same certificate steps
// for every later signer of a PKCS#7 record that is no timestamp token (laterSignerChecks, whose
// note `note` receives, after the weak keys of a failed integrity step and the path's CAs). Whatever
// the bits, `cert` receives the answer cache `cache` and the signing time before the revocation
// step. Where integrity fails as a PDF signature's byte ranges do not frame its value, the note
// begins with how they fail (getByteRangeFinding), before the weak keys. Returns the or of the
// findings, 0 for a valid signature.
VESKAPI_EXPORT int signatureChecks(core::CSignatureInfoItem& item, core::CCertRaw& cert,
                                   core::CVerificationDescriptor& descriptor, core::CRevokationCache* cache,
                                   bool useProxy, wxString* note = nullptr);

// Names of the signature's digest and key algorithm and until when each is suitable for signing
// and for verification; "unknown" and unset dates when no judgement was made.
struct SuitabilityValues {
  wxString digestName = wxS("unknown");
  wxString cipherName = wxS("unknown");
  wxDateTime digestUntil;        // for signing
  wxDateTime cipherUntil;        // for signing
  wxDateTime digestUntilVerify;  // for verification
  wxDateTime cipherUntilVerify;  // for verification
};

// The suitability values of a signer, from a checker for signing and one for verification. The
// catalogue form takes name and signing date from a catalogue entry when one matches; the plain
// form always uses the built-in short names. A digest id of 0 or less, or a key length of 0 or
// less, leaves the defaults.
VESKAPI_EXPORT SuitabilityValues suitabilityOf(const SignerRecord& signer,
                                               const AlgoSuitabilityChecker& signing,
                                               const AlgoSuitabilityChecker& verification,
                                               bool catalogueForm);

// The settings of a run that every result records. `full` also attaches the algorithm catalogue
// and the descriptor's report settings (signature checks; a certificate check attaches neither).
struct RunSettings {
  core::IErrorCodeResolver* resolver = nullptr;
  core::CAlgorithmSuitability* catalogue = nullptr;
  wxString client;
  wxString host;
  bool full = true;
};
VESKAPI_EXPORT void applyRunSettings(core::CVerificationResultBase& result,
                                     core::CVerificationDescriptor& descriptor, const RunSettings& settings);

// Marks `result` as a check that could not be run because the input (`haveInput` false) or the
// verification descriptor was not given: the application-error flag and its text, and the
// resolver for the result's texts.
VESKAPI_EXPORT void flagMissingArgument(core::CVerificationResultBase& result, bool haveInput,
                                        core::IErrorCodeResolver* resolver);

// When the trusted store of the descriptor's family was not read whole (it passed one of the
// platform's limits, vesk/chain.h), or, with the revocation step, its CRL store holds a file left
// unread for its size (vesk/revocation.h), and a check that uses them found something, marks
// `result` with an application error whose text names the limit and the folder: the missing
// issuer, anchor or CRL may be among what was not read. A result that carries an application
// error already keeps its own. The log has the text in either case.
VESKAPI_EXPORT void flagTrustStoreLimit(core::CVerificationResultBase& result,
                                        core::CVerificationDescriptor& descriptor, bool findings);

}  // namespace veskapi::detail

#endif
