// The remote signer's certificate: stored texts against a held certificate of the test PKI, the
// validity test with its tolerance, and ownership of the held certificate.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/RemoteSignCertificate.h>

#include "provider/ProviderTestUtil.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using providertest::pkiCert;
using testutil::B;
using testutil::U;
using testutil::utcInstant;
using veskapi::core::CCertRaw;
using veskapi::core::CRemoteSignCertificate;

namespace {

// TZ is set to Europe/Berlin for each test, so local times in the messages are UTC plus one hour
// in winter. For example, 10:00 UTC appears as 11:00.
class RemoteSignCertificate : public ::testing::Test {
 protected:
  testutil::ScopedEnv tz{"TZ", "Europe/Berlin"};
};

// Stores every text and a validity window of 10:00 to 12:00 UTC on 1 Feb 2025, with the expiry
// check on and a 30-second offset.
void setAllTexts(CRemoteSignCertificate& r) {
  r.setCountry(wxS("DE"));
  r.setState(wxS("Berlin"));
  r.setLocation(wxS("Mitte"));
  r.setOrganization(wxS("Stored Org"));
  r.setOrganizationalUnit(wxS("Stored OU"));
  r.setCommonName(wxS("Stored CN"));
  r.setEmail(wxS("stored@example.org"));
  r.setDisplayName(U("Stored Müller"));
  r.setIssuerName(wxS("Stored Issuer"));
  r.setSerialNumber(wxS("0815"));
  r.setFingerPrint(wxS("AB"));
  r.setValidFrom(utcInstant(2025, 2, 1, 10, 0, 0));
  r.setValidTo(utcInstant(2025, 2, 1, 12, 0, 0));
  r.setCheckCertExpired(true);
  r.setSigningTimeOffsetSecs(30);
}

TEST_F(RemoteSignCertificate, DefaultObject) {
  CRemoteSignCertificate r;
  for (const wxString& s :
       {r.getCountry(), r.getState(), r.getLocation(), r.getOrganization(), r.getOrganizationalUnit(),
        r.getCommonName(), r.getEmail(), r.getDisplayName(), r.getIssuerName(), r.getSerialNumber(),
        r.getFingerPrint(), r.getSubjectDisplayname(), r.getSubjectCommonName(), r.getSubjectOrganization(),
        r.getSubjectOrganizationalUnit(), r.getSubjectEMail(), r.getIssuerCommonName(), r.getCertSerialNum(),
        r.getCertFingerPrint()})
    EXPECT_EQ(s, wxString());
  EXPECT_FALSE(r.getValidFrom().IsValid());
  EXPECT_FALSE(r.getCertValidTo().IsValid());
  EXPECT_FALSE(r.hasCertRaw());
  EXPECT_EQ(r.getSigningTimeOffsetSecs(), 0);
  EXPECT_FALSE(r.getCheckCertExpired());
  wxString message = wxS("untouched");
  // Without stored dates or a held certificate, no time is valid either way, and the message is
  // left untouched.
  for (bool useCertificate : {true, false})
    EXPECT_FALSE(r.isValidSigningTime(utcInstant(2025, 2, 1, 11, 0, 0), useCertificate, 10, &message));
  EXPECT_EQ(message, wxS("untouched"));
}

TEST_F(RemoteSignCertificate, ToleranceEdges) {
  struct Case {
    wxDateTime time;
    int tolerance;
    bool valid;
  };
  // A tolerance of 10 widens the window to 09:50 to 12:10, with both ends included; one
  // millisecond outside fails. Tolerances 0 and -5 both give exactly 10:00 to 12:00, so a negative
  // value does not narrow the window. A tolerance of 2000000000 still accepts the year 1000.
  const Case cases[] = {
      {utcInstant(2025, 2, 1, 9, 50, 0), 10, true},
      {utcInstant(2025, 2, 1, 12, 10, 0), 10, true},
      {utcInstant(2025, 2, 1, 9, 49, 59, 999), 10, false},
      {utcInstant(2025, 2, 1, 12, 10, 0, 1), 10, false},
      {utcInstant(2025, 2, 1, 10, 0, 0), 0, true},
      {utcInstant(2025, 2, 1, 12, 0, 0), -5, true},
      {utcInstant(2025, 2, 1, 9, 59, 59, 999), 0, false},
      {utcInstant(2025, 2, 1, 12, 0, 0, 1), -5, false},
      {utcInstant(2025, 2, 1, 11, 0, 0), 0, true},
      {utcInstant(1000, 1, 1, 0, 0, 0), 2000000000, true},
  };
  CRemoteSignCertificate r;
  setAllTexts(r);
  for (const auto& c : cases) {
    wxString message = wxS("untouched");
    EXPECT_EQ(r.isValidSigningTime(c.time, false, c.tolerance, &message), c.valid)
        << c.time.FormatISOCombined() << " " << c.tolerance;
    // The message is checked only for accepted times, which must leave it as it was.
    if (c.valid) {
      EXPECT_EQ(message, wxS("untouched"));
    }
  }
  // An invalid time is rejected, and so is a time outside the window when no message pointer is
  // given.
  EXPECT_FALSE(r.isValidSigningTime(wxDateTime(), false, 10, nullptr));
  EXPECT_FALSE(r.isValidSigningTime(utcInstant(2026, 1, 1, 0, 0, 0), false, 10, nullptr));
}

TEST_F(RemoteSignCertificate, MessageNamesTheWidenedBounds) {
  CRemoteSignCertificate r;
  setAllTexts(r);
  struct Case {
    int language;
    const char* text;
  };
  // The bounds are shown widened by the tolerance and in Berlin time. For example, 09:50 UTC
  // becomes 10:50, and the test time 12:10:01 UTC becomes 13:10:01. German uses DD.MM.YYYY and
  // English uses YYYY.MM.DD.
  const Case cases[] = {
      {0,
       "Das Zertifikat ist gültig von 01.02.2025 10:50:00 bis 01.02.2025 13:10:00. Prüfzeitpunkt "
       "01.02.2025 13:10:01."},
      {1,
       "The certificate is valid from 2025.02.01 10:50:00 to 2025.02.01 13:10:00. Test time "
       "2025.02.01 13:10:01."},
  };
  for (const auto& c : cases) {
    providertest::Language language(c.language);
    wxString message = wxS("old");
    EXPECT_FALSE(r.isValidSigningTime(utcInstant(2025, 2, 1, 12, 10, 1), false, 10, &message));
    EXPECT_EQ(message, U(c.text));
  }
}

TEST_F(RemoteSignCertificate, HeldCertificateWinsEvenWhenEmpty) {
  auto cert = pkiCert("signer");
  CRemoteSignCertificate r(cert.get());
  EXPECT_TRUE(r.hasCertRaw());
  // The held certificate is a copy and not the caller's object, so resetting cert below leaves r's
  // certificate in place.
  EXPECT_NE(r.getCertRaw(), cert.get());
  cert.reset();
  EXPECT_EQ(r.getDisplayName(), wxString());
  setAllTexts(r);

  // The subject getters read the held certificate even after the texts are stored.
  EXPECT_EQ(r.getSubjectDisplayname(), U("Max Müller"));
  EXPECT_EQ(r.getSubjectCommonName(), U("Max Müller"));
  EXPECT_EQ(r.getSubjectOrganization(), wxS("Test PKI"));
  EXPECT_EQ(r.getSubjectOrganizationalUnit(), wxString());
  EXPECT_EQ(r.getSubjectEMail(), wxString());
  EXPECT_EQ(r.getIssuerCommonName(), wxS("Test Issuing CA"));
  EXPECT_EQ(B(r.getCertSerialNum()), testutil::opensslX509Field("signer", {"-serial"}));
  EXPECT_EQ(B(r.getCertFingerPrint()), providertest::sha1Fingerprint("signer"));
  EXPECT_EQ(r.getCertValidFrom(), utcInstant(2024, 1, 1, 0, 0, 0));
  EXPECT_EQ(r.getCertValidTo(), utcInstant(2034, 7, 1, 12, 0, 0));
  // The plain getters keep what was stored.
  EXPECT_EQ(r.getEmail(), wxS("stored@example.org"));
  EXPECT_EQ(r.getDisplayName(), U("Stored Müller"));

  // With useCertificate the certificate's dates count, without it the stored ones.
  EXPECT_TRUE(r.isValidSigningTime(utcInstant(2030, 1, 1, 0, 0, 0), true, 10, nullptr));
  EXPECT_FALSE(r.isValidSigningTime(utcInstant(2030, 1, 1, 0, 0, 0), false, 10, nullptr));
  EXPECT_TRUE(r.isValidSigningTime(utcInstant(2025, 2, 1, 11, 0, 0), false, 0, nullptr));
}

TEST_F(RemoteSignCertificate, ExpiredCertificateFailsWithItsBounds) {
  providertest::Language english(1);
  CRemoteSignCertificate r;
  std::string der = testutil::pkiDer("expired");
  r.setCertRaw(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()), CCertRaw::CERT);
  // The DER buffer is zeroed after setCertRaw. The later checks succeeding shows r parsed or
  // copied the bytes rather than keeping the buffer.
  der.assign(der.size(), '\0');
  ASSERT_TRUE(r.hasCertRaw());
  EXPECT_EQ(r.getSubjectDisplayname(), wxS("Expired Signer"));
  wxString message;
  EXPECT_FALSE(r.isValidSigningTime(utcInstant(2024, 6, 1, 0, 0, 0), true, 0, &message));
  // The bounds 00:00 UTC of 2020 and 2021 appear as 01:00 Berlin time, and the test time 00:00 UTC
  // as 02:00.
  EXPECT_EQ(message,
            wxS("The certificate is valid from 2020.01.01 01:00:00 to 2021.01.01 01:00:00. Test time "
                "2024.06.01 02:00:00."));
}

TEST_F(RemoteSignCertificate, SetCertRawReleasesAndCopies) {
  auto cert = pkiCert("signer-ec");
  std::string der = testutil::pkiDer("signer");
  auto* bytes = reinterpret_cast<unsigned char*>(der.data());
  const long length = static_cast<long>(der.size());

  CRemoteSignCertificate r(cert.get());
  // Handing r its own held certificate back must keep it.
  r.setCertRaw(r.getCertRaw());
  ASSERT_TRUE(r.hasCertRaw());
  EXPECT_EQ(r.getSubjectDisplayname(), wxS("Erika EC"));

  r.setCertRaw(bytes, length, CCertRaw::CERT);
  EXPECT_EQ(r.getSubjectDisplayname(), U("Max Müller"));
  // A length of 0, a null byte pointer or a null certificate each drops the held certificate.
  r.setCertRaw(bytes, 0, CCertRaw::CERT);
  EXPECT_FALSE(r.hasCertRaw());
  r.setCertRaw(cert.get());
  r.setCertRaw(nullptr, length, CCertRaw::CERT);
  EXPECT_FALSE(r.hasCertRaw());
  r.setCertRaw(cert.get());
  r.setCertRaw(static_cast<CCertRaw*>(nullptr));
  EXPECT_FALSE(r.hasCertRaw());

  r.setCertRaw(cert.get());
  setAllTexts(r);
  // init() clears the certificate, the stored texts, the dates and the offset.
  r.init();
  EXPECT_FALSE(r.hasCertRaw());
  EXPECT_EQ(r.getDisplayName(), wxString());
  EXPECT_FALSE(r.getValidTo().IsValid());
  EXPECT_EQ(r.getSigningTimeOffsetSecs(), 0);
}

TEST_F(RemoteSignCertificate, PointerCopyIsIndependent) {
  auto cert = pkiCert("signer");
  auto source = std::make_unique<CRemoteSignCertificate>(cert.get());
  setAllTexts(*source);
  // Copying from a pointer duplicates the held certificate and copies every stored field. After
  // the source is deleted, the copy still reads Max Müller from its own certificate.
  CRemoteSignCertificate copy(source.get());
  CCertRaw* held = source->getCertRaw();
  source.reset();
  EXPECT_TRUE(copy.hasCertRaw());
  EXPECT_NE(copy.getCertRaw(), held);
  EXPECT_EQ(copy.getSubjectDisplayname(), U("Max Müller"));
  EXPECT_EQ(copy.getCountry(), wxS("DE"));
  EXPECT_EQ(copy.getState(), wxS("Berlin"));
  EXPECT_EQ(copy.getLocation(), wxS("Mitte"));
  EXPECT_EQ(copy.getDisplayName(), U("Stored Müller"));
  EXPECT_EQ(copy.getFingerPrint(), wxS("AB"));
  EXPECT_EQ(copy.getValidFrom(), utcInstant(2025, 2, 1, 10, 0, 0));
  EXPECT_TRUE(copy.getCheckCertExpired());
  EXPECT_EQ(copy.getSigningTimeOffsetSecs(), 30);

  // A null source record or a null certificate gives an object with no certificate.
  const CRemoteSignCertificate fromNull(static_cast<CRemoteSignCertificate*>(nullptr));
  EXPECT_FALSE(fromNull.hasCertRaw());
  const CRemoteSignCertificate fromNullCert(static_cast<CCertRaw*>(nullptr));
  EXPECT_FALSE(fromNullCert.hasCertRaw());
}

}  // namespace
