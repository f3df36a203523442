/*
 * Pins down the bytes CTimestampRequest builds for a 20-byte digest: a fixed 53-byte layout of
 * prefix, digest, nonce and trailer. The layout is checked by hand, by `openssl ts -query -text`,
 * and by an OpenSSL decode and re-encode round trip. Further cases show that a rebuild draws a new
 * nonce, 200 requests get distinct nonces, and requests for one digest differ only in the nonce. A
 * null digest yields no request at all, and addValue or addElement writes outside the buffer are
 * dropped.
 */
#include <veskapi/timestamp/entities/TimestampRequest.h>

#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/ts.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using testutil::hexOf;
using testutil::TempDir;
using veskapi::timestamp::entities::CTimestampRequest;

using Bytes = std::vector<unsigned char>;

// Gives the bytes first, first+1, ... first+19. For example, 0xA0 yields a0 through b3, which the
// openssl test finds in its dump. Values wrap past 0xFF.
Bytes counting(unsigned char first) {
  Bytes digest(20);
  for (int i = 0; i < 20; ++i) digest[i] = static_cast<unsigned char>(first + i);
  return digest;
}

// Copies length() bytes from getRequest(). An unbuilt request gives an empty vector, since its
// pointer is null and its length 0.
Bytes bytesOf(CTimestampRequest& request) {
  return Bytes(request.getRequest(), request.getRequest() + request.length());
}

TEST(TimestampRequest, LaysOutTheFixedFieldsAroundDigestAndNonce) {
  Bytes digest = counting(0x00);
  CTimestampRequest request(digest.data());
  // Bytes 0-19 are a fixed prefix, 20-39 the digest, 40-41 two fixed bytes, 42-49 the nonce and
  // 50-52 a fixed trailer.
  ASSERT_EQ(request.length(), 53);
  const Bytes got = bytesOf(request);
  const Bytes head = {0x30, 0x33, 0x02, 0x01, 0x01, 0x30, 0x21, 0x30, 0x09, 0x06,
                      0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 20), head);
  EXPECT_EQ(Bytes(got.begin() + 20, got.begin() + 40), digest);
  EXPECT_EQ(Bytes(got.begin() + 40, got.begin() + 42), (Bytes{0x02, 0x08}));
  // Only the nonce's first byte is bounded, to 0x01 through 0x7F; the decode test below checks
  // that such a nonce reads as non-negative.
  EXPECT_GE(got[42], 0x01);
  EXPECT_LE(got[42], 0x7F);
  EXPECT_EQ(Bytes(got.begin() + 50, got.end()), (Bytes{0x01, 0x01, 0xFF}));
  ASSERT_NE(request.getNonce(), nullptr);
  // getNonce() points into the request buffer itself, at offset 42.
  EXPECT_EQ(request.getNonce(), request.getRequest() + 42);
}

TEST(TimestampRequest, OpensslReadsItAsASha1QueryWithNonceAndCertificateRequest) {
  Bytes digest = counting(0xA0);
  CTimestampRequest request(digest.data());
  TempDir dir;
  // Exactly the 53 request bytes go to the file openssl reads.
  testutil::writeFile(dir.file("req.tsq"), std::string(request.getRequest(), request.getRequest() + 53));
  bool ok = false;
  const std::string text = testutil::openssl({"ts", "-query", "-in", dir.file("req.tsq"), "-text"}, &ok);
  ASSERT_TRUE(ok);
  EXPECT_NE(text.find("Version: 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Hash Algorithm: sha1\n"), std::string::npos) << text;
  // openssl prints the 20-byte imprint as 16 bytes on one line and the last 4 on the next.
  EXPECT_NE(text.find("0000 - a0 a1 a2 a3 a4 a5 a6 a7-a8 a9 aa ab ac ad ae af"), std::string::npos) << text;
  EXPECT_NE(text.find("0010 - b0 b1 b2 b3"), std::string::npos) << text;
  EXPECT_NE(text.find("Policy OID: unspecified\n"), std::string::npos) << text;
  // openssl prints the nonce in the form hexOf produces with its third argument set.
  EXPECT_NE(text.find("Nonce: 0x" + hexOf(request.getNonce(), 8, true) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Certificate required: yes\n"), std::string::npos) << text;
}

TEST(TimestampRequest, DecodesWithD2iTsReqAndEncodesBackToTheSameBytes) {
  Bytes digest = counting(0x40);
  CTimestampRequest request(digest.data());
  const unsigned char* p = request.getRequest();
  // The unique_ptr frees the decoded request with TS_REQ_free on every exit, including a failing
  // ASSERT.
  std::unique_ptr<TS_REQ, decltype(&TS_REQ_free)> req(d2i_TS_REQ(nullptr, &p, 53), TS_REQ_free);
  ASSERT_TRUE(req);
  // d2i_TS_REQ advances `p` past what it consumed; landing on byte 53 shows nothing was left over
  // or missing.
  EXPECT_EQ(p, request.getRequest() + 53);
  EXPECT_EQ(TS_REQ_get_version(req.get()), 1);
  TS_MSG_IMPRINT* imprint = TS_REQ_get_msg_imprint(req.get());
  EXPECT_EQ(OBJ_obj2nid(TS_MSG_IMPRINT_get_algo(imprint)->algorithm), NID_sha1);
  const ASN1_OCTET_STRING* hashed = TS_MSG_IMPRINT_get_msg(imprint);
  EXPECT_EQ(Bytes(ASN1_STRING_get0_data(hashed), ASN1_STRING_get0_data(hashed) + ASN1_STRING_length(hashed)),
            digest);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> nonce(ASN1_INTEGER_to_BN(TS_REQ_get_nonce(req.get()), nullptr),
                                                    BN_free);
  ASSERT_TRUE(nonce);
  EXPECT_FALSE(BN_is_negative(nonce.get()));
  unsigned char nonceBytes[8];
  // BN_bn2binpad returns 8 only when the value fits in 8 bytes, and it pads on the left, so the
  // comparison runs at full width.
  ASSERT_EQ(BN_bn2binpad(nonce.get(), nonceBytes, 8), 8);
  EXPECT_EQ(hexOf(nonceBytes, 8), hexOf(request.getNonce(), 8));
  EXPECT_EQ(TS_REQ_get_cert_req(req.get()), 1);
  EXPECT_EQ(TS_REQ_get_policy_id(req.get()), nullptr);
  EXPECT_EQ(TS_REQ_get_ext_count(req.get()), 0);
  unsigned char* again = nullptr;
  // i2d_TS_REQ allocates `again` when given a null pointer, and OPENSSL_free releases it below.
  // Equal bytes show that re-encoding the decoded fields reproduces the request exactly.
  const int n = i2d_TS_REQ(req.get(), &again);
  ASSERT_EQ(n, 53);
  EXPECT_EQ(Bytes(again, again + n), bytesOf(request));
  OPENSSL_free(again);
}

TEST(TimestampRequest, TwoRequestsForOneDigestDifferOnlyInTheirNonces) {
  Bytes digest = counting(0x10);
  CTimestampRequest a(digest.data());
  CTimestampRequest b(digest.data());
  const Bytes x = bytesOf(a), y = bytesOf(b);
  // For one digest, everything except bytes 42-49 must match.
  EXPECT_EQ(Bytes(x.begin(), x.begin() + 42), Bytes(y.begin(), y.begin() + 42));
  EXPECT_EQ(Bytes(x.begin() + 50, x.end()), Bytes(y.begin() + 50, y.end()));
  EXPECT_NE(Bytes(x.begin() + 42, x.begin() + 50), Bytes(y.begin() + 42, y.begin() + 50));
}

TEST(TimestampRequest, RequestsForOtherDigestsDifferInTheImprint) {
  Bytes d1 = counting(0x00), d2 = counting(0x01);
  CTimestampRequest a(d1.data());
  CTimestampRequest b(d2.data());
  const Bytes x = bytesOf(a), y = bytesOf(b);
  // The prefix matches, while the digest region differs in every byte because counting(0x00) and
  // counting(0x01) are offset by one.
  EXPECT_EQ(Bytes(x.begin(), x.begin() + 20), Bytes(y.begin(), y.begin() + 20));
  EXPECT_NE(Bytes(x.begin() + 20, x.begin() + 40), Bytes(y.begin() + 20, y.begin() + 40));
  EXPECT_EQ(b.length(), 53);
}

TEST(TimestampRequest, NoncesOfManyRequestsArePositiveAndDistinct) {
  Bytes digest = counting(0x00);
  std::vector<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    CTimestampRequest request(digest.data());
    const unsigned char* nonce = request.getNonce();
    // ASSERT stops at the first out-of-range nonce, so one bad draw does not flood the output with
    // 200 failures.
    ASSERT_GE(nonce[0], 0x01);
    ASSERT_LE(nonce[0], 0x7F);
    seen.push_back(hexOf(nonce, 8));
  }
  std::sort(seen.begin(), seen.end());
  // After sorting, std::unique returns end only when no two neighbours are equal, meaning all 200
  // nonces are distinct.
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

TEST(TimestampRequest, BuildingAgainDrawsANewNonceForTheNewDigest) {
  Bytes d1 = counting(0x00), d2 = counting(0x50);
  CTimestampRequest request(d1.data());
  const std::string first = hexOf(request.getNonce(), 8);
  // buildRequest on an existing object replaces the digest at bytes 20-39 and draws a new nonce;
  // the length stays 53.
  request.buildRequest(d2.data());
  ASSERT_EQ(request.length(), 53);
  EXPECT_EQ(Bytes(request.getRequest() + 20, request.getRequest() + 40), d2);
  EXPECT_NE(hexOf(request.getNonce(), 8), first);
}

TEST(TimestampRequest, NoDigestGivesNoRequest) {
  // A null digest builds nothing: the request and the nonce are null and the length is 0.
  CTimestampRequest request(nullptr);
  EXPECT_EQ(request.getRequest(), nullptr);
  EXPECT_EQ(request.getNonce(), nullptr);
  EXPECT_EQ(request.length(), 0);
  // On an unbuilt request, addValue and addElement change nothing and create no buffer.
  request.addValue(0, 0x30);
  request.addElement(5, 0x30, 0x21);
  EXPECT_EQ(request.getRequest(), nullptr);
}

TEST(TimestampRequest, WritesOutsideTheRequestAreIgnored) {
  Bytes digest = counting(0x00);
  CTimestampRequest request(digest.data());
  const Bytes before = bytesOf(request);
  // Indices -1 and 53 lie outside 0-52 and are dropped.
  request.addValue(-1, 0xEE);
  request.addValue(53, 0xEE);
  request.addElement(52, 0xEE, 0xEE);  // the tag lands on the last byte, the length outside
  Bytes expected = before;
  // Only the in-range tag byte at 52 changes.
  expected[52] = 0xEE;
  EXPECT_EQ(bytesOf(request), expected);
  // An in-range write at index 0 takes effect, replacing the first prefix byte.
  request.addValue(0, 0x31);
  EXPECT_EQ(request.getRequest()[0], 0x31);
}

}  // namespace
