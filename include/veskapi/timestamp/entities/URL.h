#ifndef VESKAPI_TIMESTAMP_ENTITIES_URL_H
#define VESKAPI_TIMESTAMP_ENTITIES_URL_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/string.h>

namespace veskapi::timestamp::entities {

// The address of a timestamp server, split into scheme, host, port and resource.
class VESKAPI_EXPORT URL {
 public:
  // Takes the parts of `uri` as a URI reference yields them, possibly empty: the scheme as
  // written, the host (an IPv6 literal with its brackets), the port (80 when none is given, when
  // it is 0 and when it does not read as a number; a number beyond the int range stops at
  // INT_MAX), and the path without its first character. User information, query and fragment
  // are dropped.
  explicit URL(wxString uri);
  // Keeps the four values as given, port 0 included.
  URL(wxString protocol, wxString host, int port, wxString resource);
  ~URL();

  wxString getProtocol() const;
  wxString getHost() const;
  wxString getResource() const;
  int getPort() const;
  // Always false: an address is taken as it is written; whoever uses it judges it.
  bool hasErrors() const;

 private:
  static log4cxx::LoggerPtr m_logger;

  wxString m_protocol;
  wxString m_host;
  wxString m_resource;
  int m_port = 80;
  bool m_hasErrors = false;
};

}  // namespace veskapi::timestamp::entities

#endif
