// The smallest client: links the installed library and asks it for a localized text.
#include <veskapi/Msg.h>
#include <veskapi/core/VerificationError.h>

#include <cstdio>

int main() {
  I18N::CMsg::iLanguage = 1;
  const wxString text = veskapi::core::CVerificationError::GetErrorString(0, 0, false, false);
  std::printf("%s\n", text.utf8_str().data());
  return text == wxS("Signature is valid") ? 0 : 1;
}
