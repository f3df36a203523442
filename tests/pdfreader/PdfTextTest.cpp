// PDF text strings decoded (pdf/PdfText.h) where a document cannot hold them as they are: the byte
// sequences that PoDoFo's parser never hands on whole (an odd byte behind UTF-16 code units) and the
// limits of the forms. What a document holds is read through the family in
// tests/platform/PdfSignaturesTest.cpp.

#include "pdf/PdfText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string utf8;
  std::string latin1;
};

class PdfTextDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PdfTextDecoding, BothForms) {
  const DecodeCase& c = GetParam();
  const auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
  EXPECT_EQ(vesk::pdf::textToUtf8(p, c.bytes.size()), c.utf8);
  EXPECT_EQ(vesk::pdf::textToLatin1(p, c.bytes.size()), c.latin1);
}

const std::string kReplacement = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Texts, PdfTextDecoding,
    ::testing::Values(
        DecodeCase{"Empty", "", "", ""}, DecodeCase{"Utf16MarkAlone", "\xFE\xFF", "", ""},
        DecodeCase{"Utf16OddByte", std::string("\xFE\xFF\x00\x41\x42", 5), "A" + kReplacement, "A?"},
        // The ISO-8859-1 form reads no UTF-16LE: its bytes are PDFDocEncoding there.
        DecodeCase{"Utf16LittleEndianOddByte", std::string("\xFF\xFE\x41\x00\x42", 5), "A" + kReplacement,
                   std::string("\xFF\xFE"
                               "A\0B",
                               5)},
        DecodeCase{"Utf16PairAcrossTheEnd", "\xFE\xFF\xD8\x3D", kReplacement, "?"},
        DecodeCase{"Utf16LastCharacter", "\xFE\xFF\xDB\xFF\xDF\xFF", "\xF4\x8F\xBF\xBF", "?"},
        DecodeCase{"Utf8MarkAlone", "\xEF\xBB\xBF", "", ""},
        // Overlong forms, surrogates and what lies beyond U+10FFFF are no UTF-8: behind the mark
        // each is replaced; without it, the string is PDFDocEncoding.
        DecodeCase{"Utf8Overlong", "\xEF\xBB\xBF\xC0\xAF\xE0\x80\xAF",
                   kReplacement + kReplacement + kReplacement + kReplacement + kReplacement, "?????"},
        DecodeCase{"Utf8BeyondUnicode", "\xEF\xBB\xBF\xF4\x90\x80\x80",
                   kReplacement + kReplacement + kReplacement + kReplacement, "????"},
        DecodeCase{"OverlongWithoutMark", "\xC0\xAF", "\xC3\x80\xC2\xAF", "\xC0\xAF"},
        DecodeCase{"SurrogateWithoutMark", "\xED\xA0\x80", "\xC3\xAD\xE2\x82\xAC\xE2\x80\xA2", "\xED??"},
        DecodeCase{"NulKept", std::string("a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
        DecodeCase{"PdfDocUndefined", "\x7F\x9F\xAD", kReplacement + kReplacement + kReplacement, "???"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
