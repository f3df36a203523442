#include <veskapi/core/Log4CxxModule.h>

#include "foundation/Log.h"
#include "support/HostLocale.h"
#include "support/TestUtil.h"

#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

using veskapi::core::CLog4CxxModule;

namespace {

class Log4CxxModuleTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Leave log4cxx as a fresh process would have it for the next test.
    log4cxx::Logger::getRootLogger()->removeAllAppenders();
    CLog4CxxModule::SetLogLevel(CLog4CxxModule::LOGLEVEL_OFF);
  }
  log4cxx::LoggerPtr logger = veskapi::detail::classLogger("LogTest");
  testutil::TempDir dir;
};

TEST_F(Log4CxxModuleTest, LevelTable) {
  using L = CLog4CxxModule;
  EXPECT_EQ(L::MapToLog4cxxLevel(L::LOGLEVEL_TRACE), log4cxx::Level::getTrace());
  EXPECT_EQ(L::MapToLog4cxxLevel(L::LOGLEVEL_DEBUG), log4cxx::Level::getDebug());
  EXPECT_EQ(L::MapToLog4cxxLevel(L::LOGLEVEL_INFO), log4cxx::Level::getInfo());
  EXPECT_EQ(L::MapToLog4cxxLevel(L::LOGLEVEL_WARN), log4cxx::Level::getWarn());
  EXPECT_EQ(L::MapToLog4cxxLevel(L::LOGLEVEL_ERROR), log4cxx::Level::getError());
  EXPECT_EQ(L::MapToLog4cxxLevel(L::LOGLEVEL_FATAL), log4cxx::Level::getFatal());
  EXPECT_EQ(L::MapToLog4cxxLevel(L::LOGLEVEL_ALL), log4cxx::Level::getAll());
  for (int v : {0, -1, 8, 1000}) {
    EXPECT_EQ(L::MapToLog4cxxLevel(static_cast<L::LOGLEVEL>(v)), log4cxx::Level::getOff()) << v;
  }
}

TEST_F(Log4CxxModuleTest, WritesDefaultPatternAndAppends) {
  const std::string file = dir.file("lib.log");
  testutil::writeFile(file, "earlier line\n");
  CLog4CxxModule::Initialize(file, CLog4CxxModule::LOGLEVEL_DEBUG, "");
  VLOG_DEBUG(logger, "entering LogTest::run(code=" << veskapi::detail::hex(0x80000004u) << ")");
  const std::string text = testutil::readFile(file);
  EXPECT_EQ(text.rfind("earlier line\n", 0), 0u) << "an existing file is continued";
  EXPECT_NE(text.find("log4cxx Log initialized: DEBUG"), std::string::npos);
  EXPECT_NE(text.find("VeskAPIExt.CLog4CxxModule"), std::string::npos);
  // "%-7p [%3t] [%-42c{2}:%5L] %m": level padded, the two last name parts padded to 42 columns.
  EXPECT_NE(text.find("DEBUG   ["), std::string::npos);
  EXPECT_NE(text.find(std::string("[VeskAPIExt.LogTest") + std::string(42 - 18, ' ') + ":"),
            std::string::npos);
  EXPECT_NE(text.find("entering LogTest::run(code=0x80000004)"), std::string::npos);
}

TEST_F(Log4CxxModuleTest, UmlautsReachTheFileAsUtf8) {
  // The test runner never calls setlocale: this is a host program under the C locale.
  const std::string file = dir.file("utf8.log");
  CLog4CxxModule::Initialize(file, CLog4CxxModule::LOGLEVEL_INFO, "%m%n");
  VLOG_INFO(logger, "signer " << wxString::FromUTF8("Max Müller, Grüße") << " / "
                              << "Straße");
  EXPECT_EQ(testutil::readFile(file), "signer Max Müller, Grüße / Straße\n");
}

// Under each locale a host may have set, a number in a log line is written as under C.
class LogUnderHostLocale : public Log4CxxModuleTest,
                           public ::testing::WithParamInterface<testutil::HostLocale> {};

TEST_P(LogUnderHostLocale, NumbersAsUnderC) {
  const testutil::ScopedHostLocale locale(GetParam());
  if (!locale.active()) GTEST_SKIP() << locale.why();
  const std::string file = dir.file("numbers.log");
  CLog4CxxModule::Initialize(file, CLog4CxxModule::LOGLEVEL_INFO, "%m%n");
  VLOG_INFO(logger, "offset " << 2.5 << ", " << -0.125 << ", " << 1e-7 << ", " << 1234567.0 << " of "
                              << wxString::FromUTF8("Jürgen Işık"));
  EXPECT_EQ(testutil::readFile(file), "offset 2.5, -0.125, 1e-07, 1.23457e+06 of Jürgen Işık\n");
}

INSTANTIATE_TEST_SUITE_P(Log4CxxModuleTest, LogUnderHostLocale, ::testing::ValuesIn(testutil::kHostLocales),
                         testutil::LocaleName{});

TEST_F(Log4CxxModuleTest, OffThenRaised) {
  const std::string file = dir.file("off.log");
  for (int off : {0, 8}) {
    CLog4CxxModule::Initialize(file, static_cast<CLog4CxxModule::LOGLEVEL>(off), "%p %m%n");
    VLOG_FATAL(logger, "hidden");
    EXPECT_EQ(testutil::readFile(file), "");
  }
  CLog4CxxModule::SetLogLevel(CLog4CxxModule::LOGLEVEL_INFO);
  VLOG_DEBUG(logger, "still hidden");
  VLOG_INFO(logger, "shown");
  VLOG_WARN(logger, "shown too");
  EXPECT_EQ(testutil::readFile(file), "INFO shown\nWARN shown too\n");
}

TEST_F(Log4CxxModuleTest, DisabledLevelBuildsNoText) {
  CLog4CxxModule::Initialize(dir.file("lazy.log"), CLog4CxxModule::LOGLEVEL_WARN, "%m%n");
  int built = 0;
  auto expensive = [&] {
    ++built;
    return std::string("x");
  };
  VLOG_DEBUG(logger, expensive());
  VLOG_INFO(logger, expensive());
  EXPECT_EQ(built, 0);
  VLOG_ERROR(logger, expensive());
  EXPECT_EQ(built, 1);
}

TEST_F(Log4CxxModuleTest, SecondInitializeMovesOutput) {
  const std::string first = dir.file("first.log");
  const std::string second = dir.file("second.log");
  CLog4CxxModule::Initialize(first, CLog4CxxModule::LOGLEVEL_INFO, "%m%n");
  VLOG_INFO(logger, "one");
  CLog4CxxModule::Initialize(second, CLog4CxxModule::LOGLEVEL_INFO, "%m%n");
  VLOG_INFO(logger, "two");
  EXPECT_EQ(testutil::readFile(first), "one\n");
  EXPECT_EQ(testutil::readFile(second), "two\n");
  EXPECT_EQ(log4cxx::Logger::getRootLogger()->getAllAppenders().size(), 1u);
}

TEST_F(Log4CxxModuleTest, RollsOverAtTenMegabytesKeepingTwoBackups) {
  const std::string file = dir.file("roll.log");
  CLog4CxxModule::Initialize(file, CLog4CxxModule::LOGLEVEL_INFO, "%m%n");
  const std::string chunk(64 * 1024 - 1, 'r');
  // 35 MB: three roll-overs at 10 MB, of which only two backups may remain.
  for (int i = 0; i < 35 * 16; ++i) VLOG_INFO(logger, chunk);
  EXPECT_TRUE(testutil::fileExists(file + ".1"));
  EXPECT_TRUE(testutil::fileExists(file + ".2"));
  EXPECT_FALSE(testutil::fileExists(file + ".3"));
  const auto size = testutil::readFile(file + ".1").size();
  EXPECT_GE(size, 10u * 1024 * 1024);
  EXPECT_LT(size, 10u * 1024 * 1024 + 2 * chunk.size());
}

// A log file that exists and is no regular file is not opened: log4cxx would wait on a FIFO until a
// reader came, or write into a device. The set-up comes back, replaces the earlier file as it
// would with a file it cannot open, and writes nothing there, not even to a FIFO that has a
// reader.
TEST_F(Log4CxxModuleTest, ALogFileThatIsNoRegularFileIsNotOpened) {
  const std::string earlier = dir.file("earlier.log");
  for (const testutil::SpecialFile::Kind kind : testutil::SpecialFile::kKinds) {
    SCOPED_TRACE(testutil::SpecialFile::name(kind));
    const testutil::SpecialFile target(kind);
    const bool fifo = kind == testutil::SpecialFile::Fifo || kind == testutil::SpecialFile::LinkToFifo;
    const int reader = fifo ? ::open(target.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    ASSERT_EQ(reader >= 0, fifo);
    const std::optional<long> result = testutil::resultInChild([&] {
      CLog4CxxModule::Initialize(earlier, CLog4CxxModule::LOGLEVEL_INFO, "%m%n");
      VLOG_INFO(logger, "before");
      CLog4CxxModule::Initialize(target.path(), CLog4CxxModule::LOGLEVEL_INFO, "%m%n");
      VLOG_INFO(logger, "after");
      return testutil::readFile(earlier) == "before\n" ? 1L : 0L;
    });
    ASSERT_TRUE(result) << "the set-up did not come back";
    EXPECT_EQ(*result, 1L) << "the earlier file was not replaced";
    if (reader >= 0) {
      char byte = 0;
      EXPECT_LE(::read(reader, &byte, 1), 0) << "written into the FIFO";
      ::close(reader);
    }
    EXPECT_EQ(target.changes(), "");
    std::remove(earlier.c_str());
  }
}

}  // namespace
