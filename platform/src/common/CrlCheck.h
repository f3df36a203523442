#ifndef VESK_COMMON_CRLCHECK_H
#define VESK_COMMON_CRLCHECK_H

// Judging a CRL for one certificate, shared by the CRL functions of both families.

#include "common/OsslPtr.h"
#include "common/TrustStore.h"

#include <vesk/platform.h>
#include <vesk/revocation.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

// Leeway for clocks that disagree, on every update window.
constexpr time_t kClockSkewSeconds = VESK_REV_CLOCK_SKEW_SECONDS;

// A CRL from DER or PEM bytes (the first CRL of a PEM text); nothing when there is none.
X509CrlPtr parseCrl(const unsigned char* data, size_t len);

// A certificate from DER bytes; nothing when they are not exactly one certificate.
X509Ptr parseCertificate(const unsigned char* der, size_t len);

// The CRLs of every regular file directly in a folder (DER, or PEM with one or more CRLs beside
// other blocks), in file-name order, as DER. Files that hold none, or are too large for a CRL
// file, are skipped.
std::vector<std::vector<unsigned char>> crlsInFolder(const std::string& folder);
// One file of a CRL store: the CRLs it holds (as DER), and whether a file without CRLs holds
// certificates instead.
struct CrlFile {
  std::vector<std::vector<unsigned char>> crls;
  bool holdsCertificates = false;
};
// The files of crlsInFolder one by one, those that cannot be read included (without CRLs);
// `lookForCertificates` parses the certificates of files without CRLs.
std::vector<CrlFile> crlFilesInFolder(const std::string& folder, bool lookForCertificates);
// What these files hold for a certificate issued by `issuer`: a VESK_CRL_STORE_ value
// (vesk/revocation.h). A file with neither a CRL nor a certificate is unreadable.
int crlStoreState(const std::vector<CrlFile>& files, const X509_NAME* issuer);

// Of these DER CRLs, the one with the latest thisUpdate whose issuer is `issuer` (the first of
// equals); nothing when there is none.
std::optional<std::string> newestCrlOf(const std::vector<std::vector<unsigned char>>& crls,
                                       const X509_NAME* issuer);

// The size query and data call of CRL_getCRL and its SSL twin: with `buffer` NULL *length
// receives the CRL's length; else the CRL goes into `buffer` when it fits `capacity`.
int crlToCaller(const std::optional<std::string>& crl, unsigned char* buffer, int capacity, int* length);

struct CrlFinding {
  int code = 0;                  // 0, or a VESK_REV_ mask
  vesk_time revocationTime = 0;  // with code 0: 0 not listed, else listed (-1: no usable time)
};

// Judges `crl` for `cert` at time `now`. `trusted` are certificates from trusted stores; the
// issuer is the one among them that issued `cert` (name, key identifiers, key usage, and its
// key verifies the certificate) and whose key verifies the CRL.
CrlFinding findCertInCrl(X509* cert, X509_CRL* crl, const std::vector<X509*>& trusted, time_t now);

// CRL_FindCertInCrl and its SSL twin (vesk/revocation.h) on the family's trusted store.
int findCertInCrlCall(const unsigned char* der, int derLen, const unsigned char* crl, int crlLen,
                      vesk_time* revocationTime, const TrustStore& store);

}  // namespace vesk

#endif
