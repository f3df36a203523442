/*
 * Parses the two renderings of one report into XmlElement trees and compares them under the rules
 * held by FormDifferences. ParseReport turns the wxString back into bytes in the encoding its
 * declaration names, loads them through CXmlFileLoader, records any top-level xml-stylesheet
 * instruction and converts the wx tree. ReportFormsAgree parses both forms, then a Comparer walks
 * the two trees in step, recursing wherever the children under the two cursors share a name and
 * skipping children that FormDifferences allows to be missing. FormDifferences stores each rule
 * path as a list of names, and a rule matches a path of the same length, with "*" matching any one
 * name.
 */
#include "support/ReportCompare.h"

#include "foundation/XmlFileLoader.h"

#include <wx/strconv.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <sstream>

namespace testutil {

namespace {

// Uses the buffer's length, so the result is not cut short at a zero byte.
std::string utf8(const wxString& s) {
  const wxScopedCharBuffer b = s.utf8_str();
  return std::string(b.data(), b.length());
}

// Empty segments are dropped, so "/a//b/" and "a/b" both give {"a", "b"}.
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> names;
  std::string part;
  std::istringstream in(path);
  while (std::getline(in, part, '/')) {
    if (!part.empty()) names.push_back(part);
  }
  return names;
}

// A pattern matches only a path with the same number of names. For example, {"verification", "*",
// "status"} matches {"verification", "summary", "status"} but not {"verification", "status"}.
bool matches(const std::vector<std::vector<std::string>>& patterns, const std::vector<std::string>& names) {
  for (const auto& p : patterns) {
    if (p.size() != names.size()) continue;
    bool all = true;
    for (size_t i = 0; i < p.size() && all; ++i) all = p[i] == "*" || p[i] == names[i];
    if (all) return true;
  }
  return false;
}

// The encoding named by the declaration at the start of the text; empty without one.
std::string declaredEncoding(const std::string& text) {
  // The declaration must start at offset 0, so a text with anything before "<?xml" counts as
  // having none.
  if (text.compare(0, 5, "<?xml") != 0) return std::string();
  const size_t end = text.find("?>");
  // An "encoding" found after "?>" belongs to the document body and is rejected below. For <?xml
  // version="1.0" encoding='ISO-8859-1'?>, open is the first quote, close is the next quote of the
  // same kind, and the result is ISO-8859-1.
  const size_t at = text.find("encoding", 0);
  if (end == std::string::npos || at == std::string::npos || at > end) return std::string();
  const size_t open = text.find_first_of("\"'", at);
  if (open == std::string::npos || open > end) return std::string();
  const size_t close = text.find(text[open], open + 1);
  if (close == std::string::npos || close > end) return std::string();
  return text.substr(open + 1, close - open - 1);
}

// Lowercases byte by byte (ASCII only), so "utf-8" matches "UTF-8".
bool sameNoCase(std::string a, std::string b) {
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  return lower(std::move(a)) == lower(std::move(b));
}

// Text and CDATA children are joined into one string in document order, whatever elements lie
// between them. Comments and processing instructions are dropped.
XmlElement convert(const wxXmlNode* node) {
  XmlElement e;
  e.name = utf8(node->GetName());
  for (const wxXmlAttribute* a = node->GetAttributes(); a; a = a->GetNext()) {
    e.attributes.emplace_back(utf8(a->GetName()), utf8(a->GetValue()));
  }
  for (const wxXmlNode* c = node->GetChildren(); c; c = c->GetNext()) {
    switch (c->GetType()) {
      case wxXML_ELEMENT_NODE:
        e.children.push_back(convert(c));
        break;
      case wxXML_TEXT_NODE:
      case wxXML_CDATA_SECTION_NODE:
        e.text += utf8(c->GetContent());
        break;
      default:
        break;
    }
  }
  return e;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

class Comparer {
 public:
  // Keeps only a reference, so the FormDifferences must outlive the Comparer, as it does in
  // ReportFormsAgree.
  explicit Comparer(const FormDifferences& allowed) : m_allowed(allowed) {}

  ::testing::AssertionResult compare(const XmlElement& text, const XmlElement& writer) {
    if (text.name != writer.name) {
      return ::testing::AssertionFailure()
             << "root element differs: text form <" << text.name << ">, writer form <" << writer.name << ">";
    }
    // names holds the element names from the root to the current element. It is pushed and popped
    // around each recursion and checked against the rule paths.
    std::vector<std::string> names{text.name};
    return element(text, writer, names, "/" + text.name + "[1]");
  }

 private:
  // "1" against "true" and "0" against "false" where the result writes its flags so.
  bool sameBoolean(const std::vector<std::string>& names, const std::string& t, const std::string& w) const {
    if (!m_allowed.isBoolText(names)) return false;
    // One way only: a text form "true" against a writer form "1" does not pass.
    return (t == "1" && w == "true") || (t == "0" && w == "false");
  }

  // The writer's text narrowed as the text form narrows it, where the result does so.
  bool sameNarrowed(const std::vector<std::string>& names, const std::string& t, const std::string& w) const {
    if (!m_allowed.isNarrowedText(names)) return false;
    wxString narrowed;
    const wxString wide = wxString::FromUTF8(w.data(), w.size());
    // Each code point above 0xFF becomes a blank. For example, the writer's "Łódź" (U+0141,
    // U+00F3, d, U+017A) gives " ód ", which is compared with the text form's UTF-8 bytes.
    for (wxString::const_iterator it = wide.begin(); it != wide.end(); ++it)
      narrowed += (*it).GetValue() <= 0xFF ? *it : wxUniChar(' ');
    return t == std::string(narrowed.utf8_str());
  }

  ::testing::AssertionResult element(const XmlElement& t, const XmlElement& w,
                                     std::vector<std::string>& names, const std::string& at) {
    auto tAttrs = t.attributes;
    auto wAttrs = w.attributes;
    // Sorted copies make attribute order irrelevant, while duplicate attributes still count.
    std::sort(tAttrs.begin(), tAttrs.end());
    std::sort(wAttrs.begin(), wAttrs.end());
    if (tAttrs != wAttrs) {
      return ::testing::AssertionFailure() << "at " << at << ": attributes differ: text form "
                                           << describe(tAttrs) << ", writer form " << describe(wAttrs);
    }
    // A text passes when its element's rule says any text, when the texts are equal, or when one
    // of the two conversion rules applies.
    if (!m_allowed.isAnyText(names) && t.text != w.text && !sameBoolean(names, t.text, w.text) &&
        !sameNarrowed(names, t.text, w.text)) {
      return ::testing::AssertionFailure() << "at " << at << ": text differs: text form " << quoted(t.text)
                                           << ", writer form " << quoted(w.text);
    }
    size_t i = 0;
    size_t j = 0;
    // Positions among siblings of the same name, counted in each form as it is walked.
    std::vector<std::pair<std::string, int>> tSeen;
    std::vector<std::pair<std::string, int>> wSeen;
    auto next = [](std::vector<std::pair<std::string, int>>& seen, const std::string& name) {
      for (auto& s : seen) {
        if (s.first == name) return ++s.second;
      }
      seen.emplace_back(name, 1);
      return 1;
    };
    // Two cursors walk the children. Matching names recurse. Otherwise a writer child that may be
    // missing from the text form is skipped first, then a text child that may be missing from the
    // writer form; anything else is the first difference.
    while (i < t.children.size() || j < w.children.size()) {
      const XmlElement* tc = i < t.children.size() ? &t.children[i] : nullptr;
      const XmlElement* wc = j < w.children.size() ? &w.children[j] : nullptr;
      if (tc && wc && tc->name == wc->name) {
        // Both counters advance, so each form's numbering stays correct for later siblings of that
        // name.
        const int pos = next(tSeen, tc->name);
        next(wSeen, wc->name);
        names.push_back(tc->name);
        auto r = element(*tc, *wc, names, at + "/" + tc->name + "[" + std::to_string(pos) + "]");
        names.pop_back();
        if (!r) return r;
        ++i;
        ++j;
        continue;
      }
      // The child sits in the writer form, so the question is whether it may be missing from the
      // text form.
      if (wc && lacking(names, wc->name, true)) {
        // Skipped children are still counted, so reported positions follow the form's own order.
        next(wSeen, wc->name);
        ++j;
        continue;
      }
      if (tc && lacking(names, tc->name, false)) {
        next(tSeen, tc->name);
        ++i;
        continue;
      }
      const std::string tName = tc ? "<" + tc->name + ">" : "nothing";
      const std::string wName = wc ? "<" + wc->name + ">" : "nothing";
      // positionOf gives the number of siblings of that name seen so far, and +1 is this child's
      // 1-based position. When tc is null, the loop condition guarantees that wc is not.
      const std::string pos = tc ? tc->name + "[" + std::to_string(positionOf(tSeen, tc->name) + 1) + "]"
                                 : wc->name + "[" + std::to_string(positionOf(wSeen, wc->name) + 1) + "]";
      return ::testing::AssertionFailure() << "at " << at << "/" << pos << ": children differ: text form has "
                                           << tName << ", writer form has " << wName;
    }
    return ::testing::AssertionSuccess();
  }

  // Whether a child of that name may be missing from the other form.
  bool lacking(std::vector<std::string>& names, const std::string& child, bool inText) const {
    // The rule paths name the child itself, so its name is appended for the check and removed
    // afterwards.
    names.push_back(child);
    const bool ok = inText ? m_allowed.mayLackInText(names) : m_allowed.mayLackInWriter(names);
    names.pop_back();
    return ok;
  }

  static int positionOf(const std::vector<std::pair<std::string, int>>& seen, const std::string& name) {
    for (const auto& s : seen) {
      if (s.first == name) return s.second;
    }
    // An unseen name gives 0, so its first occurrence is reported as [1].
    return 0;
  }

  static std::string describe(const std::vector<std::pair<std::string, std::string>>& attrs) {
    if (attrs.empty()) return "(none)";
    std::string s;
    for (const auto& a : attrs) s += (s.empty() ? "" : " ") + a.first + "=" + quoted(a.second);
    return s;
  }

  const FormDifferences& m_allowed;
};

}  // namespace

const XmlElement* XmlElement::child(const std::string& childName, int n) const {
  for (const auto& c : children) {
    // Only children of that name count down n, and a negative n finds nothing.
    if (c.name == childName && n-- == 0) return &c;
  }
  return nullptr;
}

const XmlElement* XmlElement::find(const std::string& path) const {
  const XmlElement* e = this;
  // An empty path returns this element itself.
  for (const auto& name : splitPath(path)) {
    e = e->child(name);
    if (!e) return nullptr;
  }
  return e;
}

const std::string* XmlElement::attribute(const std::string& attributeName) const {
  for (const auto& a : attributes) {
    // With duplicate names, the first attribute wins.
    if (a.first == attributeName) return &a.second;
  }
  return nullptr;
}

::testing::AssertionResult ParseReport(const wxString& report, ParsedReport* out) {
  const std::string asUtf8 = utf8(report);
  const std::string encoding = declaredEncoding(asUtf8);
  std::string bytes;
  // Without a declaration, or with a UTF-8 one, the UTF-8 bytes are used as they are.
  if (encoding.empty() || sameNoCase(encoding, "UTF-8")) {
    bytes = asUtf8;
  } else {
    wxCSConv conv(wxString::FromUTF8(encoding.c_str()));
    // An unknown encoding name or an unrepresentable character leaves the buffer null, and both
    // end in the failure below.
    const wxCharBuffer b = conv.IsOk() ? conv.cWC2MB(report.wc_str()) : wxCharBuffer();
    if (!b.data()) {
      return ::testing::AssertionFailure()
             << "the report holds a character that its declared encoding " << encoding << " cannot represent";
    }
    bytes.assign(b.data(), b.length());
  }
  wxXmlDocument doc;
  wxString error;
  if (!veskapi::core::CXmlFileLoader::LoadFromBytes(bytes, doc, &error)) {
    // The whole report is appended as UTF-8, so the parser's position can be located.
    return ::testing::AssertionFailure() << "not well-formed: " << utf8(error) << "\n" << asUtf8;
  }
  // out is written only after a successful parse, and its fields are reset because the caller may
  // reuse it.
  out->encoding = encoding;
  out->hasStylesheet = false;
  out->stylesheetInstruction.clear();
  // Only the document's top-level nodes are scanned. With several stylesheet instructions, the
  // last one's data is kept.
  for (const wxXmlNode* n = doc.GetDocumentNode()->GetChildren(); n; n = n->GetNext()) {
    if (n->GetType() == wxXML_PI_NODE && n->GetName() == wxS("xml-stylesheet")) {
      out->hasStylesheet = true;
      out->stylesheetInstruction = utf8(n->GetContent());
    }
  }
  out->root = convert(doc.GetRoot());
  return ::testing::AssertionSuccess();
}

// Each builder adds one rule path and returns *this, so rules can be chained.
FormDifferences& FormDifferences::anyText(const std::string& path) {
  m_anyText.push_back(splitPath(path));
  return *this;
}

FormDifferences& FormDifferences::boolText(const std::string& path) {
  m_boolText.push_back(splitPath(path));
  return *this;
}

FormDifferences& FormDifferences::narrowedText(const std::string& path) {
  m_narrowedText.push_back(splitPath(path));
  return *this;
}

bool FormDifferences::isNarrowedText(const std::vector<std::string>& names) const {
  return matches(m_narrowedText, names);
}

bool FormDifferences::isBoolText(const std::vector<std::string>& names) const {
  return matches(m_boolText, names);
}

FormDifferences& FormDifferences::absentFromTextForm(const std::string& path) {
  m_absentFromText.push_back(splitPath(path));
  return *this;
}

FormDifferences& FormDifferences::absentFromWriterForm(const std::string& path) {
  m_absentFromWriter.push_back(splitPath(path));
  return *this;
}

bool FormDifferences::isAnyText(const std::vector<std::string>& names) const {
  return matches(m_anyText, names);
}

bool FormDifferences::mayLackInText(const std::vector<std::string>& names) const {
  return matches(m_absentFromText, names);
}

bool FormDifferences::mayLackInWriter(const std::vector<std::string>& names) const {
  return matches(m_absentFromWriter, names);
}

::testing::AssertionResult ReportFormsAgree(const wxString& textForm, const wxString& writerForm,
                                            const FormDifferences& allowed) {
  ParsedReport t;
  ParsedReport w;
  // The text form is parsed first, and its failure is reported without parsing the writer form.
  if (auto r = ParseReport(textForm, &t); !r)
    return ::testing::AssertionFailure() << "text form: " << r.message();
  if (auto r = ParseReport(writerForm, &w); !r) {
    return ::testing::AssertionFailure() << "writer form: " << r.message();
  }
  return Comparer(allowed).compare(t.root, w.root);
}

}  // namespace testutil
