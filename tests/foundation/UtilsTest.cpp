#include <veskapi/Utils.h>
#include <veskapi/core/APITools.h>

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Utils, IsUtf8ByteStream) {
  struct Case {
    const char* bytes;
    bool utf8;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA4", true},
      {"\xE2\x82\xAC", true},
      {"\xC3", false},
      {"\x80", false},
      {"\xC3\x41", false},
      {"\xC0\x80", true},                          // overlong zero passes by structure
      {"\xED\xA0\x80", true},                      // surrogate passes by structure
      {"\xF8\x88\x80\x80\x80", true},              // five-byte form
      {"\xFF\x80\x80\x80\x80\x80\x80\x80", true},  // eight leading ones, seven continuations
      {"a\xC3\xA4\xC3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CUtils::is_utf8_byte_stream(c.bytes), c.utf8) << c.bytes;
  EXPECT_FALSE(CUtils::is_utf8_byte_stream(nullptr));
}

// Reads every character of `bytes` with utf8_getc; records the values and the offsets after each.
std::vector<std::pair<int, long>> readAll(const char* bytes) {
  std::vector<std::pair<int, long>> out;
  unsigned char* start = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes));
  unsigned char* p = start;
  for (int i = 0; i < 16; ++i) {
    const int c = CUtils::utf8_getc(&p);
    out.emplace_back(c, p - start);
    if (c == -1) break;
  }
  return out;
}

TEST(Utils, Utf8Getc) {
  using V = std::vector<std::pair<int, long>>;
  EXPECT_EQ(readAll("\xC3\xA4"), (V{{228, 2}, {-1, 2}}));
  EXPECT_EQ(readAll("\x80\x41"), (V{{128, 1}, {65, 2}, {-1, 2}}));
  EXPECT_EQ(readAll("\xC3\x41"), (V{{128, 1}, {65, 2}, {-1, 2}}));
  EXPECT_EQ(readAll("\xC3"), (V{{-1, 1}}));
  EXPECT_EQ(readAll("\xFE\x41"), (V{{128, 1}, {65, 2}, {-1, 2}}));
  EXPECT_EQ(readAll("\xFD\xBF\xBF\xBF\xBF\xBF"), (V{{0x7FFFFFFF, 6}, {-1, 6}}));
}

TEST(Utils, Utf8Putc) {
  struct Case {
    int c;
    std::string bytes;
  };
  const Case cases[] = {
      {0xE4, "\xC3\xA4"},
      {0x800, "\xE0\xA0\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
      {-1, "\xFD\xBF\xBF\xBF\xBF\xBF"},
      {static_cast<int>(0x80000041u), "A"},
  };
  for (const auto& c : cases) {
    unsigned char buf[8] = {};
    unsigned char* p = buf;
    CUtils::utf8_putc(c.c, &p);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), p - buf), c.bytes) << c.c;
  }
}

TEST(Utils, PutcAndGetcRoundTrip) {
  for (int c : {1, 0x7F, 0x80, 0x7FF, 0xFFFF, 0x10000, 0x1FFFFF, 0x200000, 0x3FFFFFF, 0x4000000}) {
    unsigned char buf[8] = {};
    unsigned char* p = buf;
    CUtils::utf8_putc(c, &p);
    unsigned char* q = buf;
    EXPECT_EQ(CUtils::utf8_getc(&q), c);
    EXPECT_EQ(q, p);
  }
}

TEST(Utils, ConvertToLatin1) {
  const char* src = "a\xC3\xA4 \xC3\x9F \xE2\x82\xAC z";
  std::string dst(std::string(src).size() + 1, '\x7F');
  EXPECT_EQ(CUtils::ConvertUTF8ToISO88591(src, dst.data()), 1);
  EXPECT_STREQ(dst.c_str(), "a\xE4 \xDF   z");

  std::string raw(4, '\x7F');
  EXPECT_EQ(CUtils::ConvertUTF8ToISO88591("\xE4"
                                          "bc",
                                          raw.data()),
            0);
  EXPECT_STREQ(raw.c_str(),
               "\xE4"
               "bc");
}

TEST(APITools, WxStringFromChar) {
  using veskapi::core::CAPITools;
  EXPECT_TRUE(CAPITools::wxStringFromChar(nullptr).IsEmpty());
  EXPECT_TRUE(CAPITools::wxStringFromChar("").IsEmpty());
  EXPECT_TRUE(CAPITools::wxStringFromChar("\xE4").IsEmpty());
  const wxString umlaut = CAPITools::wxStringFromChar("\xC3\xA4");
  ASSERT_EQ(umlaut.length(), 1u);
  EXPECT_EQ(static_cast<int>(umlaut[0].GetValue()), 0xE4);
}

}  // namespace
