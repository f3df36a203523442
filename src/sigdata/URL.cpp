#include <veskapi/timestamp/entities/URL.h>

#include "foundation/AsciiCase.h"
#include "foundation/Log.h"

#include <wx/crt.h>
#include <wx/uri.h>

#include <climits>

namespace veskapi::timestamp::entities {

VESKAPI_DEFINE_LOGGER(URL::m_logger, "URL");

namespace {

// The leading decimal digits of `text` as a number; 0 when there are none. A number beyond the
// int range stops at INT_MAX instead of wrapping round to another port.
int leadingNumber(const wxString& text) {
  long long value = 0;
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    const wxUniChar c = *it;
    if (c < '0' || c > '9') break;
    value = value * 10 + (c.GetValue() - '0');
    if (value > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(value);
}

// wxURI takes no IP literal apart: it escapes "[" as a character of a host name and loses the
// port and the path of "http://[::1]:8443/tsa". This finds the literal of an authority
// ("//" at the start or after the scheme, user information allowed before the host) and swaps it
// for a plain name that wxURI reads, so the other parts come out right; the literal is returned
// with its brackets, or "" when the address holds none.
// A host that starts with "[" but is no such literal ("http://[2001", "http://[v1.x]") is handed
// over with the bracket escaped: wxURI would try its own literal parse first, which reads past the
// end of the text when the bracket is not closed, and then escape the bracket as "%5b" anyway.
wxString takeIpLiteral(wxString* uri) {
  static const wxString kStandIn = wxS("ip-literal.invalid");
  size_t at = 0;
  // A scheme is ASCII letters, digits and "+-." whatever the host's locale.
  while (at < uri->length()) {
    const wxUniChar c = (*uri)[at];
    if (!veskapi::detail::isAsciiLetter(c.GetValue()) && !veskapi::detail::isAsciiDigit(c.GetValue()) &&
        !wxStrchr(wxS("+-."), c))
      break;
    ++at;
  }
  if (at > 0 && at < uri->length() && (*uri)[at] == ':' &&
      veskapi::detail::isAsciiLetter((*uri)[0].GetValue()))
    ++at;
  else
    at = 0;
  if (uri->compare(at, 2, wxS("//")) != 0) return wxString();
  const size_t authority = at + 2;
  size_t end = uri->find_first_of(wxS("/?#"), authority);
  if (end == wxString::npos) end = uri->length();
  const size_t userEnd = uri->rfind('@', end - 1);
  const size_t host = userEnd != wxString::npos && userEnd >= authority ? userEnd + 1 : authority;
  if (host >= end || (*uri)[host] != '[') return wxString();
  const size_t close = uri->find(']', host);
  bool literal = close != wxString::npos && close < end && close > host + 1;
  for (size_t i = host + 1; literal && i < close; ++i)
    literal = veskapi::detail::isAsciiHexDigit((*uri)[i].GetValue()) || (*uri)[i] == ':' || (*uri)[i] == '.';
  if (!literal) {
    uri->replace(host, 1, wxS("%5b"));
    return wxString();
  }
  const wxString taken = uri->Mid(host, close + 1 - host);
  uri->replace(host, taken.length(), kStandIn);
  return taken;
}

}  // namespace

URL::URL(wxString uri) {
  VLOG_INFO(m_logger, "creating a new URL container from uri");
  const wxString literal = takeIpLiteral(&uri);
  wxURI parsed(uri);
  m_protocol = parsed.GetScheme();
  m_host = literal.empty() ? parsed.GetServer() : literal;
  m_port = leadingNumber(parsed.GetPort());
  if (m_port == 0) m_port = 80;
  const wxString path = parsed.GetPath();
  if (path.length() >= 2) m_resource = path.Mid(1);
}

URL::URL(wxString protocol, wxString host, int port, wxString resource)
    : m_protocol(protocol), m_host(host), m_resource(resource), m_port(port) {
  VLOG_INFO(m_logger, "creating a new URL container");
}

URL::~URL() { VLOG_INFO(m_logger, "deleting url container"); }

wxString URL::getProtocol() const { return m_protocol; }
wxString URL::getHost() const { return m_host; }
wxString URL::getResource() const { return m_resource; }
int URL::getPort() const { return m_port; }
bool URL::hasErrors() const { return m_hasErrors; }

}  // namespace veskapi::timestamp::entities
