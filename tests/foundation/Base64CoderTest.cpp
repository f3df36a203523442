#include <veskapi/core/Base64Coder.h>
#include <veskapi/core/Log4CxxModule.h>
#include <veskapi/core/XMLPasswordCoder.h>
#include <veskapi/core/XMLWriter.h>

#include "support/OpenSslBase64.h"
#include "support/TestUtil.h"

#include <log4cxx/logger.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using testutil::B;
using testutil::U;
using veskapi::core::Base64Coder;
using veskapi::core::BYTE;

namespace {

std::string bytesOf(const char* p, int n) {
  return n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
}

struct Decoded {
  std::string bytes;
  int length;
};

Decoded strict(const wxString& text) {
  int length = 12345;
  std::unique_ptr<char[]> out(Base64Coder::decodeBase64(text, length));
  EXPECT_NE(out, nullptr);
  return {bytesOf(out.get(), length), length};
}

Decoded lenient(const wxString& text) {
  int length = 12345;
  std::unique_ptr<BYTE[]> out(Base64Coder::decodeBase64byte(text, length));
  EXPECT_NE(out, nullptr);
  return {bytesOf(reinterpret_cast<const char*>(out.get()), length), length};
}

// Bytes of every kind: runs of zero triples inside (the Base64 group "AAAA"), and all-zero buffers.
std::string sample(size_t n) {
  std::string s(n, '\0');
  unsigned x = static_cast<unsigned>(n) * 2654435761u + 1u;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    const bool zeroGroup = (i / 3) % 4 == 1 || n % 7 == 0;
    s[i] = zeroGroup ? '\0' : static_cast<char>(x >> 16);
  }
  return s;
}

TEST(Base64Coder, EveryLengthUpTo300AgreesWithOpenssl) {
  for (size_t n = 0; n <= 300; ++n) {
    const std::string data = sample(n);
    const std::string expected = testutil::opensslBase64(data);
    std::string copy = data;
    const wxString encoded =
        Base64Coder::encodeBase64Byte(reinterpret_cast<BYTE*>(copy.data()), static_cast<int>(n));
    ASSERT_EQ(B(encoded), expected) << "length " << n;
    EXPECT_EQ(encoded.length(), (n + 2) / 3 * 4);

    const Decoded s = strict(wxString::FromAscii(expected.c_str()));
    EXPECT_EQ(s.length, static_cast<int>(n)) << "length " << n;
    EXPECT_EQ(s.bytes, data) << "length " << n;
    const Decoded l = lenient(wxString::FromAscii(expected.c_str()));
    EXPECT_EQ(l.length, static_cast<int>(n));
    EXPECT_EQ(l.bytes, data) << "length " << n;
  }
}

TEST(Base64Coder, TextEncodersAgreeWithOpenssl) {
  struct Case {
    const char* utf8;
    std::string latin1;  // the characters as one byte each
  };
  const Case cases[] = {
      {"", ""},
      {"a", "a"},
      {"Signatur", "Signatur"},
      {"Gr\xC3\xBC\xC3\x9F\x65",
       "Gr\xFC\xDF"
       "e"},
      {"\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},
      {"x\xE2\x82\xAC", "x?"},  // no single byte for the euro sign
  };
  for (const auto& c : cases) {
    EXPECT_EQ(B(Base64Coder::encodeBase64Str(U(c.utf8))), testutil::opensslBase64(c.utf8)) << c.utf8;
    EXPECT_EQ(B(Base64Coder::encodeBase64(U(c.utf8))), testutil::opensslBase64(c.latin1)) << c.utf8;
    EXPECT_EQ(Base64Coder::decodeBase64Str(Base64Coder::encodeBase64Str(U(c.utf8)), wxConvUTF8), U(c.utf8));
  }
  const wxString emoji = U("Schl\xC3\xBC\xC3\x9F\x65l \xF0\x9F\x94\x91");
  EXPECT_EQ(Base64Coder::decodeBase64Str(Base64Coder::encodeBase64Str(emoji), wxConvUTF8), emoji);
}

TEST(Base64Coder, EncoderEdges) {
  BYTE ff = 0xFF;
  EXPECT_EQ(Base64Coder::encodeBase64Byte(&ff, 1), wxS("/w=="));
  BYTE three[] = {1, 2, 3};
  EXPECT_EQ(Base64Coder::encodeBase64Byte(three, 0), wxString());
  EXPECT_EQ(Base64Coder::encodeBase64Byte(three, -4), wxString());
  EXPECT_EQ(Base64Coder::encodeBase64Byte(nullptr, 5), wxString());
  std::string big(100000, '\x5A');
  const wxString line = Base64Coder::encodeBase64Byte(reinterpret_cast<BYTE*>(big.data()), 100000);
  EXPECT_EQ(line.find('\n'), wxString::npos);
  EXPECT_EQ(line.find('\r'), wxString::npos);
}

TEST(Base64Coder, StrictDecoder) {
  struct Case {
    const char* text;  // UTF-8
    int length;
    std::string bytes;  // checked when length >= 0
  };
  const Case cases[] = {
      {"", 0, ""},
      {"QQ==", 1, "A"},
      {"QUI=", 2, "AB"},
      {"QUJD", 3, "ABC"},
      {"QUJDRA", 4, "ABCD"},  // last group of two symbols without "="
      {"QUJDREU", 5, "ABCDE"},
      {"QQ=x!! \n", 1, "A"},  // "=" ends the data; what follows is not examined
      {"QUI=QUJD", 2, "AB"},
      {"AAAA", 3, std::string(3, '\0')},
      {"AA==", 1, std::string(1, '\0')},
      {"AAA=", 2, std::string(2, '\0')},
      {"AA", 1, std::string(1, '\0')},
      {"QUJDAAAAQUJD", 9, std::string("ABC\0\0\0ABC", 9)},
      {"AAAAAAAA", 6, std::string(6, '\0')},
      {"QUJDR", -1, ""},       // a lone last symbol
      {"QUJD\nREVG", -1, ""},  // line break
      {"QU JD", -1, ""},
      {"=QQ=", -1, ""},
      {"Q=QQ", -1, ""},
      {"QUJD-_", -1, ""},  // the URL-safe alphabet is not Base64 here
      {"QU\xC3\xA4=", -1, ""},
  };
  for (const auto& c : cases) {
    const Decoded d = strict(U(c.text));
    EXPECT_EQ(d.length, c.length) << c.text;
    if (c.length >= 0) {
      EXPECT_EQ(d.bytes, c.bytes) << c.text;
    }
  }
}

TEST(Base64Coder, LenientDecoders) {
  struct Case {
    const char* text;  // UTF-8
    std::string bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"QUJDREVG\nR0hJ", "ABCDEF"},  // stops at the line break
      {"QUJDR", "ABC"},              // a fifth symbol alone gives nothing
      {"QUJDREU", "ABCDE"},
      {"QUJDREU=xyz", "ABCDE"},
      {"=QUJD", ""},
      {" QUJD", ""},
      {"QUJD-REVG", "ABC"},
      {"QUJD_REVG", "ABC"},
      {"AAAA", std::string(3, '\0')},
      {"QUJD\xC3\xA4REVG", "ABC"},
  };
  for (const auto& c : cases) {
    const Decoded d = lenient(U(c.text));
    EXPECT_EQ(d.length, static_cast<int>(c.bytes.size())) << c.text;
    EXPECT_EQ(d.bytes, c.bytes) << c.text;
    const wxString asText = Base64Coder::decodeBase64Str(U(c.text), wxConvISO8859_1);
    EXPECT_EQ(asText, wxString(c.bytes.data(), wxConvISO8859_1, c.bytes.size())) << c.text;
  }
  EXPECT_EQ(Base64Coder::decodeBase64Str(wxS("=QUJD"), wxConvUTF8), wxString());
  EXPECT_EQ(Base64Coder::decodeBase64Str(wxS("/w=="), wxConvUTF8), wxString()) << "0xFF is not UTF-8";
  EXPECT_EQ(Base64Coder::decodeBase64Str(wxS("5A=="), wxConvISO8859_1), U("\xC3\xA4"));
}

TEST(Base64Coder, IsBase64) {
  const std::string symbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(Base64Coder::is_base64(static_cast<unsigned char>(c)),
              symbols.find(static_cast<char>(c)) != std::string::npos)
        << c;
  }
}

class Base64CoderLog : public ::testing::Test {
 protected:
  void TearDown() override {
    log4cxx::Logger::getRootLogger()->removeAllAppenders();
    veskapi::core::CLog4CxxModule::SetLogLevel(veskapi::core::CLog4CxxModule::LOGLEVEL_OFF);
  }
  testutil::TempDir dir;
};

TEST_F(Base64CoderLog, PasswordsNeverReachTheLog) {
  using veskapi::core::CLog4CxxModule;
  const std::string file = dir.file("debug.log");
  CLog4CxxModule::Initialize(file, CLog4CxxModule::LOGLEVEL_ALL, "%m%n");
  const wxString password = U("Geheim-P\xC3\xA4sswort-42");
  const std::string secretForms[] = {B(password), testutil::opensslBase64(B(password))};

  { Base64Coder coder; }
  const wxString b64 = Base64Coder::encodeBase64Str(password);
  EXPECT_EQ(Base64Coder::decodeBase64Str(b64, wxConvUTF8), password);
  veskapi::core::CXMLPasswordCoder coder(wxS("K"));
  for (int encoding : {1, 2}) {
    EXPECT_EQ(coder.DecodePassword(coder.EncodePassword(password, encoding), encoding), password);
  }
  veskapi::core::CXMLWriter writer(dir.file("out.xml"));
  writer.addPasswdTag(wxS("pw"), password, 1, false);

  const std::string log = testutil::readFile(file);
  for (const char* line :
       {"entering Base64Coder::ctor\n", "entering Base64Coder::dtor\n",
        "entering Base64Coder::encodeBase64Str\n", "leaving Base64Coder::encodeBase64Str\n",
        "entering Base64Coder::decodeBase64Str\n", "leaving Base64Coder::decodeBase64Str\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  for (const auto& secret : secretForms) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  EXPECT_EQ(log.find("Geheim"), std::string::npos);
}

}  // namespace
