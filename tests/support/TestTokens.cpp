#include "support/TestTokens.h"

#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <vesk/smartcard.h>
#include <vesk/softcert.h>
#include <vesk/x509handles.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>

namespace testutil {

namespace {

TestTokens makeCopy() {
  const std::string pki = pkiDir();
  ::setenv("PKI_DIR", pki.c_str(), 1);
  const std::string made = cachedScriptOutput("make-tokens.sh", pki);
  static TempDir copy;  // lives as long as the process, which keeps its module loaded
  TestTokens t;
  t.dir = copy.path();
  t.module = "/usr/lib/softhsm/libsofthsm2.so";
  t.onboardCertificatePem = made + "/onboard-ec.pem";
  t.made = made;
  std::filesystem::copy(made + "/tokens", t.dir + "/tokens", std::filesystem::copy_options::recursive);
  const std::string conf = t.dir + "/softhsm2.conf";
  writeFile(conf, "directories.tokendir = " + t.dir +
                      "/tokens\nobjectstore.backend = file\nlog.level = ERROR\n" +
                      "slots.removable = false\n");
  ::setenv("SOFTHSM2_CONF", conf.c_str(), 1);
  ::setenv("VESKAPI_PKCS11_MODULE", t.module.c_str(), 1);
  return t;
}

}  // namespace

std::string TestTokens::der(const std::string& label) const {
  return openssl({"x509", "-in", pem(label), "-outform", "DER"});
}

const TestTokens& useTestTokens() {
  static const TestTokens tokens = makeCopy();
  return tokens;
}

}  // namespace testutil

namespace testutil {

int readerWithCertificate(const std::string& der) {
  for (int reader = 0; reader < GetNumReadersSSL(); ++reader) {
    for (int i = 0; i < GetNumCertSSL(reader); ++i) {
      char id[VESK_SC_ID_CAPACITY];
      void* handle = GetCertX509(reader, i, id);
      unsigned char* raw = GetCertX509Raw(handle);
      const bool match = raw && std::string(raw, raw + GetCertX509RawLength(handle)) == der;
      FreeOpenSSL(raw);
      FreeCertX509(handle);
      if (match) return reader;
    }
  }
  return -1;
}

}  // namespace testutil

namespace testutil {

void CardTest::SetUp() {
  cardA = readerWithCertificate(pkiDer("signer"));
  cardB = readerWithCertificate(pkiDer("signer-ec"));
  cardC = readerWithCertificate(useTestTokens().der("qes-rsa"));
  ASSERT_GE(cardA, 0);
  ASSERT_GE(cardB, 0);
  ASSERT_GE(cardC, 0);
}

bool FixedPinHandler::onPINDialog(CPINDialogCallbackParams* params) {
  ++calls;
  label = params->tokenLabel;
  std::strncpy(params->pin, m_pin, params->pinCapacity - 1);
  params->pin[params->pinCapacity - 1] = '\0';
  return true;
}

}  // namespace testutil
