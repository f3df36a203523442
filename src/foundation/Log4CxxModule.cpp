#include <veskapi/core/Log4CxxModule.h>

#include "foundation/Log.h"
#include "foundation/ReplaceFile.h"

#include <log4cxx/basicconfigurator.h>
#include <log4cxx/helpers/loglog.h>
#include <log4cxx/helpers/pool.h>
#include <log4cxx/helpers/transcoder.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/rolling/rollingfileappender.h>

#include <memory>

namespace veskapi::core {

const char* const CLog4CxxModule::DefaultPattern = "%d{ISO8601} %-7p [%3t] [%-42c{2}:%5L] %m%n";

log4cxx::LevelPtr CLog4CxxModule::MapToLog4cxxLevel(LOGLEVEL level) {
  switch (level) {
    case LOGLEVEL_TRACE:
      return log4cxx::Level::getTrace();
    case LOGLEVEL_DEBUG:
      return log4cxx::Level::getDebug();
    case LOGLEVEL_INFO:
      return log4cxx::Level::getInfo();
    case LOGLEVEL_WARN:
      return log4cxx::Level::getWarn();
    case LOGLEVEL_ERROR:
      return log4cxx::Level::getError();
    case LOGLEVEL_FATAL:
      return log4cxx::Level::getFatal();
    case LOGLEVEL_ALL:
      return log4cxx::Level::getAll();
    default:
      return log4cxx::Level::getOff();
  }
}

void CLog4CxxModule::Initialize(std::string logFile, LOGLEVEL level, std::string pattern) {
  log4cxx::LoggerPtr root = log4cxx::Logger::getRootLogger();

  LOG4CXX_DECODE_CHAR(layoutPattern, pattern.empty() ? std::string(DefaultPattern) : pattern);
  auto layout = std::make_shared<log4cxx::PatternLayout>(layoutPattern);

  LOG4CXX_DECODE_CHAR(fileName, logFile);
  auto appender = std::make_shared<log4cxx::rolling::RollingFileAppender>();
  appender->setFile(fileName);
  appender->setLayout(layout);
  appender->setAppend(true);
  appender->setMaxBackupIndex(2);
  appender->setMaxFileSize(LOG4CXX_STR("10MB"));
  // Names in certificates are often German: the file is UTF-8 whatever the host's locale.
  appender->setEncoding(LOG4CXX_STR("UTF-8"));
  // log4cxx opens the file itself, and would wait on a FIFO until a reader came, or write into a
  // device. Such a file is left to it no more than one it cannot open: the appender stays without
  // a file and drops what is logged, as after a failed open.
  if (detail::writableTarget(logFile)) {
    log4cxx::helpers::Pool pool;
    appender->activateOptions(pool);
  } else {
    log4cxx::helpers::LogLog::error(LOG4CXX_STR("the log file ") + fileName +
                                    LOG4CXX_STR(" exists and is no regular file: nothing is written there"));
  }

  root->removeAllAppenders();
  root->addAppender(appender);
  log4cxx::BasicConfigurator::configure(appender);
  root->setLevel(MapToLog4cxxLevel(level));

  log4cxx::LoggerPtr self = detail::classLogger("CLog4CxxModule");
  VLOG_DEBUG(self, "log4cxx Log initialized: " << root->getLevel()->toString());
}

void CLog4CxxModule::SetLogLevel(LOGLEVEL level) {
  log4cxx::Logger::getRootLogger()->setLevel(MapToLog4cxxLevel(level));
}

}  // namespace veskapi::core
