// Hash and data signing and RSA decryption through the provider: the family switch, null
// arguments and closed sessions as the platform sees them, and real keys (PKCS#12 files made by
// openssl, the SoftHSM2 tokens of tests/pki/make-tokens.sh) judged by openssl.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DecryptInput.h>
#include <veskapi/core/DecryptResult.h>
#include <veskapi/core/SignHashInput.h>
#include <veskapi/core/SignHashResult.h>
#include <veskapi/core/SignSession.h>
#include <veskapi/core/SignatureProvider.h>

#include <vesk/rawkey.h>

#include "provider/PlatformCalls.h"
#include "provider/ProviderTestUtil.h"
#include "support/LogLines.h"
#include "support/TestKeyStore.h"
#include "support/TestPki.h"
#include "support/TestTokens.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using testutil::U;
using veskapi::core::CCertRaw;
using veskapi::core::CDecryptInput;
using veskapi::core::CDecryptResult;
using veskapi::core::CSignatureProvider;
using veskapi::core::CSignatureStatus;
using veskapi::core::CSignHashInput;
using veskapi::core::CSignHashResult;
using veskapi::core::CSignSession;

namespace {

using providertest::heldBytes;
using providertest::rawBytes;

// Indexed by the algorithm number passed to CSignHashInput (0 to 4). The same index builds
// openssl's digest option and the dgst flag, so this order has to match the provider's numbering
// for the checks to agree.
const char* const kDigestNames[] = {"sha1", "sha256", "sha384", "sha512", "ripemd160"};

// The keys: a PKCS#12 file or a token certificate, RSA or EC.
struct KeyCase {
  const char* name;
  // true for a certificate on card A, false for a PKCS#12 file in the test key store.
  bool token;
  bool rsa;
};

class RawKeys : public testutil::CardTest {
 protected:
  // Before each test, writes one PKCS#12 file per key name, each holding the certificate and key
  // of that name under one shared password.
  void SetUp() override {
    CardTest::SetUp();
    for (const char* name : {"signer", "signer-ec"}) {
      testutil::Pkcs12Spec keyFile;
      keyFile.cert = keyFile.key = name;
      keyFile.password = "geheim";
      ks.addKeyFile(std::string(name) + ".p12", keyFile);
    }
  }
  // Path of a key file in the key store's "my" directory.
  wxString p12(const char* name) const { return U(ks.path("my", std::string(name) + ".p12").c_str()); }

  // Opens a session on the key of `k`; the certificate and its PEM file land in `cert` and `pem`.
  CSignSession* open(const KeyCase& k) {
    if (k.token) {
      // The token branch switches the provider to card mode on card A and opens a silent session
      // with that card's PIN.
      provider.SetSignCSPMode_TalvoreCSP(cardA, 0, 0);
      // Card a: index 0 the RSA signer, index 1 the EC key made on the token.
      cert.reset(provider.GetCertificate(cardA, k.rsa ? 0 : 1));
      // The EC key was made on the token itself, so its PEM comes from the test tokens and not
      // from the PKI directory.
      pem = k.rsa ? testutil::pkiPath("signer.pem") : testutil::useTestTokens().onboardCertificatePem;
      return provider.OpenSignSessionSilent(cert.get(), U(testutil::kPinA));
    }
    const char* name = k.rsa ? "signer" : "signer-ec";
    provider.SetSignCSPMode_PKCS12File(p12(name), U("geheim"));
    // Index 0, because each file holds only the single certificate of its spec.
    cert.reset(provider.GetCertificateAtIndex(0));
    pem = testutil::pkiPath(std::string(name) + ".pem");
    return provider.OpenSignSession(cert.get());
  }

  // openssl's verdict on `signature` over `digest`.
  bool verifies(const std::string& digest, const std::string& signature, int algo, bool rsa, bool pss) {
    testutil::writeFile(dir.file("digest.bin"), digest);
    testutil::writeFile(dir.file("sig.bin"), signature);
    std::vector<std::string> args{
        "pkeyutl",  "-verify",          "-certin", "-inkey", pem, "-in", dir.file("digest.bin"),
        "-sigfile", dir.file("sig.bin")};
    // For RSA, openssl needs the digest name to check the DigestInfo. For PSS it also needs the
    // salt length set to the digest length and MGF1 with the same digest. EC signatures are
    // checked over the bare digest with no options.
    if (rsa) {
      const std::string md = kDigestNames[algo];
      args.insert(args.end(), {"-pkeyopt", "digest:" + md});
      if (pss)
        args.insert(args.end(), {"-pkeyopt", "rsa_padding_mode:pss", "-pkeyopt", "rsa_pss_saltlen:digest",
                                 "-pkeyopt", "rsa_mgf1_md:" + md});
    }
    bool ok = false;
    const std::string out = testutil::openssl(args, &ok);
    // Both openssl's success flag and its verified message are needed, so that an error run never
    // counts as a pass.
    return ok && out.find("Signature Verified Successfully") != std::string::npos;
  }

  // The binary digest openssl computes over `data`, used to build hash inputs and to verify
  // signatures made over the data.
  std::string digestOf(const std::string& data, int algo) {
    testutil::writeFile(dir.file("data.bin"), data);
    return testutil::openssl(
        {"dgst", std::string("-") + kDigestNames[algo], "-binary", dir.file("data.bin")});
  }

  // A cipher block for the signer's key made by openssl.
  std::string encrypt(const std::string& plain, bool oaep) {
    testutil::writeFile(dir.file("plain.bin"), plain);
    std::vector<std::string> args{
        "pkeyutl", "-encrypt",           "-certin", "-inkey", testutil::pkiPath("signer.pem"),
        "-in",     dir.file("plain.bin")};
    // Without this option, pkeyutl uses its default PKCS#1 v1.5 padding.
    if (oaep) args.insert(args.end(), {"-pkeyopt", "rsa_padding_mode:oaep"});
    return testutil::openssl(args);
  }

  // Whether `block`, decrypted without padding by openssl, begins as a PKCS#1 v1.5 block does
  // (00 02). About one OAEP block in 256 does, and may then also unpad as PKCS#1. Where openssl
  // cannot decrypt it the case fails here, and the answer is no, so that no caller loops on it.
  bool opensAsPkcs1(const std::string& block) {
    testutil::writeFile(dir.file("block.bin"), block);
    bool ok = false;
    const std::string raw =
        testutil::openssl({"pkeyutl", "-decrypt", "-inkey", testutil::pkiPath("signer.key"), "-in",
                           dir.file("block.bin"), "-pkeyopt", "rsa_padding_mode:none"},
                          &ok);
    EXPECT_TRUE(ok) << "openssl could not decrypt the block without padding";
    // Only the second byte is checked against 0x02.
    return ok && raw.size() >= 2 && raw[1] == '\x02';
  }

  testutil::TestKeyStore ks;
  testutil::TempDir dir;
  // One provider per test; open() sets `cert` and `pem` for the key it chose.
  CSignatureProvider provider{U("test")};
  std::unique_ptr<CCertRaw> cert;
  std::string pem;
};

// ---- the provider's own rules

TEST_F(RawKeys, PlainFamilyIsRefusedWithoutACall) {
  // Mode 0 selects the plain family. SignHash answers 8003 and logs "not implemented" before any
  // platform call, and the result keeps its earlier bytes.
  provider.SetSignCSPMode(0);
  std::string old = "former signature";
  CSignHashResult result(rawBytes(old), static_cast<uint32_t>(old.size()));
  std::string digest(32, 'd');
  CSignHashInput input(rawBytes(digest), 32, 1, 0);
  // A certificate with no data is enough, because the refusal comes before the certificate is
  // used.
  CCertRaw anyCert(nullptr, 0, 0, -1, -1, wxString(), false, 0);
  providertest::PlatformCallLog calls;
  testutil::LogLines log(CSignatureProvider::m_logger, log4cxx::Level::getDebug());
  const CSignatureStatus status = provider.SignHash(&input, &anyCert, &result, nullptr);
  EXPECT_EQ(status.getErrorCode(), 8003);
  EXPECT_EQ(heldBytes(result.GetSignatureData(), result.GetSignatureSize()), old);
  EXPECT_TRUE(calls.take().empty());
  const std::vector<std::string> lines = log.texts();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SignHashRaw not implemented"), lines.end());
}

// A null input, certificate or result each gives 8003 before any platform call, and the session
// still closes with 0 afterwards.
TEST_F(RawKeys, NullArgumentsGiveFatalWithoutACall) {
  const KeyCase k{"p12", false, true};
  CSignSession* session = open(k);
  ASSERT_TRUE(session->isSessionOpen());
  std::string digest(32, 'd');
  CSignHashInput input(rawBytes(digest), 32, 1, 0);
  CSignHashResult result;
  CDecryptInput block(rawBytes(digest), 32, false);
  CDecryptResult plain;
  providertest::PlatformCallLog calls;
  EXPECT_EQ(provider.SignHash(nullptr, cert.get(), &result, session).getErrorCode(), 8003);
  EXPECT_EQ(provider.SignHash(&input, nullptr, &result, session).getErrorCode(), 8003);
  EXPECT_EQ(provider.SignData(&input, cert.get(), nullptr, session).getErrorCode(), 8003);
  EXPECT_EQ(provider.RSADecrypt(&block, cert.get(), nullptr, session).getErrorCode(), 8003);
  EXPECT_EQ(provider.RSADecrypt(nullptr, cert.get(), &plain, session).getErrorCode(), 8003);
  EXPECT_TRUE(calls.take().empty());
  EXPECT_EQ(provider.CloseSignSession(session), 0);
}

TEST_F(RawKeys, ClosedSessionReachesThePlatformAsNone) {
  const KeyCase k{"p12", false, true};
  CSignSession* session = open(k);
  ASSERT_TRUE(session->isSessionOpen());
  // Once the session is closed, the SSL family is still called but with a null session, just as
  // when no session is passed at all. Both calls come back as no-session, and the result stays
  // unset.
  session->closeSessionSSL();
  std::string digest(32, 'd');
  CSignHashInput input(rawBytes(digest), 32, 1, 0);
  CSignHashResult result;
  providertest::PlatformCallLog calls;
  EXPECT_EQ(provider.SignHash(&input, cert.get(), &result, session).getErrorCode(), VESK_RAW_E_NO_SESSION);
  EXPECT_EQ(provider.SignHash(&input, cert.get(), &result, nullptr).getErrorCode(), VESK_RAW_E_NO_SESSION);
  EXPECT_EQ(calls.take(),
            (std::vector<std::string>{"SignHashRawSSL(32,(null),1,0)", "SignHashRawSSL(32,(null),1,0)"}));
  EXPECT_EQ(result.GetSignatureData(), nullptr);
  provider.CloseSignSession(session);
}

// ---- real keys

class RawKeySigning : public RawKeys, public ::testing::WithParamInterface<KeyCase> {};

// Algorithms 0 to 4, each with padding 0 (PKCS#1) and 1 (PSS), make ten rounds per key. Each round
// signs openssl's digest through SignHash and the raw data through SignData, and both signatures
// must verify over the same digest.
TEST_P(RawKeySigning, HashAndDataOverEveryAlgorithmAndPadding) {
  const KeyCase& k = GetParam();
  CSignSession* session = open(k);
  ASSERT_TRUE(session->isSessionOpen());
  std::string data = "Raw data to be signed, " + std::string(k.name);
  for (int algo = 0; algo <= 4; ++algo) {
    for (int padding = 0; padding <= 1; ++padding) {
      SCOPED_TRACE(std::string(kDigestNames[algo]) + (padding ? " pss" : " pkcs1"));
      std::string digest = digestOf(data, algo);
      CSignHashInput hashInput(rawBytes(digest), static_cast<uint32_t>(digest.size()), algo, padding);
      CSignHashInput dataInput(rawBytes(data), static_cast<uint32_t>(data.size()), algo, padding);
      CSignHashResult fromHash, fromData;
      const int hashCode = provider.SignHash(&hashInput, cert.get(), &fromHash, session).getErrorCode();
      const int dataCode = provider.SignData(&dataInput, cert.get(), &fromData, session).getErrorCode();
      if (k.token && k.rsa && padding == 1 && algo == 4) {
        // PKCS#11 has no RIPEMD-160 for PSS.
        EXPECT_EQ(hashCode, VESK_RAW_E_ALGORITHM);
        EXPECT_EQ(dataCode, VESK_RAW_E_ALGORITHM);
        continue;
      }
      ASSERT_EQ(hashCode, 0);
      ASSERT_EQ(dataCode, 0);
      // The padding flag means PSS only for RSA; EC signatures are verified without RSA options.
      const bool pss = k.rsa && padding == 1;
      EXPECT_TRUE(verifies(digest, heldBytes(fromHash.GetSignatureData(), fromHash.GetSignatureSize()), algo,
                           k.rsa, pss));
      EXPECT_TRUE(verifies(digest, heldBytes(fromData.GetSignatureData(), fromData.GetSignatureSize()), algo,
                           k.rsa, pss));
    }
  }
  EXPECT_EQ(provider.CloseSignSession(session), 0);
}

TEST_P(RawKeySigning, RefusalsLeaveTheResult) {
  const KeyCase& k = GetParam();
  CSignSession* session = open(k);
  ASSERT_TRUE(session->isSessionOpen());
  // The certificate from the file of the other key type, which can never match the session's key.
  std::unique_ptr<CCertRaw> other(
      provider.GetSoftwareCertificate(p12(k.rsa ? "signer-ec" : "signer"), U("geheim")));
  ASSERT_TRUE(other);
  std::string old = "kept";
  std::string digest(32, 'd');
  // 31 bytes for algorithm 1, whose digest is 32 bytes long, gives the digest-length code.
  std::string shortDigest(31, 'd');
  const struct {
    const char* title;
    std::string* bytes;
    int algo;
    CCertRaw* cert;
    int code;
  } cases[] = {
      {"another certificate", &digest, 1, other.get(), VESK_RAW_E_CERT_MISMATCH},
      {"the 16-byte digest", &digest, 5, cert.get(), VESK_RAW_E_ALGORITHM},
      {"unknown algorithm", &digest, 9, cert.get(), VESK_RAW_E_ALGORITHM},
      {"digest of the wrong length", &shortDigest, 1, cert.get(), VESK_RAW_E_DIGEST_LENGTH},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    CSignHashInput input(rawBytes(*c.bytes), static_cast<uint32_t>(c.bytes->size()), c.algo, 0);
    // Each refusal must leave the prefilled 4-byte result exactly as it was.
    CSignHashResult result(rawBytes(old), 4);
    EXPECT_EQ(provider.SignHash(&input, c.cert, &result, session).getErrorCode(), c.code);
    EXPECT_EQ(heldBytes(result.GetSignatureData(), result.GetSignatureSize()), old);
  }
  // An EC key cannot decrypt, so RSADecrypt gives the key-type code.
  if (!k.rsa) {
    CDecryptInput block(rawBytes(digest), 32, false);
    CDecryptResult plain;
    EXPECT_EQ(provider.RSADecrypt(&block, cert.get(), &plain, session).getErrorCode(), VESK_RAW_E_KEY_TYPE);
  }
  EXPECT_EQ(provider.CloseSignSession(session), 0);
}

// Every pairing of storage (file or token) with key type (RSA or EC).
const KeyCase kKeys[] = {
    {"pkcs12_rsa", false, true},
    {"pkcs12_ec", false, false},
    {"token_rsa", true, true},
    {"token_ec", true, false},
};

INSTANTIATE_TEST_SUITE_P(Keys, RawKeySigning, ::testing::ValuesIn(kKeys),
                         [](const auto& info) { return std::string(info.param.name); });

class RawKeyDecryption : public RawKeys, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(RawKeyDecryption, BlocksOfOpensslAndTheOneFaultCode) {
  CSignSession* session = open(GetParam());
  ASSERT_TRUE(session->isSessionOpen());
  const std::string key = "0123456789abcdef0123456789ABCDEF";
  for (bool oaep : {false, true}) {
    SCOPED_TRACE(oaep ? "oaep" : "pkcs1");
    std::string block = encrypt(key, oaep);
    // The assertion fixes the signer's modulus at 256 bytes, which every block built below relies
    // on.
    ASSERT_EQ(block.size(), 256u);
    CDecryptInput input(rawBytes(block), 256, oaep);
    CDecryptResult plain;
    ASSERT_EQ(provider.RSADecrypt(&input, cert.get(), &plain, session).getErrorCode(), 0);
    EXPECT_EQ(heldBytes(plain.GetDecryptedData(), plain.GetDecryptedSize()), key);

    // A changed byte makes the padding random; as PKCS#1 it could still read as padded (about once in
    // 10^5), so another byte is changed where that happens. OAEP's hash leaves no such chance.
    std::string changed = block;
    // For PKCS#1, while openssl still reads the changed block as padded, the loop restores the
    // block and flips the next byte instead, so the fault case is certain to fail.
    changed[100] ^= 0x01;
    for (size_t at = 101; !oaep && at < block.size() && opensAsPkcs1(changed); ++at) {
      changed = block;
      changed[at] ^= 0x01;
    }
    // One byte short (255 bytes), so its length no longer matches the modulus.
    std::string shortened = block.substr(1);
    const struct {
      const char* title;
      std::string* bytes;
      bool oaep;
    } faults[] = {{"a changed byte", &changed, oaep}, {"a wrong length", &shortened, oaep}};
    for (const auto& f : faults) {
      SCOPED_TRACE(f.title);
      CDecryptInput bad(rawBytes(*f.bytes), static_cast<uint32_t>(f.bytes->size()), f.oaep);
      // Prefilled with 3 bytes; a failed decryption must leave that size in place.
      CDecryptResult kept(rawBytes(block), 3);
      EXPECT_EQ(provider.RSADecrypt(&bad, cert.get(), &kept, session).getErrorCode(), VESK_RAW_E_DECRYPT);
      EXPECT_EQ(kept.GetDecryptedSize(), 3u);
    }
    if (oaep) {
      // OAEP's random seed makes the block differ on every run; take one whose padding cannot
      // read as PKCS#1, so that the refusal does not depend on chance.
      while (opensAsPkcs1(block)) block = encrypt(key, true);
      // A block padded with OAEP but passed as PKCS#1 must be refused, and the result must get no
      // data.
      CDecryptInput asPkcs1(rawBytes(block), 256, false);
      CDecryptResult none;
      EXPECT_EQ(provider.RSADecrypt(&asPkcs1, cert.get(), &none, session).getErrorCode(), VESK_RAW_E_DECRYPT);
      EXPECT_EQ(none.GetDecryptedData(), nullptr);
    }
  }
  EXPECT_EQ(provider.CloseSignSession(session), 0);
}

// Decryption runs only for RSA keys, once from the file and once from the token.
const KeyCase kRsaKeys[] = {
    {"pkcs12", false, true},
    {"token", true, true},
};

INSTANTIATE_TEST_SUITE_P(Keys, RawKeyDecryption, ::testing::ValuesIn(kRsaKeys),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
