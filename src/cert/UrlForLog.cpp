#include "cert/UrlForLog.h"

namespace veskapi::detail {

namespace {
constexpr size_t kMaxLoggedLength = 1024;

bool isControl(wxUniChar c) {
  const wxUint32 v = c.GetValue();
  return v < 0x20 || (v >= 0x7F && v <= 0x9F);
}
}  // namespace

wxString urlForLog(const wxString& url) {
  wxString clean;
  clean.reserve(url.length());
  for (wxString::const_iterator it = url.begin(); it != url.end(); ++it)
    if (!isControl(*it)) clean << *it;

  const int scheme = clean.Find(wxS("://"));
  const size_t hostStart = scheme == wxNOT_FOUND ? 0 : static_cast<size_t>(scheme) + 3;
  size_t hostEnd = clean.find_first_of(wxS("/?#"), hostStart);
  if (hostEnd == wxString::npos) hostEnd = clean.length();
  const wxString authority = clean.substr(hostStart, hostEnd - hostStart);
  const size_t at = authority.rfind(wxS('@'));
  if (at != wxString::npos) clean = clean.substr(0, hostStart) + wxS("***") + clean.substr(hostStart + at);

  if (clean.length() > kMaxLoggedLength) clean = clean.substr(0, kMaxLoggedLength) + wxS("...");
  return clean;
}

}  // namespace veskapi::detail
