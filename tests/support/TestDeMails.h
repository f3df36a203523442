#ifndef VESKAPI_TESTS_SUPPORT_TESTDEMAILS_H
#define VESKAPI_TESTS_SUPPORT_TESTDEMAILS_H

// De-Mail messages and mailboxes of tests/pki/make-demail.sh (python3's email and hashlib
// modules, openssl cms), made once from the test PKI and kept in the build tree like the PKI.

#include <map>
#include <string>
#include <utility>

namespace testutil {

// The folder holding the messages; aborts the test program when the script fails.
const std::string& deMailDir();
// A file of that folder ("signed.eml", "mbox3.mbox", ...).
std::string deMailPath(const std::string& name);
// The body and header hashes (upper-case hexadecimal) the generator wrote into each message.
std::map<std::string, std::pair<std::string, std::string>> deMailHashes();

}  // namespace testutil

#endif
