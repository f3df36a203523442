#ifndef VESKAPI_CORE_IERRORCODERESOLVER_H
#define VESKAPI_CORE_IERRORCODERESOLVER_H

#include <veskapi/Export.h>

#include <wx/string.h>

namespace veskapi::core {

// The weight of a status or result code: 1 INFO, 2 WARNING, 3 ERROR, 4 FATAL. A code that a resolver
// does not know has severity 1.
typedef int ErrorSeverity;

// Maps a status or result code to a text and a severity. The library only borrows resolvers: it
// never creates, fills or deletes one. Clients may attach an implementation of their own.
class VESKAPI_EXPORT IErrorCodeResolver {
 public:
  virtual ~IErrorCodeResolver();
  virtual wxString getLanguage() const = 0;
  virtual wxString getMessage(int code) const = 0;
  virtual int getSeverity(int code) const = 0;
};

}  // namespace veskapi::core

#endif
