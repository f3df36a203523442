// The provider's members for visible-signature texts, called as a client calls them.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/RemoteSignCertificate.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureProvider.h>

#include "provider/ProviderTestUtil.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

using testutil::B;
using testutil::U;
using testutil::utcInstant;
using veskapi::core::CRemoteSignCertificate;
using veskapi::core::CSignatureDescriptor;
using veskapi::core::CSignatureProvider;

namespace {

// Members are built in declaration order, so TZ is already Europe/Berlin when the provider is
// constructed.
class ProviderFormFields : public ::testing::Test {
 protected:
  testutil::ScopedEnv tz{"TZ", "Europe/Berlin"};
  providertest::Language german{0};
  CSignatureProvider provider{wxS("form fields test")};
};

TEST_F(ProviderFormFields, ExpandsKeywordsOfBothSignerKinds) {
  auto cert = providertest::pkiCert("signer");
  CSignatureDescriptor descriptor;
  descriptor.setReason(U("Prüfung"));
  CRemoteSignCertificate remote;
  remote.setDisplayName(wxS("Remote Name"));
  // On 2024-03-31 Berlin moves to summer time at 01:00 UTC, so 01:30 UTC is 03:30 CEST locally.
  const wxDateTime when = utcInstant(2024, 3, 31, 1, 30, 0);

  EXPECT_EQ(provider.decodeFormFieldEntry(1, wxS("CERT:DN"), &descriptor, cert.get(), when, wxString(), 0),
            U("Max Müller"));
  EXPECT_EQ(provider.decodeFormFieldEntry(11, wxS("SIG:REASON"), &descriptor, nullptr, when, wxString(), 0),
            U("Prüfung"));
  // With no descriptor, the date still comes from `when`: 03:30 local, and %1H drops the hour's
  // leading zero, giving 3:30.
  EXPECT_EQ(provider.decodeFormFieldEntry(13, wxS("SIG:DATETZ"), nullptr, cert.get(), when, wxS("%1H:%M"), 0),
            wxS("3:30"));
  EXPECT_EQ(
      provider.decodeFormFieldEntryRemoteSign(1, wxS("CERT:DN"), &descriptor, &remote, when, wxString(), 0),
      wxS("Remote Name"));
  // One hour past the UTC clock falls into the local spring gap and is still shown.
  EXPECT_EQ(B(provider.decodeFormFieldEntryRemoteSign(14, wxS("SIG:DATEUTC"), nullptr, nullptr, when,
                                                      wxString(), 1)),
            "31.03.2024 02:30:00 [UTC+1]");
  // Neither a descriptor nor a remote certificate is given, so the keyword yields an empty string.
  EXPECT_EQ(
      provider.decodeFormFieldEntryRemoteSign(6, wxS("CERT:EMAIL"), nullptr, nullptr, when, wxString(), 0),
      wxString());
}

TEST_F(ProviderFormFields, DateHelpers) {
  // 08:05 UTC in January is 09:05 CET, and %1H turns 09 into 9.
  EXPECT_EQ(provider.formatDateTime(utcInstant(2024, 1, 5, 8, 5, 0), wxS("%1H:%M")), wxS("9:05"));
  // 20:00 UTC is 21:00 CET, which the 12-hour %1I prints as 9.
  EXPECT_EQ(provider.formatDateTime(utcInstant(2024, 1, 5, 20, 0, 0), wxS("%1I")), wxS("9"));
  EXPECT_EQ(provider.removeLeadingZero(wxS("05")), wxS("5"));
  // Only one zero is removed.
  EXPECT_EQ(provider.removeLeadingZero(wxS("007")), wxS("07"));
  {
    testutil::ScopedEnv tokyo("TZ", "Asia/Tokyo");
    // The expected strings depend only on whether the zone is in daylight time: Tokyo has none and
    // gives [CET].
    EXPECT_EQ(provider.getTimeZoneString(), wxS("[CET]"));
  }
  {
    testutil::ScopedEnv summerAllYear("TZ", "EST5EDT,0/0,J365/25");
    EXPECT_EQ(provider.getTimeZoneString(), wxS("[CEST]"));
  }

  // The 'x' fill shows how far PDFnow writes: the regex reads up to the first NUL, index 127 must
  // be NUL, and index 128 must stay untouched.
  char buffer[130];
  std::memset(buffer, 'x', sizeof buffer);
  provider.PDFnow(buffer);
  EXPECT_TRUE(std::regex_match(std::string(buffer), std::regex(R"(D:20\d{12}[+-]\d\d'\d\d')"))) << buffer;
  EXPECT_EQ(buffer[127], '\0');
  EXPECT_EQ(buffer[128], 'x');
  // A null buffer must be accepted without writing.
  provider.PDFnow(nullptr);
}

}  // namespace
