// CPkcs7info over signatures and timestamps made by openssl cms and openssl ts: what each kind of
// input yields, the unwrapping of timestamp responses (and of damaged ones), the signer's
// certificate, copies of copies, certificate files, and the three ways of loading.

#include <vesk/pkcs7.h>
#include <veskapi/core/CRL.h>
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/SignerHashAlgo.h>

#include "sigdata/PdfReaderStandIn.h"
#include "support/TestCms.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace std::string_literals;
using testutil::cmsFile;
using testutil::cmsPath;
using testutil::cmsTime;
using testutil::pkiDer;
using testutil::sameBytes;
using veskapi::core::CCertRaw;
using veskapi::core::CCRL;
using veskapi::core::CPkcs7info;

namespace {

// The error a record reports when its bytes hold no usable signature, as data.txt and the damaged
// responses show.
constexpr int kPkcs7NotObtainable = -22;
// The error the whole-file constructor reports for a path that does not exist.
constexpr int kFileMissing = static_cast<int>(0x81000002);

// Builds a record straight from bytes. The const_cast is needed because the constructor takes a
// non-const pointer. ssl and CA path /ca go to the certificates the record makes.
std::unique_ptr<CPkcs7info> record(const std::string& bytes, bool ssl = false) {
  return std::make_unique<CPkcs7info>(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                                      static_cast<unsigned int>(bytes.size()), ssl, wxString(wxS("/ca")));
}

using testutil::blobOf;

std::string derOf(const CCertRaw* cert) {
  return cert ? blobOf(cert->getCertblob(), static_cast<unsigned int>(cert->getCertsize())) : "<none>";
}

// A certificate of the PKI, or the time-stamping authority of the signed-data inputs.
std::string certDer(const std::string& name) { return name == "tsa" ? cmsFile("tsa.der") : pkiDer(name); }

// ---- what each input yields

struct Expect {
  // One row per input: the fixture and ssl flag, then the expected error, version and timestamp
  // flag, and the counts of signers, certificates, CRLs and attribute certificates.
  const char* file;
  bool ssl;
  int error, version;
  bool timestamp;
  int signers, certs, crls, attrCerts;
  const char* signerCert;  // the PKI certificate getSignerCert(0) finds; nullptr: none
  // Whether a signed hash, an encapsulated content and a valid signing time are present.
  bool hash, content, time;
};

std::ostream& operator<<(std::ostream& os, const Expect& e) { return os << e.file << (e.ssl ? " ssl" : ""); }

class Parse : public ::testing::TestWithParam<Expect> {};

TEST_P(Parse, KeepsWhatTheSignatureHolds) {
  const Expect& e = GetParam();
  const auto r = record(cmsFile(e.file), e.ssl);
  EXPECT_EQ(r->getError(), e.error);
  EXPECT_EQ(r->getVersion(), e.version);
  EXPECT_EQ(r->isTimeStamp(), e.timestamp);
  EXPECT_EQ(r->getSignerCertNum(), e.signers);
  EXPECT_EQ(r->getCertNum(), e.certs);
  EXPECT_EQ(r->getCRLNum(), e.crls);
  EXPECT_EQ(r->getAttrCertNum(), e.attrCerts);
  EXPECT_EQ(r->getSSLactive(), e.ssl);
  EXPECT_EQ(r->getSSLCApath(), wxS("/ca"));
  if (e.signerCert) {
    ASSERT_NE(r->getSignerCert(0), nullptr);
    EXPECT_TRUE(sameBytes(derOf(r->getSignerCert(0)), certDer(e.signerCert)));
    // The record's ssl flag and CA path reach the signer's certificate.
    EXPECT_EQ(r->getSignerCert(0)->getSSLActive(), e.ssl);
    EXPECT_EQ(r->getSignerCert(0)->getSSLCaPath(), wxS("/ca"));
  } else {
    EXPECT_EQ(r->getSignerCert(0), nullptr);
  }
  EXPECT_EQ(r->getHashValue() != nullptr, e.hash);
  EXPECT_EQ(r->getDataValue() != nullptr, e.content);
  EXPECT_EQ(r->getSigningTime().IsValid(), e.time);
  // Each attribute certificate the record counts is typed ATTRIBUTE.
  for (int i = 0; i < r->getAttrCertNum(); ++i) {
    ASSERT_NE(r->getAttrCert(i), nullptr);
    EXPECT_EQ(r->getAttrCert(i)->getCerttype(), CCertRaw::ATTRIBUTE);
  }
  // In no case here does getCRL hand out a CRL, even where two are counted; CCRL objects come from
  // getCRLPKCS7.
  EXPECT_EQ(r->getCRL(), nullptr);
}

// With ssl on, crls.p7s counts no CRLs and attr.p7s no attribute certificate, while
// signed-attr.p7s keeps the one from its signed attributes. keyid.p7s reads as version 3, and
// keyid-missing.p7s finds no signer certificate among its one. A token and a response both read as
// version 3 timestamps signed by the tsa certificate, with content. data.txt gives the error,
// version -1 and nothing else.
INSTANTIATE_TEST_SUITE_P(
    Pkcs7info, Parse,
    ::testing::Values(
        Expect{"detached.p7s", false, 0, 1, false, 1, 2, 0, 0, "signer", true, false, true},
        Expect{"cades.p7s", false, 0, 1, false, 1, 2, 0, 0, "signer", true, false, true},
        Expect{"attached.p7m", false, 0, 1, false, 1, 2, 0, 0, "signer", true, true, true},
        Expect{"ber.p7m", false, 0, 1, false, 1, 2, 0, 0, "signer", true, true, true},
        Expect{"padded.p7s", false, 0, 1, false, 1, 2, 0, 0, "signer", true, false, true},
        Expect{"noattr.p7s", false, 0, 1, false, 1, 1, 0, 0, "signer", false, false, false},
        Expect{"ec.p7s", false, 0, 1, false, 1, 2, 0, 0, "signer-ec", true, false, true},
        Expect{"keyid.p7s", false, 0, 3, false, 1, 2, 0, 0, "signer", true, false, true},
        Expect{"keyid-missing.p7s", false, 0, 3, false, 1, 1, 0, 0, nullptr, true, false, true},
        Expect{"two.p7s", false, 0, 1, false, 2, 3, 0, 0, "signer-ec", true, false, true},
        Expect{"crls.p7s", false, 0, 1, false, 1, 3, 2, 0, "signer", true, false, true},
        Expect{"crls.p7s", true, 0, 1, false, 1, 3, 0, 0, "signer", true, false, true},
        Expect{"attr.p7s", false, 0, 1, false, 1, 2, 0, 1, "signer", true, false, true},
        Expect{"attr.p7s", true, 0, 1, false, 1, 2, 0, 0, "signer", true, false, true},
        Expect{"signed-attr.p7s", false, 0, 1, false, 1, 2, 0, 1, "signer", true, false, true},
        Expect{"signed-attr.p7s", true, 0, 1, false, 1, 2, 0, 1, "signer", true, false, true},
        Expect{"v2.p7s", false, 0, 2, false, 1, 2, 0, 0, "signer", true, false, true},
        Expect{"v4.p7s", false, 0, 4, false, 1, 2, 0, 0, "signer", true, false, true},
        Expect{"v5.p7s", false, 0, 5, false, 1, 2, 0, 0, "signer", true, false, true},
        Expect{"nocerts.p7s", false, 0, 1, false, 1, 0, 0, 0, nullptr, true, false, true},
        Expect{"token.tst", false, 0, 3, true, 1, 3, 0, 0, "tsa", true, true, true},
        Expect{"token.tst", true, 0, 3, true, 1, 3, 0, 0, "tsa", true, true, true},
        Expect{"resp.tsr", false, 0, 3, true, 1, 3, 0, 0, "tsa", true, true, true},
        Expect{"data.txt", false, kPkcs7NotObtainable, -1, false, 0, 0, 0, 0, nullptr, false, false, false}),
    [](const ::testing::TestParamInfo<Expect>& info) {
      // _ssl keeps the two rows of one file apart.
      return testutil::caseName(info.param.file) + (info.param.ssl ? "_ssl" : "");
    });

TEST(Pkcs7info, SignedValuesAreTheSignersAndTheTokensTimeIsItsTstInfos) {
  const auto detached = record(cmsFile("detached.p7s"));
  EXPECT_TRUE(sameBytes(blobOf(detached->getHashValue(), detached->getHashSize()), cmsFile("data.sha256")));
  // getSigningTime is in milliseconds (wxDateTime::GetValue), and cmsTime gives seconds, hence the
  // factor 1000.
  EXPECT_EQ(detached->getSigningTime().GetValue(), wxLongLong(cmsTime("detached")) * 1000);
  // A plain signature has no timestamp hash.
  EXPECT_EQ(detached->getTimeStampHashValue(), nullptr);
  EXPECT_EQ(detached->getTimeStampHashSize(), 0u);

  const auto attached = record(cmsFile("attached.p7m"));
  EXPECT_TRUE(sameBytes(blobOf(attached->getDataValue(), attached->getDataSize()), cmsFile("data.txt")));

  const auto token = record(cmsFile("token.tst"));
  // The token's hash value is the digest of data.txt that it stamps, and its time is the one
  // cmsTime gives for it.
  EXPECT_TRUE(sameBytes(blobOf(token->getHashValue(), token->getHashSize()), cmsFile("data.sha256")));
  EXPECT_EQ(token->getSigningTime().GetValue(), wxLongLong(cmsTime("token")) * 1000);
  EXPECT_GT(token->getTimeStampHashSize(), 0u);
  // The content of a token is its TSTInfo.
  EXPECT_TRUE(sameBytes(blobOf(token->getDataValue(), token->getDataSize()),
                        blobOf(token->getTimeStampHashValue(), token->getTimeStampHashSize())));
}

// ---- timestamp responses

TEST(Pkcs7info, TimestampResponseIsReducedToItsToken) {
  const auto r = record(cmsFile("resp.tsr"));
  // The response is cut down to the token inside it: the kept blob equals token.tst byte for byte.
  EXPECT_TRUE(sameBytes(blobOf(r->getPkcs7blob(), r->getPkcs7size()), cmsFile("token.tst")));
  EXPECT_TRUE(r->isTimeStamp());
}

// One malformed response, built on demand.
struct Damaged {
  const char* name;
  // The bytes, made when the case runs: a case may read the fixtures (resp.tsr), and nothing may
  // read them while the tests are only listed.
  std::string (*bytes)();
  // When false, the kept size is not checked.
  bool keptWhole;  // the blob is kept as given
};

std::ostream& operator<<(std::ostream& os, const Damaged& d) { return os << d.name; }

class DamagedResponse : public ::testing::TestWithParam<Damaged> {};

TEST_P(DamagedResponse, IsRejectedWithoutReadingPastIt) {
  const Damaged& d = GetParam();
  // Built here, while the case runs, as the bytes field's comment requires.
  const std::string bytes = d.bytes();
  const auto r = record(bytes);
  EXPECT_EQ(r->getError(), kPkcs7NotObtainable);
  if (d.keptWhole) {
    // Even when rejected, the record keeps the input at full length; empty_token is the one case
    // left unchecked.
    EXPECT_EQ(r->getPkcs7size(), bytes.size());
  }
  // A rejected response yields no signers.
  EXPECT_EQ(r->getSignerCertNum(), 0);
}

// token_cut_short drops the last 100 bytes of a real response; the other inputs are written by
// hand. Each must end in the not-obtainable error.
INSTANTIATE_TEST_SUITE_P(
    Pkcs7info, DamagedResponse,
    ::testing::Values(Damaged{"status_without_token", [] { return "\x30\x05\x30\x03\x02\x01\x00"s; }, true},
                      Damaged{"token_outside_the_response",
                              [] { return "\x30\x05\x30\x03\x02\x01\x00\x30\x00"s; }, true},
                      Damaged{"token_cut_short",
                              [] {
                                const std::string resp = cmsFile("resp.tsr");
                                return resp.substr(0, resp.size() - 100);
                              },
                              true},
                      Damaged{"length_beyond_the_blob",
                              [] { return "\x30\x84\x7f\xff\xff\xff\x30\x03\x02\x01\x00"s; }, true},
                      Damaged{"empty_token", [] { return "\x30\x07\x30\x03\x02\x01\x00\x30\x00"s; }, false},
                      Damaged{"one_byte", [] { return "\x30"s; }, true},
                      Damaged{"nothing", [] { return ""s; }, true}),
    [](const ::testing::TestParamInfo<Damaged>& info) { return info.param.name; });

// ---- signers

TEST(Pkcs7info, SignerCertificatesOfEverySignerAndNoneOutsideTheList) {
  const auto r = record(cmsFile("two.p7s"));
  ASSERT_EQ(r->getError(), 0);
  // openssl writes the SignerInfos in DER order: the EC signer first.
  EXPECT_TRUE(sameBytes(derOf(r->getSignerCert(0)), pkiDer("signer-ec")));
  EXPECT_TRUE(sameBytes(derOf(r->getSignerCert(1)), pkiDer("signer")));
  // An index outside 0 to signers - 1 gives nullptr for both certificate and digest algorithm.
  EXPECT_EQ(r->getSignerCert(-1), nullptr);
  EXPECT_EQ(r->getSignerCert(2), nullptr);
  ASSERT_NE(r->getDigestAlgo(1), nullptr);
  // 4 is the sha256 id.
  EXPECT_EQ(r->getDigestAlgo(1)->getHashAlgoID(), 4);
  EXPECT_EQ(r->getDigestAlgo(2), nullptr);
  EXPECT_EQ(r->getDigestAlgo(-1), nullptr);
  // two.p7s has three certificates, so index 3 is past the end, and it has no attribute
  // certificate.
  EXPECT_EQ(r->getCert(3), nullptr);
  EXPECT_EQ(r->getAttrCert(0), nullptr);
}

// ---- digest algorithms

struct AlgoCase {
  // The openssl digest name, part of the fixture name md-<md>.p7s.
  const char* md;
  int id;
};

std::ostream& operator<<(std::ostream& os, const AlgoCase& c) { return os << c.md; }

class DigestAlgo : public ::testing::TestWithParam<AlgoCase> {};

TEST_P(DigestAlgo, IsTheTablesIdForTheSignersOid) {
  const auto r = record(cmsFile(std::string("md-") + GetParam().md + ".p7s"));
  ASSERT_EQ(r->getError(), 0);
  ASSERT_NE(r->getDigestAlgo(0), nullptr);
  EXPECT_EQ(r->getDigestAlgo(0)->getHashAlgoID(), GetParam().id);
  // getHashAlgoPKCS7 builds a new object owned by the caller, which must agree with the one the
  // record keeps.
  std::unique_ptr<veskapi::core::CSignerHashAlgo> again(r->getHashAlgoPKCS7(0));
  EXPECT_EQ(again->getHashAlgoID(), GetParam().id);
}

// Six digests get ids 1 to 6; sha224 gets 0.
INSTANTIATE_TEST_SUITE_P(Pkcs7info, DigestAlgo,
                         ::testing::Values(AlgoCase{"sha1", 1}, AlgoCase{"ripemd160", 2}, AlgoCase{"md5", 3},
                                           AlgoCase{"sha256", 4}, AlgoCase{"sha384", 5},
                                           AlgoCase{"sha512", 6}, AlgoCase{"sha224", 0}),
                         [](const ::testing::TestParamInfo<AlgoCase>& info) { return info.param.md; });

TEST(Pkcs7info, SignatureAlgorithmOfSigner0) {
  // Signer 0's signature algorithm as dotted OID text; the RSA and EC fixtures differ. No
  // signature, or an empty record, gives an empty string.
  EXPECT_EQ(record(cmsFile("detached.p7s"))->getSignAlgoOID(), wxS("1.2.840.113549.1.1.1"));
  EXPECT_EQ(record(cmsFile("ec.p7s"))->getSignAlgoOID(), wxS("1.2.840.10045.4.3.3"));
  EXPECT_EQ(record(cmsFile("data.txt"))->getSignAlgoOID(), wxString());
  EXPECT_EQ(CPkcs7info().getSignAlgoOID(), wxString());
}

// ---- the record's lists, read whole, against its one-item building blocks

struct ListsCase {
  const char* file;
  bool ssl;
};

std::ostream& operator<<(std::ostream& os, const ListsCase& c) {
  return os << c.file << (c.ssl ? " ssl" : "");
}

class Lists : public ::testing::TestWithParam<ListsCase> {};

// The record's lists, built when it parses, must match what the one-item getters build from the
// blob on their own, each new item owned by the caller.
TEST_P(Lists, HoldWhatTheBuildingBlocksGiveOneByOne) {
  const auto r = record(cmsFile(GetParam().file), GetParam().ssl);
  ASSERT_EQ(r->getError(), 0);
  // The blob size as int, for PKCS7_GetSignerCertIndex.
  const int blobSize = static_cast<int>(r->getPkcs7size());
  for (int i = 0; i < r->getSignerCertNum(); ++i) {
    const std::unique_ptr<veskapi::core::CSignerHashAlgo> one(r->getHashAlgoPKCS7(i));
    ASSERT_NE(r->getDigestAlgo(i), nullptr);
    EXPECT_EQ(r->getDigestAlgo(i)->getHashAlgoID(), one->getHashAlgoID()) << i;
    // -9 is a marker. The call gives the position of signer i's certificate in the set, and any
    // negative result means none is there.
    int index = -9;
    PKCS7_GetSignerCertIndex(r->getPkcs7blob(), blobSize, i, &index);
    // The signer certificate is the very object at that position in the set, compared by pointer.
    EXPECT_EQ(r->getSignerCert(i), index >= 0 ? r->getCert(index) : nullptr) << i;
  }
  ASSERT_EQ(r->getCertNum(), r->getCertPKCS7Num());
  for (int i = 0; i < r->getCertNum(); ++i) {
    const std::unique_ptr<CCertRaw> one(r->getCertPKCS7(i));
    ASSERT_NE(r->getCert(i), nullptr);
    EXPECT_TRUE(sameBytes(derOf(r->getCert(i)), derOf(one.get()))) << i;
    // Beyond the DER, the parsed subject and key length must agree too.
    EXPECT_EQ(r->getCert(i)->getSubject(), one->getSubject()) << i;
    EXPECT_EQ(r->getCert(i)->getPublicKeyLen(), one->getPublicKeyLen()) << i;
    // Every certificate of the set carries the record's ssl flag.
    EXPECT_EQ(r->getCert(i)->getSSLActive(), GetParam().ssl);
  }
  // One past the end gives nullptr.
  EXPECT_EQ(r->getCert(r->getCertNum()), nullptr);
  // Those of the set first, then those of signed attributes.
  std::vector<std::unique_ptr<CCertRaw>> attrCerts;
  for (int i = 0; i < r->getAttrCertPKCS7Num(); ++i) attrCerts.emplace_back(r->getAttrCertPKCS7(i));
  for (int i = 0; i < r->getSignedAttrCertPKCS7Num(); ++i)
    attrCerts.emplace_back(r->getSignedAttrCertPKCS7(i));
  ASSERT_EQ(r->getAttrCertNum(), static_cast<int>(attrCerts.size()));
  for (int i = 0; i < r->getAttrCertNum(); ++i)
    EXPECT_TRUE(sameBytes(derOf(r->getAttrCert(i)), derOf(attrCerts[static_cast<size_t>(i)].get()))) << i;
  // Only the CRL counts are compared, since getCRL hands out none.
  EXPECT_EQ(r->getCRLNum(), r->getCRLPKCS7Num());
}

INSTANTIATE_TEST_SUITE_P(Pkcs7info, Lists,
                         ::testing::Values(ListsCase{"detached.p7s", false}, ListsCase{"two.p7s", false},
                                           ListsCase{"two.p7s", true}, ListsCase{"crls.p7s", false},
                                           ListsCase{"attr.p7s", false}, ListsCase{"attr.p7s", true},
                                           ListsCase{"signed-attr.p7s", false}, ListsCase{"keyid.p7s", false},
                                           ListsCase{"keyid-missing.p7s", false}, ListsCase{"ber.p7m", false},
                                           ListsCase{"md-sha3-256.p7s", false}, ListsCase{"resp.tsr", false}),
                         [](const ::testing::TestParamInfo<ListsCase>& info) {
                           return testutil::caseName(info.param.file) + (info.param.ssl ? "_ssl" : "");
                         });

TEST(Pkcs7info, ReplacedBlobIsAskedForItsSignersCertificate) {
  // Signer 0 of crls.p7s has its certificate in the set; keyid-missing.p7s names none.
  const auto r = record(cmsFile("crls.p7s"));
  ASSERT_NE(r->getSignerCert(0), nullptr);
  std::string other = cmsFile("keyid-missing.p7s");
  r->setPkcs7blob(reinterpret_cast<unsigned char*>(other.data()), static_cast<unsigned int>(other.size()));
  // After setPkcs7blob the signer certificate is looked up in the new blob, where none is found.
  EXPECT_EQ(r->getSignerCert(0), nullptr);
  // And back: the answer follows the blob again.
  std::string again = cmsFile("crls.p7s");
  r->setPkcs7blob(reinterpret_cast<unsigned char*>(again.data()), static_cast<unsigned int>(again.size()));
  int index = -9;
  PKCS7_GetSignerCertIndex(r->getPkcs7blob(), static_cast<int>(r->getPkcs7size()), 0, &index);
  ASSERT_GE(index, 0);
  // Pointer identity again: the signer certificate is the set entry the new blob's index names.
  EXPECT_EQ(r->getSignerCert(0), r->getCert(index));
}

// ---- copies

void expectSameAnswers(CPkcs7info& a, CPkcs7info& b) {
  // Compares every answer of two records, blobs by content. Signing times are compared only when
  // valid, since an invalid time has no value.
  EXPECT_EQ(a.getError(), b.getError());
  EXPECT_EQ(a.getVersion(), b.getVersion());
  EXPECT_EQ(a.isTimeStamp(), b.isTimeStamp());
  EXPECT_EQ(a.getSSLactive(), b.getSSLactive());
  EXPECT_EQ(a.getSSLCApath(), b.getSSLCApath());
  EXPECT_TRUE(
      sameBytes(blobOf(a.getPkcs7blob(), a.getPkcs7size()), blobOf(b.getPkcs7blob(), b.getPkcs7size())));
  EXPECT_TRUE(
      sameBytes(blobOf(a.getHashValue(), a.getHashSize()), blobOf(b.getHashValue(), b.getHashSize())));
  EXPECT_TRUE(sameBytes(blobOf(a.getTimeStampHashValue(), a.getTimeStampHashSize()),
                        blobOf(b.getTimeStampHashValue(), b.getTimeStampHashSize())));
  EXPECT_TRUE(
      sameBytes(blobOf(a.getDataValue(), a.getDataSize()), blobOf(b.getDataValue(), b.getDataSize())));
  EXPECT_EQ(a.getSigningTime().IsValid(), b.getSigningTime().IsValid());
  if (a.getSigningTime().IsValid()) {
    EXPECT_EQ(a.getSigningTime(), b.getSigningTime());
  }
  EXPECT_EQ(a.getSignerCertNum(), b.getSignerCertNum());
  EXPECT_EQ(a.getCertNum(), b.getCertNum());
  EXPECT_EQ(a.getAttrCertNum(), b.getAttrCertNum());
  EXPECT_EQ(a.getCRLNum(), b.getCRLNum());
  EXPECT_EQ(a.getSignAlgoOID(), b.getSignAlgoOID());
  // Each signer's certificate and digest algorithm must match; b's algorithm is checked for null
  // before use.
  for (int i = 0; i < a.getSignerCertNum(); ++i) {
    EXPECT_TRUE(sameBytes(derOf(a.getSignerCert(i)), derOf(b.getSignerCert(i)))) << i;
    ASSERT_NE(b.getDigestAlgo(i), nullptr);
    EXPECT_EQ(a.getDigestAlgo(i)->getHashAlgoID(), b.getDigestAlgo(i)->getHashAlgoID());
  }
  for (int i = 0; i < a.getCertNum(); ++i) EXPECT_TRUE(sameBytes(derOf(a.getCert(i)), derOf(b.getCert(i))));
  for (int i = 0; i < a.getAttrCertNum(); ++i)
    EXPECT_TRUE(sameBytes(derOf(a.getAttrCert(i)), derOf(b.getAttrCert(i))));
  // The copy hands out no CRL either.
  EXPECT_EQ(b.getCRL(), nullptr);
}

class Copy : public ::testing::TestWithParam<const char*> {};

TEST_P(Copy, AndCopyOfCopyAnswerLikeTheSource) {
  const auto source = record(cmsFile(GetParam()));
  CPkcs7info copy(source.get());
  CPkcs7info copyOfCopy(&copy);
  expectSameAnswers(*source, copy);
  expectSameAnswers(*source, copyOfCopy);
  // Each holds its own certificates.
  if (source->getSignerCert(0)) {
    EXPECT_NE(copy.getSignerCert(0), source->getSignerCert(0));
    EXPECT_NE(copy.getPkcs7blob(), source->getPkcs7blob());
  }
}

INSTANTIATE_TEST_SUITE_P(Pkcs7info, Copy,
                         ::testing::Values("detached.p7s", "attached.p7m", "two.p7s", "crls.p7s", "attr.p7s",
                                           "keyid-missing.p7s", "token.tst", "nocerts.p7s"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return testutil::caseName(info.param);
                         });

TEST(Pkcs7info, CopyHoldsEqualCrlsInOrderThatOutliveTheSource) {
  auto source = record(cmsFile("crls.p7s"));
  ASSERT_EQ(source->getCRLNum(), 2);
  CPkcs7info copy(source.get());
  // The source is destroyed before the copies are read, so the copy must own its CRLs.
  source.reset();
  // The CRLs are not handed out; a copy of the copy still counts them.
  CPkcs7info again(&copy);
  EXPECT_EQ(again.getCRLNum(), 2);
  EXPECT_EQ(again.getCRL(), nullptr);
  // getCRLPKCS7 builds new CCRL objects owned by the caller, in the order of the set: inter.crl,
  // then root.crl.
  std::unique_ptr<CCRL> first(again.getCRLPKCS7(0));
  std::unique_ptr<CCRL> second(again.getCRLPKCS7(1));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(sameBytes(blobOf(first->getBlob(), first->getSize()),
                        testutil::readFile(testutil::pkiPath("www/inter.crl"))));
  EXPECT_TRUE(sameBytes(blobOf(second->getBlob(), second->getSize()),
                        testutil::readFile(testutil::pkiPath("www/root.crl"))));
  // Past the two CRLs, nullptr.
  EXPECT_EQ(again.getCRLPKCS7(2), nullptr);
}

TEST(Pkcs7info, CopyOfNothingIsTheEmptyRecord) {
  // The cast makes the pointer constructor the one chosen.
  CPkcs7info copy(static_cast<CPkcs7info*>(nullptr));
  EXPECT_EQ(copy.getError(), 0);
  // -1 is the version of a record that has parsed nothing.
  EXPECT_EQ(copy.getVersion(), -1);
  EXPECT_EQ(copy.getDigestAlgo(0), nullptr);
  EXPECT_FALSE(copy.getSigningTime().IsValid());
}

// ---- the empty record, setPkcs7blob

TEST(Pkcs7info, EmptyRecordAndReplacedBlob) {
  CPkcs7info r;
  EXPECT_EQ(r.getError(), 0);
  EXPECT_EQ(r.getVersion(), -1);
  EXPECT_EQ(r.getPkcs7blob(), nullptr);
  EXPECT_EQ(r.getDigestAlgo(0), nullptr);
  EXPECT_EQ(r.getSignerCert(0), nullptr);
  EXPECT_FALSE(r.getSigningTime().IsValid());
  std::string bytes = cmsFile("detached.p7s");
  r.setPkcs7blob(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size()));
  bytes[0] = 0;  // the record holds its own copy
  EXPECT_EQ(r.getPkcs7size(), bytes.size());
  EXPECT_EQ(r.getPkcs7blob()[0], 0x30);
  EXPECT_EQ(r.getVersion(), -1);  // nothing is parsed
  // getVersionPKCS7 reads the version from the new blob, 1, while getVersion keeps -1.
  EXPECT_EQ(r.getVersionPKCS7(), 1);
  // A null pointer clears the blob, whatever size comes with it.
  r.setPkcs7blob(nullptr, 5);
  EXPECT_EQ(r.getPkcs7blob(), nullptr);
  EXPECT_EQ(r.getPkcs7size(), 0u);
}

// ---- certificate files

TEST(Pkcs7info, CertificateFilesAndWhyTheyFail) {
  testutil::TempDir dir;
  const auto r = record(cmsFile("attr.p7s"));
  // 0 on success, and the file holds the certificate's DER.
  EXPECT_EQ(r->WriteSignerCert(0, wxString::FromUTF8(dir.file("signer.der"))), 0);
  EXPECT_TRUE(sameBytes(testutil::readFile(dir.file("signer.der")), pkiDer("signer")));
  EXPECT_EQ(r->WriteAttrCert(0, wxString::FromUTF8(dir.file("attr.der"))), 0);
  EXPECT_TRUE(sameBytes(testutil::readFile(dir.file("attr.der")), pkiDer("attr")));
  // No such certificate: nothing is written.
  EXPECT_EQ(r->WriteSignerCert(1, wxString::FromUTF8(dir.file("none.der"))), -1);
  EXPECT_EQ(r->WriteAttrCert(1, wxString::FromUTF8(dir.file("none.der"))), -1);
  EXPECT_FALSE(testutil::fileExists(dir.file("none.der")));
  // keyid-missing.p7s has no certificate for signer 0, so the write fails with -1 and creates no
  // file.
  const auto missing = record(cmsFile("keyid-missing.p7s"));
  EXPECT_EQ(missing->WriteSignerCert(0, wxString::FromUTF8(dir.file("none.der"))), -1);
  EXPECT_FALSE(testutil::fileExists(dir.file("none.der")));
  // A file that cannot be created is a failure, not a success.
  EXPECT_EQ(r->WriteSignerCert(0, wxString::FromUTF8(dir.file("no/such/dir/signer.der"))), -2);
  // A folder as target cannot be opened for writing, which also gives -2.
  EXPECT_EQ(r->WriteAttrCert(0, wxString::FromUTF8(dir.path())), -2);
}

// ---- loading

TEST(Pkcs7info, WholeFileMode) {
  // Whole-file mode reads the path itself; the index of 7 does not keep signer 0 from being found.
  CPkcs7info fromFile(wxString::FromUTF8(cmsPath("detached.p7s")), 7, true, false, wxString());
  EXPECT_EQ(fromFile.getError(), 0);
  EXPECT_TRUE(sameBytes(derOf(fromFile.getSignerCert(0)), pkiDer("signer")));
  CPkcs7info missing(wxString::FromUTF8(cmsPath("no-such.p7s")), 0, true, false, wxString());
  // A missing file leaves no blob and version -1.
  EXPECT_EQ(missing.getError(), kFileMissing);
  EXPECT_EQ(missing.getPkcs7blob(), nullptr);
  EXPECT_EQ(missing.getVersion(), -1);
  testutil::TempDir dir;
  testutil::writeFile(dir.file("empty.p7s"), "");
  CPkcs7info empty(wxString::FromUTF8(dir.file("empty.p7s")), 0, true, false, wxString());
  // An empty file holds no signature.
  EXPECT_EQ(empty.getError(), kPkcs7NotObtainable);
}

TEST(Pkcs7info, DocumentModeAsksTheDocumentsReaderForSignatureN) {
  testutil::StandInDocument pdf(
      "/docs/contract.pdf",
      {{cmsFile("padded.p7s"), ""}, {cmsFile("token.tst"), ""}, {"\x30\x03\x02\x01\x00"s, ""}});
  // Document mode: signature n, fetched through GetSignaturePKCS7, with ssl on and CA path /ca.
  CPkcs7info second(wxS("/docs/contract.pdf"), 1, false, true, wxS("/ca"));
  EXPECT_EQ(second.getError(), 0);
  EXPECT_TRUE(second.isTimeStamp());
  EXPECT_EQ(pdf.calls(), 2);  // the length, then the bytes
  CPkcs7info first(wxS("/docs/contract.pdf"), 0, false, false, wxString());
  EXPECT_EQ(first.getError(), 0);
  // The blob is the whole item the reader hands out, at full size.
  EXPECT_EQ(first.getPkcs7size(), cmsFile("padded.p7s").size());
  // 2 holds no signature; 3 and -1 lie outside the list.
  for (int n : {2, 3, -1}) {
    CPkcs7info bad(wxS("/docs/contract.pdf"), n, false, false, wxString());
    EXPECT_EQ(bad.getError(), kPkcs7NotObtainable) << n;
  }
  // A path not registered with the reader gives the error and no blob.
  CPkcs7info unknown(wxS("/docs/other.pdf"), 0, false, false, wxString());
  EXPECT_EQ(unknown.getError(), kPkcs7NotObtainable);
  EXPECT_EQ(unknown.getPkcs7blob(), nullptr);
}

}  // namespace
