// Hashing files by algorithm id, as bytes or upper-case hexadecimal text.

#include <veskapi/core/Log4CxxModule.h>
#include <veskapi/hash/FileHash.h>

#include "DigestTestUtil.h"
#include "support/TestUtil.h"

#include <log4cxx/logger.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace digesttest;
using testutil::U;
using veskapi::core::CLog4CxxModule;
using veskapi::hash::CFileHash;

// Takes the string by value and upper-cases its copy. Each byte goes through unsigned char first,
// because std::toupper is undefined for negative values other than EOF, and bytes above 0x7F are
// negative in a signed char.
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// The digest of a file by the openssl command, as upper-case hex.
std::string opensslCommand(const char* alg, const std::string& path) {
  std::string out;
  // The -r option prints the digest, a space and the file name, so the digest is the text before
  // the first space. If the command fails, the EXPECT records the failure and the function still
  // returns whatever text came back.
  EXPECT_EQ(testutil::run({"openssl", "dgst", std::string("-") + alg, "-r", path}, &out), 0);
  // Upper-cased so it can be compared directly with getHashString, which gives upper-case hex.
  return upper(out.substr(0, out.find(' ')));
}

// Each test gets its own temporary directory and hasher. TearDown drops every appender and turns
// logging off again, so a log file set up by one test receives no lines from the next.
class FileHash : public ::testing::Test {
 protected:
  // Quiet until a test sets up a log file (log4cxx warns on stderr about loggers without output).
  static void SetUpTestSuite() { CLog4CxxModule::SetLogLevel(CLog4CxxModule::LOGLEVEL_OFF); }
  void TearDown() override {
    log4cxx::Logger::getRootLogger()->removeAllAppenders();
    CLog4CxxModule::SetLogLevel(CLog4CxxModule::LOGLEVEL_OFF);
  }
  testutil::TempDir dir;
  CFileHash hasher;
};

// Id 5 is left out because OpenSSL has no RIPEMD-128; the next test covers it.
TEST_F(FileHash, EveryIdGivesItsDigestAsUpperCaseHex) {
  std::mt19937_64 rng(11);
  const std::string path = dir.file("doc.bin");
  // The fixed seed makes the 70000 random bytes the same on every run; that is many blocks for
  // every digest in the table.
  testutil::writeFile(path, randomBytes(rng, 70000));
  const struct {
    int id;
    const char* opensslName;
    // Two hex digits per digest byte, e.g. sha256 has 32 bytes and so 64 characters.
    size_t hexLength;
  } cases[] = {{0, "md5", 32},    {1, "sha1", 40},    {2, "sha256", 64},
               {3, "sha384", 96}, {4, "sha512", 128}, {6, "ripemd160", 40}};
  for (const auto& c : cases) {
    const wxString text = hasher.getHashString(U(path.c_str()), c.id);
    EXPECT_EQ(text.length(), c.hexLength) << c.opensslName;
    EXPECT_EQ(testutil::B(text), opensslCommand(c.opensslName, path)) << c.opensslName;

    // Starting from -5 shows that getRawHash writes the length rather than leaving it unchanged.
    int len = -5;
    // The caller owns the returned array, which is released with delete[] through
    // unique_ptr<unsigned char[]>.
    std::unique_ptr<unsigned char[]> raw(hasher.getRawHash(U(path.c_str()), c.id, len));
    ASSERT_TRUE(raw) << c.opensslName;
    EXPECT_EQ(static_cast<size_t>(len) * 2, c.hexLength);
    // Ties the two outputs together: the raw bytes turned into hex must equal the text form.
    EXPECT_EQ(hasher.bin2Hex(raw.get(), len), text);
  }
}

TEST_F(FileHash, Ripemd128OfAPublishedVector) {
  // OpenSSL has no RIPEMD-128: the file holds a message with a published digest.
  const std::string path = dir.file("message");
  testutil::writeFile(path, "message digest");
  // Id 5 is RIPEMD-128, as the log texts of DebugTextPerId show; the expected digest is written in
  // upper case to match getHashString.
  EXPECT_EQ(testutil::B(hasher.getHashString(U(path.c_str()), 5)), "9E327B3D6E523062AFC1132D7DF9D1B8");
}

TEST_F(FileHash, EmptyFileHasNoHashForAnyId) {
  const std::string path = dir.file("empty");
  testutil::writeFile(path, "");
  for (int id = 0; id < kAlgoCount; ++id) {
    EXPECT_TRUE(hasher.getHashString(U(path.c_str()), id).empty()) << id;
    int len = -5;
    EXPECT_EQ(hasher.getRawHash(U(path.c_str()), id, len), nullptr) << id;
    // Even though no digest is returned, len is still set to the algorithm's digest length. Only
    // the null pointer marks the failure, unlike an unknown id, which leaves len at 0.
    EXPECT_EQ(len, digestLength(id)) << id;
  }
}

TEST_F(FileHash, MissingFileHasNoHashAndPrintsNothing) {
  const std::string path = dir.file("missing");
  for (int id = 0; id < kAlgoCount; ++id) {
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(hasher.getHashString(U(path.c_str()), id).empty()) << id;
    int len = -5;
    EXPECT_EQ(hasher.getRawHash(U(path.c_str()), id, len), nullptr) << id;
    // Stderr is captured across both calls, so a missing file must not be reported on stderr by
    // either form.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << id;
    EXPECT_EQ(len, digestLength(id)) << id;
  }
}

TEST_F(FileHash, UnknownIdTouchesNoFileAndLogsNoAlgorithm) {
  const std::string log = dir.file("hash.log");
  // The "%p %m%n" pattern writes the level, then the message, then a newline.
  CLog4CxxModule::Initialize(log, CLog4CxxModule::LOGLEVEL_DEBUG, "%p %m%n");
  const std::string path = dir.file("doc");
  testutil::writeFile(path, "abc");
  // Ids just past the range, negative, and far out of range.
  for (int id : {7, -1, 1000}) {
    EXPECT_TRUE(hasher.getHashString(U(path.c_str()), id).empty()) << id;
    int len = -5;
    EXPECT_EQ(hasher.getRawHash(U(path.c_str()), id, len), nullptr) << id;
    // An unknown id sets len to 0, whereas a missing or empty file sets it to the digest length.
    EXPECT_EQ(len, 0) << id;
  }
  // No "using Algo" line shows that no algorithm was ever chosen for these ids.
  EXPECT_EQ(testutil::readFile(log).find("using Algo"), std::string::npos);
}

TEST_F(FileHash, LogLinesOfOneCall) {
  const std::string log = dir.file("hash.log");
  CLog4CxxModule::Initialize(log, CLog4CxxModule::LOGLEVEL_DEBUG, "%p %m%n");
  const std::string path = dir.file("abc");
  testutil::writeFile(path, "abc");
  {
    // Kept in its own block so the destructor's log line is written before the log is read.
    CFileHash local;
    local.getHashString(U(path.c_str()), 3);
  }
  const std::string entering = "INFO entering CFileHash::hash(file=" + path + ", algo=3)\n";
  std::string text = testutil::readFile(log);
  text.erase(0, text.find("INFO entering"));  // the set-up's own line
  // One getHashString call logs the hash entry line twice, then the chosen algorithm, then the
  // upper-case SHA-384 of "abc".
  EXPECT_EQ(text, "INFO entering CFileHash::CFileHash()\n" + entering + entering +
                      "DEBUG using Algo SHA 384\n" +
                      "DEBUG hash value = " + upper(hex(*opensslDigest(SHA384, "abc"))) + "\n" +
                      "INFO entering CFileHash::~CFileHash()\n");
}

TEST_F(FileHash, DebugTextPerId) {
  const std::string log = dir.file("algos.log");
  // The "%m%n" pattern writes messages only, so each text must match a whole line.
  CLog4CxxModule::Initialize(log, CLog4CxxModule::LOGLEVEL_DEBUG, "%m%n");
  const std::string path = dir.file("abc");
  testutil::writeFile(path, "abc");
  const char* texts[] = {"using Algo MD5",       "using Algo SHA1",    "using Algo SHA256",
                         "using Algo SHA 384",   "using Algo SHA 512", "using Algo RIPEMD 128",
                         "using Algo RIPEMD 160"};
  for (int id = 0; id < kAlgoCount; ++id) {
    int len = 0;
    // delete[] is a no-op on null, so this is fine even when getRawHash returns nothing.
    delete[] hasher.getRawHash(U(path.c_str()), id, len);
    // The log grows with every id; the trailing newline makes the text match a whole message
    // rather than the start of a longer one.
    EXPECT_NE(testutil::readFile(log).find(std::string(texts[id]) + "\n"), std::string::npos) << id;
  }
}

TEST_F(FileHash, NonAsciiFileNameUnderTheCLocale) {
  // The test program never calls setlocale, as a host program need not.
  const char* name =
      "Pr\xC3\xBC"
      "fbericht \xC3\x84nderung.pdf";
  const std::string path = dir.file(name);
  testutil::writeFile(path, "abc");
  // Id 2 is SHA-256. The path holds non-ASCII UTF-8 bytes, and U must still convert it so that the
  // file opens.
  EXPECT_EQ(testutil::B(hasher.getHashString(U(path.c_str()), 2)), upper(hex(*opensslDigest(SHA256, "abc"))));
}

TEST_F(FileHash, DirectoryIsAFileThatCannotBeOpened) {
  // No regular file: the empty text and no digest, as for a missing file. FIFOs and devices:
  // RegularFilesProviderTest.
  EXPECT_TRUE(hasher.getHashString(U(dir.path().c_str()), 2).empty());
  int len = 0;
  EXPECT_EQ(hasher.getRawHash(U(dir.path().c_str()), 2, len), nullptr);
}

TEST_F(FileHash, HexText) {
  unsigned char bytes[] = {0x00, 0xAB, 0xFF};
  // Each byte becomes two upper-case digits, zero-padded, so 0x00 gives "00".
  EXPECT_EQ(hasher.bin2Hex(bytes, 3), U("00ABFF"));
  EXPECT_EQ(hasher.binary2Hex(bytes, 3), U("00ABFF"));
  EXPECT_TRUE(hasher.bin2Hex(bytes, 0).empty());
  // A zero or negative length gives empty text rather than reading the buffer.
  EXPECT_TRUE(hasher.bin2Hex(bytes, -1).empty());
  EXPECT_EQ(hasher.char2Hex(0x0F), U("0F"));
  EXPECT_EQ(hasher.char2Hex(0xA0), U("A0"));
}

// Sizes past 2 GiB (and bit counts past 2^32) on a sparse file: a few seconds of hashing, so only
// in optimized builds without sanitizers.
TEST_F(FileHash, FileLargerThanTwoGigabytes) {
#ifndef __OPTIMIZE__
  GTEST_SKIP() << "needs an optimized build";
#else
  if (testutil::kAddressSanitizer) GTEST_SKIP() << "needs a build without sanitizers";
  const std::string path = dir.file("large.bin");
  // 2^31 + 1000 = 2147484648 bytes, past the largest signed 32-bit value.
  const std::uint64_t size = (std::uint64_t{1} << 31) + 1000;
  const std::string tail = "the end of a large file";
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate extends the file with zeros without writing them; pwrite then puts the 23-byte
    // tail at the end.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size - tail.size())), 0);
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
  }
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
  const std::string zeros(1 << 20, '\0');
  std::uint64_t left = size - tail.size();
  // The zeros before the tail are 2147484625 bytes: 2048 full 1 MiB pieces go through this loop,
  // and the remaining 977 bytes go through the next update.
  for (; left >= zeros.size(); left -= zeros.size()) EVP_DigestUpdate(ctx, zeros.data(), zeros.size());
  EVP_DigestUpdate(ctx, zeros.data(), left);
  EVP_DigestUpdate(ctx, tail.data(), tail.size());
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  EVP_DigestFinal_ex(ctx, md, &mdLen);
  EVP_MD_CTX_free(ctx);

  // Id 1 is SHA-1, whose bit count passes 2^32 at this file size.
  EXPECT_EQ(testutil::B(hasher.getHashString(U(path.c_str()), 1)),
            upper(hex(std::string(reinterpret_cast<char*>(md), mdLen))));
#endif
}

}  // namespace
