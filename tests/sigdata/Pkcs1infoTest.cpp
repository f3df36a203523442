// CPkcs1info: RSA signature values of PDF fields (read through the PDF reader stand-in from bytes
// made by openssl dgst), the digest recovered from them, the OCTET STRING rules of
// setPkcs1blob, De-Mail records (the header signer of messages made by tests/pki/make-demail.sh)
// and copies.

#include <vesk/demail.h>
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/MailBoxItem.h>
#include <veskapi/core/Pkcs1info.h>

#include "sigdata/PdfReaderStandIn.h"
#include "support/TestCms.h"
#include "support/TestDeMails.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;
using testutil::cmsFile;
using testutil::pkiDer;
using testutil::sameBytes;
using testutil::StandInDocument;
using veskapi::core::CPkcs1info;

namespace {

// The error a record reports when no signature value, or no signer certificate, can be obtained.
constexpr int kPkcs1NotObtainable = -34;

using testutil::blobOf;

// The signature value as a PDF holds it: a DER OCTET STRING followed by /Contents' zero padding.
std::string contentsOf(const std::string& value, size_t padding = 1000) {
  // Tag 0x04, then 0x82 saying two length octets follow, high byte first: a 256-byte value gives
  // 04 82 01 00. Only the low 16 bits of the size are written, so values must stay below 65536
  // bytes. The zero padding, 1000 bytes by default, lies past the encoded length.
  return "\x04\x82"s + static_cast<char>(value.size() >> 8) + static_cast<char>(value.size() & 0xFF) + value +
         std::string(padding, '\0');
}

std::unique_ptr<CPkcs1info> read(const std::string& path, int n, bool ssl = false) {
  // Document mode: signature n of the path, read through the vesk/pdf.h functions. ssl and CA path
  // /ca pass on to the signer's certificate. The other two flags stay false; the De-Mail test sets
  // them to true.
  return std::make_unique<CPkcs1info>(wxString::FromUTF8(path), n, false, ssl, wxS("/ca"), false, nullptr);
}

TEST(Pkcs1info, RecoversTheDigestOfARealRsaSignature) {
  StandInDocument pdf("/docs/x509.pdf", {{contentsOf(cmsFile("data.sig-sha256")), pkiDer("signer")},
                                         {contentsOf(cmsFile("data.sig-sha1")), pkiDer("signer")}});
  // Each case gives the signature's index in the document, the openssl dgst output it holds, the
  // file with the digest it signs, and the algorithm id expected (the ids the Pkcs7info DigestAlgo
  // table gives sha256 and sha1).
  struct {
    int n;
    const char* sig;
    const char* digest;
    int algo;
  } cases[] = {{0, "data.sig-sha256", "data.sha256", 4}, {1, "data.sig-sha1", "data.sha1", 1}};
  for (const auto& c : cases) {
    const auto r = read("/docs/x509.pdf", c.n, true);
    EXPECT_EQ(r->getError(), 0);
    // The value kept is the OCTET STRING's content alone, without header or padding.
    EXPECT_TRUE(sameBytes(blobOf(r->getPkcs1blob(), r->getPkcs1size()), cmsFile(c.sig)));
    EXPECT_TRUE(sameBytes(blobOf(r->getDataValue(), r->getDataSize()), cmsFile(c.digest)));
    EXPECT_EQ(r->getDigestAlgo(), c.algo);
    ASSERT_NE(r->getSignerCert(), nullptr);
    EXPECT_TRUE(sameBytes(blobOf(r->getSignerCert()->getCertblob(), r->getSignerCert()->getCertsize()),
                          pkiDer("signer")));
    // The read's ssl flag and CA path reach the signer's certificate.
    EXPECT_TRUE(r->getSignerCert()->getSSLActive());
    EXPECT_EQ(r->getSignerCert()->getSSLCaPath(), wxS("/ca"));
    // A record read from a PDF holds a valid signing time of 0.
    EXPECT_TRUE(r->getSigningTime().IsValid());
    EXPECT_EQ(r->getSigningTime().GetValue(), wxLongLong(0));
    EXPECT_FALSE(r->isTimeStamp());
    // None of the CMS values are set: version 0, no hash and no timestamp hash.
    EXPECT_EQ(r->getVersion(), 0);
    EXPECT_EQ(r->getHashValue(), nullptr);
    EXPECT_EQ(r->getHashSize(), 0u);
    EXPECT_EQ(r->getTimeStampHashValue(), nullptr);
    EXPECT_EQ(r->getTimeStampHashSize(), 0u);
  }
}

TEST(Pkcs1info, WhatIsLeftWhenPartsCannotBeRead) {
  // Signature 0 comes with no certificate; signature 1 comes with a certificate other than the one
  // whose key signed it.
  StandInDocument pdf("/docs/partial.pdf", {{contentsOf(cmsFile("data.sig-sha256")), ""},
                                            {contentsOf(cmsFile("data.sig-sha256")), pkiDer("inter")}});
  // No certificate: the value stays, nothing else.
  const auto noCert = read("/docs/partial.pdf", 0);
  EXPECT_EQ(noCert->getError(), kPkcs1NotObtainable);
  // 256 bytes: the RSA value stays even though the certificate is missing, and the error is still
  // set.
  EXPECT_EQ(noCert->getPkcs1size(), 256u);
  EXPECT_EQ(noCert->getSignerCert(), nullptr);
  EXPECT_EQ(noCert->getDigestAlgo(), 0);
  EXPECT_EQ(noCert->getDataValue(), nullptr);
  // Another key: no digest, but the record is read.
  const auto wrongKey = read("/docs/partial.pdf", 1);
  // A certificate that cannot recover the digest is no error; only the digest and the algorithm
  // stay unset.
  EXPECT_EQ(wrongKey->getError(), 0);
  EXPECT_NE(wrongKey->getSignerCert(), nullptr);
  EXPECT_EQ(wrongKey->getDataValue(), nullptr);
  EXPECT_EQ(wrongKey->getDigestAlgo(), 0);
  // No signature at all.
  for (const auto& [path, n] : {std::pair<std::string, int>{"/docs/partial.pdf", 2}, {"/docs/none.pdf", 0}}) {
    const auto none = read(path, n);
    EXPECT_EQ(none->getError(), kPkcs1NotObtainable);
    EXPECT_EQ(none->getPkcs1blob(), nullptr);
    EXPECT_EQ(none->getSignerCert(), nullptr);
  }
}

// The parts of a mailbox as the De-Mail family lists them, in file order.
std::vector<std::pair<int, int>> partsOf(const std::string& mailbox) {
  std::vector<std::pair<int, int>> parts;
  // getMailBoxItems returns a heap map from range text "begin:end" to sender, owned here; a null
  // result gives no parts.
  std::unique_ptr<std::map<std::string, std::string>> items(getMailBoxItems(mailbox.c_str()));
  if (!items) return parts;
  for (const auto& [range, from] : *items) {
    const size_t colon = range.find(':');
    parts.emplace_back(std::stoi(range.substr(0, colon)), std::stoi(range.substr(colon + 1)));
  }
  // The map orders its keys as text, where "100:150" sorts before "20:90", so the parts are sorted
  // again by number.
  std::sort(parts.begin(), parts.end());
  return parts;
}

// A De-Mail record holds the header signature's signer alone: its certificate from the CMS, with
// the family's flag and CA path, and its digest; of a mailbox part when one is given. The PDF
// reader is never asked, and a message without header signature gives an empty record.
TEST(Pkcs1info, DeMailRecordHoldsTheHeaderSignersCertificate) {
  // Registers the whole-file path with no signatures, so any read of it through the PDF functions
  // would show in pdf.calls().
  StandInDocument pdf(testutil::deMailPath("signed.eml"), {});
  const std::string mailbox = testutil::deMailPath("mbox3.mbox");
  const auto parts = partsOf(mailbox);
  // mbox3.mbox yields three parts; after sorting, part 2 is the signed one and part 0 an unsigned
  // one.
  ASSERT_EQ(parts.size(), 3u);
  veskapi::core::CMailBoxItem signedPart(parts[2].first, parts[2].second, wxS("sender2@example.org"));
  veskapi::core::CMailBoxItem unsignedPart(parts[0].first, parts[0].second, wxS("sender0@example.org"));
  struct {
    const char* name;
    std::string path;
    veskapi::core::CMailBoxItem* part;
    bool signer;
  } cases[] = {{"whole file", testutil::deMailPath("signed.eml"), nullptr, true},
               {"mailbox part", mailbox, &signedPart, true},
               {"unsigned mailbox part", mailbox, &unsignedPart, false},
               {"unsigned message", testutil::deMailPath("base.eml"), nullptr, false},
               {"missing file", testutil::deMailPath("absent.eml"), nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // De-Mail form: index 0, both extra flags true, ssl on with CA path /ca, and the mailbox part,
    // or nullptr for the whole file.
    CPkcs1info r(wxString::FromUTF8(c.path), 0, true, true, wxS("/ca"), true, c.part);
    // Every case reports error 0, the missing file too; a missing header signer shows only as a
    // null certificate and algorithm 0.
    EXPECT_EQ(r.getError(), 0);
    EXPECT_EQ(r.getDataValue(), nullptr);
    EXPECT_EQ(r.getPkcs1blob(), nullptr);
    EXPECT_FALSE(r.getSigningTime().IsValid());
    EXPECT_TRUE(r.getSSLactive());
    EXPECT_EQ(r.getSSLCApath(), wxS("/ca"));
    ASSERT_EQ(r.getSignerCert() != nullptr, c.signer);
    // 4 is the sha256 id.
    EXPECT_EQ(r.getDigestAlgo(), c.signer ? 4 : 0);
    if (!c.signer) continue;
    EXPECT_TRUE(sameBytes(blobOf(r.getSignerCert()->getCertblob(), r.getSignerCert()->getCertsize()),
                          pkiDer("signer")));
    EXPECT_TRUE(r.getSignerCert()->getSSLActive());
    EXPECT_EQ(r.getSignerCert()->getSSLCaPath(), wxS("/ca"));
  }
  // None of the five cases reads the registered path through the PDF functions.
  EXPECT_EQ(pdf.calls(), 0);
}

TEST(Pkcs1info, CopiesHoldACertificateAndTheSourcesAnswers) {
  StandInDocument pdf("/docs/copy.pdf", {{contentsOf(cmsFile("data.sig-sha256")), pkiDer("signer")},
                                         {contentsOf(cmsFile("data.sig-sha256")), ""}});
  const auto full = read("/docs/copy.pdf", 0);
  // A copy of a copy must answer like the first copy.
  CPkcs1info copy(full.get());
  CPkcs1info copyOfCopy(&copy);
  for (CPkcs1info* c : {&copy, &copyOfCopy}) {
    EXPECT_EQ(c->getError(), 0);
    EXPECT_EQ(c->getDigestAlgo(), 4);
    EXPECT_TRUE(sameBytes(blobOf(c->getDataValue(), c->getDataSize()), cmsFile("data.sha256")));
    EXPECT_TRUE(sameBytes(blobOf(c->getPkcs1blob(), c->getPkcs1size()), cmsFile("data.sig-sha256")));
    ASSERT_NE(c->getSignerCert(), nullptr);
    // Each copy holds its own certificate object, not the source's pointer.
    EXPECT_NE(c->getSignerCert(), full->getSignerCert());
    EXPECT_EQ(c->getSigningTime(), full->getSigningTime());
  }
  const auto noCert = read("/docs/copy.pdf", 1);
  CPkcs1info copyNoCert(noCert.get());
  // With no certificate in the source, the copy still holds one, empty with size 0, and keeps the
  // source's error.
  ASSERT_NE(copyNoCert.getSignerCert(), nullptr);
  EXPECT_EQ(copyNoCert.getSignerCert()->getCertsize(), 0);
  EXPECT_EQ(copyNoCert.getError(), kPkcs1NotObtainable);
  // The cast makes the pointer constructor the one chosen; copying nothing gives no certificate
  // and an invalid signing time.
  CPkcs1info empty(static_cast<CPkcs1info*>(nullptr));
  EXPECT_EQ(empty.getSignerCert(), nullptr);
  EXPECT_FALSE(empty.getSigningTime().IsValid());
}

struct BlobCase {
  const char* name;
  std::string der;
  size_t kept;  // octets kept, taken from the end of the header
  // Offset in der where the kept content starts.
  size_t header;
};

std::ostream& operator<<(std::ostream& os, const BlobCase& c) { return os << c.name; }

class SignatureValue : public ::testing::TestWithParam<BlobCase> {};

TEST_P(SignatureValue, IsTheOctetStringsContentOnly) {
  const BlobCase& c = GetParam();
  // The registered path has no signatures, so the constructor's read fails and only setPkcs1blob
  // fills the record.
  StandInDocument none("/docs/none.pdf", {});
  CPkcs1info r(wxS("/docs/none.pdf"), 0, false, false, wxString(), false, nullptr);
  // A modifiable copy, since the parameter is const and setPkcs1blob takes a non-const pointer.
  std::string der = c.der;
  r.setPkcs1blob(reinterpret_cast<unsigned char*>(der.data()), static_cast<unsigned int>(der.size()));
  EXPECT_EQ(r.getPkcs1size(), c.kept);
  if (c.kept > 0) {
    // The kept bytes must be exactly the declared content, starting right after the header.
    EXPECT_EQ(blobOf(r.getPkcs1blob(), r.getPkcs1size()), der.substr(c.header, c.kept));
  } else {
    EXPECT_EQ(r.getPkcs1blob(), nullptr);
  }
}

std::string octets(size_t n, char fill = '\x5A') { return std::string(n, fill); }

// The rules these cases pin: the input must begin with the OCTET STRING tag and a definite length,
// in short form or in one or two length octets. The content kept is the declared length, cut to
// what the input holds (length_beyond_the_input keeps 100 of 256), and trailing padding is
// dropped. An empty content, a missing length octet, an indefinite length, five length octets or
// another tag keep nothing.
INSTANTIATE_TEST_SUITE_P(
    Pkcs1info, SignatureValue,
    ::testing::Values(
        BlobCase{"long_form_2048_bits", "\x04\x82\x01\x00"s + octets(256), 256, 4},
        BlobCase{"long_form_with_padding", "\x04\x82\x01\x00"s + octets(256) + octets(500, 0), 256, 4},
        BlobCase{"short_form_64", "\x04\x40"s + octets(64), 64, 2},
        BlobCase{"short_form_with_padding", "\x04\x45"s + octets(0x45) + octets(30, 0), 0x45, 2},
        BlobCase{"one_length_octet", "\x04\x81\x80"s + octets(128), 128, 3},
        BlobCase{"length_beyond_the_input", "\x04\x82\x01\x00"s + octets(100), 100, 4},
        BlobCase{"empty_octet_string", "\x04\x00"s, 0, 2}, BlobCase{"one_byte", "\x04"s, 0, 0},
        BlobCase{"nothing", ""s, 0, 0}, BlobCase{"not_an_octet_string", "\x30\x03\x02\x01\x00"s, 0, 0},
        BlobCase{"length_octets_missing", "\x04\x82\x01"s, 0, 0},
        BlobCase{"indefinite_length", "\x04\x80\x01\x02\x00\x00"s, 0, 0},
        BlobCase{"five_length_octets", "\x04\x85\x00\x00\x00\x00\x02\x01\x02"s, 0, 0}),
    [](const ::testing::TestParamInfo<BlobCase>& info) { return info.param.name; });

}  // namespace
