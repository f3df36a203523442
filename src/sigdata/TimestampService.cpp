/*
 * Gets one timestamp for a digest from an HTTP timestamp server, all inside the constructor. It
 * builds a CTimestampRequest, then execute resets the results and calls exchange to post the
 * request within a deadline. judge then checks the answer against the request with answerFault,
 * and only then are the answer bytes copied into m_timestamp. Every failure is logged through fail
 * and leaves hasErrors true and a result size of 0. A test-only atomic can replace the deadline.
 */
#include <veskapi/timestamp/TimestampService.h>

#include <veskapi/timestamp/entities/TimestampRequest.h>
#include <veskapi/timestamp/entities/URL.h>

#include "cert/UrlForLog.h"
#include "foundation/AsciiCase.h"
#include "foundation/Log.h"
#include "sigdata/TimestampAnswer.h"
#include "sigdata/TimestampRequestLayout.h"
#include "sigdata/TimestampServiceTimeout.h"

#include <vesk/timestamp.h>

#include <atomic>
#include <cstring>
#include <string>

namespace veskapi::timestamp {

using entities::CTimestampRequest;
using entities::URL;
using entities::request_layout::kDigestLength;
using entities::request_layout::kDigestOffset;

VESKAPI_DEFINE_LOGGER(CTimestampService::m_logger, "CTimestampService");

namespace {

// 0 means no override; atomic so a test may set it while another thread exchanges.
std::atomic<unsigned int> g_timeoutMsForTesting{0};

unsigned int exchangeTimeoutMs() {
  const unsigned int forTesting = g_timeoutMsForTesting.load();
  return forTesting != 0 ? forTesting : CTimestampService::TIMEOUT_SECONDS * 1000u;
}

}  // namespace

void detail::setServiceTimeoutMsForTesting(unsigned int milliseconds) {
  g_timeoutMsForTesting = milliseconds;
}

// The destructor deletes the request and the answer but not m_url, so the URL must outlive the
// service.
CTimestampService::CTimestampService(URL* url, unsigned char* digest) : m_url(url) {
  m_request = new CTimestampRequest(digest);
  execute();
}

CTimestampService::~CTimestampService() {
  delete m_request;
  delete[] m_timestamp;
}

void CTimestampService::execute() {
  VLOG_INFO(m_logger, "entering execute");
  delete[] m_timestamp;
  m_timestamp = nullptr;
  m_resultSize = 0;
  // Set before any step, so every early return below reports failure.
  m_hasErrors = true;
  // The first call sees 0 and sends the request as built; each later call rebuilds it with a new
  // nonce.
  if (m_request->getRequest() && m_exchanges++ > 0) {
    // A request goes out once: an answer recorded for an earlier exchange must not fit the next.
    unsigned char digest[kDigestLength];
    // The digest is copied out first because buildRequest deletes the buffer it lives in.
    std::memcpy(digest, m_request->getRequest() + kDigestOffset, sizeof digest);
    m_request->buildRequest(digest);
  }
  // Used only for log lines; a missing URL logs as an empty address.
  const wxString where =
      m_url
          ? veskapi::detail::urlForLog(m_url->getProtocol() + wxS("://") + m_url->getHost() +
                                       wxString::Format(wxS(":%d/"), m_url->getPort()) + m_url->getResource())
          : wxString();
  std::string answer;
  // judge runs only after a successful exchange; either failing leaves the reset state.
  if (!exchange(where, &answer) || !judge(where, answer)) return;
  m_timestamp = new unsigned char[answer.size()];
  std::memcpy(m_timestamp, answer.data(), answer.size());
  m_resultSize = static_cast<int>(answer.size());
  m_hasErrors = false;
}

bool CTimestampService::exchange(const wxString& where, std::string* answer) {
  // The checks run in order, so only the first one that fails is logged.
  if (!m_request->getRequest()) return fail("no timestamp request", where);
  if (!m_url) return fail("no timestamp server address", where);
  if (!veskapi::detail::sameIgnoringAsciiCase(m_url->getProtocol(), wxS("http")))
    return fail("not an http address", where);
  if (m_url->getHost().empty()) return fail("no host in the address", where);
  // URL keeps an IP literal with its brackets, so a host starting with "[" is such a literal and
  // is refused here.
  if (m_url->getHost().StartsWith(wxS("[")))
    return fail("IP literals are not served, only host names and IPv4 addresses", where);
  if (m_url->getPort() < 1 || m_url->getPort() > 65535) return fail("no port in the range 1 .. 65535", where);

  // The platform's HTTP client keeps the one deadline over the name lookup, the connection, the
  // request and the answer, and bounds the header lines and the answer.
  const wxString address = wxS("http://") + m_url->getHost() +
                           wxString::Format(wxS(":%d/"), m_url->getPort()) + m_url->getResource();
  // The raw request bytes; getRequest was checked above, so length() is REQUEST_LENGTH here.
  const std::string query(reinterpret_cast<const char*>(m_request->getRequest()), m_request->length());
  std::string failure;
  if (!vesk::exchangeTimestampQuery(std::string(address.utf8_str().data()), query, exchangeTimeoutMs(),
                                    MAX_ANSWER, answer, &failure))
    return fail(failure.c_str(), where);
  if (answer->empty()) return fail("the answer is empty", where);
  return true;
}

bool CTimestampService::judge(const wxString& where, const std::string& answer) {
  // The request is passed so that the answer's imprint and nonce can be compared with it byte for
  // byte.
  const char* fault = detail::answerFault(reinterpret_cast<const unsigned char*>(answer.data()),
                                          answer.size(), m_request->getRequest());
  return fault ? fail(fault, where) : true;
}

// Always false, so callers can write "return fail(...)".
bool CTimestampService::fail(const char* why, const wxString& where) {
  VLOG_ERROR(m_logger, "no timestamp from " << where << ": " << why);
  return false;
}

unsigned char* CTimestampService::getTimestamp() const { return m_timestamp; }
int CTimestampService::getResultsize() const { return m_resultSize; }
bool CTimestampService::hasErrors() const { return m_hasErrors; }

}  // namespace veskapi::timestamp
