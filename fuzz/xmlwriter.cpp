// Report values come from certificates and documents that anyone can make. Whatever the text,
// the XML writer's document is well-formed for a real parser (expat through wxXmlDocument), and
// element texts, attribute values and passwords read back as what was written.

#include <veskapi/core/XMLPasswordCoder.h>
#include <veskapi/core/XMLWriter.h>

#include <wx/file.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using veskapi::core::CXMLPasswordCoder;
using veskapi::core::CXMLWriter;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool isSurrogate(wxUniChar::value_type c) { return c >= 0xD800 && c <= 0xDFFF; }

// What a parser gives back for a text the writer was handed: characters XML cannot hold become
// "?" (wx decodes some malformed UTF-8 to values beyond U+10FFFF, which no XML file can hold); an
// element text keeps its carriage returns, written as references, while in attribute values line
// ends become line feeds and every blank-like character a blank.
wxString expected(const wxString& text, bool attribute) {
  wxString out;
  for (size_t i = 0; i < text.length(); ++i) {
    wxUniChar::value_type c = text[i].GetValue();
    if (c == '\r' && attribute) {
      if (i + 1 < text.length() && text[i + 1] == '\n') ++i;
      c = '\n';
    }
    const bool forbidden = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || isSurrogate(c) ||
                           c == 0xFFFE || c == 0xFFFF || c > 0x10FFFF;
    if (forbidden) c = '?';
    if (attribute && (c == '\t' || c == '\n')) c = ' ';
    out += wxUniChar(c);
  }
  return out;
}

wxXmlNode* child(wxXmlNode* parent, const wxString& name) {
  for (wxXmlNode* n = parent->GetChildren(); n; n = n->GetNext()) {
    if (n->GetType() == wxXML_ELEMENT_NODE && n->GetName() == name) return n;
  }
  std::abort();
}

std::string writeToMemory(CXMLWriter& writer) {
  const int fd = ::memfd_create("xmlwriter", 0);
  require(fd >= 0);
  wxFile file(fd);
  const bool written = writer.writeXMLFile(file);
  std::string bytes;
  if (written) {
    ::lseek(fd, 0, SEEK_SET);
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<size_t>(n));
  }
  file.Close();
  require(written);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static wxLogNull quiet;
  const bool utf8 = data[0] & 1;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const wxString text =
      (data[0] & 2) ? wxString(bytes, wxConvISO8859_1, size - 1) : wxString::FromUTF8(bytes, size - 1);

  // An ISO-8859-1 file has no form for other characters in attribute values.
  wxString attribute;
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    if (utf8 || (*it).GetValue() <= 0xFF) attribute += *it;
  }
  if (utf8) {
    // Nor has a UTF-8 file for lone UTF-16 halves.
    attribute.clear();
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
      if (!isSurrogate((*it).GetValue())) attribute += *it;
    }
  }

  CXMLWriter writer(wxS("unused.xml"));
  writer.getFileEncoding(utf8 ? wxS("UTF-8") : wxS("ISO-8859-1"));
  writer.setAllowComments(true);
  writer.assignPasswordKey(wxS("k3y"));
  writer.addStrProperty(wxS("value"), attribute);
  writer.addOpenTagVars(wxS("root"));
  writer.addCommentTag(text);
  writer.addStrTag(wxS("text"), text);
  writer.addPasswdTag(wxS("plain"), text, 0, true);
  writer.addPasswdTag(wxS("b64"), text, 1, true);
  writer.addPasswdTag(wxS("key"), text, 2, true);
  writer.addCloseTag(wxString());

  const std::string document = writeToMemory(writer);
  wxMemoryInputStream stream(document.data(), document.size());
  wxXmlDocument doc;
  require(doc.Load(stream, wxS("UTF-8"), wxXMLDOC_KEEP_WHITESPACE_NODES));
  wxXmlNode* root = doc.GetRoot();
  require(root && root->GetName() == wxS("root"));
  require(root->GetAttribute(wxS("value")) == expected(attribute, true));
  require(child(root, wxS("text"))->GetNodeContent() == expected(text, false));
  require(child(root, wxS("plain"))->GetNodeContent() == expected(text, false));

  bool unicode = true;
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it)
    unicode = unicode && !isSurrogate((*it).GetValue()) && (*it).GetValue() <= 0x10FFFF;
  if (unicode) {
    const CXMLPasswordCoder reader(wxS("k3y"));
    require(reader.DecodePassword(child(root, wxS("b64"))->GetNodeContent(), 1) == text);
    require(reader.DecodePassword(child(root, wxS("key"))->GetNodeContent(), 2) == text);
  }
  return 0;
}
