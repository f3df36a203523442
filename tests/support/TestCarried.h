#ifndef VESKAPI_TESTS_SUPPORT_TESTCARRIED_H
#define VESKAPI_TESTS_SUPPORT_TESTCARRIED_H

// The signatures of tests/pki/carried-revocation.py: CMS signatures whose CRL set carries OCSP
// answers and other revocation formats, and signatures without any certificate. Their OCSP
// answers are judged against the present, so they are made anew by each test program that asks
// (in a temporary folder that lives as long as the program), never kept in the fixture cache.

#include <string>

namespace testutil {

// The folder of the script's output over the PKI in `pki`: with `withDocuments` also the PDF and
// TIFF forms (over pdfPath("podofo.pdf")). Made at the first call for each PKI.
const std::string& carriedDir(const std::string& pki, bool withDocuments);
inline std::string carriedPath(const std::string& pki, bool withDocuments, const std::string& name) {
  return carriedDir(pki, withDocuments) + "/" + name;
}
// What openssl cms -verify said of a .p7s or .p7m of that folder (verdicts.txt): true for "ok".
bool carriedOpensslVerifies(const std::string& dir, const std::string& name);

}  // namespace testutil

#endif
