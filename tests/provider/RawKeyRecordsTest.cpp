// The raw-key records: digests loaded from files, results saved whole and with the right
// permissions, copies and assignments independent.

#include <veskapi/core/DecryptInput.h>
#include <veskapi/core/DecryptResult.h>
#include <veskapi/core/SignHashInput.h>
#include <veskapi/core/SignHashResult.h>

#include "provider/ProviderTestUtil.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testutil::U;
using veskapi::core::CDecryptInput;
using veskapi::core::CDecryptResult;
using veskapi::core::CSignHashInput;
using veskapi::core::CSignHashResult;

namespace {

using providertest::heldBytes;
using providertest::rawBytes;

struct LoadCase {
  const char* name;
  int algorithm;  // as passed to LoadFromFile
  size_t fileSize;
  bool loaded;
  int recordAlgorithm;  // afterwards; the record starts with 3
};

class LoadFromFile : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadFromFile, SizeDecidesAndAlgorithmIsRecorded) {
  const LoadCase& c = GetParam();
  testutil::TempDir dir;
  const std::string content(c.fileSize, '\x5a');
  testutil::writeFile(dir.file("digest.bin"), content);
  // The record starts empty with hash algorithm 3, so any case that leaves the algorithm alone
  // reads back 3 afterwards.
  CSignHashInput input(nullptr, 0, 3, 0);
  // The file always holds fileSize bytes of 0x5a, so only the size and the algorithm argument
  // decide the outcome.
  EXPECT_EQ(input.LoadFromFile(U(dir.file("digest.bin").c_str()), c.algorithm), c.loaded);
  // A wrong size keeps the bytes read.
  EXPECT_EQ(heldBytes(input.GetDataValue(), input.GetDataSize()), content);
  EXPECT_EQ(input.GetHashAlgorithm(), c.recordAlgorithm);
}

// Each size fits its algorithm: 20, 32, 48 and 64 bytes for 0 to 3, 20 for 4 and 16 for 5.
// Algorithm 9 with 32 bytes is loaded and recorded as 1. With -1 any size is taken (here 7 bytes)
// and the algorithm stays 3. With algorithm 1 and 20 bytes the load fails, yet the 20 bytes are
// held and the algorithm stays 3.
const LoadCase kLoadCases[] = {
    {"sha1", 0, 20, true, 0},
    {"sha256", 1, 32, true, 1},
    {"sha384", 2, 48, true, 2},
    {"sha512", 3, 64, true, 3},
    {"ripemd160", 4, 20, true, 4},
    {"sixteen_bytes", 5, 16, true, 5},
    {"nine_taken_as_sha256", 9, 32, true, 1},
    {"negative_any_size", -1, 7, true, 3},
    {"wrong_size_kept", 1, 20, false, 3},
};

INSTANTIATE_TEST_SUITE_P(Records, LoadFromFile, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Four sources that cannot be loaded: a missing path, an empty file, a directory and a FIFO. Each
// must return false and drop the 32 bytes the record held before, even with -1, which accepts any
// size.
TEST(RawKeyRecords, LoadFailuresEmptyTheRecord) {
  testutil::TempDir dir;
  testutil::writeFile(dir.file("empty.bin"), "");
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::string old(32, 'x');
  for (const std::string& file :
       {dir.file("missing.bin"), dir.file("empty.bin"), dir.path(), dir.file("fifo")}) {
    SCOPED_TRACE(file);
    // Every record starts with 32 bytes and algorithm 1, so an empty record afterwards shows that
    // the failed load cleared it.
    CSignHashInput input(rawBytes(old), 32, 1, 0);
    EXPECT_FALSE(input.LoadFromFile(U(file.c_str()), -1));
    EXPECT_EQ(input.GetDataValue(), nullptr);
    EXPECT_EQ(input.GetDataSize(), 0u);
  }
}

TEST(RawKeyRecords, CopiesAndAssignmentsAreDeep) {
  std::string data = "signature bytes";
  CSignHashResult a(rawBytes(data), static_cast<uint32_t>(data.size()));
  CSignHashResult b(a);
  CSignHashResult c;
  c = a;
  // A null pointer with a nonzero size empties the record, as the next check requires. Because b
  // and c were taken from a before this, it shows that they do not share its buffer.
  a.AssignData(nullptr, 5);  // empties
  EXPECT_EQ(a.GetSignatureData(), nullptr);
  EXPECT_EQ(heldBytes(b.GetSignatureData(), b.GetSignatureSize()), data);
  EXPECT_EQ(heldBytes(c.GetSignatureData(), c.GetSignatureSize()), data);
  // The copy-constructed and assigned records each own their own buffer, not one shared block.
  EXPECT_NE(b.GetSignatureData(), c.GetSignatureData());
  // Assigning a record's own bytes back to it keeps them.
  c.AssignData(c.GetSignatureData(), 4);
  EXPECT_EQ(heldBytes(c.GetSignatureData(), c.GetSignatureSize()), "sign");

  // Only the first 3 bytes ("sig") are taken. Hash algorithm 2 and the value 7 are passed; the
  // assignment below must carry the bytes, the algorithm and the padding flag, which 7 makes true.
  CSignHashInput in(rawBytes(data), 3, 2, 7);
  CSignHashInput inCopy;
  inCopy = in;
  EXPECT_EQ(heldBytes(inCopy.GetDataValue(), inCopy.GetDataSize()), "sig");
  EXPECT_EQ(inCopy.GetHashAlgorithm(), 2);
  EXPECT_TRUE(inCopy.IsRASSignatuePadding());
  EXPECT_NE(inCopy.GetDataValue(), in.GetDataValue());

  // Size 6 takes "signat" out of "signature bytes". The assigned copy must hold exactly those six
  // bytes.
  CDecryptResult plain(rawBytes(data), 6);
  CDecryptResult plainCopy;
  plainCopy = plain;
  EXPECT_EQ(heldBytes(plainCopy.GetDecryptedData(), plainCopy.GetDecryptedSize()), "signat");
}

// A record built without a block reports OAEP itself, but a copy of it does not. Copies and
// assignments from a record that holds a block keep the flag, and assignment also overwrites the
// target's false.
TEST(RawKeyRecords, OaepFlagTravelsOnlyWithABlock) {
  std::string block = "block";
  CDecryptInput empty(nullptr, 0, true);
  CDecryptInput full(rawBytes(block), 5, true);
  EXPECT_TRUE(empty.IsRSAOAEP());
  EXPECT_FALSE(CDecryptInput(empty).IsRSAOAEP());
  EXPECT_TRUE(CDecryptInput(full).IsRSAOAEP());
  CDecryptInput assigned(rawBytes(block), 5, false);
  assigned = full;
  EXPECT_TRUE(assigned.IsRSAOAEP());
}

// Three bytes "abc" encode to the four characters "YWJj". A record with no data gives an empty
// string, not an error.
TEST(RawKeyRecords, Base64OfEmptyAndFull) {
  std::string data = "abc";
  EXPECT_EQ(CSignHashResult().GetSignatureBase64(), U(""));
  EXPECT_EQ(CSignHashResult(rawBytes(data), 3).GetSignatureBase64(), U("YWJj"));
  EXPECT_EQ(CDecryptResult().GetDecryptedBase64(), U(""));
  EXPECT_EQ(CDecryptResult(rawBytes(data), 3).GetDecryptedBase64(), U("YWJj"));
}

// ---- saving

struct SaveTarget {
  const char* name;
  std::function<bool(const std::string& file, std::string& data)> save;
  mode_t mode;  // under umask 022, new and over an existing 0644 file
};

// The umask is fixed at 022 for each case, so the expected modes do not depend on the runner's
// environment. TearDown puts the previous mask back.
class SaveToFile : public ::testing::TestWithParam<SaveTarget> {
 protected:
  void SetUp() override { m_oldMask = ::umask(022); }
  void TearDown() override { ::umask(m_oldMask); }
  // Only the permission bits are returned, without the file-type bits. If stat fails, the failure
  // is recorded and the zeroed struct yields 0.
  mode_t modeOf(const std::string& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_mode & 0777;
  }
  testutil::TempDir dir;
  mode_t m_oldMask = 022;
};

// Saving zero bytes must fail without creating the output.
TEST_P(SaveToFile, EmptyCreatesNothing) {
  std::string none;
  EXPECT_FALSE(GetParam().save(dir.file("out.bin"), none));
  EXPECT_FALSE(testutil::fileExists(dir.file("out.bin")));
}

// The expected mode is the same for a new file and for one that already exists with 0644. For
// decrypted data this means an existing 0644 file must end up as 0600.
TEST_P(SaveToFile, PermissionsNewAndReplaced) {
  std::string data(300, 'k');
  EXPECT_TRUE(GetParam().save(dir.file("new.bin"), data));
  EXPECT_EQ(testutil::readFile(dir.file("new.bin")), data);
  EXPECT_EQ(modeOf(dir.file("new.bin")), GetParam().mode);

  testutil::writeFile(dir.file("old.bin"), "old");
  ASSERT_EQ(::chmod(dir.file("old.bin").c_str(), 0644), 0);
  EXPECT_TRUE(GetParam().save(dir.file("old.bin"), data));
  EXPECT_EQ(testutil::readFile(dir.file("old.bin")), data);
  EXPECT_EQ(modeOf(dir.file("old.bin")), GetParam().mode);
}

TEST_P(SaveToFile, ShortWriteLeavesTheOldFile) {
  const std::string old(1000, 'o');
  testutil::writeFile(dir.file("out.bin"), old);
  // CI runs as root, so no permission can make the write fail; a file-size limit can.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // 100000 bytes against a 4096-byte limit makes sure the save is cut short.
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string data(100000, 'n');
    ::_exit(GetParam().save(dir.file("out.bin"), data) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut-short save reported success";
  // The old 1000 bytes must still be there, and the directory must list only out.bin.
  EXPECT_EQ(testutil::readFile(dir.file("out.bin")), old);
  std::string listing;
  testutil::run({"ls", "-A", dir.path()}, &listing);
  EXPECT_EQ(listing, "out.bin\n") << "a temporary file was left behind";
}

// A signature value must end up as 0644 and decrypted data as 0600.
const SaveTarget kSaveTargets[] = {
    {"signature",
     [](const std::string& file, std::string& data) {
       CSignHashResult r(rawBytes(data), static_cast<uint32_t>(data.size()));
       return r.SaveToFile(U(file.c_str()));
     },
     0644},
    {"decrypted",
     [](const std::string& file, std::string& data) {
       CDecryptResult r(rawBytes(data), static_cast<uint32_t>(data.size()));
       return r.SaveToFile(U(file.c_str()));
     },
     0600},
};

INSTANTIATE_TEST_SUITE_P(Records, SaveToFile, ::testing::ValuesIn(kSaveTargets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
