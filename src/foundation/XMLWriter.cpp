/*
 * Builds an XML document as text in memory and writes it to a file in the character set it
 * declares. Attributes gather in propertys and element text in value until addOpenTagVars or
 * addTagVars turn them into a tag and clear them. The add methods append indented lines to xml,
 * while a stack of open tag names and depth track nesting for indentation and for unnamed close
 * tags. encodeValue escapes element and comment text according to fileEncoding. writeXMLFile
 * prefixes the declaration, converts the whole text with convertForFile, and writes nothing when
 * conversion fails.
 */
#include <veskapi/core/XMLWriter.h>

#include <veskapi/core/Base64Coder.h>

#include "foundation/AsciiCase.h"
#include "foundation/ReplaceFile.h"
#include "foundation/XmlChars.h"

#include <wx/strconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include <iconv.h>

namespace veskapi::core {

namespace {

const wxChar kDefaultVersion[] = wxS("1.0");
const wxChar kDefaultEncoding[] = wxS("ISO-8859-1");

using detail::appendCharacterReference;
using detail::forbiddenInXml;
using detail::kXmlReplacement;

// Converts all of `in` with iconv; false when a character has no form in the target set.
bool iconvAll(const char* to, const char* from, const char* in, size_t inLen, std::string& out) {
  // Also returns false when iconv knows neither character set name.
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  char* src = const_cast<char*>(in);
  size_t left = inLen;
  char chunk[4096];
  bool ok = true;
  while (ok && left > 0) {
    char* dst = chunk;
    size_t room = sizeof chunk;
    const size_t rc = ::iconv(cd, &src, &left, &dst, &room);
    out.append(chunk, sizeof chunk - room);
    // E2BIG only means the chunk is full: the converted part is kept and the loop continues with
    // the rest. Any other error, such as an unconvertible or incomplete character, ends with
    // false.
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) ok = false;
  }
  if (ok) {
    // Stateful encodings return to their initial shift state.
    char* dst = chunk;
    size_t room = sizeof chunk;
    ok = ::iconv(cd, nullptr, nullptr, &dst, &room) != static_cast<size_t>(-1);
    out.append(chunk, sizeof chunk - room);
  }
  ::iconv_close(cd);
  return ok;
}

// The document in the file's character set; false when the set is unknown or cannot hold every
// character. Every conversion is checked by converting back, since some substitute silently.
bool convertForFile(const wxString& text, const wxString& encoding, std::string& bytes) {
  bytes.clear();
  const bool utf8 = veskapi::detail::sameIgnoringAsciiCase(encoding, wxS("UTF-8"));
  const bool latin1 = veskapi::detail::sameIgnoringAsciiCase(encoding, wxS("ISO-8859-1"));
  // UTF-8 and ISO-8859-1 go through wx converters and are matched ignoring ASCII case. The round
  // trip below turns a substituted character into a false result. One example is U+20AC, which
  // ISO-8859-1 cannot hold.
  if (utf8 || latin1) {
    if (text.empty()) return true;
    if (utf8) {
      // wx writes surrogate code points as three bytes each, which is not UTF-8.
      for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const std::uint32_t c = (*it).GetValue();
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
      }
    }
    const wxMBConv& conv = utf8 ? static_cast<const wxMBConv&>(wxConvUTF8) : wxConvISO8859_1;
    size_t len = 0;
    const wxCharBuffer out = conv.cWC2MB(text.wc_str(), text.length(), &len);
    if (!out.data() || len == wxCONV_FAILED) return false;
    size_t back = 0;
    const wxWCharBuffer check = conv.cMB2WC(out.data(), len, &back);
    // Both the length and the content of the back-converted text must equal the original.
    if (!check.data() || back != text.length() || wxString(check.data(), back) != text) return false;
    bytes.assign(out.data(), len);
    return true;
  }

  // Any other name goes to iconv, which refuses what it cannot convert; wxCSConv would fall back
  // to another character set for some names (US-ASCII among them) and write bytes the
  // declaration does not cover. A "//" suffix would ask iconv to transliterate or drop characters.
  if (encoding.empty() || !encoding.IsAscii() || encoding.Contains(wxS("/"))) return false;
  const wxScopedCharBuffer name = encoding.ToAscii();
  // The wide characters are handed to iconv as raw WCHAR_T bytes, so the length is counted in
  // bytes, not characters.
  const char* wide = reinterpret_cast<const char*>(text.wc_str());
  const size_t wideLen = text.length() * sizeof(wchar_t);
  if (!iconvAll(name.data(), "WCHAR_T", wide, wideLen, bytes)) return false;
  std::string back;
  if (!iconvAll("WCHAR_T", name.data(), bytes.data(), bytes.size(), back)) return false;
  // The back conversion must reproduce the wide bytes exactly, so any substitution made by iconv
  // fails the whole write.
  return back.size() == wideLen && back.compare(0, wideLen, wide, wideLen) == 0;
}

}  // namespace

CXMLWriter::CXMLWriter(wxString name)
    : filename(name),
      depth(0),
      indentSize(0),
      allowComments(false),
      version(kDefaultVersion),
      fileEncoding(kDefaultEncoding),
      passwordCoder(wxString()) {
  clear();
}

CXMLWriter::~CXMLWriter() = default;

// Resets the document and the builder state but not filename, version, fileEncoding or the
// password coder. A writer can therefore start another document with the same settings.
void CXMLWriter::clear() {
  xml.clear();
  propertys.clear();
  value.clear();
  stylesheet.clear();
  depth = 0;
  indentSize = 0;
  allowComments = false;
  openTags.Clear();
}

void CXMLWriter::clearValue() { value.clear(); }
void CXMLWriter::clearPropertys() { propertys.clear(); }

wxString CXMLWriter::getFilename() const { return filename; }
void CXMLWriter::setFilename(wxString name) { filename = name; }
void CXMLWriter::setXML(wxString text) { xml = text; }
wxString CXMLWriter::getPropertys() const { return propertys; }
wxString CXMLWriter::getValue() const { return value; }
void CXMLWriter::setStrValue(wxString v) { value = v; }
void CXMLWriter::setIntValue(int v) { value = intToString(v); }
void CXMLWriter::setLongValue(int v) { value = LongToString(v); }
void CXMLWriter::setBoolValue(bool v) { value = boolToString(v); }
int CXMLWriter::getIndentSize() const { return indentSize; }
void CXMLWriter::setIndentSize(int size) { indentSize = size; }
bool CXMLWriter::isAllowComments() const { return allowComments; }
void CXMLWriter::setAllowComments(bool allow) { allowComments = allow; }
wxString CXMLWriter::getStylesheet() const { return stylesheet; }
void CXMLWriter::setStylesheet(wxString href) { stylesheet = href; }
wxString CXMLWriter::getVersion() const { return version; }
void CXMLWriter::setVersion(wxString v) { version = v; }
wxString CXMLWriter::getFileEncoding() const { return fileEncoding; }
void CXMLWriter::getFileEncoding(wxString encoding) { fileEncoding = encoding; }

wxString CXMLWriter::intToString(int v) const { return wxString::Format(wxS("%d"), v); }
wxString CXMLWriter::LongToString(int v) const { return intToString(v); }
wxString CXMLWriter::boolToString(bool v) const { return v ? wxS("true") : wxS("false"); }

wxString CXMLWriter::getBlanks() const {
  if (depth <= 0) return wxString();
  // The width falls back to 4 outside 1..49; for example, depth 2 with indentSize 0 gives 8
  // blanks. A depth of zero or less gives no indentation.
  const int width = indentSize >= 1 && indentSize <= 49 ? indentSize : 4;
  return wxString(wxS(' '), static_cast<size_t>(depth) * static_cast<size_t>(width));
}

wxString CXMLWriter::buildStrProperty(wxString name, wxString v) const {
  wxString escaped;
  escaped.reserve(v.length());
  // Attribute values escape only the quote, ampersand and less-than; characters forbidden in XML
  // become kXmlReplacement. Apostrophes stay as they are because the value sits in double quotes.
  for (wxString::const_iterator it = v.begin(); it != v.end(); ++it) {
    const std::uint32_t c = (*it).GetValue();
    if (c == '"')
      escaped << wxS("&quot;");
    else if (c == '&')
      escaped << wxS("&amp;");
    else if (c == '<')
      escaped << wxS("&lt;");
    else if (forbiddenInXml(c))
      escaped << kXmlReplacement;
    else
      escaped << *it;
  }
  return name + wxS("=\"") + escaped + wxS("\"");
}

wxString CXMLWriter::buildIntProperty(wxString name, int v) const {
  return buildStrProperty(name, intToString(v));
}

wxString CXMLWriter::buildBoolProperty(wxString name, bool v) const {
  return buildStrProperty(name, boolToString(v));
}

wxString CXMLWriter::buildOpenTag(wxString name, wxString attributes, bool empty) const {
  wxString tag = wxS("<") + name;
  if (!attributes.empty()) tag << wxS(' ') << attributes;
  if (empty) tag << wxS('/');
  tag << wxS('>');
  return tag;
}

wxString CXMLWriter::buildCloseTag(wxString name) const { return wxS("</") + name + wxS(">"); }

wxString CXMLWriter::buildCommentTag(wxString text) const {
  wxString body = encodeValue(text, false);
  // Replace works on non-overlapping matches, so one pass can leave new pairs. For example, "---"
  // becomes "- --" and then "- - -". The loop runs until no pair remains.
  while (body.Replace(wxS("--"), wxS("- -")) > 0) {
  }
  // A hyphen right before the closing "-->" is kept apart by the blank in front of it.
  return wxS("<!-- ") + body + wxS(" -->");
}

void CXMLWriter::pushOpenTag(wxString name) { openTags.Add(name); }

wxString CXMLWriter::pullOpenTag() {
  // An empty stack yields an empty name rather than failing.
  if (openTags.IsEmpty()) return wxString();
  const wxString name = openTags.Last();
  openTags.RemoveAt(openTags.GetCount() - 1);
  return name;
}

bool CXMLWriter::isUTF8FileEncoding() const {
  return veskapi::detail::sameIgnoringAsciiCase(fileEncoding, wxS("UTF-8"));
}

bool CXMLWriter::isISO_8859_1FileEncoding() const {
  return veskapi::detail::sameIgnoringAsciiCase(fileEncoding, wxS("ISO-8859-1"));
}

wxString CXMLWriter::encodeValue(wxString v, bool strip) const {
  struct Umlaut {
    std::uint32_t c;
    const wxChar* reference;
    const wxChar* spelt;
  };
  static const Umlaut kUmlauts[] = {
      {0xC4, wxS("&#196;"), wxS("Ae")}, {0xD6, wxS("&#214;"), wxS("Oe")}, {0xDC, wxS("&#220;"), wxS("Ue")},
      {0xE4, wxS("&#228;"), wxS("ae")}, {0xF6, wxS("&#246;"), wxS("oe")}, {0xFC, wxS("&#252;"), wxS("ue")},
      {0xDF, wxS("&#223;"), wxS("sz")},
  };
  // Both checks ignore ASCII case. Other encodings get only the reserved and forbidden character
  // handling, and every other character is left to convertForFile.
  const bool utf8 = isUTF8FileEncoding();
  const bool latin1 = isISO_8859_1FileEncoding();

  // One pass gives what the successive replacements give: no replacement produces a character
  // that a later one looks at.
  wxString out;
  out.reserve(v.length());
  for (wxString::const_iterator it = v.begin(); it != v.end(); ++it) {
    const std::uint32_t c = (*it).GetValue();
    const wxChar* reserved = nullptr;
    switch (c) {
      case '&':
        reserved = wxS("&amp;");
        break;
      case '"':
        reserved = wxS("&quot;");
        break;
      case '\'':
        reserved = wxS("&apos;");
        break;
      case '<':
        reserved = wxS("&lt;");
        break;
      case '>':
        reserved = wxS("&gt;");
        break;
      default:
        break;
    }
    if (reserved) {
      // With strip set, reserved characters are dropped rather than escaped.
      if (!strip) out << reserved;
      continue;
    }
    if (forbiddenInXml(c)) {
      out << kXmlReplacement;
      continue;
    }
    // A parser reads a carriage return of the text as a line feed; its reference survives.
    if (c == 0x0D && !strip) {
      appendCharacterReference(out, c);
      continue;
    }
    // In a UTF-8 file the German umlauts and sharp s become numeric references, or two-letter
    // spellings when stripping. For example, U+00E4 gives "&#228;" or "ae".
    if (utf8) {
      const Umlaut* hit = nullptr;
      for (const Umlaut& u : kUmlauts) {
        if (u.c == c) hit = &u;
      }
      if (hit) {
        out << (strip ? hit->spelt : hit->reference);
        continue;
      }
    }
    // ISO-8859-1 cannot hold characters above U+00FF, so they become character references; with
    // strip set they pass through as they are.
    if (latin1 && !strip && c > 0xFF) {
      appendCharacterReference(out, c);
      continue;
    }
    out << *it;
  }
  return out;
}

void CXMLWriter::addLine(wxString text) { xml << getBlanks() << text << wxS('\n'); }

void CXMLWriter::addOpenTag(wxString name, wxString attributes) {
  xml << getBlanks() << buildOpenTag(name, attributes, false) << wxS('\n');
  // depth rises after the line is written, so the tag sits at its parent's indent and its children
  // one level deeper.
  ++depth;
  pushOpenTag(name);
}

void CXMLWriter::addOpenTagVars(wxString name) {
  // Pending attributes are taken and cleared so that they apply to this one tag only.
  const wxString attributes = propertys;
  propertys.clear();
  addOpenTag(name, attributes);
}

void CXMLWriter::addPropTag(wxString name, wxString attributes, wxString v) {
  xml << getBlanks();
  // An empty value gives a self-closing tag such as <name a="1"/>.
  if (v.empty())
    xml << buildOpenTag(name, attributes, true);
  else
    xml << buildOpenTag(name, attributes, false) << encodeValue(v, false) << buildCloseTag(name);
  xml << wxS('\n');
}

void CXMLWriter::addStrTag(wxString name, wxString v) { addPropTag(name, wxString(), v); }
void CXMLWriter::addIntTag(wxString name, int v) { addStrTag(name, intToString(v)); }
void CXMLWriter::addLongTag(wxString name, int v) { addStrTag(name, LongToString(v)); }
void CXMLWriter::addBoolTag(wxString name, bool v) { addStrTag(name, boolToString(v)); }

void CXMLWriter::addTagVars(wxString name) {
  const wxString attributes = propertys;
  // Takes and clears both the pending attributes and the pending value.
  const wxString text = value;
  propertys.clear();
  value.clear();
  addPropTag(name, attributes, text);
}

void CXMLWriter::addCloseTag(wxString name) {
  // Pops the stack and decrements depth whether or not a name is given. Decrementing first makes
  // the close tag line up with its open tag. An empty name closes the most recently opened tag.
  const wxString popped = pullOpenTag();
  --depth;
  xml << getBlanks() << buildCloseTag(name.empty() ? popped : name) << wxS('\n');
}

void CXMLWriter::addCommentTag(wxString text) {
  // Comments are dropped unless allowComments is set.
  if (allowComments) xml << getBlanks() << buildCommentTag(text) << wxS('\n');
}

void CXMLWriter::addStrProperty(wxString name, wxString v) {
  // Attributes are joined with single blanks in the order they were added.
  if (!propertys.empty()) propertys << wxS(' ');
  propertys << buildStrProperty(name, v);
}

void CXMLWriter::addIntProperty(wxString name, int v) { addStrProperty(name, intToString(v)); }
void CXMLWriter::addBoolProperty(wxString name, bool v) { addStrProperty(name, boolToString(v)); }

void CXMLWriter::addPasswdTag(wxString name, wxString password, int encoding, bool raw) {
  // Encoding 0 writes the password as plain element text with no type attribute. Any pending
  // attributes stay pending.
  if (encoding == 0) {
    addStrTag(name, password);
    return;
  }
  const wxString encoded = passwordCoder.EncodePassword(password, encoding);
  // Any attributes already pending end up on the same tag as type, since addTagVars takes them
  // all.
  addStrProperty(wxS("type"), CXMLPasswordCoder::encodePasswordEncoding(encoding));
  setStrValue(encoded);
  addTagVars(name);
  // The plain copy follows as a sibling element named raw_ plus the tag name. It is written only
  // when comments are allowed and the password is non-empty.
  if (raw && !password.empty() && isAllowComments()) {
    addCommentTag(wxS("not encoded password"));
    addStrTag(wxString::Format(wxS("raw_%s"), name), password);
  }
}

void CXMLWriter::addB64Tag(wxString name, unsigned char* data, int length) {
  // Null data gives an empty, self-closing element.
  const wxString text = data ? Base64Coder::encodeBase64Byte(data, length) : wxString();
  addPropTag(name, wxString(), text);
}

void CXMLWriter::assignPasswordKey(wxString key) { passwordCoder.AssignPasswordKey(key); }

wxString CXMLWriter::getXMLHeader() const {
  // The declaration names fileEncoding, the same value convertForFile uses for the bytes, so the
  // declaration and the file content agree.
  wxString header = wxString::Format(wxS("<?xml version=\"%s\" encoding=\"%s\" standalone=\"yes\"?>\n"),
                                     version, fileEncoding);
  if (!stylesheet.empty())
    header << wxString::Format(wxS("<?xml-stylesheet type=\"text/xsl\" href=\"%s\"?>\n"), stylesheet);
  return header;
}

wxString CXMLWriter::getXML() const { return getXMLHeader() + xml; }

bool CXMLWriter::writeXMLFile(wxFile& file) {
  if (!file.IsOpened()) return false;
  std::string bytes;
  // Nothing is written when the text cannot be represented in fileEncoding, and a short write also
  // returns false.
  if (!convertForFile(getXML(), fileEncoding, bytes)) return false;
  return file.Write(bytes.data(), bytes.size()) == bytes.size();
}

bool CXMLWriter::writeXMLFile() {
  // A filename is required; the converted bytes go to detail::replaceFile with shared access.
  if (filename.empty()) return false;
  std::string bytes;
  if (!convertForFile(getXML(), fileEncoding, bytes)) return false;
  return detail::replaceFile(filename, bytes.data(), bytes.size(), detail::FileAccess::Shared);
}

}  // namespace veskapi::core
