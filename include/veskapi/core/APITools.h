#ifndef VESKAPI_CORE_APITOOLS_H
#define VESKAPI_CORE_APITOOLS_H

#include <veskapi/Export.h>

#include <wx/string.h>

namespace veskapi::core {

class VESKAPI_EXPORT CAPITools {
 public:
  // A UTF-8 text from the platform libraries as a wxString. A null pointer, and bytes that are
  // not valid UTF-8, give the empty text.
  static wxString wxStringFromChar(const char* s);
};

}  // namespace veskapi::core

#endif
