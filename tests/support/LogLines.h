#ifndef VESKAPI_TESTS_SUPPORT_LOGLINES_H
#define VESKAPI_TESTS_SUPPORT_LOGLINES_H

// The lines that one class logger writes while a LogLines object lives, with the logger set to
// a chosen level for that time.

#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <memory>
#include <string>
#include <vector>

namespace testutil {

class LineCaptureAppender;

class LogLines {
 public:
  struct Line {
    int level;  // log4cxx::Level::INFO_INT and the like
    std::string text;
  };

  LogLines(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level);
  ~LogLines();
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  const std::vector<Line>& lines() const;
  std::vector<std::string> texts() const;
  // How many lines at `level` contain `part`.
  int count(int level, const std::string& part) const;
  // Forgets what was captured so far.
  void clear();

 private:
  log4cxx::LoggerPtr m_logger;
  log4cxx::LevelPtr m_oldLevel;
  bool m_oldAdditivity;
  std::shared_ptr<LineCaptureAppender> m_appender;
};

}  // namespace testutil

#endif
