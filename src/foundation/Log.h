#ifndef VESKAPI_FOUNDATION_LOG_H
#define VESKAPI_FOUNDATION_LOG_H

// Class loggers and log statements.
//
// Every class that logs has a static `m_logger` (declared in its public header) and defines it in
// its source file with VESKAPI_DEFINE_LOGGER, which binds the logger "VeskAPIExt.<Class>" when the
// library is loaded. Log statements go through VLOG_DEBUG ... VLOG_FATAL: the level is tested
// first, so a disabled statement builds no text.
//
// Messages are assembled as UTF-8 and handed to log4cxx with forcedLogLS, which takes them as they
// are. log4cxx's own char API would transcode through the C locale of the host program and turn
// every umlaut of a German name into '?'. Stream wxString values directly: they are converted with
// their explicit UTF-8 form, never through the locale.

#include <log4cxx/logger.h>
#include <wx/datetime.h>
#include <wx/string.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "foundation/DateText.h"
#include "foundation/NumberText.h"

namespace veskapi::detail {

// Hexadecimal rendering of a code in a log line, as "0x80000004".
struct Hex {
  std::uint64_t value;
};
template <typename T>
inline Hex hex(T v) {
  return Hex{static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(v))};
}

class LogLine {
 public:
  LogLine& operator<<(const char* s) {
    m_text.append(s ? s : "(null)");
    return *this;
  }
  LogLine& operator<<(const std::string& s) {
    m_text.append(s);
    return *this;
  }
  LogLine& operator<<(const wxString& s) {
    const wxScopedCharBuffer utf8 = s.utf8_str();
    m_text.append(utf8.data(), utf8.length());
    return *this;
  }
  LogLine& operator<<(const wchar_t* s) { return *this << wxString(s ? s : L"(null)"); }
  LogLine& operator<<(char c) {
    m_text.push_back(c);
    return *this;
  }
  LogLine& operator<<(bool b) {
    m_text.append(b ? "true" : "false");
    return *this;
  }
  LogLine& operator<<(Hex h) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(h.value));
    m_text.append(buf);
    return *this;
  }
  LogLine& operator<<(double d) { return *this << numberText(d); }
  LogLine& operator<<(const void* p) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%p", p);
    m_text.append(buf);
    return *this;
  }
  LogLine& operator<<(const wxDateTime& d) {
    if (!d.IsValid()) {
      m_text.append("(not set)");
      return *this;
    }
    return *this << detail::formatDate(d, wxS("%Y-%m-%dT%H:%M:%SZ"), wxDateTime::UTC);
  }
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  LogLine& operator<<(T v) {
    m_text.append(std::to_string(v));
    return *this;
  }

  const std::string& str() const { return m_text; }

 private:
  std::string m_text;
};

// Binds a class logger at load time: "VeskAPIExt." followed by the class name without namespace.
inline log4cxx::LoggerPtr classLogger(const char* className) {
  return log4cxx::Logger::getLogger(std::string("VeskAPIExt.") + className);
}

}  // namespace veskapi::detail

#define VESKAPI_DEFINE_LOGGER(member, className) \
  ::log4cxx::LoggerPtr member = ::veskapi::detail::classLogger(className)

#define VESKAPI_LOG_AT(logger, enabled, level, expr)                                            \
  do {                                                                                          \
    const ::log4cxx::LoggerPtr& vesk_logger_ = (logger);                                        \
    if (vesk_logger_ && vesk_logger_->enabled()) {                                              \
      ::veskapi::detail::LogLine vesk_line_;                                                    \
      vesk_line_ << expr;                                                                       \
      vesk_logger_->forcedLogLS(::log4cxx::Level::level(), vesk_line_.str(), LOG4CXX_LOCATION); \
    }                                                                                           \
  } while (0)

#define VLOG_DEBUG(logger, expr) VESKAPI_LOG_AT(logger, isDebugEnabled, getDebug, expr)
#define VLOG_INFO(logger, expr) VESKAPI_LOG_AT(logger, isInfoEnabled, getInfo, expr)
#define VLOG_WARN(logger, expr) VESKAPI_LOG_AT(logger, isWarnEnabled, getWarn, expr)
#define VLOG_ERROR(logger, expr) VESKAPI_LOG_AT(logger, isErrorEnabled, getError, expr)
#define VLOG_FATAL(logger, expr) VESKAPI_LOG_AT(logger, isFatalEnabled, getFatal, expr)

#endif
