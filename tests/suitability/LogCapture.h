#ifndef VESKAPI_TESTS_SUITABILITY_LOGCAPTURE_H
#define VESKAPI_TESTS_SUITABILITY_LOGCAPTURE_H

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <memory>
#include <string>
#include <vector>

namespace suitabilitytest {

class CaptureAppender;

// Collects what one logger writes while the capture lives.
class LogCapture {
 public:
  struct Line {
    int level;
    std::string text;
  };

  explicit LogCapture(const log4cxx::LoggerPtr& logger);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<Line>& lines() const;
  // The lines at `level` (log4cxx::Level::WARN_INT and the like) that contain `part`.
  int count(int level, const std::string& part) const;

 private:
  log4cxx::LoggerPtr m_logger;
  log4cxx::LevelPtr m_oldLevel;
  std::shared_ptr<CaptureAppender> m_appender;
};

}  // namespace suitabilitytest

#endif
