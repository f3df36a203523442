#include <veskapi/core/XMLErrorCodeParser.h>
#include <veskapi/core/XMLErrorCodeResolver.h>

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testutil::U;
using veskapi::core::CErrorCode;
using veskapi::core::XMLErrorCodeParser;
using veskapi::core::XMLErrorCodeResolver;

namespace {

struct Entry {
  int id;
  int severity;
  std::string shortText;  // UTF-8
  std::string fullText;

  bool operator==(const Entry& o) const {
    return id == o.id && severity == o.severity && shortText == o.shortText && fullText == o.fullText;
  }
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << "{" << e.id << ", " << e.severity << ", \"" << e.shortText << "\", \"" << e.fullText << "\"}";
}

// A resolver whose entries can be listed in order.
class ListedResolver : public XMLErrorCodeResolver {
 public:
  std::vector<Entry> entries() const {
    std::vector<Entry> out;
    for (wxList::compatibility_iterator n = m_errorCodeList->GetFirst(); n; n = n->GetNext()) {
      const auto* e = static_cast<const CErrorCode*>(n->GetData());
      out.push_back({e->GetId(), e->GetSeverity(), testutil::B(e->GetErrcode()), testutil::B(e->GetMsg())});
    }
    return out;
  }
};

std::string entry(const std::string& fields) {
  return "<error-description>" + fields + "</error-description>";
}
std::string catalogue(const std::string& body) { return "<errorcodes>" + body + "</errorcodes>"; }

std::string latin1(const std::string& utf8) {
  testutil::TempDir dir;
  testutil::writeFile(dir.file("in"), utf8);
  std::string out;
  EXPECT_EQ(testutil::run({"iconv", "-f", "UTF-8", "-t", "ISO-8859-1", dir.file("in")}, &out), 0);
  return out;
}

const char* const kOk = "ErrorCode parsing succeeded";
const char* const kParseError = "XML parse error";

struct CatalogueCase {
  const char* what;
  std::string bytes;
  bool result;
  const char* status;
  std::vector<Entry> entries;
};

std::string nested(int depth, const std::string& inner) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<g>";
  s += inner;
  for (int i = 0; i < depth; ++i) s += "</g>";
  return s;
}

std::vector<CatalogueCase> catalogueCases() {
  const std::string two = entry("<id>10</id><severity>ERROR</severity><short>S10</short><full>T10</full>") +
                          entry("<id>20</id><full>T20</full>");
  const std::vector<Entry> twoEntries = {{10, 3, "S10", "T10"}, {20, 1, "", "T20"}};
  const std::string umlauts =
      catalogue(entry("<id>8002</id><full>Pr\xC3\xBC"
                      "fung fehlgeschlagen: Stra\xC3\x9F"
                      "e</full>"));
  const std::vector<Entry> umlautEntry = {{8002, 1, "",
                                           "Pr\xC3\xBC"
                                           "fung fehlgeschlagen: Stra\xC3\x9F"
                                           "e"}};
  return {
      {"empty file", "", false, kParseError, {}},
      {"not well-formed", catalogue(entry("<id>1</id>")).substr(0, 30), false, kParseError, {}},
      {"mismatched tags", "<errorcodes><error-description></errorcodes>", false, kParseError, {}},
      {"two entries", catalogue(two), true, kOk, twoEntries},
      {"wrong root, entries still read", "<codes>" + two + "</codes>", false, kParseError, twoEntries},
      {"root names are compared with case", "<ErrorCodes>" + two + "</ErrorCodes>", false, kParseError,
       twoEntries},
      {"no entries",
       "<?xml version=\"1.0\"?>\n<errorcodes>\n  <!-- none -->\n</errorcodes>\n",
       true,
       kOk,
       {}},
      {"severity words",
       catalogue(
           entry("<id>1</id><severity>warning</severity>") + entry("<id>2</id><severity>Error</severity>") +
           entry("<id>3</id><severity>FATAL</severity>") + entry("<id>4</id><severity>INFO</severity>") +
           entry("<id>5</id><severity></severity>") + entry("<id>6</id><severity>severe</severity>") +
           entry("<id>7</id><severity> ERROR</severity>") + entry("<id>8</id><severity>3</severity>") +
           entry("<id>9</id><severity>fatal\n</severity>")),
       true,
       kOk,
       {{1, 2, "", ""},
        {2, 3, "", ""},
        {3, 4, "", ""},
        {4, 1, "", ""},
        {5, 1, "", ""},
        {6, 1, "", ""},
        {7, 1, "", ""},
        {8, 1, "", ""},
        {9, 1, "", ""}}},
      {"id texts",
       catalogue(entry("<full>a</full><id>42</id>") + entry("<full>b</full><id>  42</id>") +
                 entry("<full>c</full><id>+42</id>") + entry("<full>d</full><id>-3</id>") +
                 entry("<full>e</full><id>42abc</id>") + entry("<full>f</full><id>abc</id>") +
                 entry("<full>g</full><id>0x1F</id>") + entry("<full>h</full><id>4294967297</id>") +
                 entry("<full>i</full><id>-2147483648</id>")),
       true,
       kOk,
       {{42, 1, "", "a"},
        {42, 1, "", "b"},
        {42, 1, "", "c"},
        {-3, 1, "", "d"},
        {42, 1, "", "e"},
        {0, 1, "", "f"},
        {0, 1, "", "g"},
        {1, 1, "", "h"},
        {-2147483647 - 1, 1, "", "i"}}},
      {"missing fields keep their defaults",
       catalogue(entry("<short>s</short>") + entry("<id>3</id>") +
                 entry("<id>4</id><severity>FATAL</severity>")),
       true,
       kOk,
       {{-1, 1, "s", ""}, {3, 1, "", ""}, {4, 4, "", ""}}},
      {"an empty first child is passed over",
       catalogue(entry("<id/><full>x</full>") + entry("<full>y</full><id/>")),
       true,
       kOk,
       {{-1, 1, "", "x"}, {0, 1, "", "y"}}},
      {"empty entry", catalogue("<!-- first -->" + entry("")), true, kOk, {{-1, 1, "", ""}}},
      {"empty entry in first place", catalogue("<error-description/>"), true, kOk, {{-1, 1, "", ""}}},
      {"the last field of a kind wins",
       catalogue(entry("<id>1</id><short>first</short><short>second</short>")),
       true,
       kOk,
       {{1, 1, "second", ""}}},
      {"white space in texts is kept",
       catalogue(entry("<id>1</id><full>  two  blanks  </full>")),
       true,
       kOk,
       {{1, 1, "", "  two  blanks  "}}},
      {"references, CDATA and the first text only",
       catalogue(entry("<id>1</id><short>a &amp; b &lt;c&gt; &#228;</short>") +
                 entry("<id>2</id><full><![CDATA[x < y]]></full>") +
                 entry("<id>3</id><full><!-- c -->first<!-- c -->second</full>")),
       true,
       kOk,
       {{1, 1, "a & b <c> \xC3\xA4", ""}, {2, 1, "", "x < y"}, {3, 1, "", "first"}}},
      {"fields outside entries and attributes are passed over",
       catalogue("<x/><id>5</id><full>lost</full>" +
                 std::string("<error-description id=\"9\"><full>z</full>") + "</error-description>"),
       true,
       kOk,
       {{-1, 1, "", "z"}}},
      {"entries inside grouping elements",
       catalogue("<group><x/><sub>" + entry("<id>1</id>") + "</sub>" + entry("<id>2</id>") + "</group>" +
                 entry("<id>3</id>")),
       true,
       kOk,
       {{1, 1, "", ""}, {2, 1, "", ""}, {3, 1, "", ""}}},
      {"an entry inside an entry",
       catalogue(entry("<id>1</id><short>outer</short>" + entry("<id>2</id><full>inner</full>") +
                       "<full>after</full>")),
       true,
       kOk,
       {{2, 1, "", "inner"}, {1, 1, "outer", "after"}}},
      {"an entry inside an entry in first place",
       catalogue(entry(entry("<id>2</id>") + entry("<id>3</id>") + "<id>1</id>")),
       true,
       kOk,
       {{2, 1, "", ""}, {3, 1, "", ""}, {1, 1, "", ""}}},
      {"a catalogue element inside an entry closes its fields",
       catalogue(entry("<id>5</id><errorcodes/><full>lost</full>")),
       true,
       kOk,
       {{5, 1, "", ""}}},
      {"UTF-8", umlauts, true, kOk, umlautEntry},
      {"ISO-8859-1 without declaration", latin1(umlauts), true, kOk, umlautEntry},
      {"ISO-8859-1 with declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + latin1(umlauts),
       true, kOk, umlautEntry},
      {"deeper than the reader goes", catalogue(nested(300, entry("<id>1</id>"))), false, kParseError, {}},
      {"deep but within bounds", catalogue(nested(250, entry("<id>1</id>"))), true, kOk, {{1, 1, "", ""}}},
  };
}

TEST(XMLErrorCodeParser, CatalogueFiles) {
  for (const auto& c : catalogueCases()) {
    testutil::TempDir dir;
    const std::string path = dir.file("errorcodes.xml");
    testutil::writeFile(path, c.bytes);

    ListedResolver resolver;
    XMLErrorCodeParser parser;
    wxString status;
    EXPECT_EQ(parser.read(wxString::FromUTF8(path), &resolver, status), c.result) << c.what;
    EXPECT_EQ(status, U(c.status)) << c.what;
    EXPECT_EQ(resolver.entries(), c.entries) << c.what;

    ListedResolver viaInitialize;
    EXPECT_EQ(viaInitialize.Initialize(wxString::FromUTF8(path)), c.result) << c.what;
    EXPECT_EQ(viaInitialize.entries(), c.entries) << c.what;
  }
}

TEST(XMLErrorCodeParser, MissingFilesAddNothing) {
  testutil::TempDir dir;
  const std::string names[] = {"", dir.file("missing.xml"), dir.path()};
  for (const auto& name : names) {
    ListedResolver resolver;
    resolver.addErrorCode(new CErrorCode(1, wxS(""), wxS("kept"), 2));
    XMLErrorCodeParser parser;
    wxString status;
    EXPECT_FALSE(parser.read(wxString::FromUTF8(name), &resolver, status)) << name;
    EXPECT_EQ(status, wxS("File does not exist")) << name;
    EXPECT_FALSE(resolver.Initialize(wxString::FromUTF8(name))) << name;
    EXPECT_EQ(resolver.entries(), (std::vector<Entry>{{1, 2, "", "kept"}})) << name;
  }
  XMLErrorCodeParser parser;
  wxString status;
  EXPECT_FALSE(parser.read(wxS("x.xml"), nullptr, status));
  EXPECT_EQ(status, wxS("Initialization failed"));
}

TEST(XMLErrorCodeParser, LoadingAppendsAndTheFirstEntryStays) {
  testutil::TempDir dir;
  testutil::writeFile(dir.file("Pr\xC3\xBC"
                               "fung-a.xml"),
                      catalogue(entry("<id>1</id><full>general</full>") +
                                entry("<id>8002</id><severity>ERROR</severity><full>A</full>")));
  testutil::writeFile(dir.file("b.xml"),
                      catalogue(entry("<id>8002</id><severity>FATAL</severity><full>B</full>") +
                                entry("<id>8003</id><severity>WARNING</severity><full>C</full>")));
  ListedResolver resolver;
  ASSERT_TRUE(
      resolver.Initialize(wxString::FromUTF8(dir.file("Pr\xC3\xBC"
                                                      "fung-a.xml"))));
  ASSERT_TRUE(resolver.Initialize(wxString::FromUTF8(dir.file("b.xml"))));
  ASSERT_TRUE(
      resolver.Initialize(wxString::FromUTF8(dir.file("Pr\xC3\xBC"
                                                      "fung-a.xml"))));
  EXPECT_EQ(resolver.entries().size(), 6u);
  EXPECT_EQ(resolver.getMessage(8002), wxS("A"));
  EXPECT_EQ(resolver.getSeverity(8002), 3);
  EXPECT_EQ(resolver.getMessage(8003), wxS("C"));
  EXPECT_EQ(resolver.getSeverity(8003), 2);
  EXPECT_EQ(resolver.getMessage(9999), wxS("general"));
  EXPECT_EQ(resolver.getSeverity(9999), 1);

  // One reader may read several times, each time into the resolver it is given.
  XMLErrorCodeParser parser;
  ListedResolver first;
  ListedResolver second;
  wxString status;
  EXPECT_TRUE(parser.read(wxString::FromUTF8(dir.file("Pr\xC3\xBC"
                                                      "fung-a.xml")),
                          &first, status));
  EXPECT_FALSE(parser.read(wxString::FromUTF8(dir.file("none.xml")), &second, status));
  EXPECT_TRUE(parser.read(wxString::FromUTF8(dir.file("b.xml")), &second, status));
  EXPECT_EQ(first.entries().size(), 2u);
  EXPECT_EQ(second.entries().size(), 2u);
}

TEST(XMLErrorCodeParser, DecodeSeverity) {
  const std::pair<const char*, int> cases[] = {
      {"INFO", 1},  {"info", 1},   {"WARNING", 2}, {"Warning", 2}, {"ERROR", 3},
      {"eRRoR", 3}, {"FATAL", 4},  {"fatal", 4},   {"", 1},        {"ERRORS", 1},
      {"ERR", 1},   {" FATAL", 1}, {"FATAL ", 1},  {"2", 1},       {"F\xC3\x84TAL", 1},
  };
  const XMLErrorCodeParser parser;
  for (const auto& c : cases) EXPECT_EQ(parser.DecodeSeverity(U(c.first)), c.second) << c.first;
}

TEST(XMLErrorCodeParser, StrayEventsLeaveNoTraceInTheNextRead) {
  XMLErrorCodeParser parser;
  // Unbalanced ends, entries in entries, and no resolver to hand them to.
  parser.endElement("error-description");
  parser.startElement("errorcodes");
  parser.startElement("error-description");
  parser.startElement("error-description");
  parser.startElement("id");
  parser.characters(wxS("7"));
  parser.endElement("error-description");
  parser.endElement("error-description");
  parser.endElement("error-description");
  parser.startElement("error-description");
  parser.startElement("full");
  parser.characters(wxS("left open"));

  testutil::TempDir dir;
  testutil::writeFile(dir.file("c.xml"), catalogue(entry("<id>3</id><full>three</full>")));
  ListedResolver resolver;
  wxString status;
  EXPECT_TRUE(parser.read(wxString::FromUTF8(dir.file("c.xml")), &resolver, status));
  EXPECT_EQ(resolver.entries(), (std::vector<Entry>{{3, 1, "", "three"}}));
}

}  // namespace
