#ifndef VESKAPI_TIMESTAMP_TIMESTAMPSERVICE_H
#define VESKAPI_TIMESTAMP_TIMESTAMPSERVICE_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/string.h>

#include <string>

namespace veskapi::timestamp {

namespace entities {
class CTimestampRequest;
class URL;
}  // namespace entities

// Asks the timestamp server at a URL for a timestamp over a SHA-1 digest: the request
// (entities::CTimestampRequest) is sent as an HTTP POST of "application/timestamp-query" and
// the answer read back.
//
// The answer is kept only when it counts: HTTP status 200, at most MAX_ANSWER bytes, status
// granted (or granted with modifications), the token's signature verifies and its signer is a
// timestamp authority anchored in the key store's ca/ folder (CTsrInfo), its message imprint is
// the request's and its nonce the request's. Otherwise hasErrors() is true and no answer is kept.
//
// Only http addresses are served, directly: no proxy (neither the provider's nor one from the
// environment), no redirect followed. The whole exchange (name lookup, connection, request, header
// lines and answer together) ends within TIMEOUT_SECONDS, whatever the server sends or withholds;
// at most 64 KiB of header lines and MAX_ANSWER bytes of answer are read, and an answer shorter
// than its Content-Length is a broken exchange. The exchange goes through the signing platform's
// HTTP client, which needs no set-up of the host program (wx sockets need not be initialised).
// Every failed exchange leaves one error line in the class's log naming the address and the cause
// (a time-out, a name that does not resolve, a refused connection, an HTTP status, an answer too
// long or broken off, no timestamp answer, ...).
class VESKAPI_EXPORT CTimestampService {
 public:
  static const int TIMEOUT_SECONDS = 15;
  static const unsigned int MAX_ANSWER = 1024 * 1024;

  // Keeps the URL (borrowed: it must live as long as the service), builds the request from the
  // first 20 bytes of `digest` (read here only) and runs the exchange.
  CTimestampService(entities::URL* url, unsigned char* digest);
  ~CTimestampService();
  CTimestampService(const CTimestampService&) = delete;
  CTimestampService& operator=(const CTimestampService&) = delete;

  // Runs the exchange again for the same digest, with a new nonce; the previous answer is
  // released first.
  void execute();

  // The answer, a DER TimeStampResp (borrowed, valid until the next execute or the service's
  // end), and its length; NULL and 0 when there is none.
  unsigned char* getTimestamp() const;
  int getResultsize() const;
  // True when the last exchange brought no answer that counts.
  bool hasErrors() const;

 private:
  static log4cxx::LoggerPtr m_logger;

  bool exchange(const wxString& where, std::string* answer);
  bool judge(const wxString& where, const std::string& answer);
  // Logs why the exchange with `where` failed; always false.
  bool fail(const char* why, const wxString& where);

  wxString m_text;
  entities::URL* m_url;
  unsigned char* m_timestamp = nullptr;
  int m_resultSize = 0;
  bool m_hasErrors = false;
  entities::CTimestampRequest* m_request = nullptr;
  int m_exchanges = 0;
};

}  // namespace veskapi::timestamp

#endif
