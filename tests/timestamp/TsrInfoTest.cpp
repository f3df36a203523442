#include <veskapi/timestamp/entities/TsrInfo.h>

#include <veskapi/timestamp/entities/TimestampRequest.h>

#include "support/PeerTrust.h"
#include "support/RevocationPeer.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testutil::RevocationPeer;
using testutil::revocationPeer;
using testutil::TempDir;
using testutil::U;
using veskapi::timestamp::entities::CTimestampRequest;
using veskapi::timestamp::entities::CTsrInfo;

constexpr int kFileMissing = static_cast<int>(0x81000002);

unsigned char kSha1OfNothing[20] = {0xDA, 0x39, 0xA3, 0xEE, 0x5E, 0x6B, 0x4B, 0x0D, 0x32, 0x55,
                                    0xBF, 0xEF, 0x95, 0x60, 0x18, 0x90, 0xAF, 0xD8, 0x07, 0x09};

std::string queryOf(CTimestampRequest& request) {
  return std::string(reinterpret_cast<const char*>(request.getRequest()), request.length());
}

// The answer of the peer's path `path` to `query`, fetched with curl.
std::string post(const std::string& path, const std::string& query) {
  TempDir dir;
  testutil::writeFile(dir.file("q.tsq"), query);
  const int rc =
      testutil::run({"curl", "-sf", "-H", "Content-Type: application/timestamp-query", "--data-binary",
                     "@" + dir.file("q.tsq"), "-o", dir.file("a.tsr"), revocationPeer().url(path)});
  EXPECT_EQ(rc, 0);
  return testutil::readFile(dir.file("a.tsr"));
}

std::string tokenOf(const std::string& response) {
  TempDir dir;
  testutil::writeFile(dir.file("r.tsr"), response);
  bool ok = false;
  testutil::openssl({"ts", "-reply", "-in", dir.file("r.tsr"), "-token_out", "-out", dir.file("t.tst")}, &ok);
  EXPECT_TRUE(ok);
  return testutil::readFile(dir.file("t.tst"));
}

// Responses made by openssl for a request of ours, and what becomes of them.
struct ResponseCase {
  const char* name;
  bool verifies;
};

std::string responseFor(const std::string& name) {
  RevocationPeer& peer = revocationPeer();
  CTimestampRequest request(kSha1OfNothing);
  const std::string good = peer.timestampReply(queryOf(request));
  if (name == "granted") return good;
  if (name == "bare_token") return tokenOf(good);
  if (name == "for_another_request") {
    CTimestampRequest other(kSha1OfNothing);
    return peer.timestampReply(queryOf(other));
  }
  if (name == "signed_by_an_unrelated_key") return post("/tsa-unrelated", queryOf(request));
  if (name == "rejection") {
    TempDir dir;
    testutil::openssl({"ts", "-query", "-digest", std::string(32, '1'), "-md5", "-out", dir.file("q.tsq")});
    return peer.timestampReply(testutil::readFile(dir.file("q.tsq")));
  }
  if (name == "truncated") return good.substr(0, good.size() / 2);
  if (name == "one_byte_changed") {
    std::string changed = good;
    changed[changed.size() - 300] ^= 0x01;
    return changed;
  }
  if (name == "no_der") return "this is no timestamp response";
  return {};
}

const ResponseCase kResponses[] = {
    {"granted", true},
    {"bare_token", true},
    // The record holds no request: matching an answer to its request is the service's part.
    {"for_another_request", true},
    {"signed_by_an_unrelated_key", false},
    {"rejection", false},
    {"truncated", false},
    {"one_byte_changed", false},
    {"no_der", false},
};

class TsrInfoResponse : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(TsrInfoResponse, ReportsTheVerificationFromMemoryAndFromAFile) {
  const ResponseCase& c = GetParam();
  // The authority must chain to a trust anchor of the key store's ca/ folder.
  testutil::PeerTrust trust;
  std::string bytes = responseFor(c.name);
  ASSERT_FALSE(bytes.empty());
  CTsrInfo fromMemory(reinterpret_cast<unsigned char*>(&bytes[0]), static_cast<unsigned int>(bytes.size()));
  TempDir dir;
  testutil::writeFile(dir.file("answer.tsr"), bytes);
  CTsrInfo fromFile(wxString(), U(dir.file("answer.tsr").c_str()), false, wxString());
  if (c.verifies) {
    EXPECT_EQ(fromMemory.getError(), 0);
  } else {
    EXPECT_NE(fromMemory.getError(), 0);
    EXPECT_NE(fromMemory.getError(), kFileMissing);
  }
  EXPECT_EQ(fromFile.getError(), fromMemory.getError());
}

INSTANTIATE_TEST_SUITE_P(Responses, TsrInfoResponse, ::testing::ValuesIn(kResponses),
                         [](const ::testing::TestParamInfo<ResponseCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(TsrInfo, AFileThatCannotBeReadIsMissing) {
  TempDir dir;
  EXPECT_EQ(CTsrInfo(wxString(), U(dir.file("absent.tsr").c_str()), false, wxString()).getError(),
            kFileMissing);
  EXPECT_EQ(CTsrInfo(wxString(), U(dir.path().c_str()), false, wxString()).getError(), kFileMissing);
  EXPECT_EQ(CTsrInfo(wxString(), wxString(), false, wxString()).getError(), kFileMissing);
}

TEST(TsrInfo, NoBytesDoNotVerify) {
  TempDir dir;
  testutil::writeFile(dir.file("empty.tsr"), "");
  const int emptyFile = CTsrInfo(wxString(), U(dir.file("empty.tsr").c_str()), false, wxString()).getError();
  EXPECT_NE(emptyFile, 0);
  EXPECT_NE(emptyFile, kFileMissing);
  unsigned char byte = 0x30;
  EXPECT_EQ(CTsrInfo(nullptr, 0).getError(), emptyFile);
  // A length without bytes holds nothing: nothing is read from address zero.
  EXPECT_EQ(CTsrInfo(nullptr, 4096).getError(), emptyFile);
  EXPECT_EQ(CTsrInfo(&byte, 0).getError(), emptyFile);
}

TEST(TsrInfo, TheEmptyRecordVerifiesNothing) { EXPECT_EQ(CTsrInfo().getError(), 0); }

TEST(TsrInfo, InitKeepsTheOutcomeOfTheLatestVerification) {
  CTsrInfo empty(nullptr, 0);
  const int code = empty.getError();
  ASSERT_NE(code, 0);
  empty.Init();
  EXPECT_EQ(empty.getError(), code);
}

}  // namespace
