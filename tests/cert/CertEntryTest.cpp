// The name entry: which key fills which part, copies, its log lines and its certentry lines.

#include <veskapi/core/CertEntry.h>

#include "support/LogLines.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testutil::B;
using testutil::U;
using veskapi::core::CCertEntry;

namespace {

// The seven parts in a fixed order: country, state, location, organization, unit, common
// name, e-mail.
std::vector<std::string> parts(CCertEntry& e) {
  // The order here must match the indices in KeyCase::part and the names in partName; changing one
  // without the others would check the wrong getter.
  return {B(e.getCountry()),
          B(e.getState()),
          B(e.getLocation()),
          B(e.getOrganization()),
          B(e.getOrganizationalUnit()),
          B(e.getCommonName()),
          B(e.getEmail())};
}

// One row of the key table: a key spelling and the parts() slot it should fill.
struct KeyCase {
  const char* key;
  int part;  // index into parts(), -1 for none
};

// Turns a part index into a readable suffix for the generated test name, e.g. 4 gives "unit" and
// -1 gives "none".
std::string partName(int part) {
  static const char* const kParts[] = {"country", "state",      "location", "organization",
                                       "unit",    "commonName", "email"};
  return part >= 0 ? kParts[part] : "none";
}

class CertEntryKeys : public ::testing::TestWithParam<KeyCase> {};

// Each row adds one key with a non-ASCII value, then checks that the named slot holds it and the
// other six stay empty. For part -1 all seven must stay empty, so an unknown key is dropped rather
// than stored somewhere else.
TEST_P(CertEntryKeys, KeyNamesOnePartIgnoringCaseOnly) {
  const KeyCase& c = GetParam();
  CCertEntry entry;
  entry.addValue(U(c.key), U("v\xC3\xA4lue"));
  std::vector<std::string> expected(7);
  // The cast runs only after the sign check, so -1 never becomes a size_t index.
  if (c.part >= 0) expected[static_cast<size_t>(c.part)] = "v\xC3\xA4lue";
  EXPECT_EQ(parts(entry), expected);
}

// The rows cover upper, lower and mixed case for each known key, then spellings that must be
// ignored: longer names, leading or trailing blanks, the empty key and a known key with extra
// letters.
INSTANTIATE_TEST_SUITE_P(
    Table, CertEntryKeys,
    ::testing::Values(KeyCase{"C", 0}, KeyCase{"c", 0}, KeyCase{"S", 1}, KeyCase{"s", 1}, KeyCase{"L", 2},
                      KeyCase{"l", 2}, KeyCase{"O", 3}, KeyCase{"o", 3}, KeyCase{"OU", 4}, KeyCase{"ou", 4},
                      KeyCase{"Ou", 4}, KeyCase{"CN", 5}, KeyCase{"cn", 5}, KeyCase{"cN", 5}, KeyCase{"E", 6},
                      KeyCase{"e", 6},
                      // what the entry does not know
                      KeyCase{"ST", -1}, KeyCase{"Email", -1}, KeyCase{"emailAddress", -1},
                      KeyCase{" CN", -1}, KeyCase{"CN ", -1}, KeyCase{"commonName", -1}, KeyCase{"", -1},
                      KeyCase{"OUX", -1}),
    [](const ::testing::TestParamInfo<KeyCase>& info) {
      // The name joins the spelled key and the part name; gtest needs these names to be unique
      // across rows, which holds as long as spelledName keeps the key spellings apart.
      return "key_" + testutil::spelledName(info.param.key) + "_" + partName(info.param.part);
    });

TEST(CertEntry, NewEntryIsEmpty) {
  CCertEntry entry;
  EXPECT_EQ(parts(entry), std::vector<std::string>(7));
}

// A second addValue for the same part, here through a lower-case key, overwrites the first, and
// the blanks around the value are kept as given.
TEST(CertEntry, LastValueStandsAndValuesKeepTheirBlanks) {
  CCertEntry entry;
  entry.addValue(U("O"), U("First"));
  entry.addValue(U("o"), U("  Second Firm  "));
  EXPECT_EQ(B(entry.getOrganization()), "  Second Firm  ");
}

// All seven keys are filled with values like "CN-value", then only the copy is changed, to prove
// the pointer constructor gives the copy strings of its own.
TEST(CertEntry, CopiesAreIndependent) {
  CCertEntry source;
  const char* keys[] = {"C", "S", "L", "O", "OU", "CN", "E"};
  for (const char* key : keys) source.addValue(U(key), U(key) + U("-value"));
  CCertEntry copy(&source);
  EXPECT_EQ(parts(copy), parts(source));
  copy.addValue(U("CN"), U("changed"));
  EXPECT_EQ(B(source.getCommonName()), "CN-value");
  // The pointer constructor accepts null and then gives an entry with all seven parts empty.
  CCertEntry fromNull(static_cast<CCertEntry*>(nullptr));
  EXPECT_EQ(parts(fromNull), std::vector<std::string>(7));
}

// Appending to the returned string must leave the entry alone, so the getter hands out a value and
// not a reference to its member.
TEST(CertEntry, GettersReturnCopies) {
  CCertEntry entry;
  entry.addValue(U("CN"), U("John"));
  wxString name = entry.getCommonName();
  name << wxS(" Smith");
  EXPECT_EQ(B(entry.getCommonName()), "John");
}

// toXML uses a fixed element order that differs from parts(): common name and e-mail first, then
// country through unit. The id goes into the attribute, the outer lines get four tabs and the
// child lines five.
TEST(CertEntryXml, NineLinesInElementOrder) {
  CCertEntry entry;
  entry.addValue(U("C"), U("DE"));
  entry.addValue(U("S"), U("Bayern"));
  entry.addValue(U("L"), U("M\xC3\xBCnchen"));
  entry.addValue(U("O"), U("Firm"));
  entry.addValue(U("OU"), U("IT"));
  entry.addValue(U("CN"), U("John Smith"));
  entry.addValue(U("E"), U("john@example.org"));
  EXPECT_EQ(B(entry.toXML(U("Owner"))),
            "\t\t\t\t<certentry id=\"Owner\">\n"
            "\t\t\t\t\t<commonname>John Smith</commonname>\n"
            "\t\t\t\t\t<email>john@example.org</email>\n"
            "\t\t\t\t\t<country>DE</country>\n"
            "\t\t\t\t\t<state>Bayern</state>\n"
            "\t\t\t\t\t<location>M\xC3\xBCnchen</location>\n"
            "\t\t\t\t\t<organization>Firm</organization>\n"
            "\t\t\t\t\t<organizationalunit>IT</organizationalunit>\n"
            "\t\t\t\t</certentry>\n");
}

// Unset parts still get an element each, and an empty id gives id="", so the output keeps the same
// nine lines.
TEST(CertEntryXml, EmptyPartsGiveEmptyElements) {
  CCertEntry entry;
  EXPECT_EQ(B(entry.toXML(U(""))),
            "\t\t\t\t<certentry id=\"\">\n"
            "\t\t\t\t\t<commonname></commonname>\n"
            "\t\t\t\t\t<email></email>\n"
            "\t\t\t\t\t<country></country>\n"
            "\t\t\t\t\t<state></state>\n"
            "\t\t\t\t\t<location></location>\n"
            "\t\t\t\t\t<organization></organization>\n"
            "\t\t\t\t\t<organizationalunit></organizationalunit>\n"
            "\t\t\t\t</certentry>\n");
}

// The id attribute and the element texts must both escape all five XML special characters. The
// common name tries to close its element early, and the last check proves no raw <injected/> tag
// reaches the output.
TEST(CertEntryXml, ValuesAndIdAreEscaped) {
  CCertEntry entry;
  entry.addValue(U("O"), U("AT&T"));
  entry.addValue(U("CN"), U("</commonname><injected/><commonname>"));
  entry.addValue(U("OU"), U("\"R&D\" 'Lab' > 2"));
  const std::string xml = B(entry.toXML(U("a\"b<&>'")));
  EXPECT_NE(xml.find("\t\t\t\t<certentry id=\"a&quot;b&lt;&amp;&gt;&apos;\">\n"), std::string::npos) << xml;
  EXPECT_NE(
      xml.find("\t\t\t\t\t<commonname>&lt;/commonname&gt;&lt;injected/&gt;&lt;commonname&gt;</commonname>\n"),
      std::string::npos)
      << xml;
  EXPECT_NE(xml.find("\t\t\t\t\t<organization>AT&amp;T</organization>\n"), std::string::npos) << xml;
  EXPECT_NE(
      xml.find(
          "\t\t\t\t\t<organizationalunit>&quot;R&amp;D&quot; &apos;Lab&apos; &gt; 2</organizationalunit>\n"),
      std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("<injected/>"), std::string::npos);
}

// Info-level lines per operation: construction writes two (an entering line and a version line
// whose tail is not fixed), addValue writes one that echoes key and value, the copy and toXML
// write none, and the destructor writes one.
TEST(CertEntryLog, InfoLinesOfEachOperation) {
  testutil::LogLines log(CCertEntry::m_logger, log4cxx::Level::getInfo());
  auto entry = std::make_unique<CCertEntry>();
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.texts()[0], "entering CCertEntry::CCertEntry()");
  // rfind from position 0 can only match at the start, so this checks a prefix without fixing the
  // version text that follows.
  EXPECT_EQ(log.texts()[1].rfind("CCertEntry.version = ", 0), 0u);
  log.clear();
  entry->addValue(U("CN"), U("M\xC3\xBCller"));
  EXPECT_EQ(log.texts(),
            std::vector<std::string>{"entering CCertEntry::addValue(key=CN, value=M\xC3\xBCller)"});
  log.clear();
  // Copying from a pointer and calling toXML must stay silent at info level; only the copy's
  // destruction below adds a line.
  auto copy = std::make_unique<CCertEntry>(entry.get());
  (void)copy->toXML(U("Owner"));
  EXPECT_TRUE(log.lines().empty());
  copy.reset();
  EXPECT_EQ(log.texts(), std::vector<std::string>{"entering CCertEntry::~CCertEntry()"});
  // Every captured line must be at exactly INFO, not merely at INFO or above.
  for (const auto& line : log.lines()) EXPECT_EQ(line.level, log4cxx::Level::INFO_INT);
}

// With the threshold at WARN, construction and addValue must capture nothing, so neither logs
// above info.
TEST(CertEntryLog, NothingAboveInfo) {
  testutil::LogLines log(CCertEntry::m_logger, log4cxx::Level::getWarn());
  CCertEntry entry;
  entry.addValue(U("CN"), U("x"));
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
