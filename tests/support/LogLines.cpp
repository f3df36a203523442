/*
 * Captures the lines of one logger for the lifetime of a LogLines object. The constructor saves
 * the logger's level and additivity, then attaches a LineCaptureAppender. The destructor detaches
 * it and restores both settings, and the query methods read the appender's vector.
 */
#include "support/LogLines.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/spi/loggingevent.h>

namespace testutil {

// The log4cxx object macros name log4cxx's types without their namespace.
using namespace log4cxx;

// A log4cxx appender that only stores each event in memory.
class LineCaptureAppender : public log4cxx::AppenderSkeleton {
 public:
  DECLARE_LOG4CXX_OBJECT(LineCaptureAppender)
  BEGIN_LOG4CXX_CAST_MAP()
  LOG4CXX_CAST_ENTRY(LineCaptureAppender)
  LOG4CXX_CAST_ENTRY_CHAIN(AppenderSkeleton)
  END_LOG4CXX_CAST_MAP()

  void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override {
    // The level is kept as its integer, to be compared with values like Level::INFO_INT, and the
    // text as the rendered message.
    lines.push_back({event->getLevel()->toInt(), event->getRenderedMessage()});
  }
  void close() override {}
  // No layout is needed, since the stored text is the message itself and not a formatted line.
  bool requiresLayout() const override { return false; }

  std::vector<LogLines::Line> lines;
};

LogLines::LogLines(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level)
    : m_logger(logger),
      m_oldLevel(logger->getLevel()),
      m_oldAdditivity(logger->getAdditivity()),
      m_appender(std::make_shared<LineCaptureAppender>()) {
  // The level is set before the appender is attached, so the chosen level holds from the first
  // captured line.
  m_logger->setLevel(level);
  // Captured lines stay out of whatever the root logger writes to.
  m_logger->setAdditivity(false);
  m_logger->addAppender(m_appender);
}

// Undoes the constructor in reverse order. Lines logged after this no longer reach the appender.
LogLines::~LogLines() {
  m_logger->removeAppender(m_appender);
  m_logger->setAdditivity(m_oldAdditivity);
  m_logger->setLevel(m_oldLevel);
}

const std::vector<LogLines::Line>& LogLines::lines() const { return m_appender->lines; }

std::vector<std::string> LogLines::texts() const {
  std::vector<std::string> out;
  for (const Line& line : m_appender->lines) out.push_back(line.text);
  return out;
}

int LogLines::count(int level, const std::string& part) const {
  int n = 0;
  for (const Line& line : m_appender->lines)
    if (line.level == level && line.text.find(part) != std::string::npos) ++n;
  return n;
}

// Only the captured lines are dropped; the level and additivity stay as the constructor set them.
void LogLines::clear() { m_appender->lines.clear(); }

// Last in the namespace: the macro opens a nested namespace named log4cxx.
IMPLEMENT_LOG4CXX_OBJECT(LineCaptureAppender)

}  // namespace testutil
