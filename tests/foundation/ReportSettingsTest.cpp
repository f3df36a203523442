#include <veskapi/core/ReportSettings.h>

#include <gtest/gtest.h>

using veskapi::core::CReportSettings;

namespace {

void expectDefault(const CReportSettings& s) {
  EXPECT_EQ(s.getDatetimeFormat(), wxS(""));
  EXPECT_EQ(s.getDateFormat(), wxS(""));
  EXPECT_EQ(s.getTimeFormat(), wxS(""));
  EXPECT_EQ(s.getTimeOffset(), 0.0);
  EXPECT_FALSE(s.getTimeUTC());
}

TEST(ReportSettings, NewAndNullCopiesAreDefault) {
  CReportSettings fresh;
  expectDefault(fresh);
  CReportSettings fromNull(nullptr);
  expectDefault(fromNull);
}

TEST(ReportSettings, CopyIsIndependent) {
  CReportSettings first;
  first.setDatetimeFormat(wxS("%d.%m.%Y %H:%M"));
  first.setDateFormat(wxS("%d.%m.%Y"));
  first.setTimeFormat(wxS("%H:%M"));
  first.setTimeOffset(-3.5);
  first.setTimeUTC(true);

  CReportSettings copy(&first);
  EXPECT_EQ(copy.getDatetimeFormat(), wxS("%d.%m.%Y %H:%M"));
  EXPECT_EQ(copy.getDateFormat(), wxS("%d.%m.%Y"));
  EXPECT_EQ(copy.getTimeFormat(), wxS("%H:%M"));
  EXPECT_EQ(copy.getTimeOffset(), -3.5);
  EXPECT_TRUE(copy.getTimeUTC());

  copy.setDateFormat(wxS("%Y"));
  copy.setTimeOffset(30.0);
  EXPECT_EQ(first.getDateFormat(), wxS("%d.%m.%Y"));
  EXPECT_EQ(first.getTimeOffset(), -3.5);
  EXPECT_EQ(copy.getTimeOffset(), 30.0);  // stored as given, though the formatting ignores it

  copy.init();
  expectDefault(copy);
}

}  // namespace
