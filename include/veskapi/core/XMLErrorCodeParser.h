#ifndef VESKAPI_CORE_XMLERRORCODEPARSER_H
#define VESKAPI_CORE_XMLERRORCODEPARSER_H

#include <veskapi/Export.h>
#include <veskapi/core/ErrorCode.h>

#include <log4cxx/logger.h>
#include <wx/string.h>

#include <string>
#include <vector>

class wxXmlDocument;
class wxXmlNode;

namespace veskapi::core {

class XMLErrorCodeResolver;

// Reads an error-code catalogue file into a resolver:
//
//   <errorcodes>
//     <error-description>
//       <id>8002</id> <severity>ERROR</severity> <short>...</short> <full>...</full>
//     </error-description>
//   </errorcodes>
//
// Entries may also stand deeper, inside elements of other names; fields are optional and may come
// in any order (the last of a kind wins). Severity words are INFO, WARNING, ERROR and FATAL in any
// case; anything else is 1 (INFO). Without an id an entry keeps -1. Files may be ISO-8859-1 without
// a declaration. An entry inside another one is added as an entry of its own, and the outer one
// goes on after it.
class VESKAPI_EXPORT XMLErrorCodeParser {
 public:
  XMLErrorCodeParser();
  virtual ~XMLErrorCodeParser();
  // The reader owns the entries it is building.
  XMLErrorCodeParser(const XMLErrorCodeParser&) = delete;
  XMLErrorCodeParser& operator=(const XMLErrorCodeParser&) = delete;

  // Loads `file` into `resolver`. False with the status "File does not exist" or "XML parse error"
  // (also when the root is not "errorcodes", though its entries are added); else the status
  // "ErrorCode parsing succeeded". A null resolver reads nothing.
  virtual bool read(wxString file, XMLErrorCodeResolver* resolver, wxString& status);

  bool existsFile(wxString file);
  void parseErrorCodes();
  // Walks `node`, its following siblings and what lies below them. Always true.
  bool ProcessChild(wxXmlNode* node);
  void startElement(std::string name);
  void endElement(std::string name);
  void characters(wxString text);
  int DecodeSeverity(wxString text) const;
  void startDocument();

  static log4cxx::LoggerPtr logger;

 protected:
  // Walks a loaded catalogue into m_resolver; clears m_parseResult when its root is not "errorcodes".
  void walkDocument(const wxXmlDocument& doc);

  int m_catalogueState;
  int m_entryState;
  int m_fieldState;
  wxString m_fileName;
  XMLErrorCodeResolver* m_resolver;
  CErrorCode* m_currentEntry;
  bool m_parseResult;

 private:
  void releaseEntries();

  // Entries whose element encloses the entry being read, innermost last; owned.
  std::vector<CErrorCode*> m_enclosingEntries;
};

}  // namespace veskapi::core

#endif
