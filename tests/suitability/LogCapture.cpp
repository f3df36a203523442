/*
 * Records in memory what one logger emits while a LogCapture lives. The constructor saves the
 * logger's level, lowers it to debug so no event is filtered out, and attaches a CaptureAppender.
 * That appender keeps each event's integer level and rendered text, which lines and count read.
 * The destructor detaches the appender and restores the saved level.
 */
#include "suitability/LogCapture.h"

#include <log4cxx/level.h>

namespace suitabilitytest {

using namespace log4cxx;

class CaptureAppender : public AppenderSkeleton {
 public:
  DECLARE_LOG4CXX_OBJECT(CaptureAppender)
  BEGIN_LOG4CXX_CAST_MAP()
  LOG4CXX_CAST_ENTRY(CaptureAppender)
  LOG4CXX_CAST_ENTRY_CHAIN(AppenderSkeleton)
  END_LOG4CXX_CAST_MAP()

  void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override {
    lines.push_back({event->getLevel()->toInt(), event->getRenderedMessage()});
  }
  void close() override {}
  // No layout is needed because only the rendered message is stored.
  bool requiresLayout() const override { return false; }

  std::vector<LogCapture::Line> lines;
};

LogCapture::LogCapture(const ::log4cxx::LoggerPtr& logger)
    : m_logger(logger), m_oldLevel(logger->getLevel()), m_appender(std::make_shared<CaptureAppender>()) {
  m_logger->setLevel(::log4cxx::Level::getDebug());
  m_logger->addAppender(m_appender);
}

LogCapture::~LogCapture() {
  m_logger->removeAppender(m_appender);
  m_logger->setLevel(m_oldLevel);
}

const std::vector<LogCapture::Line>& LogCapture::lines() const { return m_appender->lines; }

int LogCapture::count(int level, const std::string& part) const {
  int n = 0;
  for (const Line& line : m_appender->lines) {
    // The level must be equal, not merely higher, and an empty part matches every line at that
    // level.
    if (line.level == level && line.text.find(part) != std::string::npos) ++n;
  }
  return n;
}

// Last in the namespace: the macro opens a nested namespace named log4cxx.
IMPLEMENT_LOG4CXX_OBJECT(CaptureAppender)

}  // namespace suitabilitytest
