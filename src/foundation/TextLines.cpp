#include "foundation/TextLines.h"

#include <veskapi/core/XMLTools.h>

#include "foundation/XmlChars.h"

#include <cstdint>
#include <utility>

namespace veskapi::detail {

namespace {

// The reference of a character that TextEscape::Special replaces; null for any other.
const wxChar* specialReference(std::uint32_t c) {
  switch (c) {
    case 0x26:
      return wxS("&amp;");
    case 0x3C:
      return wxS("&lt;");
    case 0x3E:
      return wxS("&gt;");
    case 0x22:
      return wxS("&quot;");
    case 0x27:
      return wxS("&apos;");
    case 0xC4:
      return wxS("&#196;");
    case 0xD6:
      return wxS("&#214;");
    case 0xDC:
      return wxS("&#220;");
    case 0xE4:
      return wxS("&#228;");
    case 0xF6:
      return wxS("&#246;");
    case 0xFC:
      return wxS("&#252;");
    case 0xDF:
      return wxS("&#223;");
    default:
      return nullptr;
  }
}

// A character as the text form's declaration, ISO-8859-1 and XML 1.0, can hold it.
void appendDeclared(wxString& out, wxUniChar character) {
  const std::uint32_t c = character.GetValue();
  if (forbiddenInXml(c)) {
    out += kXmlReplacement;
  } else if (c == 0x0D || c > 0xFF) {
    appendCharacterReference(out, c);
  } else {
    out += character;
  }
}

void appendDecimal(wxString& out, int n) {
  wxChar digits[12];
  size_t i = sizeof digits / sizeof digits[0];
  // Through unsigned, so that the most negative int has a magnitude too.
  unsigned int magnitude = n < 0 ? 0u - static_cast<unsigned int>(n) : static_cast<unsigned int>(n);
  do {
    digits[--i] = static_cast<wxChar>(wxS('0') + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 0) digits[--i] = wxS('-');
  out.append(digits + i, sizeof digits / sizeof digits[0] - i);
}

// `text` escaped as `escape` names, each character that the escape leaves as it is handed to
// `plain`.
template <typename Plain>
void escapeEach(wxString& out, const wxString& text, TextEscape escape, Plain&& plain) {
  if (escape == TextEscape::Narrowed) {
    const wxString narrowed = core::XMLTools::convertToXMLString(text);
    for (wxString::const_iterator it = narrowed.begin(); it != narrowed.end(); ++it) plain(out, *it);
    return;
  }
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    const std::uint32_t c = (*it).GetValue();
    const wxChar* reference = escape == TextEscape::None ? nullptr : specialReference(c);
    // Entities replaces the first five of Special's characters alone.
    if (reference && (escape != TextEscape::Entities || c < 0x80)) {
      out += reference;
    } else {
      plain(out, *it);
    }
  }
}

}  // namespace

void appendEscaped(wxString& out, const wxString& text, TextEscape escape) {
  if (escape == TextEscape::None) {
    out += text;
    return;
  }
  escapeEach(out, text, escape, [](wxString& o, wxUniChar c) { o += c; });
}

void appendValue(wxString& out, const wxString& text, TextEscape escape) {
  escapeEach(out, text, escape, appendDeclared);
}

TextLines::TextLines(int depth) : m_depth(depth) {}

bool TextLines::isText() const { return true; }

void TextLines::append(wxString&& lines) {
  if (m_text.empty()) {
    m_text = std::move(lines);
  } else {
    m_text += lines;
  }
}

wxString TextLines::take() {
  wxString text;
  text.swap(m_text);
  m_open.clear();
  return text;
}

void TextLines::indent() {
  if (m_depth > 0) m_text.append(static_cast<size_t>(m_depth), wxS('\t'));
}

void TextLines::openTag(const wxChar* name) {
  m_text += wxS('<');
  m_text += name;
  m_text += wxS('>');
}

void TextLines::closeTag(const wxChar* name) {
  m_text += wxS("</");
  m_text += name;
  m_text += wxS(">\n");
}

void TextLines::opened(const wxChar* name) {
  m_open.push_back(name);
  ++m_depth;
}

void TextLines::open(const wxChar* name) {
  indent();
  openTag(name);
  m_text += wxS('\n');
  opened(name);
}

void TextLines::open(const wxChar* name, const wxChar* attribute, const wxString& value) {
  indent();
  m_text << wxS('<') << name << wxS(' ') << attribute << wxS("=\"") << value << wxS("\">\n");
  opened(name);
}

void TextLines::close() {
  if (m_open.empty()) return;
  --m_depth;
  indent();
  closeTag(m_open.back());
  m_open.pop_back();
}

void TextLines::value(const wxChar* name, wxString text, TextEscape escape) {
  indent();
  openTag(name);
  appendValue(m_text, text, escape);
  closeTag(name);
}

void TextLines::valueOrEmpty(const wxChar* name, wxString text, TextEscape escape) {
  const size_t start = m_text.length();
  indent();
  openTag(name);
  const size_t content = m_text.length();
  appendValue(m_text, text, escape);
  if (m_text.length() != content) {
    closeTag(name);
    return;
  }
  m_text.erase(start);
  emptyParent(name);
}

void TextLines::value(const wxChar* name, const wxChar* attribute, const wxString& attributeValue,
                      wxString text, TextEscape escape) {
  indent();
  m_text << wxS('<') << name << wxS(' ') << attribute << wxS("=\"") << attributeValue << wxS("\">");
  appendValue(m_text, text, escape);
  closeTag(name);
}

void TextLines::flag(const wxChar* name, bool on) {
  indent();
  openTag(name);
  m_text += on ? wxS("true") : wxS("false");
  closeTag(name);
}

void TextLines::number(const wxChar* name, int n) {
  indent();
  openTag(name);
  appendDecimal(m_text, n);
  closeTag(name);
}

void TextLines::comment(const wxString& sentence) {
  indent();
  m_text << wxS("<!-- ") << sentence << wxS(" -->\n");
}

void TextLines::emptyParent(const wxChar* name) {
  indent();
  m_text << wxS('<') << name << wxS("/>\n");
}

int TextLines::setTextDepth(int depth) { return std::exchange(m_depth, depth); }

}  // namespace veskapi::detail
