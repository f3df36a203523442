#include "support/TestKeyStore.h"

#include "support/TestPki.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace testutil {

TestKeyStore::TestKeyStore() {
  for (const char* folder : {"my", "addressbook", "ca", "crl"})
    std::filesystem::create_directories(std::filesystem::path(root()) / folder);
}

std::string TestKeyStore::path(const std::string& folder, const std::string& name) const {
  return root() + "/" + folder + "/" + name;
}

void TestKeyStore::addKeyFile(const std::string& name, const Pkcs12Spec& keyFile) {
  const std::string out = path("my", name);
  std::vector<std::string> args{"pkcs12", "-export", "-in",      pkiPath(keyFile.cert + ".pem"),
                                "-out",   out,       "-passout", "pass:" + keyFile.password,
                                "-name",  keyFile.cert};
  if (keyFile.withKey) {
    args.insert(args.end(), {"-inkey", pkiPath(keyFile.key + ".key")});
  } else {
    args.push_back("-nokeys");
  }
  if (!keyFile.chain.empty()) {
    std::string chain;
    for (const std::string& c : keyFile.chain) chain += pkiPem(c);
    const std::string chainFile = m_dir.file(name + ".chain.pem");
    writeFile(chainFile, chain);
    args.insert(args.end(), {"-certfile", chainFile});
  }
  if (keyFile.plainCertificates) args.insert(args.end(), {"-certpbe", "NONE"});
  bool ok = false;
  openssl(args, &ok);
  ASSERT_TRUE(ok) << "openssl pkcs12 -export failed for " << name;
  ASSERT_EQ(::chmod(out.c_str(), keyFile.mode), 0);
}

void TestKeyStore::addFile(const std::string& folder, const std::string& name, const std::string& bytes,
                           mode_t mode) {
  const std::string out = path(folder, name);
  writeFile(out, bytes);
  ASSERT_EQ(::chmod(out.c_str(), mode), 0);
}

std::string pkiPem(const std::string& name) { return readFile(pkiPath(name + ".pem")); }

}  // namespace testutil
