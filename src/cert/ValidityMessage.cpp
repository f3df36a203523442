#include "cert/ValidityMessage.h"

#include <veskapi/Msg.h>

namespace veskapi::detail {

namespace {
constexpr unsigned int kDateTimePattern = 58;
constexpr unsigned int kValiditySentence = 84;
}  // namespace

wxString validityMessage(const wxDateTime& from, const wxDateTime& to, const wxDateTime& time) {
  const wxString pattern = I18N::CMsg::GetRessString(kDateTimePattern);
  return wxString::Format(I18N::CMsg::GetRessString(kValiditySentence),
                          from.Format(pattern, wxDateTime::Local), to.Format(pattern, wxDateTime::Local),
                          time.Format(pattern, wxDateTime::Local));
}

}  // namespace veskapi::detail
