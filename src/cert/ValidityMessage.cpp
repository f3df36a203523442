#include "cert/ValidityMessage.h"

#include <veskapi/Msg.h>

#include "foundation/DateText.h"

namespace veskapi::detail {

namespace {
constexpr unsigned int kDateTimePattern = 58;
constexpr unsigned int kValiditySentence = 84;
}  // namespace

wxString validityMessage(const wxDateTime& from, const wxDateTime& to, const wxDateTime& time) {
  const wxString pattern = I18N::CMsg::GetRessString(kDateTimePattern);
  return wxString::Format(
      I18N::CMsg::GetRessString(kValiditySentence), formatDate(from, pattern, wxDateTime::Local),
      formatDate(to, pattern, wxDateTime::Local), formatDate(time, pattern, wxDateTime::Local));
}

}  // namespace veskapi::detail
