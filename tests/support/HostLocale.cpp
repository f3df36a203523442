#include "support/HostLocale.h"

#include <wx/intl.h>

#include <clocale>
#include <cstring>

namespace testutil {

ScopedHostLocale::ScopedHostLocale(const HostLocale& locale) {
  const char* before = std::setlocale(LC_ALL, nullptr);
  m_before = before ? before : "C";
  // Asked without touching the process's locale.
  const locale_t probe = newlocale(LC_ALL_MASK, locale.name, static_cast<locale_t>(nullptr));
  if (!probe) {
    m_why = std::string("the locale ") + locale.name +
            " is not generated on this machine (scripts/setup.sh generates it)";
    return;
  }
  freelocale(probe);
  if (locale.way == HostLocale::SetLocale) {
    if (!std::setlocale(LC_ALL, locale.name)) m_why = std::string("setlocale refused ") + locale.name;
    return;
  }
  // A wx application names its user's language; wxLocale finds the locale of the C library for it
  // ("tr_TR" gives tr_TR.UTF-8) and sets it for the whole process. No message catalogue is needed.
  const std::string language(locale.name, std::strcspn(locale.name, "."));
  const wxLanguageInfo* info = wxLocale::FindLanguageInfo(wxString::FromAscii(language.c_str()));
  if (!info) {
    m_why = "wxWidgets knows no language " + language;
    return;
  }
  m_wxLocale = std::make_unique<wxLocale>();
  const char* numeric = nullptr;
  if (m_wxLocale->Init(info->Language, wxLOCALE_DONT_LOAD_DEFAULT))
    numeric = std::setlocale(LC_NUMERIC, nullptr);
  if (!numeric || std::strncmp(numeric, language.c_str(), language.size()) != 0)
    m_why = "wxLocale did not set " + language + " (" + (numeric ? numeric : "no locale") + ")";
}

void HostLocaleTest::SetUp() {
  m_locale = std::make_unique<ScopedHostLocale>(GetParam());
  if (!m_locale->active()) GTEST_SKIP() << m_locale->why();
}

void HostLocaleTest::TearDown() { m_locale.reset(); }

void PrintTo(const HostLocale& locale, std::ostream* out) { *out << locale.caseName; }

ScopedHostLocale::~ScopedHostLocale() {
  m_wxLocale.reset();
  std::setlocale(LC_ALL, m_before.c_str());
}

}  // namespace testutil
