#include "foundation/XmlFileLoader.h"

#include "foundation/ReadFile.h"

#include <wx/filefn.h>
#include <wx/mstream.h>
#include <wx/strconv.h>

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <limits>

namespace veskapi::core {

namespace {

// Catalogue files are a few hundred kilobytes. A wxXmlDocument tree takes up to fifty times the
// size of its text (every empty element is a node of its own), so the cap keeps a wrongly chosen or
// hostile file to a few hundred megabytes; it also keeps every length within expat's int.
constexpr std::uint64_t kMaxBytes = 8u * 1024u * 1024u;

void setError(wxString* error, const wxString& text) {
  if (error) *error = text;
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool startsWith(const std::string& bytes, const char* prefix, std::size_t n) {
  return bytes.size() >= n && bytes.compare(0, n, prefix, n) == 0;
}

// Whether the document names its own encoding: a byte order mark, a UTF-16 start without one
// (expat recognises it), or an encoding in the XML declaration. Such documents go to expat as they
// are; a wrong declaration then fails there.
bool declaresEncoding(const std::string& bytes) {
  if (startsWith(bytes, "\xEF\xBB\xBF", 3) || startsWith(bytes, "\xFE\xFF", 2) ||
      startsWith(bytes, "\xFF\xFE", 2) || startsWith(bytes, "\x00<", 2) || startsWith(bytes, "<\x00", 2)) {
    return true;
  }
  if (!startsWith(bytes, "<?xml", 5) || bytes.size() < 6 || !isXmlSpace(bytes[5])) return false;
  const std::size_t end = bytes.find("?>", 5);
  if (end == std::string::npos) return false;
  for (std::size_t pos = bytes.find("encoding", 5); pos != std::string::npos && pos < end;
       pos = bytes.find("encoding", pos + 1)) {
    if (!isXmlSpace(bytes[pos - 1])) continue;
    std::size_t i = pos + 8;
    while (i < end && isXmlSpace(bytes[i])) ++i;
    if (i < end && bytes[i] == '=') return true;
  }
  return false;
}

// Well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing above
// U+10FFFF.
bool isValidUtf8(const std::string& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    const unsigned char c = *p++;
    if (c < 0x80) continue;
    int extra;
    std::uint32_t cp;
    std::uint32_t min;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (end - p < extra) return false;
    for (int i = 0; i < extra; ++i) {
      const unsigned char t = *p++;
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  }
  return true;
}

std::string latin1ToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Declared single-byte encodings that expat does not know itself, mapped through the system's
// converters as wxXmlDocument maps them, so that both passes read the same characters. A byte the
// encoding does not define is refused.
int XMLCALL unknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
  if (!name || !*name) return XML_STATUS_ERROR;
  wxCSConv conv(wxString::FromUTF8(name));
  if (!conv.IsOk()) return XML_STATUS_ERROR;
  info->map[0] = 0;
  for (int b = 1; b < 256; ++b) {
    const char mb[2] = {static_cast<char>(b), '\0'};
    wchar_t wc[4] = {0, 0, 0, 0};
    const size_t n = conv.ToWChar(wc, 4, mb, 1);
    info->map[b] = (n == wxCONV_FAILED || n < 1) ? -1 : static_cast<int>(wc[0]);
  }
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

struct DepthCheck {
  XML_Parser parser = nullptr;
  int depth = 0;
  bool tooDeep = false;
};

void XMLCALL startElement(void* data, const XML_Char*, const XML_Char**) {
  auto* check = static_cast<DepthCheck*>(data);
  if (++check->depth > CXmlFileLoader::kMaxDepth) {
    check->tooDeep = true;
    XML_StopParser(check->parser, XML_FALSE);
  }
}

void XMLCALL endElement(void* data, const XML_Char*) { --static_cast<DepthCheck*>(data)->depth; }

// Stands in for wxXmlDocument's own default handler, whose presence keeps expat from expanding
// internal entities in element content: the check sees what the tree will hold.
void XMLCALL ignoreDefault(void*, const XML_Char*, int) {}

// The first pass: well-formedness, encoding and depth, without building anything.
bool checkDocument(const std::string& bytes, wxString* error) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (!parser) {
    setError(error, wxS("cannot create an XML parser"));
    return false;
  }
  DepthCheck check;
  check.parser = parser;
  XML_SetUserData(parser, &check);
  XML_SetElementHandler(parser, startElement, endElement);
  XML_SetDefaultHandler(parser, ignoreDefault);
  XML_SetUnknownEncodingHandler(parser, unknownEncoding, nullptr);
  const bool parsed =
      XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) != XML_STATUS_ERROR;
  bool ok = parsed && !check.tooDeep;
  if (check.tooDeep) {
    setError(error,
             wxString::Format(wxS("elements nested deeper than %d levels"), CXmlFileLoader::kMaxDepth));
  } else if (!parsed) {
    const char* what = XML_ErrorString(XML_GetErrorCode(parser));
    setError(error, wxString::Format(wxS("XML error at line %lu: %s"),
                                     static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)),
                                     wxString::FromUTF8(what ? what : "unknown error")));
  }
  XML_ParserFree(parser);
  return ok;
}

}  // namespace

bool CXmlFileLoader::LoadFromBytes(const std::string& bytes, wxXmlDocument& doc, wxString* error) {
  if (bytes.size() > kMaxBytes) {
    setError(error, wxS("document too large"));
    return false;
  }
  std::string transcoded;
  const std::string* input = &bytes;
  if (!declaresEncoding(bytes) && !isValidUtf8(bytes)) {
    transcoded = latin1ToUtf8(bytes);
    if (transcoded.size() > kMaxBytes) {
      setError(error, wxS("document too large"));
      return false;
    }
    input = &transcoded;
  }
  if (!checkDocument(*input, error)) return false;

  // wxXmlDocument reports a failure through wx's log, and silencing that (wxLogNull) flips wx's
  // logging switch for the whole process. The first pass ran expat over the same bytes, with the
  // same encodings, so this parse does not fail but where memory runs out.
  wxMemoryInputStream stream(input->data(), input->size());
  if (!doc.Load(stream, wxS("UTF-8"), wxXMLDOC_NONE) || !doc.GetRoot()) {
    setError(error, wxS("XML document could not be loaded"));
    return false;
  }
  return true;
}

bool CXmlFileLoader::Load(const wxString& path, wxXmlDocument& doc, wxString* error) {
  if (path.empty() || !wxFileExists(path)) {
    setError(error, wxS("file does not exist: ") + path);
    return false;
  }
  // The library's own reader: wx's would report a failure through wx's log.
  const detail::RegularFile file(path);
  if (!file.ok()) {
    setError(error, wxS("cannot open file: ") + path);
    return false;
  }
  if (file.size() > kMaxBytes) {
    setError(error, wxS("file too large: ") + path);
    return false;
  }
  std::string bytes(static_cast<std::size_t>(file.size()), '\0');
  if (!bytes.empty() &&
      !detail::readFully(file.fd(), reinterpret_cast<unsigned char*>(&bytes[0]), bytes.size())) {
    setError(error, wxS("cannot read file: ") + path);
    return false;
  }
  return LoadFromBytes(bytes, doc, error);
}

}  // namespace veskapi::core
