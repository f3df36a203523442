/*
 * Tests CAlgorithmSuitabilityParser and CAlgorithmSuitability::Initialize. Each test writes XML
 * bytes to a temporary file and reads them into a catalogue. It then checks the returned flag and
 * message, the header texts and the descriptors produced. describe turns a descriptor into one
 * pipe-separated line, so a whole catalogue compares as a vector of strings. A parameterised table
 * fixes how the element walk treats odd layouts. Other tests cover encodings, failed loads that
 * must leave the catalogue untouched, logged warnings, the word and number decoders under host
 * locales, and loading the shipped catalogue.
 */
#include <veskapi/core/AlgorithmSuitability.h>
#include <veskapi/core/AlgorithmSuitabilityParser.h>

#include "suitability/SuitabilityTestUtil.h"
#include "support/HostLocale.h"
#include "support/LogLines.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <log4cxx/level.h>

#include <string>
#include <vector>

using suitabilitytest::show;
using suitabilitytest::str;
using veskapi::core::CAlgorithmDescriptor;
using veskapi::core::CAlgorithmSuitability;
using veskapi::core::CAlgorithmSuitabilityParser;

namespace {

// These are log levels as the integers that LogLines::count is given.
const int kWarn = log4cxx::Level::WARN_INT;
const int kError = log4cxx::Level::ERROR_INT;

// "name|oid|algorithm type|modulus|P|Q|validity type|model|end", end as YYYY-MM-DD or "none".
std::string describe(const CAlgorithmDescriptor& d) {
  // Only the first ten characters of show's output, the YYYY-MM-DD part, are kept. The no-end date
  // prints as "none" rather than 9999-12-31.
  const std::string end = d.isNoEndofvalidity() ? "none" : show(d.getEndofvalidity()).substr(0, 10);
  return str(d.getName()) + "|" + str(d.getOid()) + "|" + std::to_string(d.getAlgorithmType()) + "|" +
         std::to_string(d.getModuluslength()) + "|" + std::to_string(d.getPlength()) + "|" +
         std::to_string(d.getQlength()) + "|" + std::to_string(d.getValidityType()) + "|" +
         std::to_string(d.getValidityModel()) + "|" + end;
}

std::vector<std::string> describeAll(CAlgorithmSuitability& c) {
  std::vector<std::string> out;
  // Descriptors are listed by index, which is the order the parser added them.
  for (size_t i = 0; i < c.getAlgorithmDescCount(); ++i) out.push_back(describe(*c.getAlgorithmDesc(i)));
  return out;
}

std::string catalogueFile(const std::string& body) {
  // The body is wrapped in an XML declaration and the SecuritySuitabilityPolicy root, since
  // another root name fails the read.
  return "<?xml version=\"1.0\"?>\n<SecuritySuitabilityPolicy>" + body + "</SecuritySuitabilityPolicy>\n";
}

// Reads bytes through a file, as clients do.
struct Read {
  bool ok;
  std::string message;
};
// Each call writes into its own temporary directory and uses a fresh parser, so reads share no
// state. The catalogue pointer may be null.
Read readBytes(const std::string& bytes, CAlgorithmSuitability* catalogue) {
  testutil::TempDir dir;
  const std::string path = dir.file("catalogue.xml");
  testutil::writeFile(path, bytes);
  CAlgorithmSuitabilityParser parser;
  wxString message;
  const bool ok = parser.read(wxString::FromUTF8(path), catalogue, message);
  return {ok, str(message)};
}

// This is the catalogue kept in the source tree, found through VESKAPI_SOURCE_DIR.
std::string shippedCatalogue() { return std::string(VESKAPI_SOURCE_DIR) + "/data/algorithm-catalogue.xml"; }

// ---------------------------------------------------------------- the walk and its quirks

struct QuirkCase {
  // This text names the case and is turned into the test name by caseName.
  const char* what;
  const char* body;
  // The describe lines expected, in the order the descriptors are stored.
  std::vector<std::string> descriptors;
};

// This identifier block is reused by several cases. Its Type DIGEST decodes to algorithm type 0.
const char kIdSha256[] =
    "<AlgorithmIdentifier><Name>SHA-256</Name><ObjectIdentifier>2.16.840.1.101.3.4.2.1</ObjectIdentifier>"
    "<Type>DIGEST</Type></AlgorithmIdentifier>";

class ReaderQuirks : public ::testing::TestWithParam<QuirkCase> {};

// Every file in the table must load with the success message. Only the resulting descriptor list
// differs between cases.
TEST_P(ReaderQuirks, Descriptors) {
  const QuirkCase& c = GetParam();
  CAlgorithmSuitability catalogue;
  const Read r = readBytes(catalogueFile(c.body), &catalogue);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message, "AlgorithmSuitability parsing succeeded");
  EXPECT_EQ(describeAll(catalogue), c.descriptors);
}

// Two validities give two descriptors with the same identifier. SIGNATURE/BNETZA decode to
// validity type 1 and model 1, VERIFICATION/SOG-IS to 2 and 2, and End NONE gives the no-end date.
const std::string kTwoValidities =
    std::string("<Algorithm>") + kIdSha256 +
    "<Validity><Type>SIGNATURE</Type><Model>BNETZA</Model><End>2023-12-31</End></Validity>"
    "<Validity><Type>VERIFICATION</Type><Model>SOG-IS</Model><End>NONE</End></Validity></Algorithm>";

// Here the Parameter comes after Plength, so P and Q go back to 0 and only the modulus 3072 is
// set. A Validity without Type or Model leaves both at 0. CIPHER gives algorithm type 1.
const std::string kPlengthThenParameter =
    "<Algorithm><AlgorithmIdentifier><Name>DSA</Name><ObjectIdentifier>1.2.840.10040.4.1</ObjectIdentifier>"
    "<Type>CIPHER</Type><Plength>2048</Plength></AlgorithmIdentifier>"
    "<Parameter><Moduluslength>3072</Moduluslength></Parameter><Validity><End>2030-01-01</End></Validity>"
    "</Algorithm>";
// The same elements in the opposite order keep P at 2048 and Q at 256 next to the modulus.
const std::string kParameterThenPlength =
    "<Algorithm><Parameter><Moduluslength>3072</Moduluslength></Parameter>"
    "<AlgorithmIdentifier><Name>DSA</Name><ObjectIdentifier>1.2.840.10040.4.1</ObjectIdentifier>"
    "<Type>CIPHER</Type><Plength>2048</Plength><Qlength>256</Qlength></AlgorithmIdentifier>"
    "<Validity><End>2030-01-01</End></Validity></Algorithm>";

// Read together, the cases fix the walk. Each Validity gives one descriptor holding the identifier
// and Parameter values read so far. Element names count only in exact case and without a prefix. A
// header element such as Usage inside an Algorithm drops that entry. A Validity whose End is not a
// date is left out. A number past the int range clamps, so 99999999999999999999999 gives modulus
// 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Table, ReaderQuirks,
    ::testing::Values(
        QuirkCase{"one descriptor per validity, in order",
                  kTwoValidities.c_str(),
                  {"SHA-256|2.16.840.1.101.3.4.2.1|0|0|0|0|1|1|2023-12-31",
                   "SHA-256|2.16.840.1.101.3.4.2.1|0|0|0|0|2|2|none"}},
        QuirkCase{"no validity, no descriptor",
                  "<Algorithm><AlgorithmIdentifier><Name>X</Name></AlgorithmIdentifier>"
                  "<Parameter><Moduluslength>9</Moduluslength></Parameter></Algorithm>",
                  {}},
        QuirkCase{"an empty validity as only child is passed over", "<Algorithm><Validity/></Algorithm>", {}},
        QuirkCase{
            "an empty validity after the identification counts",
            "<Algorithm><AlgorithmIdentifier><Name>X</Name></AlgorithmIdentifier><Validity/></Algorithm>",
            {"X||0|0|0|0|0|0|none"}},
        QuirkCase{"an empty first child is passed over, also one that would end the entry",
                  "<Algorithm><Usage/><AlgorithmIdentifier><Name>X</Name></AlgorithmIdentifier>"
                  "<Validity><End>2031-05-06</End></Validity></Algorithm>",
                  {"X||0|0|0|0|0|0|2031-05-06"}},
        QuirkCase{"a Parameter after Plength empties it",
                  kPlengthThenParameter.c_str(),
                  {"DSA|1.2.840.10040.4.1|1|3072|0|0|0|0|2030-01-01"}},
        QuirkCase{"a Parameter before Plength keeps it",
                  kParameterThenPlength.c_str(),
                  {"DSA|1.2.840.10040.4.1|1|3072|2048|256|0|0|2030-01-01"}},
        QuirkCase{
            "Moduluslength outside Parameter is passed over",
            "<Algorithm><AlgorithmIdentifier><Name>R</Name></AlgorithmIdentifier>"
            "<Moduluslength>1024</Moduluslength><Parameter><Moduluslength>2048</Moduluslength></Parameter>"
            "<Moduluslength>4096</Moduluslength><Validity><End>NONE</End></Validity></Algorithm>",
            {"R||0|2048|0|0|0|0|none"}},
        QuirkCase{
            "the identification lasts past its end tag",
            "<Algorithm><AlgorithmIdentifier><Name>first</Name></AlgorithmIdentifier><Name>second</Name>"
            "<ObjectIdentifier>1.2.3</ObjectIdentifier><Type>signature</Type>"
            "<Validity><Type>Signature</Type><Model>sogis</Model><End>2029-02-03</End></Validity>"
            "<Name>third</Name></Algorithm>",
            {"second|1.2.3|2|0|0|0|1|2|2029-02-03"}},
        QuirkCase{"a header element inside an entry ends it unfinished",
                  "<Algorithm><AlgorithmIdentifier><Name>lost</Name></AlgorithmIdentifier><Usage>u</Usage>"
                  "<Validity><End>2030-01-01</End></Validity></Algorithm>"
                  "<Algorithm><AlgorithmIdentifier><Name>kept</Name></AlgorithmIdentifier>"
                  "<Validity><End>2030-01-01</End></Validity></Algorithm>",
                  {"kept||0|0|0|0|0|0|2030-01-01"}},
        QuirkCase{
            "names in other case or with a prefix are passed over",
            "<algorithm><AlgorithmIdentifier><Name>a</Name></AlgorithmIdentifier><Validity/></algorithm>"
            "<Algorithm xmlns:p=\"urn:x\"><p:AlgorithmIdentifier><Name>b</Name></p:AlgorithmIdentifier>"
            "<AlgorithmIdentifier><NAME>c</NAME><Name>d</Name></AlgorithmIdentifier>"
            "<Validity><p:End>2020-01-01</p:End><End>2030-01-01</End></Validity></Algorithm>",
            {"d||0|0|0|0|0|0|2030-01-01"}},
        QuirkCase{"entries with the same OID are all kept, in file order",
                  "<Algorithm><AlgorithmIdentifier><Name>A</Name><ObjectIdentifier>1.1</ObjectIdentifier>"
                  "</AlgorithmIdentifier><Validity><End>2030-01-01</End></Validity></Algorithm>"
                  "<Algorithm><AlgorithmIdentifier><Name>B</Name><ObjectIdentifier>1.1</ObjectIdentifier>"
                  "</AlgorithmIdentifier><Validity><End>2031-01-01</End></Validity></Algorithm>",
                  {"A|1.1|0|0|0|0|0|0|2030-01-01", "B|1.1|0|0|0|0|0|0|2031-01-01"}},
        QuirkCase{"a validity nested in another gives one descriptor, from the inner",
                  "<Algorithm><AlgorithmIdentifier><Name>N</Name></AlgorithmIdentifier><Validity>"
                  "<Type>SIGNATURE</Type><Validity><Type>VERIFICATION</Type><End>NONE</End></Validity>"
                  "<End>2020-01-01</End></Validity></Algorithm>",
                  {"N||0|0|0|0|2|0|none"}},
        QuirkCase{"CDATA and comments",
                  "<Algorithm><!-- note --><AlgorithmIdentifier><Name><![CDATA[SHA<384>]]></Name>"
                  "</AlgorithmIdentifier><Validity><End>2030-01-01</End></Validity></Algorithm>",
                  {"SHA<384>||0|0|0|0|0|0|2030-01-01"}},
        QuirkCase{"texts are taken untrimmed; unknown words read as the wildcard",
                  "<Algorithm><AlgorithmIdentifier><Name> spaced </Name><Type> CIPHER</Type>"
                  "</AlgorithmIdentifier><Parameter><Moduluslength> 3072</Moduluslength></Parameter>"
                  "<Validity><Type>BOTH</Type><Model>EU</Model><End>2030-01-01 and later</End></Validity>"
                  "</Algorithm>",
                  {" spaced ||0|3072|0|0|0|0|2030-01-01"}},
        QuirkCase{"an End that is no date leaves its validity out",
                  "<Algorithm><AlgorithmIdentifier><Name>R</Name></AlgorithmIdentifier>"
                  "<Validity><Type>SIGNATURE</Type><End>31.13.2030</End></Validity>"
                  "<Validity><Type>VERIFICATION</Type><End>none</End></Validity>"
                  "<Validity><Type>SIGNATURE</Type><End> NONE</End></Validity></Algorithm>",
                  {"R||0|0|0|0|2|0|none"}},
        QuirkCase{"numbers beyond int stay at its bounds",
                  "<Algorithm><AlgorithmIdentifier><Name>big</Name><Plength>-99999999999999999999</Plength>"
                  "</AlgorithmIdentifier><Parameter><Moduluslength>99999999999999999999999</Moduluslength>"
                  "</Parameter><Validity><End>NONE</End></Validity></Algorithm>",
                  {"big||0|2147483647|0|0|0|0|none"}}),
    [](const ::testing::TestParamInfo<QuirkCase>& info) { return testutil::caseName(info.param.what); });

// ---------------------------------------------------------------- the header

TEST(AlgorithmSuitabilityParser, HeaderTexts) {
  // The header is preloaded so the test can see which items a read replaces and which it leaves as
  // they were.
  CAlgorithmSuitability c;
  c.setPolicyversion(wxS("old version"));
  c.setPolicyurl(wxS("old url"));
  c.setPublischer(wxS("old publisher"));
  c.setPolicyissuedate(wxS("old date"));
  c.setUsage(wxS("old usage"));
  // Only a PolicyInfo with a Name: the other header items keep what they held.
  Read r = readBytes(catalogueFile("<PolicyInfo><Name>P</Name></PolicyInfo>"), &c);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message, "AlgorithmSuitability parsing succeeded");
  EXPECT_EQ(str(c.getPolicyname()), "P");
  EXPECT_EQ(str(c.getPolicyversion()), "old version");
  EXPECT_EQ(str(c.getPublischer()), "old publisher");
  EXPECT_EQ(str(c.getUsage()), "old usage");
  EXPECT_EQ(c.getAlgorithmDescCount(), 0u);

  // The root's first child is walked even when empty; later ones replace earlier ones; a Name
  // outside PolicyInfo and Publisher goes nowhere.
  r = readBytes(catalogueFile("<Usage/><PolicyIssueDate>2026-01-01</PolicyIssueDate><Name>stray</Name>"
                              "<Publisher><Name>Pub</Name></Publisher><PolicyInfo><Version>1</Version>"
                              "<URL>https://example.invalid/a?b&amp;c</URL></PolicyInfo>"
                              "<PolicyIssueDate>not a date</PolicyIssueDate>"),
                &c);
  EXPECT_TRUE(r.ok);
  // Usage becomes empty because the empty first child is still walked. The stray Name leaves the
  // policy name at "P". The &amp; entity is decoded in the URL. PolicyIssueDate is stored as raw
  // text, so the later "not a date" replaces the earlier date.
  EXPECT_EQ(str(c.getUsage()), "");
  EXPECT_EQ(str(c.getPolicyname()), "P");
  EXPECT_EQ(str(c.getPublischer()), "Pub");
  EXPECT_EQ(str(c.getPolicyversion()), "1");
  EXPECT_EQ(str(c.getPolicyurl()), "https://example.invalid/a?b&c");
  EXPECT_EQ(str(c.getPolicyissuedate()), "not a date");
}

// Without an encoding declaration, bytes that are not valid UTF-8 are read as ISO-8859-1. A
// declared encoding is followed. Each expected publisher is given as UTF-8 bytes and compared
// through str.
TEST(AlgorithmSuitabilityParser, Latin1AndDeclaredEncodings) {
  struct Case {
    std::string bytes;
    const char* publisher;
  };
  const Case cases[] = {
      // undeclared, not UTF-8: ISO-8859-1
      {"<SecuritySuitabilityPolicy><Publisher><Name>M\xFCller & S\xF6hne</Name></Publisher>"
       "</SecuritySuitabilityPolicy>",
       nullptr},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><SecuritySuitabilityPolicy><Publisher><Name>"
       "Gr\xFC\xDF"
       "e</Name></Publisher></SecuritySuitabilityPolicy>",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><SecuritySuitabilityPolicy><Publisher><Name>"
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC</Name></Publisher></SecuritySuitabilityPolicy>",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC"},
      {"<SecuritySuitabilityPolicy><Publisher><Name>M\xFCller</Name></Publisher></SecuritySuitabilityPolicy>",
       "M\xC3\xBCller"},
  };
  for (const auto& c : cases) {
    CAlgorithmSuitability catalogue;
    const Read r = readBytes(c.bytes, &catalogue);
    // A null publisher marks the one case that must fail to load.
    if (c.publisher == nullptr) {
      // A bare ampersand is not well-formed whatever the encoding.
      EXPECT_FALSE(r.ok);
      continue;
    }
    EXPECT_TRUE(r.ok) << c.bytes;
    EXPECT_EQ(str(catalogue.getPublischer()), c.publisher);
  }
}

// ---------------------------------------------------------------- failures

TEST(AlgorithmSuitabilityParser, FilesThatDoNotLoad) {
  struct Case {
    const char* what;
    std::string bytes;
    // This text must appear in exactly one ERROR line of the parser's log.
    const char* errorLine;
  };
  std::string deep;
  // 300 nested elements inside the root, which the load is expected to refuse.
  for (int i = 0; i < 300; ++i) deep += "<a>";
  for (int i = 0; i < 300; ++i) deep += "</a>";
  const Case cases[] = {
      {"empty", "", "error on load lgorithmSuitability file"},
      {"not well-formed", "<SecuritySuitabilityPolicy><Algorithm></SecuritySuitabilityPolicy>",
       "error on load lgorithmSuitability file"},
      {"truncated", "<?xml version=\"1.0\"?><SecuritySuitabilityPolicy><PolicyInfo>",
       "error on load lgorithmSuitability file"},
      {"too deep", catalogueFile(deep), "error on load lgorithmSuitability file"},
      {"root in other case", "<securitySuitabilityPolicy><Usage>u</Usage></securitySuitabilityPolicy>",
       "invalid root element in lgorithmSuitability file"},
      {"prefixed root", "<p:SecuritySuitabilityPolicy xmlns:p=\"urn:x\"/>",
       "invalid root element in lgorithmSuitability file"},
      {"other root", "<errorcodes/>", "invalid root element in lgorithmSuitability file"},
  };
  for (const auto& c : cases) {
    CAlgorithmSuitability catalogue;
    // A usage and one descriptor are set beforehand, and every failed read must leave both in
    // place.
    catalogue.setUsage(wxS("kept"));
    catalogue.addAlgorithmDesc(new CAlgorithmDescriptor());
    testutil::LogLines log(CAlgorithmSuitabilityParser::logger, log4cxx::Level::getDebug());
    const Read r = readBytes(c.bytes, &catalogue);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.message, "XML parse error") << c.what;
    // Load errors and root-name errors log different lines but return the same "XML parse error"
    // message.
    EXPECT_EQ(log.count(kError, c.errorLine), 1) << c.what;
    EXPECT_EQ(str(catalogue.getUsage()), "kept") << c.what;
    EXPECT_EQ(catalogue.getAlgorithmDescCount(), 1u) << c.what;
  }
}

TEST(AlgorithmSuitabilityParser, EntityExpansionIsNotCarriedOut) {
  // Each entity repeats the one before it ten times, starting from 30 characters. Eight steps give
  // 30 × 10^8, which is 3,000,000,000 characters if &i; were expanded.
  const std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE SecuritySuitabilityPolicy [<!ENTITY a "
      "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
      "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>"
      "<SecuritySuitabilityPolicy><Usage>&i;</Usage></SecuritySuitabilityPolicy>";
  CAlgorithmSuitability catalogue;
  const Read r = readBytes(bomb, &catalogue);
  // Either the file is refused, or it loads without the expansion.
  if (r.ok) {
    // If the file loads, Usage must stay far below that size, under 1000 characters.
    EXPECT_LT(catalogue.getUsage().length(), 1000u);
  } else {
    EXPECT_EQ(r.message, "XML parse error");
  }
}

// A missing path fails with its own message, logs no ERROR line, and leaves the catalogue's usage
// as it was.
TEST(AlgorithmSuitabilityParser, MissingFile) {
  testutil::TempDir dir;
  CAlgorithmSuitability catalogue;
  catalogue.setUsage(wxS("kept"));
  testutil::LogLines log(CAlgorithmSuitabilityParser::logger, log4cxx::Level::getDebug());
  CAlgorithmSuitabilityParser parser;
  wxString message;
  EXPECT_FALSE(parser.read(wxString::FromUTF8(dir.file("none.xml")), &catalogue, message));
  EXPECT_EQ(str(message), "File does not exist");
  EXPECT_EQ(str(catalogue.getUsage()), "kept");
  EXPECT_EQ(log.count(kError, ""), 0);
  // A directory is no file either.
  EXPECT_FALSE(parser.read(wxString::FromUTF8(dir.path()), &catalogue, message));
  EXPECT_EQ(str(message), "File does not exist");
}

// Each warning is prefixed with "RSA-X (1.2.3)". The impossible date 2030-02-30 drops the first
// validity. ASYMMETRIC, CREATION and ETSI each decode to 0 with one warning. "all" also decodes to
// 0 but logs nothing, so there are four warnings in all.
TEST(AlgorithmSuitabilityParser, WarningsNameTheEntry) {
  CAlgorithmSuitability catalogue;
  testutil::LogLines log(CAlgorithmSuitabilityParser::logger, log4cxx::Level::getDebug());
  const Read r = readBytes(
      catalogueFile(
          "<Algorithm><AlgorithmIdentifier><Name>RSA-X</Name><ObjectIdentifier>1.2.3</ObjectIdentifier>"
          "<Type>ASYMMETRIC</Type></AlgorithmIdentifier>"
          "<Validity><Type>SIGNATURE</Type><Model>BNETZA</Model><End>2030-02-30</End></Validity>"
          "<Validity><Type>CREATION</Type><Model>ETSI</Model><End>2030-01-01</End></Validity>"
          "<Validity><Type>all</Type><Model>SOGIS</Model><End>NONE</End></Validity></Algorithm>"),
      &catalogue);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(describeAll(catalogue),
            (std::vector<std::string>{"RSA-X|1.2.3|0|0|0|0|0|0|2030-01-01", "RSA-X|1.2.3|0|0|0|0|0|2|none"}));
  EXPECT_EQ(log.count(kWarn, "RSA-X (1.2.3): End \"2030-02-30\""), 1);
  EXPECT_EQ(log.count(kWarn, "RSA-X (1.2.3): unknown Type \"ASYMMETRIC\""), 1);
  EXPECT_EQ(log.count(kWarn, "RSA-X (1.2.3): unknown validity Type \"CREATION\""), 1);
  EXPECT_EQ(log.count(kWarn, "RSA-X (1.2.3): unknown Model \"ETSI\""), 1);
  EXPECT_EQ(log.count(kWarn, ""), 4);
}

TEST(AlgorithmSuitabilityParser, NullCatalogueReadsAndStoresNothing) {
  // With a null catalogue the file is still parsed, and success or failure is reported with the
  // usual messages.
  const Read good = readBytes(catalogueFile(kTwoValidities), nullptr);
  EXPECT_TRUE(good.ok);
  EXPECT_EQ(good.message, "AlgorithmSuitability parsing succeeded");
  const Read bad = readBytes("<other/>", nullptr);
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.message, "XML parse error");
}

// One parser reads two files. The first loses its entry to the Usage inside it. That unfinished
// state must not reach the second read, which stores its two descriptors only in second.
TEST(AlgorithmSuitabilityParser, ReaderCanReadAgain) {
  testutil::TempDir dir;
  testutil::writeFile(dir.file("a.xml"),
                      catalogueFile("<Algorithm><AlgorithmIdentifier><Name>unfinished"
                                    "</Name></AlgorithmIdentifier><Validity><End>NONE</End>"
                                    "</Validity><Usage>x</Usage></Algorithm>"));
  testutil::writeFile(dir.file("b.xml"), catalogueFile(kTwoValidities));
  CAlgorithmSuitabilityParser parser;
  CAlgorithmSuitability first, second;
  wxString message;
  EXPECT_TRUE(parser.read(wxString::FromUTF8(dir.file("a.xml")), &first, message));
  EXPECT_EQ(first.getAlgorithmDescCount(), 0u);
  EXPECT_TRUE(parser.read(wxString::FromUTF8(dir.file("b.xml")), &second, message));
  EXPECT_EQ(second.getAlgorithmDescCount(), 2u);
  EXPECT_EQ(first.getAlgorithmDescCount(), 0u);
}

// ---------------------------------------------------------------- decoders

struct WordCase {
  const char* text;
  // These are the expected results of the algorithm-type, validity-type and model decoders for one
  // text. A 0 marks a word that decoder does not know.
  int algorithmType, validityType, model;
};
// ASCII case is ignored, and SOG-IS is accepted with or without the hyphen. Leading or trailing
// spaces, a space instead of the hyphen, and the last two entries' non-ASCII letters all decode to
// 0.
const WordCase kWords[] = {
    {"cipher", 1, 0, 0}, {"CIPHER", 1, 0, 0},  {"Signature", 2, 1, 0},        {"DIGEST", 0, 0, 0},
    {"RSA", 0, 0, 0},    {"", 0, 0, 0},        {" CIPHER", 0, 0, 0},          {"verification", 0, 2, 0},
    {"ALL", 0, 0, 0},    {"SOGIS", 0, 0, 2},   {"sog-is", 0, 0, 2},           {"BNetzA", 0, 0, 1},
    {"SOG IS", 0, 0, 0}, {"bnetza ", 0, 0, 0}, {"signature", 2, 1, 0},        {"VERIFICATION", 0, 2, 0},
    {"sogis", 0, 0, 2},  {"SOG-IS", 0, 0, 2},  {"S\xC4\xB0GNATURE", 0, 0, 0}, {"c\xC4\xB1pher", 0, 0, 0},
};

// A fresh parser decodes every word with all three decoders. This is shared by the Decoders test
// and by each host-locale instance.
void expectWordsDecode() {
  CAlgorithmSuitabilityParser p;
  for (const WordCase& w : kWords) {
    const wxString text = wxString::FromUTF8(w.text);
    EXPECT_EQ(p.decodeAlgorithmType(text), w.algorithmType) << w.text;
    EXPECT_EQ(p.decodeValidityType(text), w.validityType) << w.text;
    EXPECT_EQ(p.decodeValidityModel(text), w.model) << w.text;
  }
}

// The catalogue's words under each locale a host may have set.
class WordsUnderHostLocale : public testutil::HostLocaleTest {};

// Under each host locale the decoders must give the table's results, and "none" must still give
// 9999-12-31.
TEST_P(WordsUnderHostLocale, DecodeAsUnderC) {
  expectWordsDecode();
  CAlgorithmSuitabilityParser p;
  EXPECT_EQ(show(p.decodeValidityEnd(wxS("none"))), "9999-12-31 00:00");
}

INSTANTIATE_TEST_SUITE_P(AlgorithmSuitabilityParser, WordsUnderHostLocale,
                         ::testing::ValuesIn(testutil::kHostLocales), testutil::LocaleName{});

TEST(AlgorithmSuitabilityParser, Decoders) {
  CAlgorithmSuitabilityParser p;
  expectWordsDecode();

  // decodeParameter skips leading whitespace, takes a sign, and stops at the first non-digit, so
  // "4096bits" gives 4096 and "12 34" gives 12. No digits gives 0. Values past the int range
  // clamp, so "2147483648" gives 2147483647. Any non-ASCII character makes the whole text 0.
  const struct {
    const char* text;
    int value;
  } numbers[] = {
      {"2048", 2048},
      {" 3072", 3072},
      {"\t\n4096", 4096},
      {"4096bits", 4096},
      {"+256", 256},
      {"-5", -5},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"12 34", 12},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", -2147483647 - 1},
      {"99999999999999999999999999", 2147483647},
      {"\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x94\xEF\xBC\x98", 0},  // full-width digits
      {"2048\xC3\xA4", 0},  // any character outside ASCII makes the text unreadable
      {"\xC2\xA0"
       "2048",
       0},
  };
  for (const auto& n : numbers) EXPECT_EQ(p.decodeParameter(wxString::FromUTF8(n.text)), n.value) << n.text;

  // Empty text and NONE in either case give the no-end date. YYYY-MM-DD and DD.MM.YYYY are read
  // with trailing text ignored. A leading space, an impossible month or day, or a bare year gives
  // a date that show prints as "invalid".
  const struct {
    const char* text;
    const char* end;
  } ends[] = {
      {"", "9999-12-31 00:00"},
      {"NONE", "9999-12-31 00:00"},
      {"none", "9999-12-31 00:00"},
      {"2023-12-31", "2023-12-31 00:00"},
      {"2025-06-30xyz", "2025-06-30 00:00"},
      {"31.12.2025", "2025-12-31 00:00"},
      {"garbage", "invalid"},
      {" NONE", "invalid"},
      {"2025-13-45", "invalid"},
      {"2025", "invalid"},
  };
  for (const auto& e : ends)
    EXPECT_EQ(show(p.decodeValidityEnd(wxString::FromUTF8(e.text))), e.end) << e.text;
}

// ---------------------------------------------------------------- loading a catalogue

TEST(AlgorithmSuitabilityInitialize, ShippedCatalogue) {
  CAlgorithmSuitability c;
  // The model is set to 1 so the test can see Initialize set it to -1.
  c.setModel(1);
  ASSERT_TRUE(c.Initialize(wxString::FromUTF8(shippedCatalogue())));
  EXPECT_EQ(str(c.getParseMsg()), "AlgorithmSuitability parsing succeeded");
  EXPECT_EQ(c.getModel(), -1);
  // 28 algorithms, each with a validity for signing and verifying under both models.
  EXPECT_EQ(c.getAlgorithmDescCount(), 112u);
  EXPECT_EQ(str(c.getPolicyname()), "Suitable algorithms for qualified electronic signatures and seals");
  EXPECT_EQ(str(c.getPolicyversion()), "2026.1");
  EXPECT_EQ(str(c.getPolicyurl()), "");
  EXPECT_EQ(str(c.getPublischer()), "veskapiext");
  EXPECT_EQ(str(c.getPolicyissuedate()), "2026-12-12");
  EXPECT_EQ(str(c.getUsage()),
            "Qualified electronic signatures and seals: signature creation and verification");
  EXPECT_EQ(describe(*c.getAlgorithmDesc(0)), "SHA-256|2.16.840.1.101.3.4.2.1|0|0|0|0|1|1|none");
  // Index 15 is the fourth descriptor of the fourth algorithm (k = 3), so its validity type is 1 +
  // 3/2 = 2 and its model is 1 + 3%2 = 2.
  EXPECT_EQ(describe(*c.getAlgorithmDesc(15)), "RSA2048|1.2.840.113549.1.1.1|1|2048|0|0|2|2|2025-12-31");

  // Every algorithm has the four validities, and both models agree.
  for (size_t i = 0; i < c.getAlgorithmDescCount(); i += 4) {
    const CAlgorithmDescriptor* d[4];
    for (int k = 0; k < 4; ++k) d[k] = c.getAlgorithmDesc(i + k);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(d[k]->getOid(), d[0]->getOid()) << i;
      EXPECT_EQ(d[k]->getModuluslength(), d[0]->getModuluslength()) << i;
      EXPECT_EQ(d[k]->getValidityType(), 1 + k / 2) << i;
      EXPECT_EQ(d[k]->getValidityModel(), 1 + k % 2) << i;
      EXPECT_EQ(d[k]->getEndofvalidity(), d[0]->getEndofvalidity()) << i;
    }
  }

  // Loading again replaces, it does not add.
  const CAlgorithmDescriptor* before = c.getAlgorithmDesc(0);
  EXPECT_NE(before, nullptr);
  ASSERT_TRUE(c.Initialize(wxString::FromUTF8(shippedCatalogue())));
  EXPECT_EQ(c.getAlgorithmDescCount(), 112u);
}

TEST(AlgorithmSuitabilityInitialize, Failures) {
  testutil::TempDir dir;
  CAlgorithmSuitability c;
  ASSERT_TRUE(c.Initialize(wxString::FromUTF8(shippedCatalogue())));

  // After a successful load, a missing file leaves no descriptors and an empty policy name. So
  // Initialize drops what the earlier load held even when it fails.
  EXPECT_FALSE(c.Initialize(wxString::FromUTF8(dir.file("missing.xml"))));
  EXPECT_EQ(str(c.getParseMsg()), "File does not exist");
  EXPECT_EQ(c.getAlgorithmDescCount(), 0u);
  EXPECT_EQ(str(c.getPolicyname()), "");

  testutil::writeFile(dir.file("bad.xml"), "<SecuritySuitabilityPolicy>");
  EXPECT_FALSE(c.Initialize(wxString::FromUTF8(dir.file("bad.xml"))));
  EXPECT_EQ(str(c.getParseMsg()), "XML parse error");
  EXPECT_EQ(c.getModel(), -1);

  testutil::writeFile(
      dir.file("header.xml"),
      catalogueFile("<PolicyInfo><Name>only a header</Name></PolicyInfo>"
                    "<Algorithm><AlgorithmIdentifier><Name>X</Name></AlgorithmIdentifier></Algorithm>"));
  // The empty-list error goes to the catalogue's m_logger. The parse itself reports success and
  // keeps the header it read, yet Initialize returns false.
  testutil::LogLines log(CAlgorithmSuitability::m_logger, log4cxx::Level::getDebug());
  EXPECT_FALSE(c.Initialize(wxString::FromUTF8(dir.file("header.xml"))));
  EXPECT_EQ(str(c.getParseMsg()), "AlgorithmSuitability parsing succeeded");
  EXPECT_EQ(str(c.getPolicyname()), "only a header");
  EXPECT_EQ(log.count(kError, "CAlgorithmSuitability::Initialize: algorithm list is empty!"), 1);
}

}  // namespace
