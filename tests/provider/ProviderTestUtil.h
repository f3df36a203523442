#ifndef VESKAPI_TESTS_PROVIDER_PROVIDERTESTUTIL_H
#define VESKAPI_TESTS_PROVIDER_PROVIDERTESTUTIL_H

#include <veskapi/Msg.h>
#include <veskapi/core/CertRaw.h>

#include "support/TestPki.h"

#include <wx/datetime.h>

#include <ctime>
#include <memory>
#include <string>

namespace providertest {

// The instant of a UTC clock reading, with milliseconds.
inline wxDateTime utc(int year, int month, int day, int hour, int minute, int second, int ms = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return wxDateTime(wxLongLong(static_cast<wxLongLong_t>(timegm(&t))) * 1000 + ms);
}

// The message language for the lifetime of the object: 0 German, 1 English.
class Language {
 public:
  explicit Language(int language) : m_old(I18N::CMsg::iLanguage) { I18N::CMsg::iLanguage = language; }
  ~Language() { I18N::CMsg::iLanguage = m_old; }
  Language(const Language&) = delete;
  Language& operator=(const Language&) = delete;

 private:
  int m_old;
};

// A certificate of the test PKI ("signer", "signer-ec", "expired", ...).
inline std::unique_ptr<veskapi::core::CCertRaw> pkiCert(const std::string& name) {
  std::string der = testutil::pkiDer(name);
  return std::make_unique<veskapi::core::CCertRaw>(reinterpret_cast<unsigned char*>(der.data()),
                                                   static_cast<long>(der.size()),
                                                   veskapi::core::CCertRaw::CERT);
}

}  // namespace providertest

#endif
