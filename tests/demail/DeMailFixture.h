#ifndef VESKAPI_TESTS_DEMAIL_DEMAILFIXTURE_H
#define VESKAPI_TESTS_DEMAIL_DEMAILFIXTURE_H

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/InputDescriptor.h>

#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

// Certificate `name` of the test PKI.
inline std::unique_ptr<veskapi::core::CCertRaw> pkiCert(const std::string& name) {
  std::string der = testutil::pkiDer(name);
  return std::make_unique<veskapi::core::CCertRaw>(reinterpret_cast<unsigned char*>(der.data()),
                                                   static_cast<long>(der.size()),
                                                   veskapi::core::CCertRaw::CERT);
}

// A checked file for the results to describe, and a fixed local zone with daylight saving time
// for the send dates.
class DeMailFixture : public ::testing::Test {
 protected:
  DeMailFixture() { testutil::writeFile(dir.file("mail.eml"), "From: a@b.de\r\n\r\nbody\r\n"); }

  // The zone variable, then the C library's view of it, set and restored in that order.
  struct Zone {
    Zone() { tzset(); }
    ~Zone() {
      env.reset();
      tzset();
    }
    std::unique_ptr<testutil::ScopedEnv> env = std::make_unique<testutil::ScopedEnv>("TZ", "Europe/Berlin");
  };

  Zone zone;
  testutil::TempDir dir;
  veskapi::core::CInputDescriptor input{wxString::FromUTF8(dir.file("mail.eml").c_str())};
};

#endif
