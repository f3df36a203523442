#include <veskapi/core/XMLPasswordCoder.h>

#include "support/OpenSslBase64.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>

using testutil::B;
using testutil::U;
using veskapi::core::CXMLPasswordCoder;

namespace {

const char kKeyVariable[] = "VESKAPI_XML_PASSWORD_KEY";

TEST(XMLPasswordCoder, EncodingNames) {
  const std::pair<int, const char*> names[] = {
      {0, "none"}, {1, "base64"}, {2, "appkey"}, {3, "none"}, {-1, "none"}};
  for (const auto& [number, name] : names) {
    EXPECT_EQ(CXMLPasswordCoder::encodePasswordEncoding(number), wxString::FromAscii(name)) << number;
  }
  const std::pair<const char*, int> reads[] = {{"none", 0},    {"NONE", 0},   {"base64", 1}, {"BASE64", 1},
                                               {"AppKey", 2},  {"appkey", 2}, {"", 0},       {"base 64", 0},
                                               {"appkey ", 0}, {"plain", 0}};
  for (const auto& [name, number] : reads) {
    EXPECT_EQ(CXMLPasswordCoder::decodePasswordEncoding(wxString::FromAscii(name)), number) << name;
  }
}

// "appkey" texts worked out by hand: "00", then the character XOR the key byte, per character.
TEST(XMLPasswordCoder, AppkeyScramblesWithCyclingKey) {
  struct Case {
    const char* key;
    const char* password;  // UTF-8
    const char* text;
  };
  const Case cases[] = {
      {"AB", "abc", "002000200022"},           // a^A, b^B, then the key starts again: c^A
      {"k", "xyz", "001300120011"},            // one key character for every password character
      {"secret-key", "ab", "00120007"},        // a key longer than the password
      {"A", "\xC3\xA4", "00A5"},               // U+00E4 as its single byte E4
      {"A", "\xE2\x82\xAC", "20ED"},           // U+20AC: the high byte as it is, the low byte scrambled
      {"AB", "\xF0\x9F\x98\x80", "D87CDE42"},  // U+1F600 as two UTF-16 halves, two key bytes
      {"\xC3\xBF", "a", "009E"},               // key character U+00FF is the key byte FF
  };
  for (const auto& c : cases) {
    CXMLPasswordCoder coder(U(c.key));
    EXPECT_EQ(coder.EncodePassword(U(c.password), 2), wxString::FromAscii(c.text)) << c.password;
    EXPECT_EQ(coder.DecodePassword(wxString::FromAscii(c.text), 2), U(c.password)) << c.text;
  }
}

TEST(XMLPasswordCoder, Base64IsTheUtf8Form) {
  CXMLPasswordCoder coder(wxS("K"));
  for (const char* password :
       {"geheim", "Gr\xC3\xBC\xC3\x9F\x65", "a&<b>\"'", "\xE2\x82\xAC \xF0\x9F\x94\x91"}) {
    const wxString text = coder.EncodePassword(U(password), 1);
    EXPECT_EQ(B(text), testutil::opensslBase64(password)) << password;
    EXPECT_EQ(coder.DecodePassword(text, 1), U(password));
  }
  // Decoding stops at the first character that is no Base64 symbol.
  EXPECT_EQ(coder.DecodePassword(wxS("Z2Vo\nZWlt"), 1), wxS("geh"));
}

TEST(XMLPasswordCoder, RoundTripsOfEveryEncoding) {
  CXMLPasswordCoder coder(wxS("Schl\u00FCssel"));
  const char* passwords[] = {
      "", "geheim", "Gr\xC3\xBC\xC3\x9F\x65", "a&<b>", "\xE2\x82\xAC \xF0\x9F\x94\x91", "tab\tand\nline"};
  for (int encoding : {0, 1, 2, 5, -1}) {
    for (const char* p : passwords) {
      const wxString text = coder.EncodePassword(U(p), encoding);
      EXPECT_EQ(coder.DecodePassword(text, encoding), U(p)) << encoding << " " << p;
      if (encoding != 1 && encoding != 2) {
        EXPECT_EQ(text, U(p));
      }
      if (*p == '\0') {
        EXPECT_EQ(text, wxString()) << encoding;
      }
    }
  }
  EXPECT_EQ(coder.EncodePassword(wxS("abc"), 2).length(), 12u);
}

TEST(XMLPasswordCoder, MalformedAppkeyTexts) {
  CXMLPasswordCoder coder(wxS("A"));  // key byte 0x41
  struct Case {
    const char* text;
    std::u32string password;
  };
  const Case cases[] = {
      {"", U""},
      {"0020", U"a"},
      {"00200", U"a"},  // an incomplete last group is ignored
      {"002000", U"a"},
      {"0020002", U"a"},
      {"002000G0", U"a"},  // a group with a non-hexadecimal digit ends the text
      {"0020xyz!0020", U"a"},
      {"0020 0020", U"a"},
      {"-020", U""},
      {"GGGG0020", U""},
      {"00e4", U"\u00A5"},  // lower-case digits are hexadecimal too
      {"0141", U"\u0100"},  // a high byte passes unchanged
      {"FFFF", U"\uFFBE"},
      {"D87C", U"\xD83D"},  // a lone UTF-16 half stays a lone half
      {"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", U""},
  };
  for (const auto& c : cases) {
    const wxString got = coder.DecodePassword(U(c.text), 2);
    std::u32string units;
    for (wxString::const_iterator it = got.begin(); it != got.end(); ++it) units.push_back((*it).GetValue());
    EXPECT_EQ(units, c.password) << c.text;
  }
}

TEST(XMLPasswordCoder, CryptAndDecryptAppend) {
  CXMLPasswordCoder coder(wxS("AB"));
  wxString out = wxS("x");
  EXPECT_TRUE(coder.Crypt(wxS("ab"), out));
  EXPECT_EQ(out, wxS("x00200020"));
  wxString back = wxS(">");
  EXPECT_TRUE(coder.Decrypt(wxS("00200020zz"), back));
  EXPECT_EQ(back, wxS(">ab"));
}

TEST(XMLPasswordCoder, EmptyKeyLeavesBytesUnchanged) {
  CXMLPasswordCoder coder(wxS("K"));
  coder.AssignPasswordKey(wxString());
  EXPECT_EQ(coder.EncodePassword(wxS("abc"), 2), wxS("006100620063"));
  EXPECT_EQ(coder.DecodePassword(wxS("006100620063"), 2), wxS("abc"));
  wxString out;
  EXPECT_TRUE(coder.Decrypt(wxS("0061"), out));
  EXPECT_EQ(out, wxS("a"));
}

TEST(XMLPasswordCoder, AssignedKeyReplacesTheDefault) {
  testutil::ScopedEnv env(kKeyVariable, nullptr);
  CXMLPasswordCoder assigned{wxString()};
  assigned.AssignPasswordKey(wxS("k"));
  EXPECT_EQ(assigned.EncodePassword(wxS("xyz"), 2), wxS("001300120011"));
  CXMLPasswordCoder given(wxS("k"));
  EXPECT_EQ(given.EncodePassword(wxS("xyz"), 2), wxS("001300120011"));
}

// Scrambling U+0000 characters reveals the key bytes.
std::string keyBytesOf(const CXMLPasswordCoder& coder, size_t n) {
  const wxString text = coder.EncodePassword(wxString(wxS('\0'), n), 2);
  std::string key;
  for (size_t i = 0; i + 4 <= text.length(); i += 4) {
    EXPECT_EQ(text.Mid(i, 2), wxS("00"));
    unsigned long v = 0;
    text.Mid(i + 2, 2).ToULong(&v, 16);
    key.push_back(static_cast<char>(v));
  }
  return key;
}

TEST(XMLPasswordCoder, BuiltInDefaultKey) {
  testutil::ScopedEnv env(kKeyVariable, nullptr);
  const std::string key = keyBytesOf(CXMLPasswordCoder(wxString()), 32);
  ASSERT_EQ(key.size(), 32u);
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_GE(key[i], 0x21) << i;
    EXPECT_LE(key[i], 0x7E) << i;
    EXPECT_EQ(key[i + 16], key[i]) << "16 bytes, then the key starts again";
  }
  EXPECT_NE(key.substr(0, 8), key.substr(8, 8));
  // An empty variable counts as unset.
  testutil::ScopedEnv empty(kKeyVariable, "");
  EXPECT_EQ(keyBytesOf(CXMLPasswordCoder(wxString()), 32), key);
}

TEST(XMLPasswordCoder, DefaultKeyFromTheEnvironment) {
  struct Case {
    const char* variable;  // raw bytes
    const char* sameAs;    // UTF-8 key that scrambles the same way
  };
  const Case cases[] = {
      {"k", "k"},
      {"Schl\xFC"
       "ssel",
       "Schl\xC3\xBC"
       "ssel"},                          // each byte of the variable is one key character
      {"\xC3\xBC", "\xC3\x83\xC2\xBC"},  // UTF-8 bytes are two key bytes
  };
  for (const auto& c : cases) {
    testutil::ScopedEnv env(kKeyVariable, c.variable);
    const CXMLPasswordCoder fromEnvironment{wxString()};
    const CXMLPasswordCoder explicitKey(U(c.sameAs));
    const wxString password = wxS("an ordinary password");
    EXPECT_EQ(fromEnvironment.EncodePassword(password, 2), explicitKey.EncodePassword(password, 2))
        << c.sameAs;
    // A key given to the constructor wins over the variable.
    const CXMLPasswordCoder given(wxS("z"));
    EXPECT_EQ(given.EncodePassword(wxS("a"), 2), wxS("001B"));
  }
}

}  // namespace
