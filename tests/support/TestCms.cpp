#include "support/TestCms.h"

#include "support/TestPki.h"

#include <cctype>

namespace testutil {

Pkcs12Spec keyFileOf(const std::string& name, const std::string& password, mode_t mode) {
  Pkcs12Spec keyFile;
  keyFile.cert = name;
  keyFile.key = name;
  keyFile.password = password;
  keyFile.mode = mode;
  return keyFile;
}

std::string opensslEncrypt(const std::string& content, const std::vector<std::string>& certs,
                           const std::vector<std::string>& options) {
  TempDir dir;
  writeFile(dir.file("in"), content);
  std::vector<std::string> args{"cms",      "-encrypt", "-binary", "-in",          dir.file("in"),
                                "-outform", "DER",      "-out",    dir.file("out")};
  args.insert(args.end(), options.begin(), options.end());
  for (const std::string& cert : certs) args.push_back(pkiPath(cert + ".pem"));
  bool ok = false;
  openssl(args, &ok);
  return ok ? readFile(dir.file("out")) : std::string();
}

std::string opensslDecrypt(const std::string& der, const std::string& cert, const std::string& key,
                           bool* ok) {
  TempDir dir;
  writeFile(dir.file("in"), der);
  bool done = false;
  openssl({"cms", "-decrypt", "-binary", "-inform", "DER", "-in", dir.file("in"), "-recip",
           pkiPath(cert + ".pem"), "-inkey", pkiPath(key + ".key"), "-out", dir.file("out")},
          &done);
  if (ok) *ok = done;
  return done ? readFile(dir.file("out")) : std::string();
}

std::string opensslPrint(const std::string& der) {
  TempDir dir;
  writeFile(dir.file("in"), der);
  return openssl({"cms", "-cmsout", "-print", "-inform", "DER", "-in", dir.file("in")});
}

bool opensslVerifiesDetached(const std::string& signature, const std::string& content,
                             const std::string& caFile) {
  std::string verdict;
  const bool ok = run({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", signature, "-content",
                       content, "-CAfile", caFile, "-purpose", "any", "-out", "/dev/null"},
                      &verdict) == 0;
  EXPECT_TRUE(ok) << verdict;
  return ok;
}

::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure()
         << actual.size() << " bytes, expected " << expected.size() << ", first difference at " << at;
}

const std::string& cmsDir() {
  static const std::string dir = [] {
    ScopedEnv pki("CMS_PKI_DIR", pkiDir().c_str());
    // The editing helper is part of the recipe: a change to it makes new inputs.
    return cachedScriptOutput(
        "make-cms.sh", pkiDir() + '\0' + readFile(std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/cms-edit.py"));
  }();
  return dir;
}

std::string cmsPath(const std::string& name) { return cmsDir() + "/" + name; }

std::string cmsFile(const std::string& name) { return readFile(cmsPath(name)); }

long long cmsTime(const std::string& name) { return std::stoll(readFile(cmsPath(name + ".time"))); }

}  // namespace testutil
