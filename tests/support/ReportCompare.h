#ifndef VESKAPI_TESTS_SUPPORT_REPORTCOMPARE_H
#define VESKAPI_TESTS_SUPPORT_REPORTCOMPARE_H

// Compares the two renderings of one verification report: the text form (a result's toXML) and the
// writer form (a CXMLWriter's getXML(), header included, after the result's appendToXMLWriter).
//
// Both texts are turned into bytes in the encoding their XML declaration names (UTF-8 without
// one), exactly as a client writing them to a file would, and parsed with expat through
// CXmlFileLoader. A text that its declared encoding cannot hold, or that is not well-formed, fails
// with the parser's message. The element trees are then compared node by node: element names,
// attributes (as name/value sets), texts (after entity decoding) and the order of children.
// Whitespace-only text between elements is not part of the tree, so indentation, "<x/>" against
// "<x></x>", and escaping by one form or the other do not count; a value escaped twice does.
//
// Usage:
//   testutil::FormDifferences allowed;
//   allowed.anyText("/verification/summary/checktime");          // taken anew at each rendering
//   allowed.absentFromTextForm("/verification/signatures/signature/details/issuer");
//   CXMLWriter writer{wxString()};
//   result.appendToXMLWriter(&writer);
//   EXPECT_TRUE(testutil::ReportFormsAgree(result.toXML(), writer.getXML(), allowed));
//
// A failure names the first differing node by its path with 1-based positions among siblings of
// the same name, e.g. "/verification[1]/summary[1]/status[1]", says what differs and shows both
// values. Paths given to FormDifferences are element names from the root, without positions; a
// segment "*" matches any one name.

#include <gtest/gtest.h>
#include <wx/string.h>

#include <string>
#include <utility>
#include <vector>

namespace testutil {

// One element of a parsed report. Texts are UTF-8.
struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // in document order
  std::string text;                                             // text and CDATA directly inside
  std::vector<XmlElement> children;

  // The n-th (0-based) child of that name, or null.
  const XmlElement* child(const std::string& childName, int n = 0) const;
  // The element at a relative path of names such as "summary/verifier/host" (first of each name),
  // or null.
  const XmlElement* find(const std::string& path) const;
  // The value of an attribute, or null.
  const std::string* attribute(const std::string& attributeName) const;
};

struct ParsedReport {
  std::string encoding;               // as declared; empty without a declaration
  bool hasStylesheet = false;         // an xml-stylesheet instruction before the root
  std::string stylesheetInstruction;  // its data as written, e.g. type="text/xsl" href="a.xsl"
  XmlElement root;
};

// Parses one rendering as described above.
::testing::AssertionResult ParseReport(const wxString& report, ParsedReport* out);

// The differences between the two forms that a result's rules allow.
class FormDifferences {
 public:
  // The texts of elements at `path` are not compared (their attributes and children are).
  FormDifferences& anyText(const std::string& path);
  // The text form writes the flags at `path` as "1" and "0", the writer form as "true" and "false".
  FormDifferences& boolText(const std::string& path);
  // The text form narrows the texts at `path` to ISO-8859-1 (XMLTools::convertToXMLString): each
  // character beyond it, which the writer form keeps, is a blank there.
  FormDifferences& narrowedText(const std::string& path);
  // Elements at `path` may be missing from the text form; where both forms have one, it is
  // compared as usual.
  FormDifferences& absentFromTextForm(const std::string& path);
  // The same for the writer form.
  FormDifferences& absentFromWriterForm(const std::string& path);

  bool isAnyText(const std::vector<std::string>& names) const;
  bool isBoolText(const std::vector<std::string>& names) const;
  bool isNarrowedText(const std::vector<std::string>& names) const;
  bool mayLackInText(const std::vector<std::string>& names) const;
  bool mayLackInWriter(const std::vector<std::string>& names) const;

 private:
  std::vector<std::vector<std::string>> m_anyText;
  std::vector<std::vector<std::string>> m_boolText;
  std::vector<std::vector<std::string>> m_narrowedText;
  std::vector<std::vector<std::string>> m_absentFromText;
  std::vector<std::vector<std::string>> m_absentFromWriter;
};

// True when both renderings parse and their trees agree except where `allowed` says.
::testing::AssertionResult ReportFormsAgree(const wxString& textForm, const wxString& writerForm,
                                            const FormDifferences& allowed = FormDifferences());

}  // namespace testutil

#endif
