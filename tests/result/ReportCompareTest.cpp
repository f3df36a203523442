#include "support/ReportCompare.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

using testutil::FormDifferences;
using testutil::ParsedReport;
using testutil::ReportFormsAgree;
using testutil::U;

namespace {

const char* const kDecl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n";

wxString doc(const char* body) { return U(kDecl) + U(body); }

std::string failure(const wxString& text, const wxString& writer, const FormDifferences& allowed = {}) {
  const ::testing::AssertionResult r = ReportFormsAgree(text, writer, allowed);
  return r ? std::string("(agree)") : std::string(r.message());
}

TEST(ReportCompare, LayoutEscapingAndEmptyFormsDoNotCount) {
  const wxString text =
      doc("<verification>\n\t<summary>\n\t\t<host>a &amp; b</host>\n\t\t<x></x>\n"
          "\t\t<name>M&#252;ller</name>\n\t</summary>\n</verification>\n");
  const wxString writer =
      doc("<verification>\n  <summary>\n    <host>a &#38; b</host>\n    <x/>\n"
          "    <name>M\xC3\xBCller</name>\n  </summary>\n</verification>\n");
  EXPECT_TRUE(ReportFormsAgree(text, writer));
}

TEST(ReportCompare, FirstDifferenceIsNamedByItsPath) {
  struct Case {
    const char* text;
    const char* writer;
    const char* message;
  };
  const Case cases[] = {
      {"<r><a>1</a><a>2</a></r>", "<r><a>1</a><a>3</a></r>",
       "at /r[1]/a[2]: text differs: text form \"2\", writer form \"3\""},
      // A value escaped twice shows.
      {"<r><d>1 &amp; 2</d></r>", "<r><d>1 &amp;amp; 2</d></r>",
       "at /r[1]/d[1]: text differs: text form \"1 & 2\", writer form \"1 &amp; 2\""},
      {"<r><s u=\"bytes\">1</s></r>", "<r><s u=\"byte\">1</s></r>",
       "at /r[1]/s[1]: attributes differ: text form u=\"bytes\", writer form u=\"byte\""},
      {"<r><s>1</s></r>", "<r><s u=\"bytes\">1</s></r>",
       "at /r[1]/s[1]: attributes differ: text form (none), writer form u=\"bytes\""},
      {"<r><a/><b/></r>", "<r><b/><a/></r>",
       "at /r[1]/a[1]: children differ: text form has <a>, writer form has <b>"},
      {"<r><a/><b/></r>", "<r><a/></r>",
       "at /r[1]/b[1]: children differ: text form has <b>, writer form has nothing"},
      {"<r><a/></r>", "<r><a/><a/></r>",
       "at /r[1]/a[2]: children differ: text form has nothing, writer form has <a>"},
      {"<r><a><b>x</b></a></r>", "<r><a><b>x</b><c/></a></r>",
       "at /r[1]/a[1]/c[1]: children differ: text form has nothing, writer form has <c>"},
      {"<r/>", "<s/>", "root element differs: text form <r>, writer form <s>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure(doc(c.text), doc(c.writer)), c.message);
  }
}

TEST(ReportCompare, AllowedDifferences) {
  FormDifferences allowed;
  allowed.anyText("/r/time").absentFromTextForm("/r/*/issuer").absentFromWriterForm("/r/extra");
  EXPECT_TRUE(ReportFormsAgree(doc("<r><time>1</time><s><signer/></s><extra>1</extra></r>"),
                               doc("<r><time>2</time><s><signer/><issuer>CA</issuer></s></r>"), allowed));
  // Present in both forms, an optional element is compared.
  EXPECT_EQ(
      failure(doc("<r><s><issuer>A</issuer></s></r>"), doc("<r><s><issuer>B</issuer></s></r>"), allowed),
      "at /r[1]/s[1]/issuer[1]: text differs: text form \"A\", writer form \"B\"");
  // Only the form named may lack it.
  EXPECT_EQ(failure(doc("<r><s><issuer>A</issuer></s></r>"), doc("<r><s/></r>"), allowed),
            "at /r[1]/s[1]/issuer[1]: children differ: text form has <issuer>, writer form has nothing");
  // Texts elsewhere still count, and so do the children of an element whose text does not.
  EXPECT_FALSE(ReportFormsAgree(doc("<r><time>1<a/></time></r>"), doc("<r><time>2<b/></time></r>"), allowed));
}

TEST(ReportCompare, BrokenRenderingsFail) {
  EXPECT_EQ(failure(doc("<r><a>1 & 2</a></r>"), doc("<r/>")).rfind("text form: not well-formed", 0), 0u);
  EXPECT_EQ(failure(doc("<r/>"), doc("<r><a></r>")).rfind("writer form: not well-formed", 0), 0u);
  // What the declared encoding cannot hold cannot be written as declared.
  EXPECT_EQ(failure(doc("<r>\xE2\x82\xAC</r>"), doc("<r/>")),
            "text form: the report holds a character that its declared encoding ISO-8859-1 cannot represent");
  // Without a declaration the text is UTF-8.
  EXPECT_TRUE(ReportFormsAgree(U("<r>\xE2\x82\xAC</r>"), doc("<r>&#8364;</r>")));
}

TEST(ReportCompare, ParsedReportGivesDeclarationStylesheetAndTree) {
  ParsedReport p;
  ASSERT_TRUE(testutil::ParseReport(
      U(kDecl) +
          U("<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?>\n<r><s u=\"1\">x<![CDATA[<y>]]></s></r>"),
      &p));
  EXPECT_EQ(p.encoding, "ISO-8859-1");
  EXPECT_TRUE(p.hasStylesheet);
  EXPECT_EQ(p.stylesheetInstruction, "type=\"text/xsl\" href=\"a.xsl\"");
  ASSERT_NE(p.root.find("s"), nullptr);
  EXPECT_EQ(p.root.find("s")->text, "x<y>");
  EXPECT_EQ(*p.root.find("s")->attribute("u"), "1");
  EXPECT_EQ(p.root.find("s/t"), nullptr);
  EXPECT_EQ(p.root.child("s", 1), nullptr);
}

}  // namespace
