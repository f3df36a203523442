/*
 * Tests how CXMLWriter writes files: the exact bytes in ISO-8859-1, UTF-8 and other character
 * sets; that a failed conversion or a failed write keeps the old file and leaves no temporary
 * file; the permissions of new and rewritten files; symbolic links and devices; and writing into a
 * wxFile that is already open. A parameterized test then writes every kind of line and parses the
 * file with wxXmlDocument, to show that the output is well-formed and reads back as written. Each
 * test gets its own TempDir, and namesIn checks it for leftover files.
 */
#include <veskapi/core/Base64Coder.h>
#include <veskapi/core/XMLPasswordCoder.h>
#include <veskapi/core/XMLWriter.h>

#include "support/TestUtil.h"

#include <wx/file.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using testutil::B;
using testutil::U;
using veskapi::core::Base64Coder;
using veskapi::core::CXMLPasswordCoder;
using veskapi::core::CXMLWriter;

namespace {

namespace fs = std::filesystem;

// Sorted, so comparing with an expected vector does not depend on the order of the directory
// listing.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Converts from UTF-8 explicitly, so non-ASCII paths keep their bytes.
wxString path(const std::string& p) { return wxString::FromUTF8(p.c_str()); }

class XMLWriterFile : public ::testing::Test {
 protected:
  testutil::TempDir dir;
};

// Neither call may create a file anywhere in the test directory.
TEST_F(XMLWriterFile, EmptyNameOrMissingDirectory) {
  CXMLWriter noName{wxString()};
  noName.addStrTag(wxS("a"), wxS("1"));
  EXPECT_FALSE(noName.writeXMLFile());
  CXMLWriter missing(path(dir.file("no/such/dir/r.xml")));
  EXPECT_FALSE(missing.writeXMLFile());
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

// The 5000 bytes already in the file are longer than the output, so a rewrite that did not
// truncate would leave a tail. With the default ISO-8859-1, ü and é are single bytes and € becomes
// &#8364;. The property added before addOpenTagVars becomes an attribute of that tag, and children
// are indented by four blanks.
TEST_F(XMLWriterFile, Latin1BytesAndRewriteFromTheStart) {
  const std::string file = dir.file("r.xml");
  testutil::writeFile(file, std::string(5000, 'x'));
  CXMLWriter w(path(file));
  w.addStrProperty(wxS("name"), U("M\xC3\xBCller"));
  w.addOpenTagVars(wxS("r"));
  w.addStrTag(wxS("t"), U("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"));
  w.addCloseTag(wxString());
  ASSERT_TRUE(w.writeXMLFile());
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n"
      "<r name=\"M\xFCller\">\n"
      "    <t>\xE9t\xE9 &#8364;</t>\n"
      "</r>\n";
  EXPECT_EQ(testutil::readFile(file), expected);
  // Writing a second time gives the same bytes again, with no extra files.
  ASSERT_TRUE(w.writeXMLFile());
  EXPECT_EQ(testutil::readFile(file), expected);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"r.xml"});
}

// In UTF-8, characters outside Latin-1 stay as raw bytes, while ü and ß in element text are still
// written as &#252; and &#223;; in the attribute, ü stays a raw byte sequence.
TEST_F(XMLWriterFile, Utf8Bytes) {
  const std::string file = dir.file("r.xml");
  CXMLWriter w(path(file));
  w.getFileEncoding(wxS("UTF-8"));
  w.addStrProperty(wxS("name"), U("M\xC3\xBCller \xE2\x82\xAC"));
  w.setStrValue(
      U("Gr\xC3\xBC\xC3\x9F\x65 \xC5\x81\xC3\xB3"
        "d\xC5\xBA"));
  w.addTagVars(wxS("t"));
  ASSERT_TRUE(w.writeXMLFile());
  EXPECT_EQ(testutil::readFile(file),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<t name=\"M\xC3\xBCller \xE2\x82\xAC\">Gr&#252;&#223;e \xC5\x81\xC3\xB3"
            "d\xC5\xBA</t>\n");
}

// Each case leaves a character or an encoding that the file cannot take.
TEST_F(XMLWriterFile, FailedConversionLeavesTheOldFile) {
  struct Case {
    const char* encoding;
    std::function<void(CXMLWriter&)> fill;
  };
  // € can be written in element text as &#8364;, but not in an attribute, a raw line, a tag name
  // or a stylesheet name in ISO-8859-1; the other cases are ä in US-ASCII, unknown or empty
  // charset names, a //TRANSLIT suffix, and a lone surrogate in UTF-8.
  const Case cases[] = {
      {"ISO-8859-1",
       [](CXMLWriter& w) {
         w.addStrProperty(wxS("price"), U("5 \xE2\x82\xAC"));
         w.addTagVars(wxS("a"));
       }},
      {"ISO-8859-1", [](CXMLWriter& w) { w.addLine(U("<a>\xC5\x81</a>")); }},
      {"ISO-8859-1", [](CXMLWriter& w) { w.addOpenTag(U("\xC5\x81"), wxString()); }},
      {"ISO-8859-1", [](CXMLWriter& w) { w.setStylesheet(U("\xE2\x82\xAC.xsl")); }},
      {"US-ASCII", [](CXMLWriter& w) { w.addStrTag(wxS("a"), U("\xC3\xA4")); }},
      {"no-such-charset", [](CXMLWriter& w) { w.addStrTag(wxS("a"), wxS("1")); }},
      {"", [](CXMLWriter& w) { w.addStrTag(wxS("a"), wxS("1")); }},
      {"US-ASCII//TRANSLIT", [](CXMLWriter& w) { w.addStrTag(wxS("a"), U("\xC3\xA4")); }},
      {"UTF-8", [](CXMLWriter& w) { w.addLine(wxString(wxUniChar(0xD800))); }},
  };
  const std::string file = dir.file("report.xml");
  const std::string old = "<?xml version=\"1.0\"?>\n<old>kept</old>\n";
  for (const auto& c : cases) {
    testutil::writeFile(file, old);
    CXMLWriter w(path(file));
    w.getFileEncoding(wxString::FromAscii(c.encoding));
    c.fill(w);
    EXPECT_FALSE(w.writeXMLFile()) << c.encoding;
    EXPECT_EQ(testutil::readFile(file), old) << c.encoding;
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"report.xml"}) << "no temporary file is left";

    // Writing into a wxFile opened for appending must also fail and add nothing.
    wxFile open(path(file), wxFile::write_append);
    ASSERT_TRUE(open.IsOpened());
    EXPECT_FALSE(w.writeXMLFile(open)) << c.encoding;
    open.Close();
    EXPECT_EQ(testutil::readFile(file), old) << "nothing written into an open file either";
  }
}

// windows-1252 has a byte for €, so it is written directly instead of as a reference.
TEST_F(XMLWriterFile, OtherCharacterSets) {
  const std::string file = dir.file("r.xml");
  CXMLWriter w(path(file));
  w.getFileEncoding(wxS("windows-1252"));
  w.addStrTag(wxS("price"), U("5 \xE2\x82\xAC"));
  ASSERT_TRUE(w.writeXMLFile());
  EXPECT_EQ(testutil::readFile(file),
            "<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"yes\"?>\n<price>5 \x80</price>\n");
}

// 100000 characters are well over the 4096-byte limit set below.
TEST_F(XMLWriterFile, FailedWriteLeavesTheOldFile) {
  const std::string file = dir.file("report.xml");
  const std::string old = "<old>kept</old>\n";
  testutil::writeFile(file, old);
  CXMLWriter w(path(file));
  w.addStrTag(wxS("big"), wxString(wxS('x'), 100000));

  // The file size limit makes write() fail part-way, as a full disk would.
  struct sigaction ignore {
  }, previous{};
  // SIGXFSZ is ignored because by default it ends the process when the limit is passed; ignored,
  // the write fails with an error instead.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = w.writeXMLFile();
  // The old limit and handler are put back right after the write, before any expectation can end
  // the test.
  setrlimit(RLIMIT_FSIZE, &before);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_FALSE(written);
  EXPECT_EQ(testutil::readFile(file), old);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"report.xml"});
}

TEST_F(XMLWriterFile, ReadOnlyDirectoryLeavesTheOldFile) {
  // Root can write regardless of directory permissions, so the failure below could not happen.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  const std::string sub = dir.file("ro");
  fs::create_directory(sub);
  const std::string file = sub + "/report.xml";
  testutil::writeFile(file, "old");
  // The file itself stays writable, so the failure can only come from the directory, which allows
  // no new entries.
  chmod(file.c_str(), 0666);
  chmod(sub.c_str(), 0555);
  CXMLWriter w(path(file));
  w.addStrTag(wxS("a"), wxS("1"));
  EXPECT_FALSE(w.writeXMLFile());
  // Writable again so that TempDir can remove the directory.
  chmod(sub.c_str(), 0755);
  EXPECT_EQ(testutil::readFile(file), "old");
}

TEST_F(XMLWriterFile, PermissionsOfNewAndExistingFiles) {
  // With umask 027 a new file gets 0666 & ~027, which is 0640.
  const mode_t oldMask = umask(027);
  CXMLWriter fresh(path(dir.file("new.xml")));
  EXPECT_TRUE(fresh.writeXMLFile());
  umask(oldMask);
  struct stat st {};
  ASSERT_EQ(stat(dir.file("new.xml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  const std::string existing = dir.file("existing.xml");
  testutil::writeFile(existing, "old");
  // A rewritten file keeps its own mode, 0604, instead of taking the umask.
  chmod(existing.c_str(), 0604);
  CXMLWriter w(path(existing));
  EXPECT_TRUE(w.writeXMLFile());
  ASSERT_EQ(stat(existing.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
}

// Writing through the link changes the target's content, and the link stays a link.
TEST_F(XMLWriterFile, WritesThroughSymbolicLinkButNotIntoADevice) {
  const std::string real = dir.file("real.xml");
  const std::string link = dir.file("link.xml");
  testutil::writeFile(real, "old");
  fs::create_symlink(real, link);
  CXMLWriter w(path(link));
  w.addStrTag(wxS("a"), wxS("1"));
  ASSERT_TRUE(w.writeXMLFile());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(testutil::readFile(real), B(w.getXML()));

  // /dev/null is refused, and it stays a character device.
  w.setFilename(wxS("/dev/null"));
  EXPECT_FALSE(w.writeXMLFile());
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The name on disk keeps its UTF-8 bytes.
TEST_F(XMLWriterFile, NonAsciiFileName) {
  CXMLWriter w(U((dir.path() + "/Pr\xC3\xBC"
                               "fbericht.xml")
                     .c_str()));
  ASSERT_TRUE(w.writeXMLFile());
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Pr\xC3\xBC"
                                                          "fbericht.xml"});
}

TEST_F(XMLWriterFile, OpenFileIsWrittenAtItsPosition) {
  const std::string file = dir.file("r.xml");
  CXMLWriter w(path(file));
  w.addStrTag(wxS("a"), U("\xC3\xA4"));
  // A default-constructed wxFile is not open, so the write fails.
  wxFile closed;
  EXPECT_FALSE(w.writeXMLFile(closed));

  testutil::writeFile(file, "prefix|");
  // The file opened in append mode is neither truncated nor rewound: the XML follows the existing
  // "prefix|".
  wxFile open(path(file), wxFile::write_append);
  ASSERT_TRUE(open.IsOpened());
  EXPECT_TRUE(w.writeXMLFile(open));
  open.Close();
  EXPECT_EQ(testutil::readFile(file),
            "prefix|<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n<a>\xE4</a>\n");
}

// One document with every kind of line, written and read back by expat through wxXmlDocument.
class XMLWriterParse : public ::testing::TestWithParam<const char*> {
 protected:
  testutil::TempDir dir;
};

// Mixes markup characters, German letters and characters outside Latin-1; it is used as element
// text in both encodings, where the last ones become references.
const char kAwkward[] =
    "Gr\xC3\xBC\xC3\x9F\x65 & <tags> \"quotes\" 'apostrophes' \xC3\xA9 \xC5\x81\xC3\xB3"
    "d\xC5\xBA \xE2\x82\xAC";

// Returns the first element child with that name; a null parent or a missing child adds a test
// failure and returns null.
wxXmlNode* child(wxXmlNode* parent, const char* name) {
  for (wxXmlNode* n = parent ? parent->GetChildren() : nullptr; n; n = n->GetNext()) {
    if (n->GetType() == wxXML_ELEMENT_NODE && n->GetName() == wxString::FromAscii(name)) return n;
  }
  ADD_FAILURE() << "no element " << name;
  return nullptr;
}

// The same document is written in ISO-8859-1 and in UTF-8 and must parse in both.
TEST_P(XMLWriterParse, EveryKindOfElementIsWellFormed) {
  const bool utf8 = std::string(GetParam()) == "UTF-8";
  const std::string file = dir.file("all.xml");
  CXMLWriter w(path(file));
  w.getFileEncoding(wxString::FromAscii(GetParam()));
  w.setStylesheet(wxS("report.xsl"));
  w.setAllowComments(true);
  w.setIndentSize(2);
  w.assignPasswordKey(
      U("Schl\xC3\xBC"
        "ssel"));

  // Attribute values may not hold characters the file's encoding lacks.
  const wxString attribute = utf8 ? U(kAwkward) : U("M\xC3\xBCller & S\xC3\xB6hne <GmbH> \"AG\" 'KG'");
  const wxString password = U("p\xC3\xA4ss&<w\xC3\xB6rd>");
  // Includes zero bytes and high bytes, so the Base64 round trip covers more than text bytes.
  unsigned char bytes[] = {0x00, 0x00, 0x00, 0x30, 0x82, 0xFF};

  w.addStrProperty(wxS("version"), wxS("2"));
  w.addOpenTagVars(wxS("verification"));
  w.addCommentTag(U("a comment -- with <markup> & \xC3\xBC"));
  w.addOpenTag(wxS("summary"), wxS("kind=\"test\""));
  w.addStrTag(wxS("text"), U(kAwkward));
  w.addStrTag(wxS("empty"), wxString());
  w.addIntTag(wxS("int"), -7);
  w.addLongTag(wxS("long"), 2147483647);
  w.addBoolTag(wxS("bool"), true);
  // buildStrProperty gives the attribute text that addPropTag places in the tag.
  w.addPropTag(wxS("prop"), w.buildStrProperty(wxS("a"), attribute), wxS("x"));
  // These properties and the value collect until addTagVars uses them for the "vars" element.
  w.addStrProperty(wxS("name"), attribute);
  w.addIntProperty(wxS("n"), 3);
  w.addBoolProperty(wxS("b"), false);
  w.setStrValue(wxS("a < b"));
  w.addTagVars(wxS("vars"));
  w.addCloseTag(wxString());
  w.addOpenTag(wxS("secrets"), wxString());
  // One element for each password encoding 0, 1 and 2; the "type" attribute read back below gives
  // the encoding for decoding.
  w.addPasswdTag(wxS("plain"), password, 0, true);
  w.addPasswdTag(wxS("b64"), password, 1, true);
  w.addPasswdTag(wxS("key"), password, 2, true);
  w.addB64Tag(wxS("der"), bytes, 6);
  w.addLine(wxS("<line>as given</line>"));
  // A bell character is not allowed in XML 1.0, and the check at the end expects '?' in its place.
  w.addStrTag(wxS("control"), wxS("bell\a"));
  w.addCloseTag(wxString());
  w.addCloseTag(wxString());
  ASSERT_TRUE(w.writeXMLFile());

  // Keeps wx log messages from the parser quiet while loading.
  wxLogNull quiet;
  wxXmlDocument doc;
  ASSERT_TRUE(doc.Load(path(file))) << testutil::readFile(file);
  // Compared in upper case, since the parser may report the encoding name in another case.
  EXPECT_EQ(doc.GetFileEncoding().Upper(), wxString::FromAscii(GetParam()));
  wxXmlNode* root = doc.GetRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetName(), wxS("verification"));
  EXPECT_EQ(root->GetAttribute(wxS("version")), wxS("2"));

  wxXmlNode* summary = child(root, "summary");
  EXPECT_EQ(child(summary, "text")->GetNodeContent(), U(kAwkward));
  EXPECT_EQ(child(summary, "empty")->GetNodeContent(), wxString());
  EXPECT_EQ(child(summary, "int")->GetNodeContent(), wxS("-7"));
  EXPECT_EQ(child(summary, "long")->GetNodeContent(), wxS("2147483647"));
  EXPECT_EQ(child(summary, "bool")->GetNodeContent(), wxS("true"));
  EXPECT_EQ(child(summary, "prop")->GetAttribute(wxS("a")), attribute);
  wxXmlNode* vars = child(summary, "vars");
  EXPECT_EQ(vars->GetAttribute(wxS("name")), attribute);
  EXPECT_EQ(vars->GetAttribute(wxS("n")), wxS("3"));
  EXPECT_EQ(vars->GetAttribute(wxS("b")), wxS("false"));
  EXPECT_EQ(vars->GetNodeContent(), wxS("a < b"));

  wxXmlNode* secrets = child(root, "secrets");
  EXPECT_EQ(child(secrets, "plain")->GetNodeContent(), password);
  const CXMLPasswordCoder reader(
      U("Schl\xC3\xBC"
        "ssel"));
  for (const char* name : {"b64", "key"}) {
    wxXmlNode* element = child(secrets, name);
    const int encoding = CXMLPasswordCoder::decodePasswordEncoding(element->GetAttribute(wxS("type")));
    EXPECT_EQ(reader.DecodePassword(element->GetNodeContent(), encoding), password) << name;
  }
  // Besides the three password elements, the file holds a "raw_key" element with the plain
  // password.
  EXPECT_EQ(child(secrets, "raw_key")->GetNodeContent(), password);
  int length = 0;
  // The test takes ownership of the returned buffer through unique_ptr<char[]>; length receives
  // its size.
  std::unique_ptr<char[]> der(Base64Coder::decodeBase64(child(secrets, "der")->GetNodeContent(), length));
  EXPECT_EQ(std::string(der.get(), static_cast<size_t>(length)), std::string(bytes, bytes + 6));
  EXPECT_EQ(child(secrets, "line")->GetNodeContent(), wxS("as given"));
  EXPECT_EQ(child(secrets, "control")->GetNodeContent(), wxS("bell?"));
}

// Names the two runs Latin1 and Utf8 instead of by index.
INSTANTIATE_TEST_SUITE_P(Encodings, XMLWriterParse, ::testing::Values("ISO-8859-1", "UTF-8"),
                         [](const auto& info) {
                           return std::string(info.param) == "UTF-8" ? "Utf8" : "Latin1";
                         });

}  // namespace
