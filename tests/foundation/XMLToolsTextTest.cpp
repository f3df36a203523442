/*
 * Tests XMLTools' text helpers. replaceSpecialChars escapes the five markup characters and turns
 * the German umlauts and ß into numeric references, leaving other characters alone.
 * convertToXMLString first narrows to ISO-8859-1, with one blank for each character outside it,
 * and then escapes. The overloads of convertToXMLString keep character pointers from reaching the
 * bool overload.
 */
#include <veskapi/core/XMLTools.h>

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using testutil::U;
using veskapi::core::XMLTools;

namespace {

struct TextCase {
  const char* in;  // UTF-8
  const char* out;
};

TEST(XMLToolsText, ReplaceSpecialCharsEscapesMarkupAndGermanLetters) {
  const TextCase cases[] = {
      {"1<2 & 3>\"4'5", "1&lt;2 &amp; 3&gt;&quot;4&apos;5"},
      {"M\xC3\xBCller", "M&#252;ller"},
      {"Stra\xC3\x9F"
       "e",
       "Stra&#223;e"},
      {"\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F",
       "&#196;&#214;&#220;&#228;&#246;&#252;&#223;"},
      {"&#196;", "&amp;#196;"},
      {"&amp;", "&amp;amp;"},
      {"\xC3\xA9\xE2\x82\xAC\xC3\xB1\xC3\xA5\t\r\n", "\xC3\xA9\xE2\x82\xAC\xC3\xB1\xC3\xA5\t\r\n"},
      {"", ""},
  };
  // An existing reference such as "&#196;" is escaped again, so applying the function twice
  // escapes the text twice.
  for (const auto& c : cases) EXPECT_EQ(XMLTools::replaceSpecialChars(U(c.in)), U(c.out)) << c.in;
}

TEST(XMLToolsText, ConvertToXMLStringNarrowsToLatin1ThenEscapes) {
  const TextCase cases[] = {
      {"a\xE2\x82\xAC"
       "b",
       "a b"},
      {"\xC3\x84\xE2\x82\xAC<", "&#196; &lt;"},
      {"", ""},
      {"\xC3\xA9\xC3\xA5\xC3\xBF", "\xC3\xA9\xC3\xA5\xC3\xBF"},  // é å ÿ stay: they are ISO-8859-1
      {"\xC4\x80", " "},                                         // U+0100, the first one that is not
      {"\xE6\x97\xA5\xE6\x9C\xAC", "  "},
      {"\xF0\x9F\x98\x80x", " x"},  // a four-byte character is still one blank
  };
  for (const auto& c : cases) EXPECT_EQ(XMLTools::convertToXMLString(U(c.in)), U(c.out)) << c.in;

  // An embedded NUL ends the text, and a lone surrogate D800 becomes one blank like any other lost
  // character.
  EXPECT_EQ(XMLTools::convertToXMLString(wxString(L"ab\0cd", 5)), wxS("ab"));
  EXPECT_EQ(XMLTools::convertToXMLString(wxString(L"a\xD800"
                                                  L"b")),
            wxS("a b"));
  EXPECT_EQ(XMLTools::convertToXMLString(true), wxS("true"));
  EXPECT_EQ(XMLTools::convertToXMLString(false), wxS("false"));
}

// Up to 10000 characters, the output has exactly one blank per character, however many UTF-8 bytes
// each one takes.
TEST(XMLToolsText, ConvertToXMLStringOfLongWideTextsKeepsOneCharacterEach) {
  // The UTF-8 form of these texts is four times as long as the text.
  for (const std::size_t n : {1u, 2u, 3u, 100u, 10000u}) {
    wxString text;
    for (std::size_t i = 0; i < n; ++i) text += U("\xF0\x9F\x98\x80");
    EXPECT_EQ(XMLTools::convertToXMLString(text), wxString(' ', n)) << n;
  }
}

// Detection idiom: the specialization is chosen, and value is true, only if convertToXMLString can
// be called with a T.
template <typename T, typename = void>
struct Convertible : std::false_type {};
template <typename T>
struct Convertible<T, std::void_t<decltype(XMLTools::convertToXMLString(std::declval<T>()))>>
    : std::true_type {};

// The static_asserts fail at compile time if a const char* or const wchar_t* argument becomes
// callable, for example through the pointer-to-bool conversion.
TEST(XMLToolsText, StringLiteralsDoNotReachTheBoolOverload) {
  static_assert(Convertible<wxString>::value);
  static_assert(Convertible<bool>::value);
  static_assert(!Convertible<const char*>::value);
  static_assert(!Convertible<const wchar_t*>::value);
}

}  // namespace
