// The double-buffered reader: which chunks it hands out for files around the sizes of its halves
// and its buffer, and its argument checks.

#include <veskapi/DoubleBuffering.h>

#include "DigestTestUtil.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using digesttest::randomBytes;

// Expected both for a closed stream at construction and for a directory.
const char kBadState[] = "CDoubleBuffering: Referenced File not Opened or in Bad State!";

class DoubleBuffering : public ::testing::Test {
 protected:
  std::string makeFile(size_t size) {
    // Seeded with the size, so each file's content is reproducible.
    std::mt19937_64 rng(size);
    const std::string path = dir.file("f" + std::to_string(size));
    testutil::writeFile(path, randomBytes(rng, size));
    return path;
  }

  // The chunk lengths GetData hands out for the file (the final 0 included), checking on the way
  // that the chunks put together are the file.
  std::vector<int> chunks(const std::string& path, const std::function<int(size_t)>& lengthOfCall) {
    std::ifstream in(path, std::ios::binary);
    // A buffer of 1024 bytes with a default chunk of 384, so a call may ask for at most 512, half
    // the buffer.
    char buffer[1024];
    CDoubleBuffering reader(in, buffer, 1024, 384);
    std::vector<int> lengths;
    std::string joined;
    // The cap only keeps a reader that never returns 0 from looping forever.
    for (size_t call = 0; call < 100000; ++call) {
      const int len = lengthOfCall(call);
      // 512 bytes of room, enough for the longest legal chunk.
      std::string chunk(512, '\0');
      const int n = reader.GetData(chunk.data(), len);
      lengths.push_back(n);
      joined.append(chunk.data(), static_cast<size_t>(n));
      // 0 marks the end; it is kept in the lengths, so every expected list ends in 0.
      if (n == 0) break;
    }
    EXPECT_EQ(joined, testutil::readFile(path)) << path;
    return lengths;
  }

  testutil::TempDir dir;
};

TEST_F(DoubleBuffering, DefaultChunksOfKnownFiles) {
  // Length -1 asks for the default 384 bytes. A 1000-byte file gives 384, 384 and then 232. A
  // 1152-byte file is three exact chunks, so no short chunk comes before the 0.
  const struct {
    size_t size;
    std::vector<int> expected;
  } cases[] = {
      {0, {0}},
      {1, {1, 0}},
      {383, {383, 0}},
      {384, {384, 0}},
      {385, {384, 1, 0}},
      {511, {384, 127, 0}},
      {512, {384, 128, 0}},
      {513, {384, 129, 0}},
      {767, {384, 383, 0}},
      {768, {384, 384, 0}},
      {769, {384, 384, 1, 0}},
      {1000, {384, 384, 232, 0}},
      {1023, {384, 384, 255, 0}},
      {1024, {384, 384, 256, 0}},
      {1025, {384, 384, 257, 0}},
      {1152, {384, 384, 384, 0}},
      {1536, {384, 384, 384, 384, 0}},
      {1537, {384, 384, 384, 384, 1, 0}},
  };
  for (const auto& c : cases) {
    const std::string path = makeFile(c.size);
    EXPECT_EQ(chunks(path, [](size_t) { return -1; }), c.expected) << "file of " << c.size << " bytes";
  }
}

TEST_F(DoubleBuffering, LongFileComesOutWholeAcrossManyRefills) {
  const std::string path = makeFile(100000);
  const std::vector<int> got = chunks(path, [](size_t) { return -1; });
  // 100000 is 260 * 384 + 160, so 260 full chunks, the 160-byte rest and the final 0 make 262
  // entries.
  ASSERT_EQ(got.size(), 100000 / 384 + 2);
  EXPECT_EQ(got[got.size() - 2], 100000 % 384);
}

TEST_F(DoubleBuffering, ChunksOfChangingLengthUpToAHalf) {
  std::mt19937_64 rng(9);
  for (size_t size : {0, 511, 512, 1024, 1535, 4096, 20000}) {
    const std::string path = makeFile(size);
    std::vector<int> asked;
    const std::vector<int> got = chunks(path, [&](size_t) {
      // About one call in five asks for a full half; otherwise the length is 1 to 512. The rng is
      // shared across file sizes, so the lengths depend on the order of the size list.
      const int len = rng() % 5 == 0 ? 512 : 1 + static_cast<int>(rng() % 512);
      asked.push_back(len);
      return len;
    });
    // Every chunk is as long as asked until the file runs out; then the rest, then 0.
    size_t left = size;
    for (size_t i = 0; i < got.size(); ++i) {
      // Each chunk must have the asked length, or what is left if that is less.
      const int want = static_cast<int>(std::min<size_t>(left, static_cast<size_t>(asked[i])));
      ASSERT_EQ(got[i], want) << "file of " << size << ", call " << i;
      left -= static_cast<size_t>(want);
    }
    EXPECT_EQ(left, 0u);
  }
}

TEST_F(DoubleBuffering, AfterTheEndEveryCallGivesZero) {
  const std::string path = makeFile(700);
  std::ifstream in(path, std::ios::binary);
  char buffer[1024], chunk[512];
  CDoubleBuffering reader(in, buffer, 1024, 384);
  EXPECT_EQ(reader.GetData(chunk, -1), 384);
  // 700 is 384 + 316. Once the file is drained, calls keep giving 0, even for the largest length.
  EXPECT_EQ(reader.GetData(chunk, -1), 316);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reader.GetData(chunk, 512), 0);
}

TEST_F(DoubleBuffering, ChunkLengthChecks) {
  const std::string path = makeFile(2000);
  std::ifstream in(path, std::ios::binary);
  char buffer[1024], chunk[512];
  CDoubleBuffering reader(in, buffer, 1024, 384);
  // Only -1 and 1 to 512 are legal lengths; zero, other negatives and anything above half the
  // buffer throw.
  for (int len : {0, -2, 513, 100000}) {
    try {
      reader.GetData(chunk, len);
      ADD_FAILURE() << "length " << len << " accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "CDoubleBuffering::GetData(): Illegal iDataLen!") << len;
    }
  }
  // The rejected calls leave the reader usable, and 512 is within range.
  EXPECT_EQ(reader.GetData(chunk, 512), 512) << "exactly one half is allowed";
}

TEST_F(DoubleBuffering, ConstructionChecksInTheirOrder) {
  const std::string path = makeFile(100);
  char buffer[1024];
  std::ifstream closed;
  std::ifstream open(path, std::ios::binary);
  // Order of checks: an odd size fails first, even on a closed stream. The stream state is checked
  // before any length. Then the length must be 1 to half the size, and the size must be positive.
  // Unlike GetData, the constructor rejects -1.
  const struct {
    std::ifstream* stream;
    int size;
    int len;
    const char* text;
  } cases[] = {
      {&closed, 1023, 384, "CDoubleBuffering: m_iSize should be Even Number!"},
      {&open, 1023, 384, "CDoubleBuffering: m_iSize should be Even Number!"},
      {&closed, 1024, 384, kBadState},
      {&closed, 1024, 0, kBadState},
      {&closed, 1024, 9999, kBadState},
      {&open, 1024, 513, "CDoubleBuffering: Illegal Construction Data!"},
      {&open, 1024, 0, "CDoubleBuffering: Illegal Construction Data!"},
      {&open, 1024, -1, "CDoubleBuffering: Illegal Construction Data!"},
      {&open, 0, 1, "CDoubleBuffering: Illegal Construction Data!"},
      {&open, -2, 1, "CDoubleBuffering: Illegal Construction Data!"},
  };
  for (const auto& c : cases) {
    try {
      CDoubleBuffering reader(*c.stream, buffer, c.size, c.len);
      ADD_FAILURE() << "size " << c.size << ", length " << c.len << " accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.text) << "size " << c.size << ", length " << c.len;
    }
  }
}

TEST_F(DoubleBuffering, StreamInFailStateDeliversNothing) {
  const std::string path = makeFile(1000);
  std::ifstream in(path, std::ios::binary);
  // Failbit is set before construction. Unlike a closed stream this does not throw, and every call
  // then delivers 0.
  in.setstate(std::ios::failbit);
  char buffer[1024], chunk[384];
  CDoubleBuffering reader(in, buffer, 1024, 384);
  EXPECT_EQ(reader.GetData(chunk, -1), 0);
  EXPECT_EQ(reader.GetData(chunk, -1), 0);
}

// A read error used to end the data as the end of the file does, so a file that could not be read
// was digested as if it were shorter. It now throws; a directory is a file that opens but cannot
// be read.
TEST_F(DoubleBuffering, ReadErrorIsNotTakenForTheEndOfTheFile) {
  // A directory opens as an ifstream, and the constructor already reports it with the bad-state
  // message, before any GetData.
  std::ifstream in(dir.path(), std::ios::binary);
  ASSERT_TRUE(in.is_open());
  char buffer[1024];
  try {
    CDoubleBuffering reader(in, buffer, 1024, 384);
    ADD_FAILURE() << "a directory read as an empty file";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), kBadState);
  }
}

}  // namespace
