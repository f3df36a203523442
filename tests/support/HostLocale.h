#ifndef VESKAPI_TESTS_SUPPORT_HOSTLOCALE_H
#define VESKAPI_TESTS_SUPPORT_HOSTLOCALE_H

// The locale a host program sets for its user, for a scope: as a wx application does, through a
// wxLocale, or straight through setlocale(LC_ALL, ...). The locale before comes back afterwards,
// so that the other cases of the program run as before.
//
// Usage: a table's cases, all of them under each host locale.
//   class Suite : public testutil::HostLocaleTest {};
//   TEST_P(Suite, X) { for (const Case& c : kCases) ... }
//   INSTANTIATE_TEST_SUITE_P(Locales, Suite, ::testing::ValuesIn(testutil::kHostLocales),
//                            testutil::LocaleName{});
// or, for a scope of a test, ScopedHostLocale.
// scripts/setup.sh generates the locales; a machine that lacks one skips its cases.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

class wxLocale;

namespace testutil {

struct HostLocale {
  enum Way { SetLocale, WxLocale };
  const char* name;  // a locale name of the C library, e.g. "tr_TR.UTF-8"
  Way way;
  const char* caseName;  // e.g. "tr_setlocale"
};

// The C locale a program starts in, then Turkish (where "i" and "I" are no pair of cases), German
// and French (a decimal comma) set in both ways.
inline constexpr HostLocale kHostLocales[] = {
    {"C", HostLocale::SetLocale, "C"},
    {"tr_TR.UTF-8", HostLocale::SetLocale, "tr_setlocale"},
    {"tr_TR.UTF-8", HostLocale::WxLocale, "tr_wxLocale"},
    {"de_DE.UTF-8", HostLocale::SetLocale, "de_setlocale"},
    {"de_DE.UTF-8", HostLocale::WxLocale, "de_wxLocale"},
    {"fr_FR.UTF-8", HostLocale::SetLocale, "fr_setlocale"},
    {"fr_FR.UTF-8", HostLocale::WxLocale, "fr_wxLocale"},
};

class ScopedHostLocale {
 public:
  explicit ScopedHostLocale(const HostLocale& locale);
  ~ScopedHostLocale();
  ScopedHostLocale(const ScopedHostLocale&) = delete;
  ScopedHostLocale& operator=(const ScopedHostLocale&) = delete;

  // False when the machine has not generated the locale; why() then says so.
  bool active() const { return m_why.empty(); }
  const std::string& why() const { return m_why; }

 private:
  std::string m_before;
  std::unique_ptr<wxLocale> m_wxLocale;
  std::string m_why;
};

// A fixture whose cases run under the host locale of their parameter; a case whose locale the
// machine lacks is skipped.
class HostLocaleTest : public ::testing::TestWithParam<HostLocale> {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  std::unique_ptr<ScopedHostLocale> m_locale;
};

// What a failed case prints of its host locale.
void PrintTo(const HostLocale& locale, std::ostream* out);

// The name of a case that is a host locale.
struct LocaleName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return info.param.caseName;
  }
};

}  // namespace testutil

#endif
