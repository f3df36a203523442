#include <veskapi/core/APITools.h>

namespace veskapi::core {

wxString CAPITools::wxStringFromChar(const char* s) {
  if (!s) return wxString();
  // FromUTF8 validates and yields the empty text for malformed input: bytes that are not UTF-8
  // are dropped rather than guessed at in some other code page.
  return wxString::FromUTF8(s);
}

}  // namespace veskapi::core
