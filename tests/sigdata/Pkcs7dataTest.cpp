// CPkcs7data on enveloping and detached signatures made by openssl cms, and on files that are no
// signature or cannot be read.

#include <veskapi/core/Pkcs7data.h>

#include "support/TestCms.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using testutil::cmsFile;
using testutil::cmsPath;
using testutil::sameBytes;
using veskapi::core::CPkcs7data;

using testutil::U;
namespace {

// The parameter names one of the two enveloping signatures of the fixtures over data.txt.
class Enveloping : public ::testing::TestWithParam<const char*> {};

TEST_P(Enveloping, GivesAndWritesExactlyTheContent) {
  testutil::TempDir dir;
  // The file name matters: getOriginalFilename drops the last extension, so contract.pdf.p7m gives
  // contract.pdf.
  const std::string path = dir.file("contract.pdf.p7m");
  testutil::writeFile(path, cmsFile(GetParam()));
  CPkcs7data file(U(path));
  ASSERT_TRUE(file.isEnveloped());
  EXPECT_EQ(file.getOriginalFilename(), wxS("contract.pdf"));
  unsigned long size = 0;
  // getData hands out a buffer that the caller frees with delete[], and sets size to its length.
  std::unique_ptr<unsigned char[]> data(file.getData(size));
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(sameBytes(std::string(reinterpret_cast<const char*>(data.get()), size), cmsFile("data.txt")));
  // writeData writes the same bytes that getData hands out.
  ASSERT_TRUE(file.writeData(U(dir.file("contract.pdf"))));
  EXPECT_TRUE(sameBytes(testutil::readFile(dir.file("contract.pdf")), cmsFile("data.txt")));
  // Written over an existing, longer file, nothing of the old one is left.
  testutil::writeFile(dir.file("old"), std::string(5000, 'x'));
  ASSERT_TRUE(file.writeData(U(dir.file("old"))));
  EXPECT_TRUE(sameBytes(testutil::readFile(dir.file("old")), cmsFile("data.txt")));
  // A path whose folder does not exist makes writeData return false.
  EXPECT_FALSE(file.writeData(U(dir.file("no/such/dir/out"))));
}

INSTANTIATE_TEST_SUITE_P(Pkcs7data, Enveloping, ::testing::Values("attached.p7m", "ber.p7m"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // Cases are named by the text before the first dot: attached and ber.
                           return std::string(info.param).substr(0, std::string(info.param).find('.'));
                         });

struct NotEnveloped {
  const char* name;
  std::string path;   // below a fresh folder
  const char* bytes;  // a file of the signed-data inputs to place there; nullptr: no file
};

std::ostream& operator<<(std::ostream& os, const NotEnveloped& c) { return os << c.name; }

class NoContent : public ::testing::TestWithParam<NotEnveloped> {};

TEST_P(NoContent, IsNotEnvelopedAndWritesNothing) {
  testutil::TempDir dir;
  const std::string path = dir.file(GetParam().path);
  if (GetParam().bytes) testutil::writeFile(path, cmsFile(GetParam().bytes));
  CPkcs7data file(U(path));
  EXPECT_FALSE(file.isEnveloped());
  // 4711 is a marker: getData must leave size alone when it returns nullptr.
  unsigned long size = 4711;
  EXPECT_EQ(file.getData(size), nullptr);
  EXPECT_EQ(size, 4711u);
  EXPECT_FALSE(file.writeData(U(dir.file("out"))));
  // A failed write must not leave an output file behind.
  EXPECT_FALSE(testutil::fileExists(dir.file("out")));
}

INSTANTIATE_TEST_SUITE_P(Pkcs7data, NoContent,
                         ::testing::Values(NotEnveloped{"missing_file", "missing.p7m", nullptr},
                                           NotEnveloped{"detached_signature", "sig.p7s", "detached.p7s"},
                                           NotEnveloped{"no_signature", "data.p7m", "data.txt"},
                                           // A folder opens for reading but has no size to tell.
                                           NotEnveloped{"folder", "", nullptr}),
                         [](const ::testing::TestParamInfo<NotEnveloped>& info) { return info.param.name; });

struct NameCase {
  const char* path;
  const char* name;
};

std::ostream& operator<<(std::ostream& os, const NameCase& c) { return os << c.path; }

class OriginalName : public ::testing::TestWithParam<NameCase> {};

TEST_P(OriginalName, IsTheFileNameWithoutItsLastExtension) {
  CPkcs7data file(U(GetParam().path));
  // getOriginalFilename needs no readable file; the path text alone decides it.
  EXPECT_EQ(file.getOriginalFilename(), U(GetParam().name));
}

// Only the last extension goes, whatever it is. The folder is dropped, a name that is only an
// extension (.p7m) stays whole, and UTF-8 names keep their bytes.
INSTANTIATE_TEST_SUITE_P(
    Pkcs7data, OriginalName,
    ::testing::Values(NameCase{"/nowhere/contract.pdf.p7m", "contract.pdf"},
                      NameCase{"/nowhere/sig.p7m", "sig"}, NameCase{"/nowhere/noext", "noext"},
                      NameCase{"/nowhere/.p7m", ".p7m"}, NameCase{"relative.p7m", "relative"},
                      NameCase{"/nowhere/Vertr\xc3\xa4ge/\xc3\x9c"
                               "bersicht.txt.p7m",
                               "\xc3\x9c"
                               "bersicht.txt"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace
