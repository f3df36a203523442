/*
 * Tests for CXmlFileLoader, which parses XML from a byte string with LoadFromBytes or from a path
 * with Load into a wxXmlDocument. Each call returns success, and on failure it fills an optional
 * error text. The cases fix how the encoding is chosen (declaration first, otherwise UTF-8 if the
 * bytes are valid and ISO-8859-1 if not), and that broken input fails with a reason. They also
 * bound nesting depth, size after conversion and entity expansion, check that external resources
 * are never read, and check that whitespace-only text between elements is dropped.
 */
#include "foundation/XmlFileLoader.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>

using testutil::U;
using veskapi::core::CXmlFileLoader;

namespace {

// Text of the first element named `name` below `node`, searched breadth-first up to a small depth.
wxString textOf(const wxXmlDocument& doc, const wxString& name) {
  for (wxXmlNode* n = doc.GetRoot() ? doc.GetRoot()->GetChildren() : nullptr; n; n = n->GetNext()) {
    if (n->GetName() == name) return n->GetNodeContent();
  }
  return wxS("<none>");
}

// Converts UTF-8 text with the iconv tool through a temporary file and expects exit status 0.
std::string iconv(const std::string& utf8, const char* to) {
  testutil::TempDir dir;
  testutil::writeFile(dir.file("in"), utf8);
  std::string out;
  EXPECT_EQ(testutil::run({"iconv", "-f", "UTF-8", "-t", to, dir.file("in")}, &out), 0);
  return out;
}

struct EncodingCase {
  const char* name;
  std::string bytes;
  bool loads;
  const char* expected;  // UTF-8 text of <n>
};

TEST(XmlFileLoader, EncodingsAreDecidedByDeclarationThenByContent) {
  const std::string name =
      "<r><n>M\xC3\xBCller \xC3\xA0 Stra\xC3\x9F"
      "e</n></r>";
  const char* muller =
      "M\xC3\xBCller \xC3\xA0 Stra\xC3\x9F"
      "e";
  const EncodingCase cases[] = {
      {"utf8 without declaration", name, true, muller},
      {"latin1 without declaration", iconv(name, "ISO-8859-1"), true, muller},
      {"latin1, declaration without encoding", "<?xml version=\"1.0\"?>\n" + iconv(name, "ISO-8859-1"), true,
       muller},
      {"latin1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + iconv(name, "ISO-8859-1"),
       true, muller},
      {"latin1 declared with single quotes and blanks",
       "<?xml version='1.0' encoding = 'iso-8859-1' ?>" + iconv(name, "ISO-8859-1"), true, muller},
      // A declaration is honoured even where it is wrong.
      {"utf8 declared, latin1 bytes",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + iconv(name, "ISO-8859-1"), false, ""},
      {"latin1 declared, utf8 bytes", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><n>\xC3\xA4</n></r>",
       true, "\xC3\x83\xC2\xA4"},
      {"windows-1252 declared", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r><n>\x80 \xE4</n></r>",
       true, "\xE2\x82\xAC \xC3\xA4"},
      {"unknown encoding declared", "<?xml version=\"1.0\" encoding=\"x-no-such\"?><r><n>a</n></r>", false,
       ""},
      {"utf8 with byte order mark", "\xEF\xBB\xBF" + name, true, muller},
      {"utf16 with byte order mark", iconv(name, "UTF-16"), true, muller},
      // Overlong forms are not UTF-8: the bytes are read as ISO-8859-1.
      {"overlong form", "<r><n>\xC0\xAF</n></r>", true, "\xC3\x80\xC2\xAF"},
  };
  for (const auto& c : cases) {
    wxXmlDocument doc;
    wxString error;
    // The error text is only checked when loading is expected to fail.
    EXPECT_EQ(CXmlFileLoader::LoadFromBytes(c.bytes, doc, &error), c.loads) << c.name << ": " << error;
    if (c.loads) {
      EXPECT_EQ(textOf(doc, wxS("n")), U(c.expected)) << c.name;
    } else {
      EXPECT_FALSE(error.empty()) << c.name;
    }
  }
}

TEST(XmlFileLoader, BrokenDocumentsFailWithAReason) {
  const char* cases[] = {"",
                         "   ",
                         "plain text",
                         "<r>",
                         "<r></s>",
                         "<r><n></r>",
                         "<r/><s/>",
                         "<r a='1' a='2'/>",
                         "<?xml version=\"1.0\"?>",
                         "<r>&undefined;</r>",
                         "\x01\x02\x03",
                         "<r>\xEF\xBF</r>x"};
  for (const char* bytes : cases) {
    wxXmlDocument doc;
    wxString error;
    EXPECT_FALSE(CXmlFileLoader::LoadFromBytes(bytes, doc, &error)) << bytes;
    EXPECT_FALSE(error.empty()) << bytes;
  }
  wxXmlDocument doc;
  // Passing no error pointer must still report failure.
  EXPECT_FALSE(CXmlFileLoader::LoadFromBytes("<r>", doc));  // no error text asked for
}

// Builds depth nested elements; nested(2) is "<a><a></a></a>".
std::string nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<a>";
  for (int i = 0; i < depth; ++i) s += "</a>";
  return s;
}

TEST(XmlFileLoader, DepthIsBoundedBeforeTheTreeIsBuilt) {
  struct Case {
    int depth;
    bool loads;
  };
  const Case cases[] = {
      {1, true}, {CXmlFileLoader::kMaxDepth, true}, {CXmlFileLoader::kMaxDepth + 1, false}, {200000, false}};
  for (const auto& c : cases) {
    wxXmlDocument doc;
    wxString error;
    EXPECT_EQ(CXmlFileLoader::LoadFromBytes(nested(c.depth), doc, &error), c.loads) << c.depth;
    if (!c.loads) {
      // The failure message must name the limit of 256.
      EXPECT_TRUE(error.Contains(wxS("256"))) << error;
    }
  }
  // Unclosed nesting far past the limit.
  wxXmlDocument doc;
  std::string open;
  // A million unclosed open tags must fail during parsing, before a tree of that depth is built.
  for (int i = 0; i < 1000000; ++i) open += "<a>";
  EXPECT_FALSE(CXmlFileLoader::LoadFromBytes(open, doc));
}

TEST(XmlFileLoader, SizeIsBounded) {
  const std::size_t limit = 8u * 1024u * 1024u;
  const auto document = [](std::size_t size, char fill) {
    // Adds the 7 bytes of "<r></r>", so each document is exactly size bytes long.
    return "<r>" + std::string(size - 7, fill) + "</r>";
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool loads;
  };
  const Case cases[] = {
      {"at the limit", document(limit, ' '), true},
      {"one byte more", document(limit + 1, ' '), false},
      // ISO-8859-1 that grows past the limit as UTF-8.
      {"latin1 growing past the limit", document(limit - 100, '\xE4'), false},
  };
  testutil::TempDir dir;
  for (const auto& c : cases) {
    wxXmlDocument doc;
    wxString error;
    EXPECT_EQ(CXmlFileLoader::LoadFromBytes(c.bytes, doc, &error), c.loads) << c.what << ": " << error;
    testutil::writeFile(dir.file("big.xml"), c.bytes);
    // Load from a file must apply the same limit as LoadFromBytes.
    EXPECT_EQ(CXmlFileLoader::Load(wxString::FromUTF8(dir.file("big.xml")), doc, &error), c.loads) << c.what;
    if (!c.loads) {
      EXPECT_TRUE(error.Contains(wxS("too large"))) << error;
    }
  }
}

// Eleven entities, each referencing the one before ten times, so l10 stands for 10^10 copies of
// "lol", about 3 * 10^10 bytes.
std::string laughs(const std::string& use) {
  std::string s = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY l0 \"lol\">";
  for (int i = 1; i <= 10; ++i) {
    s += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) s += "&l" + std::to_string(i - 1) + ";";
    s += "\">";
  }
  return s + "]>" + use;
}

TEST(XmlFileLoader, EntityExpansionIsBounded) {
  // In an attribute expat expands the entities and stops at its amplification limit.
  wxXmlDocument doc;
  wxString error;
  EXPECT_FALSE(CXmlFileLoader::LoadFromBytes(laughs("<r a=\"&l10;\"/>"), doc, &error));
  EXPECT_TRUE(error.Contains(wxS("amplification"))) << error;

  // In element content references to declared entities are left out, never expanded.
  ASSERT_TRUE(CXmlFileLoader::LoadFromBytes(laughs("<r>&l10;<n>x</n></r>"), doc, &error)) << error;
  EXPECT_EQ(textOf(doc, wxS("n")), wxS("x"));
  // The reference to l10 in content is dropped without expansion, so the root holds no text of its
  // own.
  EXPECT_EQ(doc.GetRoot()->GetNodeContent(), wxS(""));

  // Markup hidden in an entity does not add depth to the tree.
  ASSERT_TRUE(CXmlFileLoader::LoadFromBytes(
      "<!DOCTYPE r [<!ENTITY e \"" + nested(CXmlFileLoader::kMaxDepth + 10) + "\">]><r>&e;</r>", doc, &error))
      << error;
  // The entity's nested markup adds no element to the tree, because the reference is dropped.
  EXPECT_EQ(doc.GetRoot()->GetChildren(), nullptr);
}

TEST(XmlFileLoader, ExternalEntitiesAreNeverRead) {
  testutil::TempDir dir;
  testutil::writeFile(dir.file("secret.txt"), "TOPSECRET");
  testutil::writeFile(dir.file("secret.dtd"), "<!ENTITY s \"TOPSECRET\">");
  const std::string url = "file://" + dir.file("secret");
  // The four forms are an external general entity, an external parameter entity, an external DTD
  // and an XInclude.
  const std::string docs[] = {
      "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + url + ".txt\">]><r><n>&x;</n></r>",
      "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + ".dtd\"> %p;]><r><n>&s;</n></r>",
      "<!DOCTYPE r SYSTEM \"" + url + ".dtd\"><r><n>&s;</n></r>",
      "<r xmlns:xi=\"http://www.w3.org/2001/XInclude\"><n><xi:include href=\"" + url +
          ".txt\" parse=\"text\"/></n></r>",
  };
  for (const auto& bytes : docs) {
    wxXmlDocument doc;
    wxString error;
    ASSERT_TRUE(CXmlFileLoader::LoadFromBytes(bytes, doc, &error)) << bytes << ": " << error;
    EXPECT_FALSE(textOf(doc, wxS("n")).Contains(wxS("TOPSECRET"))) << bytes;
  }
}

TEST(XmlFileLoader, LoadsFilesAndRefusesWhatIsNotAFile) {
  testutil::TempDir dir;
  testutil::writeFile(dir.file("ok.xml"), "<r>\n  <n>  a b  </n>\n  <!-- c -->\n</r>\n");
  testutil::writeFile(dir.file("latin1.xml"), "<r><n>\xE4</n></r>");
  wxXmlDocument doc;
  wxString error;
  ASSERT_TRUE(CXmlFileLoader::Load(wxString::FromUTF8(dir.file("ok.xml")), doc, &error)) << error;
  // Leading and trailing blanks inside an element's text are kept.
  EXPECT_EQ(textOf(doc, wxS("n")), wxS("  a b  "));
  // Whitespace-only text between elements is dropped; the comment stays.
  wxXmlNode* first = doc.GetRoot()->GetChildren();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetName(), wxS("n"));
  ASSERT_NE(first->GetNext(), nullptr);
  EXPECT_EQ(first->GetNext()->GetType(), wxXML_COMMENT_NODE);
  EXPECT_EQ(first->GetNext()->GetNext(), nullptr);

  ASSERT_TRUE(CXmlFileLoader::Load(wxString::FromUTF8(dir.file("latin1.xml")), doc, &error)) << error;
  // A file with no declaration and a byte that is not valid UTF-8 is read as ISO-8859-1.
  EXPECT_EQ(textOf(doc, wxS("n")), U("\xC3\xA4"));

  // An empty path, a missing file, a directory and a device file must each fail with an error
  // text.
  const std::string missing[] = {"", dir.file("missing.xml"), dir.path(), "/dev/zero"};
  for (const auto& path : missing) {
    error.clear();
    EXPECT_FALSE(CXmlFileLoader::Load(wxString::FromUTF8(path), doc, &error)) << path;
    EXPECT_FALSE(error.empty()) << path;
  }
}

}  // namespace
