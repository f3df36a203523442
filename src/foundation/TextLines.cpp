#include "foundation/TextLines.h"

#include <veskapi/core/XMLTools.h>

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

// The second step of TextEscape::Latin1: ISO-8859-1 characters stay, control characters other
// than tab, line feed and carriage return, surrogates, U+FFFE, U+FFFF and what lies beyond Unicode
// become "?", every other character a numeric reference.
void appendLatin1(wxString& out, wxUniChar character) {
  const std::uint32_t c = character.GetValue();
  if (c < 0x20) {
    out += (c == 0x09 || c == 0x0A || c == 0x0D) ? character : wxUniChar('?');
  } else if (c <= 0xFF) {
    out += character;
  } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF || c > 0x10FFFF) {
    out += wxUniChar('?');
  } else {
    out << wxS("&#") << static_cast<unsigned long>(c) << wxS(";");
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

}  // namespace

void appendEscaped(wxString& out, const wxString& text, TextEscape escape) {
  switch (escape) {
    case TextEscape::None:
      out += text;
      return;
    case TextEscape::Narrowed:
      out += core::XMLTools::convertToXMLString(text);
      return;
    default:
      break;
  }
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    const std::uint32_t c = (*it).GetValue();
    const wxChar* reference = escape == TextEscape::Latin1Only ? nullptr : specialReference(c);
    // Entities replaces the first five of Special's characters alone.
    if (reference && (escape != TextEscape::Entities || c < 0x80)) {
      out += reference;
    } else if (escape == TextEscape::Latin1 || escape == TextEscape::Latin1Only) {
      appendLatin1(out, *it);
    } else {
      out += *it;
    }
  }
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
  appendEscaped(m_text, text, escape);
  closeTag(name);
}

void TextLines::valueOrEmpty(const wxChar* name, wxString text, TextEscape escape) {
  const size_t start = m_text.length();
  indent();
  openTag(name);
  const size_t content = m_text.length();
  appendEscaped(m_text, text, escape);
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
  appendEscaped(m_text, text, escape);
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
