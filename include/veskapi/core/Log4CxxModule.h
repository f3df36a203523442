#ifndef VESKAPI_CORE_LOG4CXXMODULE_H
#define VESKAPI_CORE_LOG4CXXMODULE_H

#include <veskapi/Export.h>

#include <log4cxx/level.h>

#include <string>

namespace veskapi::core {

// Log set-up for client programs. The library never configures log4cxx by itself: a client that
// wants a log file calls Initialize once, before it uses the other classes. Every class of the
// library logs through its own logger "VeskAPIExt.<Class>", which follows the root logger's level.
class VESKAPI_EXPORT CLog4CxxModule {
 public:
  // Fixed to int: clients pass any number, and every value outside 1 to 7 means off.
  enum LOGLEVEL : int {
    LOGLEVEL_OFF = 0,
    LOGLEVEL_TRACE = 1,
    LOGLEVEL_DEBUG = 2,
    LOGLEVEL_INFO = 3,
    LOGLEVEL_WARN = 4,
    LOGLEVEL_ERROR = 5,
    LOGLEVEL_FATAL = 6,
    LOGLEVEL_ALL = 7
  };

  // Sends all log output to a rolling file (10MB, two backups, appended, written as UTF-8) with
  // `pattern` as layout, or the default layout when it is empty, and sets the root level. A later
  // call replaces the earlier file. Any level outside 1 to 7 means off. A file that exists and is
  // no regular file (a FIFO, a device, a socket, a folder) is not opened: as with a file that
  // cannot be opened, log4cxx's own error output says so once and the log output goes nowhere.
  static void Initialize(std::string logFile, LOGLEVEL level, std::string pattern);
  static void SetLogLevel(LOGLEVEL level);
  static log4cxx::LevelPtr MapToLog4cxxLevel(LOGLEVEL level);

  // "%d{ISO8601} %-7p [%3t] [%-42c{2}:%5L] %m%n"
  static const char* const DefaultPattern;
};

}  // namespace veskapi::core

#endif
