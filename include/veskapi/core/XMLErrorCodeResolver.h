#ifndef VESKAPI_CORE_XMLERRORCODERESOLVER_H
#define VESKAPI_CORE_XMLERRORCODERESOLVER_H

#include <veskapi/Export.h>
#include <veskapi/core/ErrorCode.h>
#include <veskapi/core/IErrorCodeResolver.h>

#include <log4cxx/logger.h>
#include <wx/list.h>
#include <wx/string.h>

namespace veskapi::core {

// The resolver loaded from an error-code catalogue file, or filled entry by entry. Entries are
// only ever appended; a lookup takes the first entry with the code. A code without an entry, or
// with an empty full text, gives the text of code 1; its severity is 1 unless its entry says
// otherwise. The language is only stored. Fill it before lending it out: nothing is locked.
class VESKAPI_EXPORT XMLErrorCodeResolver : public IErrorCodeResolver {
 public:
  XMLErrorCodeResolver();
  virtual ~XMLErrorCodeResolver();
  // The resolver owns its entries.
  XMLErrorCodeResolver(const XMLErrorCodeResolver&) = delete;
  XMLErrorCodeResolver& operator=(const XMLErrorCodeResolver&) = delete;

  wxString getLanguage() const override;
  wxString getMessage(int code) const override;
  int getSeverity(int code) const override;

  void setLanguage(wxString language);
  // Appends `entry` and takes ownership of it. A null entry is ignored.
  void addErrorCode(CErrorCode* entry);
  // Reads an error-code catalogue file and appends its entries. False when the file is missing or
  // not well-formed (nothing added) or its root is not "errorcodes" (the entries below it added).
  bool Initialize(wxString file);

  static log4cxx::LoggerPtr logger;

 protected:
  // The first entry with `code`, or null.
  const CErrorCode* find(int code) const;

  wxString m_language;
  wxList* m_errorCodeList;  // of CErrorCode, owned
};

}  // namespace veskapi::core

#endif
