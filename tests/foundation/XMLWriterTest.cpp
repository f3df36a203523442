/*
 * Tests for CXMLWriter, a writer that builds an XML document as text in memory. Tags are appended
 * one call at a time. Nesting depth decides the indentation of each line. Attributes and text can
 * be staged with the add*Property and set*Value calls, and only the *Vars methods consume them.
 * getXML returns the header followed by the body, so most checks cut off the fixed default header
 * and compare only the body. Other tests cover value escaping per file encoding, password elements
 * written in several encodings, and base64 elements.
 */
#include <veskapi/core/XMLWriter.h>

#include "support/HostLocale.h"
#include "support/OpenSslBase64.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

using testutil::B;
using testutil::U;
using veskapi::core::CXMLWriter;

namespace {

// Header of a writer that still has its defaults: version 1.0, ISO-8859-1 and no stylesheet.
// body() depends on it having exactly this length.
const char kHeader[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n";

// Cuts sizeof kHeader - 1 characters, which is the header without its terminating NUL. It is only
// correct while version, encoding and stylesheet keep their defaults.
std::string body(const CXMLWriter& w) { return B(w.getXML()).substr(sizeof kHeader - 1); }

TEST(XMLWriter, NewWriter) {
  CXMLWriter w(wxS("report.xml"));
  EXPECT_EQ(B(w.getXML()), kHeader);
  EXPECT_EQ(B(w.getXMLHeader()), kHeader);
  EXPECT_EQ(w.getFilename(), wxS("report.xml"));
  EXPECT_EQ(w.getIndentSize(), 0);
  EXPECT_FALSE(w.isAllowComments());
  EXPECT_EQ(w.getVersion(), wxS("1.0"));
  EXPECT_EQ(w.getFileEncoding(), wxS("ISO-8859-1"));
  EXPECT_EQ(w.getStylesheet(), wxString());
  EXPECT_EQ(w.getPropertys(), wxString());
  EXPECT_EQ(w.getValue(), wxString());
}

TEST(XMLWriter, HeaderWithAndWithoutStylesheet) {
  CXMLWriter w(wxS("r.xml"));
  w.setStylesheet(wxS("report.xsl"));
  EXPECT_EQ(B(w.getXML()),
            std::string(kHeader) + "<?xml-stylesheet type=\"text/xsl\" href=\"report.xsl\"?>\n");
  w.setVersion(wxS("1.1"));
  // The one-argument getFileEncoding call changes the encoding the header reports. The header is
  // rebuilt on each getXML, so these changes show up in the next call.
  w.getFileEncoding(wxS("UTF-8"));
  w.setStylesheet(wxString());
  EXPECT_EQ(B(w.getXML()), "<?xml version=\"1.1\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
  w.setVersion(wxString());
  w.getFileEncoding(wxString());
  EXPECT_EQ(B(w.getXMLHeader()), "<?xml version=\"\" encoding=\"\" standalone=\"yes\"?>\n");
}

TEST(XMLWriter, Indentation) {
  struct Case {
    int indentSize;
    size_t blanksAtDepthTwo;
  };
  // An indent that is never set (0) and the out-of-range values 50, -3 and 1000 all indent by 4
  // per level, while 1 to 49 are used as given. For example, 3 gives 6 blanks at depth two, and 49
  // gives 98.
  const Case cases[] = {{0, 8}, {50, 8}, {-3, 8}, {1000, 8}, {49, 98}, {1, 2}, {3, 6}, {4, 8}};
  for (const auto& c : cases) {
    CXMLWriter w(wxS("r.xml"));
    if (c.indentSize != 0) w.setIndentSize(c.indentSize);
    // getIndentSize reports the value as it was set, even when that value is out of range and not
    // used.
    EXPECT_EQ(w.getIndentSize(), c.indentSize);
    w.addOpenTag(wxS("a"), wxString());
    w.addOpenTag(wxS("b"), wxString());
    EXPECT_EQ(w.getBlanks().length(), c.blanksAtDepthTwo);
    w.addStrTag(wxS("c"), wxS("1"));
    // Blanks per level, so <b> sits one level in and <c> two levels in; with 3 the body is "<a>\n
    // <b>\n      <c>1</c>\n".
    const size_t width = c.blanksAtDepthTwo / 2;
    EXPECT_EQ(body(w),
              "<a>\n" + std::string(width, ' ') + "<b>\n" + std::string(2 * width, ' ') + "<c>1</c>\n")
        << c.indentSize;
  }
}

TEST(XMLWriter, IndentChangeAffectsOnlyFollowingLines) {
  CXMLWriter w(wxS("r.xml"));
  w.addOpenTag(wxS("a"), wxString());
  w.addStrTag(wxS("x"), wxS("1"));
  w.setIndentSize(2);
  w.addStrTag(wxS("y"), wxS("2"));
  w.addCloseTag(wxString());
  // Each line is indented with the size in force when that line is written. <x> uses the default 4
  // and <y> uses 2, and </a> at depth 0 has no indent.
  EXPECT_EQ(body(w), "<a>\n    <x>1</x>\n  <y>2</y>\n</a>\n");
}

// Each case drives a fresh writer and compares the body that follows the header.
struct Sequence {
  const char* name;
  std::function<void(CXMLWriter&)> run;
  std::string body;
};

// Lets gtest print the case name, not the raw bytes of the struct, when a parameter fails.
void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }

class XMLWriterSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(XMLWriterSequence, Body) {
  CXMLWriter w(wxS("r.xml"));
  GetParam().run(w);
  EXPECT_EQ(body(w), GetParam().body);
}

const Sequence kSequences[] = {
    {"OpenTagWithoutAttributes", [](CXMLWriter& w) { w.addOpenTag(wxS("a"), wxString()); }, "<a>\n"},
    {"OpenTagWithAttributes", [](CXMLWriter& w) { w.addOpenTag(wxS("a"), wxS("x=\"1\"")); }, "<a x=\"1\">\n"},
    {"PendingAttributeOnOpenTag",
     [](CXMLWriter& w) {
       w.addIntProperty(wxS("id"), 1);
       w.addOpenTagVars(wxS("signature"));
       // addOpenTagVars takes the staged attributes into the tag and empties the staging string.
       EXPECT_EQ(w.getPropertys(), wxString());
     },
     "<signature id=\"1\">\n"},
    {"EmptyValueIsEmptyElement", [](CXMLWriter& w) { w.addStrTag(wxS("e"), wxString()); }, "<e/>\n"},
    {"ZeroIsText", [](CXMLWriter& w) { w.addIntTag(wxS("n"), 0); }, "<n>0</n>\n"},
    {"TypedTags",
     [](CXMLWriter& w) {
       w.addLongTag(wxS("l"), -5);
       w.addBoolTag(wxS("t"), true);
       w.addBoolTag(wxS("f"), false);
       w.addIntTag(wxS("m"), -2147483647 - 1);
     },
     "<l>-5</l>\n<t>true</t>\n<f>false</f>\n<m>-2147483648</m>\n"},
    {"TwoAttributesInCallOrder",
     [](CXMLWriter& w) {
       w.addStrProperty(wxS("a"), wxS("1"));
       w.addBoolProperty(wxS("b"), false);
       w.addTagVars(wxS("x"));
       // The staged attributes were spent by <x>, so <y> is written with none and, having no
       // value, as an empty element.
       w.addTagVars(wxS("y"));
     },
     "<x a=\"1\" b=\"false\"/>\n<y/>\n"},
    {"LeafWithAttributeAndText",
     [](CXMLWriter& w) {
       w.addStrProperty(wxS("unit"), wxS("bytes"));
       w.setLongValue(42);
       w.addTagVars(wxS("size"));
       // addTagVars also consumes the staged value.
       EXPECT_EQ(w.getValue(), wxString());
       w.addStrProperty(wxS("algo"), wxS("SHA-256"));
       // The staged value is escaped like other text, so "<" becomes "&lt;".
       w.setStrValue(wxS("AB<CD"));
       w.addTagVars(wxS("hash"));
     },
     "<size unit=\"bytes\">42</size>\n<hash algo=\"SHA-256\">AB&lt;CD</hash>\n"},
    {"ValueSetters",
     [](CXMLWriter& w) {
       w.setIntValue(7);
       EXPECT_EQ(w.getValue(), wxS("7"));
       w.setBoolValue(true);
       EXPECT_EQ(w.getValue(), wxS("true"));
       w.clearValue();
       w.addStrProperty(wxS("k"), wxS("v"));
       w.clearPropertys();
       // After clearValue and clearPropertys nothing is staged, so <e> comes out empty and with no
       // attributes.
       w.addTagVars(wxS("e"));
     },
     "<e/>\n"},
    {"StrTagLeavesPendingAttributeForOpenTagVars",
     [](CXMLWriter& w) {
       w.addStrProperty(wxS("k"), wxS("v"));
       w.setStrValue(wxS("pending"));
       // addStrTag uses only its own arguments and leaves both the staged attribute and the staged
       // value untouched.
       w.addStrTag(wxS("s"), wxS("t"));
       w.addOpenTagVars(wxS("o"));
       EXPECT_EQ(w.getValue(), wxS("pending")) << "the pending text stays for addTagVars";
     },
     "<s>t</s>\n<o k=\"v\">\n"},
    {"PropTag",
     [](CXMLWriter& w) {
       w.addPropTag(wxS("p"), wxS("x=\"1\""), wxS("v"));
       // An empty value gives a self-closing element that keeps its attributes.
       w.addPropTag(wxS("q"), wxS("x=\"1\""), wxString());
     },
     "<p x=\"1\">v</p>\n<q x=\"1\"/>\n"},
    {"CloseTagsLineUpWithOpenTags",
     [](CXMLWriter& w) {
       w.addOpenTag(wxS("a"), wxString());
       w.addOpenTag(wxS("b"), wxString());
       w.addStrTag(wxS("c"), wxS("1"));
       w.addCloseTag(wxString());
       // Each close tag takes the name and the depth popped from the open-tag stack, so it lines
       // up with its open tag.
       w.addCloseTag(wxString());
     },
     "<a>\n    <b>\n        <c>1</c>\n    </b>\n</a>\n"},
    {"ExplicitCloseNameStillPopsInnermost",
     [](CXMLWriter& w) {
       w.addOpenTag(wxS("a"), wxString());
       w.addOpenTag(wxS("b"), wxString());
       // The given name is written, but the innermost open tag is still popped and its depth is
       // used. </x> therefore sits where </b> would, and </a> closes the outer level.
       w.addCloseTag(wxS("x"));
       w.addCloseTag(wxString());
     },
     "<a>\n    <b>\n    </x>\n</a>\n"},
    {"CloseOnEmptyStack",
     [](CXMLWriter& w) {
       // Closing with an empty stack writes "</>" and takes the depth to -1. Lines at depth -1 or
       // 0 get no indent, so <z> and <y> both start at column 0 and only the line inside <y> is
       // indented.
       w.addCloseTag(wxString());
       // addLine writes text as given at the current indentation.
       w.addLine(wxS("at depth -1"));
       w.addOpenTag(wxS("z"), wxString());
       w.addOpenTag(wxS("y"), wxString());
       w.addLine(wxS("at depth 1"));
     },
     "</>\nat depth -1\n<z>\n<y>\n    at depth 1\n"},
    {"LineIsNotEncoded", [](CXMLWriter& w) { w.addLine(wxS("<raw a='1'>&amp;</raw>")); },
     "<raw a='1'>&amp;</raw>\n"},
    {"CommentsOffByDefault", [](CXMLWriter& w) { w.addCommentTag(wxS("hidden")); }, ""},
    {"CommentsEncodedLikeText",
     [](CXMLWriter& w) {
       w.setAllowComments(true);
       w.addOpenTag(wxS("a"), wxString());
       w.addCommentTag(wxS("x < y & \"z\""));
       // Comment text is escaped like element text. A space goes between every two adjacent
       // hyphens, so "a--b---c-" becomes "a- -b- - -c-".
       w.addCommentTag(wxS("a--b---c-"));
     },
     "<a>\n    <!-- x &lt; y &amp; &quot;z&quot; -->\n    <!-- a- -b- - -c- -->\n"},
    {"SetXMLKeepsDepth",
     [](CXMLWriter& w) {
       w.addOpenTag(wxS("a"), wxString());
       // setXML replaces only the body. The header is still prepended by getXML, and depth 1 from
       // <a> stays in force for <b>.
       w.setXML(wxS("<replaced>\n"));
       w.addStrTag(wxS("b"), wxS("1"));
     },
     "<replaced>\n    <b>1</b>\n"},
};

// Each test instance is named after Sequence::name.
INSTANTIATE_TEST_SUITE_P(Sequences, XMLWriterSequence, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XMLWriter, ClearKeepsFileVersionEncodingAndKey) {
  CXMLWriter w(wxS("r.xml"));
  w.setStylesheet(wxS("s.xsl"));
  w.setIndentSize(2);
  w.setAllowComments(true);
  w.setVersion(wxS("1.1"));
  w.getFileEncoding(wxS("UTF-8"));
  w.assignPasswordKey(wxS("k"));
  w.addOpenTag(wxS("a"), wxString());
  w.addStrProperty(wxS("p"), wxS("1"));
  w.setStrValue(wxS("v"));
  // clear resets indentation, comments, stylesheet, staged attributes and value, and the open-tag
  // stack. It keeps file name, version, encoding and the assigned password key, which the appkey
  // element below still uses.
  w.clear();
  EXPECT_EQ(w.getIndentSize(), 0);
  EXPECT_FALSE(w.isAllowComments());
  EXPECT_EQ(w.getStylesheet(), wxString());
  EXPECT_EQ(w.getPropertys(), wxString());
  EXPECT_EQ(w.getValue(), wxString());
  EXPECT_EQ(w.getFilename(), wxS("r.xml"));
  EXPECT_EQ(w.pullOpenTag(), wxString());
  w.addPasswdTag(wxS("pw"), wxS("xyz"), 2, false);
  EXPECT_EQ(B(w.getXML()),
            "<?xml version=\"1.1\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<pw type=\"appkey\">001300120011</pw>\n");
}

TEST(XMLWriter, OpenTagStack) {
  CXMLWriter w(wxS("r.xml"));
  EXPECT_EQ(w.pullOpenTag(), wxString());
  // pushOpenTag records a name without writing anything. pullOpenTag pops names innermost first
  // and returns an empty string once the stack is empty.
  w.pushOpenTag(wxS("a"));
  w.addOpenTag(wxS("b"), wxString());
  EXPECT_EQ(w.pullOpenTag(), wxS("b"));
  EXPECT_EQ(w.pullOpenTag(), wxS("a"));
  EXPECT_EQ(w.pullOpenTag(), wxString());
}

TEST(XMLWriter, TextBuilders) {
  CXMLWriter w(wxS("r.xml"));
  EXPECT_EQ(w.intToString(-12), wxS("-12"));
  EXPECT_EQ(w.LongToString(2147483647), wxS("2147483647"));
  EXPECT_EQ(w.boolToString(true), wxS("true"));
  // The third argument selects a self-closing tag.
  EXPECT_EQ(w.buildOpenTag(wxS("a"), wxString(), true), wxS("<a/>"));
  EXPECT_EQ(w.buildOpenTag(wxS("a"), wxS("x=\"1\""), true), wxS("<a x=\"1\"/>"));
  EXPECT_EQ(w.buildOpenTag(wxS("a"), wxString(), false), wxS("<a>"));
  EXPECT_EQ(w.buildCloseTag(wxS("a")), wxS("</a>"));
  EXPECT_EQ(w.buildCloseTag(wxString()), wxS("</>"));
  EXPECT_EQ(w.buildCommentTag(wxS("c")), wxS("<!-- c -->"));
  EXPECT_EQ(w.buildIntProperty(wxS("n"), -1), wxS("n=\"-1\""));
  EXPECT_EQ(w.buildBoolProperty(wxS("b"), true), wxS("b=\"true\""));
}

TEST(XMLWriter, AttributeValuesAreEscaped) {
  // Attribute values escape only the double quote, "&" and "<". ">" and the apostrophe pass
  // through, non-ASCII text is kept, an existing entity is escaped again, and a control character
  // becomes "?".
  const std::pair<const char*, const char*> cases[] = {
      {"plain value 1.0", "plain value 1.0"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"R&D", "R&amp;D"},
      {"a<b", "a&lt;b"},
      {"a>b", "a>b"},
      {"it's", "it's"},
      {"&amp;", "&amp;amp;"},
      {"M\xC3\xBCller \xE2\x82\xAC", "M\xC3\xBCller \xE2\x82\xAC"},
      {"bell\x07", "bell?"},
  };
  CXMLWriter w(wxS("r.xml"));
  for (const auto& [value, written] : cases) {
    EXPECT_EQ(B(w.buildStrProperty(wxS("v"), U(value))), std::string("v=\"") + written + "\"") << value;
  }
  w.addStrProperty(wxS("id"), wxS("\"><x/><y a=\""));
  w.addOpenTagVars(wxS("e"));
  // A value full of markup stays inside one attribute, because its quotes and "<" are escaped.
  EXPECT_EQ(body(w), "<e id=\"&quot;>&lt;x/>&lt;y a=&quot;\">\n");
}

struct EncodingNameCase {
  const char* encoding;
  bool utf8;
  bool latin1;
};
// Only "UTF-8" and "ISO-8859-1" match, in any letter case. Blanks, missing or changed separators,
// other aliases and the non-ASCII first letter in the last entry do not.
const EncodingNameCase kEncodingNames[] = {
    {"UTF-8", true, false},
    {"utf-8", true, false},
    {"Utf-8", true, false},
    {"UTF8", false, false},
    {" UTF-8", false, false},
    {"UTF-8 ", false, false},
    {"ISO-8859-1", false, true},
    {"iso-8859-1", false, true},
    {"ISO8859-1", false, false},
    {"ISO_8859-1", false, false},
    {"latin1", false, false},
    {"", false, false},
    {"\xC4\xB0SO-8859-1", false, false},
};

void expectEncodingNames() {
  for (const EncodingNameCase& c : kEncodingNames) {
    CXMLWriter w(wxS("r.xml"));
    // FromUTF8 keeps the non-ASCII bytes of the last name intact.
    w.getFileEncoding(wxString::FromUTF8(c.encoding));
    EXPECT_EQ(w.isUTF8FileEncoding(), c.utf8) << c.encoding;
    EXPECT_EQ(w.isISO_8859_1FileEncoding(), c.latin1) << c.encoding;
  }
}

TEST(XMLWriter, EncodingNames) { expectEncodingNames(); }

// The same names under each locale a host may have set ("iso-8859-1" holds an "i").
class EncodingNamesUnderHostLocale : public testutil::HostLocaleTest {};

// The same table must hold whatever locale the host has set, so case folding must not follow the
// locale.
TEST_P(EncodingNamesUnderHostLocale, AsUnderC) { expectEncodingNames(); }

INSTANTIATE_TEST_SUITE_P(XMLWriter, EncodingNamesUnderHostLocale, ::testing::ValuesIn(testutil::kHostLocales),
                         testutil::LocaleName{});

struct Encoding {
  const char* fileEncoding;
  const char* value;  // UTF-8
  const char* escaped;
  const char* stripped;
};

void PrintTo(const Encoding& e, std::ostream* os) { *os << e.fileEncoding << " \"" << e.value << "\""; }

class XMLWriterEncodeValue : public ::testing::TestWithParam<Encoding> {};

// encodeValue with false escapes, and with true strips. addStrTag must write the escaped form.
TEST_P(XMLWriterEncodeValue, EscapeAndStrip) {
  const Encoding& c = GetParam();
  CXMLWriter w(wxS("r.xml"));
  w.getFileEncoding(wxString::FromAscii(c.fileEncoding));
  EXPECT_EQ(B(w.encodeValue(U(c.value), false)), c.escaped);
  EXPECT_EQ(B(w.encodeValue(U(c.value), true)), c.stripped);
  w.addStrTag(wxS("e"), U(c.value));
  const std::string xml = B(w.getXML());
  // Cuts after the header's "?>\n", because the header here names c.fileEncoding and no longer
  // matches kHeader. An empty value gives "<e/>".
  EXPECT_EQ(xml.substr(xml.find("?>\n") + 3),
            *c.value ? std::string("<e>") + c.escaped + "</e>\n" : "<e/>\n");
}

const Encoding kEncodings[] = {
    {"ISO-8859-1", "", "", ""},
    {"UTF-8", "", "", ""},
    {"ISO-8859-1", "plain ASCII 1.0 (x)", "plain ASCII 1.0 (x)", "plain ASCII 1.0 (x)"},
    {"UTF-8", "plain ASCII 1.0 (x)", "plain ASCII 1.0 (x)", "plain ASCII 1.0 (x)"},
    {"windows-1252", "plain ASCII 1.0 (x)", "plain ASCII 1.0 (x)", "plain ASCII 1.0 (x)"},
    {"ISO-8859-1", "a&b\"c'd<e>f", "a&amp;b&quot;c&apos;d&lt;e&gt;f", "abcdef"},
    {"UTF-8", "&\"'<>", "&amp;&quot;&apos;&lt;&gt;", ""},
    {"ISO-8859-1", "&lt;", "&amp;lt;", "lt;"},
    {"UTF-8", "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F",
     "&#196;&#214;&#220;&#228;&#246;&#252;&#223;", "AeOeUeaeoeuesz"},
    {"utf-8", "Gr\xC3\xBC\xC3\x9F\x65", "Gr&#252;&#223;e", "Gruesze"},
    {"UTF8", "\xC3\x84", "\xC3\x84", "\xC3\x84"},
    {"ISO-8859-1", "\xC3\x84 \xC3\xA9", "\xC3\x84 \xC3\xA9", "\xC3\x84 \xC3\xA9"},
    {"UTF-8", "\xC3\xA9 \xC5\x81 \xE2\x82\xAC", "\xC3\xA9 \xC5\x81 \xE2\x82\xAC",
     "\xC3\xA9 \xC5\x81 \xE2\x82\xAC"},
    // ISO-8859-1 has no byte for these: escape mode writes references, which the file can hold.
    {"ISO-8859-1", "\xC5\x81 \xE2\x82\xAC \xF0\x9F\x94\x91", "&#321; &#8364; &#128273;",
     "\xC5\x81 \xE2\x82\xAC \xF0\x9F\x94\x91"},
    // Characters XML 1.0 cannot hold in any form; a carriage return as a reference, which a parser
    // does not turn into a line feed (strip mode writes no reference).
    {"ISO-8859-1",
     "a\x01"
     "b\x1F"
     "c\td\ne\rf",
     "a?b?c\td\ne&#13;f", "a?b?c\td\ne\rf"},
    {"UTF-8", "\r\n", "&#13;\n", "\r\n"},
    {"UTF-8", "\xEF\xBF\xBE", "?", "?"},
};

INSTANTIATE_TEST_SUITE_P(Table, XMLWriterEncodeValue, ::testing::ValuesIn(kEncodings),
                         [](const ::testing::TestParamInfo<Encoding>& info) {
                           // Names are built from both fields through spelledName, because gtest
                           // accepts only letters, digits and underscores in parameter names.
                           return testutil::spelledName(info.param.fileEncoding) + "_" +
                                  testutil::spelledName(info.param.value);
                         });

TEST(XMLWriterPassword, PlainPasswordIsAnOrdinaryElement) {
  CXMLWriter w(wxS("r.xml"));
  w.setAllowComments(true);
  w.addStrProperty(wxS("k"), wxS("v"));
  // Encoding 0 writes an ordinary escaped element with no type attribute and no raw copy, even
  // with raw and comments on. It leaves the staged attribute for <next>.
  w.addPasswdTag(wxS("pw"), wxS("s&cret"), 0, true);
  w.addPasswdTag(wxS("empty"), wxString(), 0, true);
  w.addTagVars(wxS("next"));
  EXPECT_EQ(body(w), "<pw>s&amp;cret</pw>\n<empty/>\n<next k=\"v\"/>\n");
}

TEST(XMLWriterPassword, EncodedElements) {
  struct Case {
    int encoding;
    const char* password;
    bool raw;
    bool comments;
    std::string body;
  };
  // Encoding 1 writes base64 and 2 writes the keyed appkey form, while other values such as 7 and
  // -1 write the escaped text with type "none". The comment and raw_<name> copy appear only when
  // raw and comments are both true.
  const Case cases[] = {
      {1, "", true, true, "<pw type=\"base64\"/>\n"},
      {7, "secret", true, true,
       "<pw type=\"none\">secret</pw>\n<!-- not encoded password -->\n<raw_pw>secret</raw_pw>\n"},
      {-1, "a<b", false, false, "<pw type=\"none\">a&lt;b</pw>\n"},
      {2, "abc", false, false, "<pw type=\"appkey\">002000200022</pw>\n"},
      {2, "abc", true, false, "<pw type=\"appkey\">002000200022</pw>\n"},
      {2, "abc", false, true, "<pw type=\"appkey\">002000200022</pw>\n"},
      {2, "abc", true, true,
       "<pw type=\"appkey\">002000200022</pw>\n<!-- not encoded password -->\n<raw_pw>abc</raw_pw>\n"},
      {1, "Gr\xC3\xBC\xC3\x9F\x65", false, false,
       "<pw type=\"base64\">" + testutil::opensslBase64("Gr\xC3\xBC\xC3\x9F\x65") + "</pw>\n"},
  };
  for (const auto& c : cases) {
    CXMLWriter w(wxS("r.xml"));
    w.assignPasswordKey(wxS("AB"));
    w.setAllowComments(c.comments);
    w.addPasswdTag(wxS("pw"), U(c.password), c.encoding, c.raw);
    EXPECT_EQ(body(w), c.body) << c.encoding << " " << c.password;
    // An encoded password element consumes any staged attributes and value.
    EXPECT_EQ(w.getPropertys(), wxString());
    EXPECT_EQ(w.getValue(), wxString());
  }
}

TEST(XMLWriterPassword, RawCopyAtTheSameIndentation) {
  CXMLWriter w(wxS("r.xml"));
  w.assignPasswordKey(wxS("AB"));
  w.setAllowComments(true);
  w.addOpenTag(wxS("settings"), wxString());
  w.addStrProperty(wxS("id"), wxS("1"));
  w.setStrValue(wxS("replaced"));
  // The staged attribute comes before type and the encoded password replaces the staged value. The
  // raw copy and its comment use the same depth as <pin>.
  w.addPasswdTag(wxS("pin"), wxS("abc"), 2, true);
  EXPECT_EQ(body(w),
            "<settings>\n"
            "    <pin id=\"1\" type=\"appkey\">002000200022</pin>\n"
            "    <!-- not encoded password -->\n"
            "    <raw_pin>abc</raw_pin>\n");
}

TEST(XMLWriterPassword, AssignedKeySurvivesClearEvenWhenEmpty) {
  testutil::ScopedEnv env("VESKAPI_XML_PASSWORD_KEY", "k");
  CXMLWriter w(wxS("r.xml"));
  w.addPasswdTag(wxS("pw"), wxS("xyz"), 2, false);
  // The key from VESKAPI_XML_PASSWORD_KEY gives the same output as assigning "k" does in the clear
  // test above.
  EXPECT_EQ(body(w), "<pw type=\"appkey\">001300120011</pw>\n") << "the default key comes from the variable";
  w.assignPasswordKey(wxString());
  w.clear();
  w.addPasswdTag(wxS("pw"), wxS("abc"), 2, false);
  // The output differs from the default key, so the assigned empty key is used and it survives
  // clear.
  EXPECT_EQ(body(w), "<pw type=\"appkey\">006100620063</pw>\n");
}

TEST(XMLWriterBase64, Elements) {
  unsigned char bytes[] = {0x00, 0x01, 0x02, 0xFF, 0xFE};
  CXMLWriter w(wxS("r.xml"));
  w.addStrProperty(wxS("pending"), wxS("1"));
  // A null buffer or a zero length gives an empty element.
  w.addB64Tag(wxS("none"), nullptr, 5);
  w.addB64Tag(wxS("zero"), bytes, 0);
  w.addB64Tag(wxS("data"), bytes, 5);
  EXPECT_EQ(body(w), "<none/>\n<zero/>\n<data>" + testutil::opensslBase64(std::string(bytes, bytes + 5)) +
                         "</data>\n");
  // addB64Tag does not consume staged attributes.
  EXPECT_EQ(w.getPropertys(), wxS("pending=\"1\""));
}

}  // namespace
