// Digest of a whole file through the double-buffered reader.

#include <veskapi/IMessageDigest.h>
#include <veskapi/hash/MD5.h>
#include <veskapi/hash/SHA.h>

#include "DigestTestUtil.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using namespace digesttest;

// Digests a file through IMessageDigest::DigestFile into an output sized for the algorithm; every
// test gets a fresh temporary directory.
class DigestFile : public ::testing::Test {
 protected:
  std::string fileDigest(int algo, const std::string& path) {
    auto d = makeDigest(algo);
    std::string out(static_cast<size_t>(digestLength(algo)), '\0');
    d->DigestFile(path, out.data());
    return out;
  }
  testutil::TempDir dir;
};

TEST_F(DigestFile, FilesAroundTheReaderSizesMatchOpenSsl) {
  std::mt19937_64 rng(5);
  // The sizes sit just before, on and just after 64, 384, 512, 1024 and 1536, plus two larger
  // files.
  for (size_t size : {1, 63, 64, 383, 384, 385, 511, 512, 513, 1000, 1023, 1024, 1025, 1536, 4097, 100001}) {
    const std::string bytes = randomBytes(rng, size);
    const std::string path = dir.file("f" + std::to_string(size));
    testutil::writeFile(path, bytes);
    for (int algo = 0; algo < kAlgoCount; ++algo) {
      // OpenSSL is the reference. For RIPEMD-128, where it returns nothing, the library's own
      // in-memory digest stands in; value_or evaluates that fallback for every algorithm.
      const std::string want = opensslDigest(algo, bytes).value_or(digestInChunks(algo, bytes));
      EXPECT_EQ(hex(fileDigest(algo, path)), hex(want)) << algoName(algo) << ", " << size << " bytes";
    }
  }
}

TEST_F(DigestFile, MissingFileThrowsAndLeavesTheOutputAlone) {
  const std::string path = dir.file("missing.bin");
  // 1 selects SHA-256, since makeDigest builds CSHA(algo - SHA1) and SHA256 - SHA1 is 1; hence the
  // 32-byte output.
  veskapi::hash::CSHA sha(1);
  // Filled with a marker byte so the test can see the output was not written before the throw.
  std::string out(32, '\x33');
  try {
    sha.DigestFile(path, out.data());
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "FileDigest ERROR: in IMessageDigest::DigestFile(): Cannot open File " + path + "!");
  }
  EXPECT_EQ(out, std::string(32, '\x33'));
}

TEST_F(DigestFile, EmptyFileGivesTheEmptyShaDigestAndStopsMd5AndRipemd) {
  const std::string path = dir.file("empty");
  testutil::writeFile(path, "");
  // For the SHA family, an empty file yields the digest of the empty message.
  for (int algo : {SHA1, SHA256, SHA384, SHA512})
    EXPECT_EQ(hex(fileDigest(algo, path)), hex(*opensslDigest(algo, ""))) << algoName(algo);
  const char* texts[] = {"FileDigest ERROR: in CMD5::FinalDigest(), No data Added before call!",
                         "FileDigest ERROR: in CRIPEMD::FinalDigest(), No data Added before call!"};
  // MD5 and both RIPEMD variants throw from FinalDigest when no bytes were added. texts[0] is the
  // message from MD5, texts[1] the one from RIPEMD.
  for (int algo : {MD5, RMD128, RMD160}) {
    try {
      fileDigest(algo, path);
      ADD_FAILURE() << algoName(algo) << ": no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), texts[algo == MD5 ? 0 : 1]) << algoName(algo);
    }
  }
}

TEST_F(DigestFile, DataHeldBeforeAreDiscarded) {
  const std::string path = dir.file("abc");
  testutil::writeFile(path, "abc");
  for (int algo = 0; algo < kAlgoCount; ++algo) {
    auto d = makeDigest(algo);
    // These twelve bytes must not reach the result: DigestFile starts over and yields the digest
    // of the file alone.
    d->AddData("earlier data", 12);
    std::string out(static_cast<size_t>(digestLength(algo)), '\0');
    d->DigestFile(path, out.data());
    EXPECT_EQ(hex(out), hex(digestInChunks(algo, "abc"))) << algoName(algo);
  }
}

TEST_F(DigestFile, UnreadableFileThrowsInsteadOfDigestingNothing) {
  // A directory opens but cannot be read (formerly the SHA digest of the empty message): it is no
  // regular file, so it is a file that cannot be opened. FIFOs and devices: RegularFilesProviderTest.
  for (int algo : {SHA256, MD5}) {
    try {
      // The temporary directory itself is passed as the path.
      fileDigest(algo, dir.path());
      ADD_FAILURE() << algoName(algo) << ": no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "FileDigest ERROR: in IMessageDigest::DigestFile(): Cannot open File " + dir.path() + "!")
          << algoName(algo);
    }
  }
}

TEST_F(DigestFile, FileNameBytesAreUsedUnchanged) {
  // The name contains non-ASCII UTF-8 bytes; the file is found only if they reach the file system
  // untranslated.
  const std::string path = dir.file(
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC.txt");
  testutil::writeFile(path, "abc");
  EXPECT_EQ(hex(fileDigest(SHA256, path)), hex(*opensslDigest(SHA256, "abc")));
}

}  // namespace
