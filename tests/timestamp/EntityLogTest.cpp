/*
 * Checks that the timestamp entities and the service write their log lines at INFO level. Each
 * test captures one class's logger with LogLines and compares every captured level and text in
 * order. Entities are built in inner blocks, so their destructors log before the lines are
 * compared.
 */
#include <veskapi/timestamp/TimestampService.h>

#include <veskapi/timestamp/entities/TimestampRequest.h>
#include <veskapi/timestamp/entities/TsrInfo.h>
#include <veskapi/timestamp/entities/URL.h>

#include "support/LogLines.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <string>
#include <vector>

namespace {

using testutil::LogLines;
using testutil::U;
using namespace veskapi::timestamp;

LogLines::Line info(const char* text) { return {log4cxx::Level::INFO_INT, text}; }

void expectLines(const LogLines& log, const std::vector<LogLines::Line>& expected) {
  // The ASSERT stops on a count mismatch, so the loop below never indexes past either vector; the
  // printed texts show what was logged instead.
  ASSERT_EQ(log.lines().size(), expected.size()) << ::testing::PrintToString(log.texts());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(log.lines()[i].level, expected[i].level) << expected[i].text;
    EXPECT_EQ(log.lines()[i].text, expected[i].text);
  }
}

log4cxx::LoggerPtr logger(const char* name) {
  // Each class logs under its own name after the VeskAPIExt. prefix.
  return log4cxx::Logger::getLogger(std::string("VeskAPIExt.") + name);
}

TEST(TimestampEntityLog, UrlWritesItsLinesAtInfoLevel) {
  LogLines log(logger("URL"), log4cxx::Level::getInfo());
  { entities::URL parsed(U("http://tsa.example.org/tsa")); }
  { entities::URL given(U("http"), U("tsa.example.org"), 80, U("tsa")); }
  // Each URL is destroyed at the end of its block, so each creating line is directly followed by
  // its deleting line.
  expectLines(log, {info("creating a new URL container from uri"), info("deleting url container"),
                    info("creating a new URL container"), info("deleting url container")});
}

TEST(TimestampEntityLog, RequestAndResponseRecordWriteTheirLinesAtInfoLevel) {
  LogLines request(logger("CTimestampRequest"), log4cxx::Level::getInfo());
  unsigned char digest[20] = {};
  entities::CTimestampRequest built(digest);
  // Only the entering line is expected while `built` is still alive.
  expectLines(request, {info("entering CTimestampRequest::CTimestampRequest()")});

  LogLines response(logger("CTsrInfo"), log4cxx::Level::getInfo());
  { entities::CTsrInfo empty; }
  expectLines(response, {info("entering CTsrInfo ctor"), info("leaving CTsrInfo ctor")});
  // Drops the lines of the empty record, so the next construction is checked on its own.
  response.clear();
  testutil::TempDir dir;
  { entities::CTsrInfo missing(wxString(), U(dir.file("absent.tsr").c_str()), false, wxString()); }
  // A record over a file that does not exist logs the entering line but no leaving line.
  expectLines(response, {info("entering CTsrInfo ctor")});
}

TEST(TimestampEntityLog, ServiceEntersExecuteAtInfoLevel) {
  LogLines log(logger("CTimestampService"), log4cxx::Level::getInfo());
  unsigned char digest[20] = {};
  // Even with no URL, the service logs entering execute as its first line; only that first line is
  // checked.
  CTimestampService service(nullptr, digest);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines()[0].level, log4cxx::Level::INFO_INT);
  EXPECT_EQ(log.lines()[0].text, "entering execute");
}

}  // namespace
