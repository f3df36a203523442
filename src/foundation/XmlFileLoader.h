#ifndef VESKAPI_FOUNDATION_XMLFILELOADER_H
#define VESKAPI_FOUNDATION_XMLFILELOADER_H

#include <veskapi/Export.h>

#include <wx/string.h>
#include <wx/xml/xml.h>

#include <string>

namespace veskapi::core {

// Loads an XML file that may be ISO-8859-1 without a declaration. Declared encodings are honoured;
// without a declaration, bytes that are not valid UTF-8 are read as ISO-8859-1. Documents nested
// deeper than kMaxDepth, entity expansion attacks and files that are not well-formed fail cleanly,
// and so do documents larger than 8 MiB, whose trees would take hundreds of megabytes.
//
// The document is checked by a first expat pass before wxXmlDocument builds its tree, so that no
// tree deeper than kMaxDepth is ever built (wxXmlNode frees its children recursively). Whitespace-only
// text nodes are dropped, as wxXmlDocument::Load does without flags. External entities are never
// fetched; references to general entities in element content are left out of the tree, as
// wxXmlDocument does.
class VESKAPI_EXPORT CXmlFileLoader {
 public:
  static constexpr int kMaxDepth = 256;
  static bool Load(const wxString& path, wxXmlDocument& doc, wxString* error = nullptr);
  static bool LoadFromBytes(const std::string& bytes, wxXmlDocument& doc, wxString* error = nullptr);
};

}  // namespace veskapi::core

#endif
