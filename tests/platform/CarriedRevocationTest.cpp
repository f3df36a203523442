// CMS signatures whose CRL set carries more than X.509 CRLs (OCSP answers of RFC 5940 and of CAdES,
// a format nobody knows), made by tests/pki/carried-revocation.py: what the PKCS7_ queries list,
// the signature check beside openssl cms -verify, and the judging of a carried OCSP answer
// (CRL_FindCertInOCSP) beside openssl ocsp's verdict on the same answer.

#include <vesk/pkcs7.h>
#include <vesk/revocation.h>

#include "support/TestCarried.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

using testutil::bytes;
using testutil::readFile;
using testutil::size;

namespace {

const std::string& carriedFolder() { return testutil::carriedDir(testutil::pkiDir(), false); }
std::string carriedBytes(const std::string& name) { return readFile(carriedFolder() + "/" + name); }

// Calls PKCS7_GetItems twice: first with no buffers to learn the total byte count and the item
// count, then with a buffer of that size and one length slot per item. The reply is all items back
// to back, split here by the lengths. Example: lengths {1500, 1600} give substrings at 0 and at
// 1500. A failing call yields the single item "<error>", so a size comparison against the expected
// list fails visibly.
std::vector<std::string> listedItems(const std::string& p7, int list) {
  int64_t total = 0;
  int count = 0;
  if (PKCS7_GetItems(bytes(p7), size(p7), list, nullptr, &total, nullptr, &count) != 0) return {"<error>"};
  // A set without items returns an empty list here, before the second call.
  if (count == 0) return {};
  std::string all(static_cast<size_t>(total), '\0');
  std::vector<int> lengths(static_cast<size_t>(count));
  if (PKCS7_GetItems(bytes(p7), size(p7), list, reinterpret_cast<unsigned char*>(&all[0]), &total,
                     lengths.data(), &count) != 0)
    return {"<error>"};
  std::vector<std::string> items;
  size_t at = 0;
  for (int length : lengths) {
    items.push_back(all.substr(at, static_cast<size_t>(length)));
    at += static_cast<size_t>(length);
  }
  return items;
}

// One signature file pair: its expected PKCS7 version, its count of X.509 CRLs, and the answer
// files whose bytes the listed OCSP answers must equal.
struct CarriedCase {
  const char* name;
  int version;
  int crls;
  std::vector<const char*> answers;  // the OCSP answers listed, in set order
};

// Lets gtest print a case by its name instead of a byte dump.
std::ostream& operator<<(std::ostream& os, const CarriedCase& c) { return os << c.name; }

class CarriedSet : public ::testing::TestWithParam<CarriedCase> {};

TEST_P(CarriedSet, ListsCrlsAndOcspAnswersAndVerifiesAsOpensslDoes) {
  const CarriedCase& c = GetParam();
  const std::string data = carriedBytes("data.txt");
  // Each case is read twice: the ".p7s" file is checked against data.txt, and the ".p7m" file is
  // checked on its own.
  for (const char* suffix : {".p7s", ".p7m"}) {
    const std::string name = std::string(c.name) + suffix;
    SCOPED_TRACE(name);
    const std::string p7 = carriedBytes(name);
    EXPECT_EQ(PKCS7_GetVersion(bytes(p7), size(p7)), c.version);
    EXPECT_EQ(PKCS7_GetSignerCertNum(bytes(p7), size(p7)), 1);
    EXPECT_EQ(PKCS7_GetCRLNum(bytes(p7), size(p7)), c.crls);
    // The ASSERT stops the test before the index loop below could run past c.answers.
    const std::vector<std::string> answers = listedItems(p7, VESK_PKCS7_LIST_OCSP_RESPONSES);
    ASSERT_EQ(answers.size(), c.answers.size());
    // A BasicOCSPResponse comes back in the very envelope the answer's maker wrote around it.
    for (size_t i = 0; i < answers.size(); ++i)
      EXPECT_TRUE(testutil::sameBytes(answers[i], carriedBytes(c.answers[i]))) << c.answers[i];
    // The expected verdict comes from openssl cms -verify on the same file, so the test follows
    // openssl's judgement rather than a fixed result.
    const int expected =
        testutil::carriedOpensslVerifies(carriedFolder(), name) ? VESK_OK : VESK_PKCS7_E_SIGNATURE;
    // suffix[3] is 's' only for ".p7s" ('.', 'p', '7', 's'), which takes the path that verifies
    // against the separate data.
    const int verdict = suffix[3] == 's' ? sslCMS_Verify(bytes(p7), size(p7), bytes(data), size(data))
                                         : PKCS7_Verify(bytes(p7), size(p7));
    EXPECT_EQ(verdict, expected);
  }
}

// lt-mixed carries one CRL beside an answer, lt-other two answers in set order, and lt-unknown and
// nocerts none. nocerts is the only case of version 1.
INSTANTIATE_TEST_SUITE_P(
    Carried, CarriedSet,
    ::testing::Values(CarriedCase{"lt-ocsp", 5, 0, {"good.ocsp"}},
                      CarriedCase{"lt-basic", 5, 0, {"good.ocsp"}}, CarriedCase{"lt-unknown", 5, 0, {}},
                      CarriedCase{"lt-mixed", 5, 1, {"good-issuer.ocsp"}},
                      CarriedCase{"lt-other", 5, 0, {"other.ocsp", "trylater.ocsp"}},
                      CarriedCase{"lt-revoked", 5, 0, {"revoked.ocsp"}}, CarriedCase{"nocerts", 1, 0, {}}),
    [](const ::testing::TestParamInfo<CarriedCase>& info) { return testutil::caseName(info.param.name); });

// ---- one carried answer judged for one certificate

// What openssl ocsp says of `answer` about `cert` of inter: "good", "revoked", or "none" for an
// answer that does not count (its signer, its window, no status for the certificate, an error).
std::string opensslOcsp(const std::string& answer, const std::string& cert, const char* digest) {
  // The anchors file joins root and inter, so openssl can check the responder against both the
  // issuer and its root.
  const testutil::TempDir scratch;
  const std::string anchors = scratch.file("anchors.pem");
  testutil::writeFile(anchors,
                      readFile(testutil::pkiPath("root.pem")) + readFile(testutil::pkiPath("inter.pem")));
  // Its verdicts go to standard error.
  std::string out;
  testutil::run({"sh", "-c",
                 "openssl ocsp -respin " + carriedFolder() + "/" + answer + " -issuer " +
                     testutil::pkiPath("inter.pem") + " " + digest + " -cert " +
                     testutil::pkiPath(cert + ".pem") + " -CAfile " + anchors + " 2>&1"},
                &out);
  // Order matters. An answer whose update window has passed can still pass the response check and
  // print a status, so "Status times invalid" must rule it out before the per-certificate status
  // line is read.
  if (out.find("Response verify OK") == std::string::npos ||
      out.find("Status times invalid") != std::string::npos)
    return "none";
  if (out.find(".pem: good") != std::string::npos) return "good";
  if (out.find(".pem: revoked") != std::string::npos) return "revoked";
  return "none";
}

// One answer judged for one certificate, always with inter as the issuer; code is what
// CRL_FindCertInOCSP must return.
struct AnswerCase {
  const char* name;
  const char* answer;
  const char* cert;
  const char* digest;  // of the answer's CertID, for openssl ocsp
  int code;
};

std::ostream& operator<<(std::ostream& os, const AnswerCase& c) { return os << c.name; }

class CarriedAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(CarriedAnswer, CountsAsAFetchedAnswerWould) {
  const AnswerCase& c = GetParam();
  const std::string cert = testutil::pkiDer(c.cert);
  const std::string issuer = testutil::pkiDer("inter");
  const std::string answer = carriedBytes(c.answer);
  // Set to a non-zero value so the last expectation shows that the call writes 0 for every result
  // except revoked.
  vesk_time when = 12345;
  const int code = CRL_FindCertInOCSP(bytes(cert), size(cert), bytes(issuer), size(issuer), bytes(answer),
                                      size(answer), &when);
  EXPECT_EQ(code, c.code);
  const std::string peer = opensslOcsp(c.answer, c.cert, c.digest);
  // Maps the return code to openssl's words: 0 is "good", VESK_REV_REVOKED is "revoked", and any
  // other code is "none".
  EXPECT_EQ(peer, code == 0 ? "good" : code == VESK_REV_REVOKED ? "revoked" : "none");
  // The revocation make-pki.sh wrote for "revoked": 2024-06-01 12:00:00 UTC.
  EXPECT_EQ(when, code == VESK_REV_REVOKED ? 1717243200 : 0);
}

// good.ocsp is used twice. For "signer" it counts, and for "revoked" it carries no status for that
// certificate, so it is a response error. Only the issuer-signed answer has a SHA-256 CertID,
// hence "-sha256".
INSTANTIATE_TEST_SUITE_P(
    Carried, CarriedAnswer,
    ::testing::Values(
        AnswerCase{"by_delegated_responder", "good.ocsp", "signer", "-sha1", VESK_OK},
        AnswerCase{"by_issuer_sha256_certid", "good-issuer.ocsp", "signer", "-sha256", VESK_OK},
        AnswerCase{"revoked", "revoked.ocsp", "revoked", "-sha1", VESK_REV_REVOKED},
        AnswerCase{"responder_not_certified_by_issuer", "rogue.ocsp", "signer", "-sha1",
                   VESK_REV_OCSP_RESPONSE},
        AnswerCase{"next_update_passed", "stale.ocsp", "signer", "-sha1", VESK_REV_OCSP_RESPONSE},
        AnswerCase{"about_another_certificate", "other.ocsp", "signer", "-sha1", VESK_REV_OCSP_RESPONSE},
        AnswerCase{"good_answer_of_another_certificate", "good.ocsp", "revoked", "-sha1",
                   VESK_REV_OCSP_RESPONSE},
        AnswerCase{"error_status", "trylater.ocsp", "signer", "-sha1", VESK_REV_OCSP_STATUS}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// Passing root as the issuer, which did not issue signer, gives VESK_REV_ISSUER_MISSING. An answer
// one byte short, a null answer and a null time pointer each give VESK_REV_OCSP_RESPONSE.
TEST(CarriedAnswerArguments, IssuerThatDidNotIssueAndBrokenInputsAreRefused) {
  const std::string signer = testutil::pkiDer("signer");
  const std::string root = testutil::pkiDer("root");
  const std::string issuer = testutil::pkiDer("inter");
  const std::string answer = carriedBytes("good.ocsp");
  vesk_time when = 0;
  EXPECT_EQ(CRL_FindCertInOCSP(bytes(signer), size(signer), bytes(root), size(root), bytes(answer),
                               size(answer), &when),
            VESK_REV_ISSUER_MISSING);
  EXPECT_EQ(CRL_FindCertInOCSP(bytes(signer), size(signer), bytes(issuer), size(issuer), bytes(answer),
                               size(answer) - 1, &when),
            VESK_REV_OCSP_RESPONSE);
  EXPECT_EQ(CRL_FindCertInOCSP(bytes(signer), size(signer), bytes(issuer), size(issuer), nullptr, 0, &when),
            VESK_REV_OCSP_RESPONSE);
  EXPECT_EQ(CRL_FindCertInOCSP(bytes(signer), size(signer), bytes(issuer), size(issuer), bytes(answer),
                               size(answer), nullptr),
            VESK_REV_OCSP_RESPONSE);
}

}  // namespace
