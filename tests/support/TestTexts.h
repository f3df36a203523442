#ifndef VESKAPI_TESTS_SUPPORT_TESTTEXTS_H
#define VESKAPI_TESTS_SUPPORT_TESTTEXTS_H

// The certificates, PDFs, detached signature and De-Mail message of tests/pki/make-texts.sh:
// signer names in many scripts, and texts that a report must survive. Made once from the test PKI
// and kept like the PKI itself.

#include <string>

namespace testutil {

// The folder holding them; aborts the test program when the script fails.
const std::string& textsDir();
// A file of that folder ("name-polish.pdf", "hostile.pem", ...).
std::string textsPath(const std::string& name);

}  // namespace testutil

#endif
