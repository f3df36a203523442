#ifndef VESKAPI_CORE_VERIFICATIONTYPES_H
#define VESKAPI_CORE_VERIFICATIONTYPES_H

// The numbers a verification run is described and judged by. They travel as plain ints through the
// descriptors, the results and the certificate checks; the constants below name their values.

// Step bits of a run: which checks it performs. Bits beyond the five steps are kept unchanged.
typedef int VerificationObject;
// How revocation is checked: 0 none, 1 CRL from the key store, 2 CRLs from the certificate's
// distribution points, 4, 16 or 32 a CRL from a given URL, 8 OCSP.
typedef int VerificationMethod;
// Validity model of chain checks: 0 shell, 1 chain.
typedef int VerificationModel;
// Verdict of a result: 0 success, 1 warning, 2 failure.
typedef int CheckStatus;

namespace veskapi::core {

constexpr VerificationObject VO_INTEGRITY = 0x01;
constexpr VerificationObject VO_SIGNER_NAME = 0x02;
constexpr VerificationObject VO_CERT_CHAIN = 0x04;
constexpr VerificationObject VO_CERT_VALIDITY = 0x08;
constexpr VerificationObject VO_REVOCATION = 0x10;
constexpr VerificationObject VO_ALL_STEPS = 0x1F;

constexpr VerificationMethod NO_CHECK = 0;
constexpr VerificationMethod CSP_CHECK = 1;
constexpr VerificationMethod X509_CHECK = 2;
constexpr VerificationMethod HTTP_CHECK = 4;
constexpr VerificationMethod OCSP_CHECK = 8;
// Further values of a CRL from a given URL; the URL is used as for HTTP_CHECK.
constexpr VerificationMethod HTTP_CHECK_16 = 16;
constexpr VerificationMethod HTTP_CHECK_32 = 32;

constexpr VerificationModel SHELL_MODEL = 0;
constexpr VerificationModel CHAIN_MODEL = 1;

constexpr CheckStatus CHECK_SUCCESS = 0;
constexpr CheckStatus CHECK_WARNING = 1;
constexpr CheckStatus CHECK_FAILURE = 2;

}  // namespace veskapi::core

#endif
