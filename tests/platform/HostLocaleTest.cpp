// What a host's locale must not change in the platform: keys that ignore letter case, and the
// C library's texts that go into failure notes.

#include <vesk/pdf.h>

#include "common/SystemMessage.h"
#include "support/HostLocale.h"
#include "support/TestPdfs.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace platformlocale {
namespace {

// An entry of the signature of cades.pdf, as GetSignatureFieldUTF8 gives it.
std::string entry(const char* key) {
  return testutil::signatureEntry(testutil::pdfPath("cades.pdf"), 0, key, true);
}

class PlatformUnderHostLocale : public ::testing::TestWithParam<testutil::HostLocale> {};

TEST_P(PlatformUnderHostLocale, KeysAndSystemTextsAsUnderC) {
  const std::string subFilter = entry("SUBFILTER"), reason = entry("REASON");
  const std::string location = entry("LOCATION");
  ASSERT_EQ(subFilter, "ETSI.CAdES.detached");
  const testutil::ScopedHostLocale locale(GetParam());
  if (!locale.active()) GTEST_SKIP() << locale.why();
  EXPECT_EQ(entry("SubFilter"), subFilter);
  EXPECT_EQ(entry("subfilter"), subFilter);
  EXPECT_EQ(entry("Reason"), reason);
  EXPECT_EQ(entry("location"), location);
  EXPECT_EQ(vesk::systemErrorText(ECONNRESET), "Connection reset by peer");
}

INSTANTIATE_TEST_SUITE_P(Locales, PlatformUnderHostLocale, ::testing::ValuesIn(testutil::kHostLocales),
                         testutil::LocaleName{});

}  // namespace
}  // namespace platformlocale
