// The TIFF family: signatures and signed content of files written and signed by tiff-sign.py,
// tiffcp and openssl cms; the signatures checked by openssl over what the platform hands out.

#include <vesk/tiff.h>

#include "support/TestPki.h"
#include "support/TestTiffs.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testutil::readFile;
using testutil::tiffPath;

using Getter = int (*)(const char*, int, unsigned char*, int*);

// The answer of a getter through its size query and a buffer of exactly that size.
std::string fetch(Getter get, const std::string& path, int n, int* code = nullptr) {
  // The first call passes no buffer, so it only reports the needed size in len; the second call
  // hands over a buffer of exactly that size. If the size query fails, the result stays empty and
  // code holds that failure.
  int len = 0;
  int rc = get(path.c_str(), n, nullptr, &len);
  std::string out;
  if (rc == 0) {
    out.resize(static_cast<size_t>(len));
    rc = get(path.c_str(), n, reinterpret_cast<unsigned char*>(out.data()), &len);
    // The string is trimmed to the length the second call reports, or emptied when that call
    // fails. An empty result therefore means a failure, never bytes left over from the size query.
    out.resize(rc == 0 ? static_cast<size_t>(len) : 0);
  }
  // code receives the result of the last call made: the size query's failure, or the fill's
  // result.
  if (code) *code = rc;
  return out;
}

// openssl's verdict on a detached signature over `content`; chains are not judged here.
bool opensslVerifies(const std::string& signature, const std::string& content) {
  testutil::TempDir dir;
  testutil::writeFile(dir.file("sig.der"), signature);
  testutil::writeFile(dir.file("content"), content);
  bool ok = false;
  // -binary hands openssl the content bytes unchanged, and -noverify skips the certificate chain.
  // ok therefore reflects only whether the signature matches the content.
  testutil::openssl({"cms", "-verify", "-binary", "-inform", "DER", "-in", dir.file("sig.der"), "-content",
                     dir.file("content"), "-noverify", "-out", dir.file("out")},
                    &ok);
  return ok;
}

// count is what getTiffSignatureCount must return for the file: a number of signatures for a
// readable file, a VESK_TIFF_E_* or other code otherwise.
struct CountCase {
  const char* name;
  const char* file;
  int count;  // or a negative code
};

class TiffSignatureCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(TiffSignatureCount, CountsTheSignaturesOfTheFirstIfd) {
  EXPECT_EQ(getTiffSignatureCount(tiffPath(GetParam().file).c_str()), GetParam().count);
}

// Each instance is named after its case, so a failure reads like
// Files/TiffSignatureCount.CountsTheSignaturesOfTheFirstIfd/pixel_changed. Changed pixels or tags
// still count 2 here, because counting does not judge the content.
INSTANTIATE_TEST_SUITE_P(
    Files, TiffSignatureCount,
    ::testing::Values(CountCase{"unsigned", "plain.tif", 0}, CountCase{"signed_once", "signed1.tif", 1},
                      CountCase{"signed_twice", "signed2.tif", 2}, CountCase{"pixel_changed", "pixel.tif", 2},
                      CountCase{"tag_changed", "retag.tif", 2},
                      CountCase{"signature_removed", "removed.tif", 1},
                      CountCase{"pages_big_endian_exif", "pages.tif", 1}, CountCase{"tiled", "tiled.tif", 1},
                      CountCase{"bigtiff", "bigtiff.tif", 1}, CountCase{"lzw", "lzw.tif", 1},
                      // Counting reads the tag alone: damage elsewhere shows in the signed content.
                      CountCase{"strip_outside", "strip-outside.tif", 1},
                      CountCase{"empty_sequence", "empty-seq.tif", 1},
                      CountCase{"empty_sequence_between", "middle-bad.tif", 3},
                      CountCase{"stray_byte_in_tag", "short-tag.tif", VESK_TIFF_E_SIGNATURE_TAG},
                      CountCase{"empty_tag", "empty-tag.tif", VESK_TIFF_E_SIGNATURE_TAG},
                      CountCase{"not_a_tiff", "not-a-tiff.tif", VESK_TIFF_E_NOT_TIFF},
                      CountCase{"missing", "no-such-file.tif", VESK_TIFF_E_FILE},
                      CountCase{"directory", ".", VESK_TIFF_E_FILE}),
    [](const auto& info) { return std::string(info.param.name); });

// Each test walks the signature numbers 0 to signatures-1 of the file.
struct SignedFile {
  const char* name;
  const char* file;
  int signatures;
  bool intact;  // the signatures verify over the file's content
};

class TiffSignedFile : public ::testing::TestWithParam<SignedFile> {};

// The platform's content serialisation equals the one tiff-sign.py computes on its own, whatever
// wrote the file (our generator, libtiff's tiffcp) and whichever byte order and form it has.
TEST_P(TiffSignedFile, SignedDataIsTheIndependentContentSerialisation) {
  const std::string path = tiffPath(std::string(GetParam().file) + ".tif");
  const std::string expected = readFile(tiffPath(std::string(GetParam().file) + ".content"));
  // fetch answers a failure with an empty string, so an empty or missing .content file must not be
  // allowed to match it.
  ASSERT_FALSE(expected.empty());
  for (int n = 0; n < GetParam().signatures; ++n) {
    int code = -1;
    // Every signature number of one file must give the same serialisation, and code 0 shows that
    // the match came from a successful call.
    EXPECT_EQ(fetch(getTiffSignedData, path, n, &code), expected) << "signature " << n;
    EXPECT_EQ(code, 0);
  }
}

TEST_P(TiffSignedFile, SignaturesAreTheElementsOfTheTagInOrder) {
  const std::string path = tiffPath(std::string(GetParam().file) + ".tif");
  // The expected DER of a file marked not intact comes from signed2's files. The tag must hand out
  // those elements unchanged, even though the content they were made over has changed.
  const std::string source = GetParam().intact ? GetParam().file : "signed2";
  for (int n = 0; n < GetParam().signatures; ++n) {
    const std::string expected = readFile(tiffPath(source + ".sig-" + std::to_string(n) + ".der"));
    EXPECT_EQ(fetch(getTiffSignature, path, n), expected) << "signature " << n;
  }
}

TEST_P(TiffSignedFile, OpensslVerifiesEachSignatureOnlyOverIntactContent) {
  const std::string path = tiffPath(std::string(GetParam().file) + ".tif");
  // Only signature 0's content is fetched; the first test shows every number gives the same bytes.
  const std::string content = fetch(getTiffSignedData, path, 0);
  ASSERT_FALSE(content.empty());
  for (int n = 0; n < GetParam().signatures; ++n) {
    // Each signature must verify when the file is intact, and each must be rejected when it is
    // not.
    EXPECT_EQ(opensslVerifies(fetch(getTiffSignature, path, n), content), GetParam().intact)
        << "signature " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, TiffSignedFile,
                         ::testing::Values(SignedFile{"signed_once", "signed1", 1, true},
                                           SignedFile{"signed_twice", "signed2", 2, true},
                                           SignedFile{"signature_removed", "removed", 1, true},
                                           SignedFile{"pages_big_endian_exif", "pages", 1, true},
                                           SignedFile{"tiled", "tiled", 1, true},
                                           SignedFile{"bigtiff", "bigtiff", 1, true},
                                           SignedFile{"lzw", "lzw", 1, true},
                                           SignedFile{"pixel_changed", "pixel", 2, false},
                                           SignedFile{"tag_changed", "retag", 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TiffSignedData, ChangedExifValueBreaksTheSignature) {
  // The content equals exif.content and differs from pages.content, and openssl rejects the
  // signature over it. The Exif value is therefore part of what the serialisation covers.
  const std::string content = fetch(getTiffSignedData, tiffPath("exif.tif"), 0);
  EXPECT_EQ(content, readFile(tiffPath("exif.content")));
  EXPECT_NE(content, readFile(tiffPath("pages.content")));
  EXPECT_FALSE(opensslVerifies(fetch(getTiffSignature, tiffPath("exif.tif"), 0), content));
}

TEST(TiffSignedData, AddingASignatureLeavesTheContentAlone) {
  // signed1's signature 0 and signed2's signature 1 both give the unsigned file's serialisation,
  // so the signature tag itself stays outside the signed content.
  const std::string unsigned_ = readFile(tiffPath("plain.content"));
  EXPECT_EQ(fetch(getTiffSignedData, tiffPath("signed1.tif"), 0), unsigned_);
  EXPECT_EQ(fetch(getTiffSignedData, tiffPath("signed2.tif"), 1), unsigned_);
}

struct DamageCase {
  const char* name;
  const char* file;
  int code;
};

class TiffDamagedContent : public ::testing::TestWithParam<DamageCase> {};

TEST_P(TiffDamagedContent, SignedDataIsRefusedWithACode) {
  // 12345 serves as a marker: a refused call must leave len as it found it.
  int len = 12345;
  EXPECT_EQ(getTiffSignedData(tiffPath(GetParam().file).c_str(), 0, nullptr, &len), GetParam().code);
  EXPECT_EQ(len, 12345);
}

// An unsigned file counts 0 signatures above, but the signed-data getter refuses it with
// VESK_TIFF_E_NO_SIGNATURE. A content above INT_MAX cannot be reported through the int length, so
// it is refused with VESK_TIFF_E_TOO_LARGE.
INSTANTIATE_TEST_SUITE_P(
    Files, TiffDamagedContent,
    ::testing::Values(DamageCase{"ifd_loop", "loop.tif", VESK_TIFF_E_DAMAGED},
                      DamageCase{"strip_outside", "strip-outside.tif", VESK_TIFF_E_DAMAGED},
                      DamageCase{"duplicate_tag", "duplicate-tag.tif", VESK_TIFF_E_DAMAGED},
                      DamageCase{"content_above_int_max", "too-large.tif", VESK_TIFF_E_TOO_LARGE},
                      DamageCase{"unsigned", "plain.tif", VESK_TIFF_E_NO_SIGNATURE},
                      DamageCase{"stray_byte_in_tag", "short-tag.tif", VESK_TIFF_E_SIGNATURE_TAG},
                      DamageCase{"not_a_tiff", "not-a-tiff.tif", VESK_TIFF_E_NOT_TIFF}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TiffSignature, NumbersOutsideTheListAndMissingArgumentsAreRefused) {
  const std::string path = tiffPath("signed2.tif");
  int len = 0;
  for (Getter get : {getTiffSignature, getTiffSignedData}) {
    // signed2.tif holds signatures 0 and 1, so 2 lies past the list and is refused with
    // NO_SIGNATURE. A negative number is instead refused as an argument error.
    EXPECT_EQ(get(path.c_str(), 2, nullptr, &len), VESK_TIFF_E_NO_SIGNATURE);
    EXPECT_EQ(get(path.c_str(), -1, nullptr, &len), VESK_E_ARGUMENT);
    EXPECT_EQ(get(nullptr, 0, nullptr, &len), VESK_E_ARGUMENT);
    EXPECT_EQ(get(path.c_str(), 0, nullptr, nullptr), VESK_E_ARGUMENT);
  }
  EXPECT_EQ(getTiffSignatureCount(nullptr), VESK_E_ARGUMENT);
}

TEST(TiffSignature, BufferTooSmallIsRefusedAndLeftUntouched) {
  const std::string path = tiffPath("signed2.tif");
  for (Getter get : {getTiffSignature, getTiffSignedData}) {
    int need = 0;
    // Signature 1 is used for this check.
    ASSERT_EQ(get(path.c_str(), 1, nullptr, &need), 0);
    // need above 1 keeps the short buffer at one byte or more, so the refusal comes from the size
    // and not from an empty buffer.
    ASSERT_GT(need, 1);
    std::vector<unsigned char> buffer(static_cast<size_t>(need), 0xAB);
    int len = need - 1;
    // A buffer one byte short must be refused with VESK_E_CAPACITY, with len unchanged and the
    // 0xAB fill not overwritten.
    EXPECT_EQ(get(path.c_str(), 1, buffer.data(), &len), VESK_E_CAPACITY);
    EXPECT_EQ(len, need - 1);
    EXPECT_EQ(buffer[0], 0xAB);
    len = need;
    // The same buffer at the exact size succeeds and reports the full length.
    EXPECT_EQ(get(path.c_str(), 1, buffer.data(), &len), 0);
    EXPECT_EQ(len, need);
  }
}

TEST(TiffSignature, NonAsciiPathIsTakenWhole) {
  testutil::TempDir dir;
  // The name holds multi-byte UTF-8 sequences. The literal is split so that the escape \xbc does
  // not swallow the following f as a further hex digit.
  const std::string path = dir.file(
      "Pr\xc3\xbc"
      "fung \xe2\x82\xac.tif");
  std::filesystem::copy_file(tiffPath("signed2.tif"), path);
  // The copy has signed2.tif's bytes, so the count and signature 1 must equal signed2's.
  EXPECT_EQ(getTiffSignatureCount(path.c_str()), 2);
  EXPECT_EQ(fetch(getTiffSignature, path, 1), readFile(tiffPath("signed2.sig-1.der")));
}

// What the signature tag adds is invisible to an ordinary reader: libtiff's tiffinfo reads every
// signed file without an error.
TEST(TiffSignature, OrdinaryReadersStillReadTheImage) {
  for (const char* file : {"signed2.tif", "pages.tif", "tiled.tif", "bigtiff.tif", "lzw.tif"}) {
    std::string out;
    // tiffinfo -D also reads the image data; exit code 0 means the tool reported no error for that
    // file.
    EXPECT_EQ(testutil::run({"tiffinfo", "-D", tiffPath(file)}, &out), 0) << file;
  }
}

}  // namespace
