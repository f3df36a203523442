#ifndef VESKAPI_TESTS_SUPPORT_TESTTIFFS_H
#define VESKAPI_TESTS_SUPPORT_TESTTIFFS_H

// The signed TIFF files of tests/pki/make-tiffs.sh, made once over the test PKI by tiff-sign.py
// and openssl and kept in the build tree.

#include <string>

namespace testutil {

// The folder holding the files; aborts the test program when the script fails.
const std::string& tiffDir();
// A file of that folder ("signed2.tif", "signed2.content", "signed2.sig-1.der").
std::string tiffPath(const std::string& name);

}  // namespace testutil

#endif
