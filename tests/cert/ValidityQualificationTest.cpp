// Validity now and at a given time with its localized explanation, the EU qualification levels of
// certificates that openssl made with each combination of statements, the built-in qualified
// issuers (honoured only for a trusted issuer that signed the certificate), and the restriction.

#include <veskapi/Msg.h>
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/EUQualificationLevel.h>

#include "support/CertObjects.h"
#include "support/ChainPki.h"
#include "support/Language.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

using testutil::chainDer;
using testutil::fillTrustFolder;
using testutil::TempDir;
using testutil::U;
using veskapi::core::CCertRaw;

namespace {

// A certificate of the chain set whose chain work goes to the ssl family with `caFolder`.
CCertRaw* withCaFolder(const std::string& name, const std::string& caFolder) {
  // release() hands the caller a raw pointer that it must own; every test here wraps it in a
  // unique_ptr again.
  CCertRaw* cert = testutil::certFromDer(chainDer(name)).release();
  // The ssl flag comes first so that the CA path set next is the folder the chain work consults.
  // Without the flag, the key store's ca folder decides instead, as the built-in issuer test shows
  // at its end.
  cert->setSSLActive(true);
  cert->setSSLCaPath(wxString::FromUTF8(caFolder.c_str()));
  return cert;
}

// An instant given in UTC, whatever the local zone.
wxDateTime utc(int year, wxDateTime::Month month, int day, int hour = 0, int minute = 0, int second = 0,
               int millisecond = 0) {
  // wxDateTime::Month counts from Jan = 0, while utcInstant takes a month from 1 to 12, hence the
  // +1. For example, wxDateTime::Jul (6) is passed as 7.
  return testutil::utcInstant(year, static_cast<int>(month) + 1, day, hour, minute, second, millisecond);
}

using testutil::Language;

// ---- validity

TEST(Validity, BothEndsBelongToThePeriod) {
  // signer: 2024-01-01 00:00:00 UTC .. 2034-07-01 12:00:00 UTC
  std::unique_ptr<CCertRaw> cert(testutil::pkiCert("signer"));
  // This is a sentinel. For a valid time isValidSigningTime must leave the explanation alone, so
  // an unchanged text proves that nothing was written.
  const wxString untouched = U("untouched");
  const struct {
    wxDateTime t;
    bool valid;
  } cases[] = {
      {utc(2024, wxDateTime::Jan, 1), true},
      {utc(2034, wxDateTime::Jul, 1, 12), true},
      {utc(2030, wxDateTime::Mar, 15, 8, 30), true},
      {utc(2034, wxDateTime::Jul, 1, 12, 0, 0, 1), false},
      {utc(2023, wxDateTime::Dec, 31, 23, 59, 59, 999), false},
  };
  // Both ends are inclusive. The start 2024-01-01 00:00 and the end 2034-07-01 12:00 pass, while
  // one millisecond after the end or before the start fails. Each instant is also asked with a
  // null explanation pointer, which must give the same verdict.
  for (const auto& c : cases) {
    wxString msg = untouched;
    EXPECT_EQ(cert->isValidSigningTime(c.t, &msg), c.valid) << c.t.FormatISOCombined();
    EXPECT_EQ(msg == untouched, c.valid) << "the explanation is written exactly for an invalid time";
    EXPECT_EQ(cert->isValidSigningTime(c.t, nullptr), c.valid);
  }
}

TEST(Validity, ExplanationInEachLanguageInTheLocalZone) {
  // Instants in the explanation are printed in the local zone. Berlin is UTC+1 in January and
  // UTC+2 in July, so the start 00:00 UTC reads 01:00:00, the end 12:00 UTC reads 14:00:00, and
  // the test time 10:30 UTC reads 11:30:00.
  testutil::ScopedEnv zone("TZ", "Europe/Berlin");
  std::unique_ptr<CCertRaw> cert(testutil::pkiCert("signer"));
  const wxDateTime late = utc(2035, wxDateTime::Jan, 15, 10, 30);
  const struct {
    int language;
    const char* text;
  } cases[] = {
      {0,
       "Das Zertifikat ist g\xC3\xBCltig von 01.01.2024 01:00:00 bis 01.07.2034 14:00:00. "
       "Pr\xC3\xBC"
       "fzeitpunkt 15.01.2035 11:30:00."},
      {1,
       "The certificate is valid from 2024.01.01 01:00:00 to 2034.07.01 14:00:00. Test time 2035.01.15 "
       "11:30:00."},
      {2,
       "The certificate is valid from 2024.01.01 01:00:00 to 2034.07.01 14:00:00. Test time 2035.01.15 "
       "11:30:00."},
  };
  // Language 0 gives the German text with day.month.year dates. Languages 1 and 2 give the same
  // English text with year.month.day dates.
  for (const auto& c : cases) {
    Language language(c.language);
    wxString msg;
    EXPECT_FALSE(cert->isValidSigningTime(late, &msg));
    EXPECT_EQ(msg, U(c.text)) << c.language;
  }
}

TEST(Validity, AnUnsetTimeIsNeverValidAndExplainsNothing) {
  std::unique_ptr<CCertRaw> cert(testutil::pkiCert("signer"));
  wxString msg = U("untouched");
  // An invalid instant is rejected without writing msg, unlike a valid instant that falls outside
  // the period.
  EXPECT_FALSE(cert->isValidSigningTime(wxDefaultDateTime, &msg));
  EXPECT_EQ(msg, U("untouched"));
  // Garbage has no validity dates at all.
  std::unique_ptr<CCertRaw> garbage(testutil::certFromDer("garbage"));
  EXPECT_FALSE(garbage->getValidTo().IsValid());
  EXPECT_FALSE(garbage->isValidSigningTime(utc(2025, wxDateTime::Jun, 1), &msg));
  EXPECT_EQ(msg, U("untouched"));
}

TEST(Validity, Now) {
  const struct {
    const char* name;
    int kind;
    bool expired;
  } cases[] = {
      {"root", CCertRaw::CERT, false},     // 2020 .. 2051
      {"expired", CCertRaw::CERT, true},   // 2020 .. 2021
      {"signer", CCertRaw::SIGNER, true},  // a record: 1970-01-01 .. 1970-01-01
      {"signer", 3, true},                 // nothing parsed
  };
  // The kind given to pkiCert decides how the bytes are read. The signer read as a SIGNER record
  // carries only 1970-01-01 dates, and kind 3 parses nothing, so both count as expired. isValid
  // must be the exact negation of isExpired in every case.
  for (const auto& c : cases) {
    std::unique_ptr<CCertRaw> cert(testutil::pkiCert(c.name, c.kind));
    EXPECT_EQ(cert->isExpired(), c.expired) << c.name << " " << c.kind;
    EXPECT_EQ(cert->isValid(), !c.expired) << c.name << " " << c.kind;
  }
  // Without an end date a certificate always counts as expired.
  std::unique_ptr<CCertRaw> garbage(testutil::certFromDer("garbage"));
  EXPECT_TRUE(garbage->isExpired());
}

// ---- qualification

struct Qualification {
  // name picks the chain-set certificate. The four flags are the expected statement answers, level
  // is the expected getEUQualificationLevel value, and text is its description.
  const char* name;
  bool qualified;
  bool esign;
  bool eseal;
  bool sscd;
  int level;
  const char* text;
};

class QualificationLevels : public ::testing::TestWithParam<Qualification> {};

TEST_P(QualificationLevels, FollowTheStatements) {
  const Qualification& q = GetParam();
  TempDir dir;  // an empty trusted folder: no built-in issuer can help
  std::unique_ptr<CCertRaw> cert(withCaFolder(q.name, dir.path()));
  EXPECT_EQ(cert->isQualified(), q.qualified);
  EXPECT_EQ(cert->isEU_QCT_eSign(), q.esign);
  EXPECT_EQ(cert->isEU_QCT_eSeal(), q.eseal);
  EXPECT_EQ(cert->isEU_QCT_SSCD(), q.sscd);
  EXPECT_EQ(cert->getEUQualificationLevel(), q.level);
  EXPECT_EQ(CCertRaw::getEUQualificationLevelDesc(cert->getEUQualificationLevel()), U(q.text));
  // Only levels 6, 7 and 8 count as QES level. The table's other levels, 1, 3 and 5, do not.
  EXPECT_EQ(cert->hasEUQESQualificationLevel(), q.level >= 6);
}

// The table fixes how the statements combine. Compliance alone gives 6. esign gives 7 with sscd
// and 3 without. eseal takes precedence over esign, giving 8 with sscd and 5 without. Without
// compliance the type and device statements leave level 1.
INSTANTIATE_TEST_SUITE_P(
    Statements, QualificationLevels,
    ::testing::Values(Qualification{"qc-none", false, false, false, false, 1, "AES"},
                      // The type and device statements alone do not make a qualified certificate.
                      Qualification{"qc-no-compliance", false, true, false, true, 1, "AES"},
                      Qualification{"qc-compliance", true, false, false, false, 6, "QES"},
                      Qualification{"qc-compliance-sscd", true, false, false, true, 6, "QES"},
                      Qualification{"qc-esign", true, true, false, false, 3, "AESig-QC"},
                      Qualification{"qc-esign-sscd", true, true, false, true, 7, "QESig"},
                      Qualification{"qc-eseal", true, false, true, false, 5, "AESeal-QC"},
                      Qualification{"qc-eseal-sscd", true, false, true, true, 8, "QESeal"},
                      Qualification{"qc-both", true, true, true, false, 5, "AESeal-QC"},
                      Qualification{"qc-both-sscd", true, true, true, true, 8, "QESeal"}),
    [](const ::testing::TestParamInfo<Qualification>& info) {
      // Parameter names may only hold letters, digits and underscores, so for example
      // qc-esign-sscd becomes qc_esign_sscd.
      std::string name = info.param.name;
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

TEST(Qualification, LevelTexts) {
  const struct {
    int level;
    const char* text;
  } cases[] = {{0, "NONE"}, {1, "AES"},   {2, "?"},      {3, "AESig-QC"}, {4, "?"}, {5, "AESeal-QC"},
               {6, "QES"},  {7, "QESig"}, {8, "QESeal"}, {9, "?"},        {-1, "?"}};
  // Only levels 0, 1, 3, 5, 6, 7 and 8 have texts. The gaps 2 and 4, and values outside 0..8 such
  // as 9 or -1, give "?".
  for (const auto& c : cases) EXPECT_EQ(CCertRaw::getEUQualificationLevelDesc(c.level), U(c.text)) << c.level;
}

TEST(Qualification, TheQualifiedSignerOfTheTestPki) {
  std::unique_ptr<CCertRaw> cert(testutil::pkiCert("signer"));
  EXPECT_EQ(cert->getEUQualificationLevel(), veskapi::core::EU_QESIG);
}

struct BuiltInIssuer {
  const char* leaf;
  std::vector<std::string> trusted;
  bool qualified;
};

TEST(Qualification, BuiltInIssuersCountOnlyWhenTrustedAndTheirSignatureVerifies) {
  const BuiltInIssuer cases[] = {
      {"ts17-leaf", {"ts17"}, true},
      {"ts1-leaf", {"ts1"}, true},  // with a name distinguisher
      {"ts17-leaf", {}, false},     // the CA is not trusted
      {"ts17-leaf", {"ts1"}, false},
      // A CA with the listed name and another key: found by name, but it did not sign the leaf.
      {"ts17-twin-leaf", {"ts17"}, false},
  };
  // Each case gets a fresh trusted folder holding only the listed CA files. A leaf reaches level 6
  // only when its built-in issuer is in that folder and that issuer's signature on the leaf
  // verifies. Otherwise the leaf stays at 1.
  for (const BuiltInIssuer& c : cases) {
    TempDir dir;
    fillTrustFolder(dir.path(), c.trusted);
    std::unique_ptr<CCertRaw> cert(withCaFolder(c.leaf, dir.path()));
    EXPECT_EQ(cert->isQualified(), c.qualified) << c.leaf;
    EXPECT_EQ(cert->getEUQualificationLevel(), c.qualified ? 6 : 1) << c.leaf;
    EXPECT_EQ(cert->hasEUQESQualificationLevel(), c.qualified) << c.leaf;
  }
  // The name matched is the one of the built-in list.
  std::unique_ptr<CCertRaw> nd(testutil::certFromDer(chainDer("ts1-leaf")));
  // getIssuer renders each attribute as its long name = value, nameDistinguisher included, joined
  // by ", ".
  EXPECT_EQ(nd->getIssuer(),
            U("countryName=DE, organizationName=Deutsche Telekom AG, organizationalUnitName="
              "Produktzentrum TeleSec, nameDistinguisher=1, commonName=TeleSec PKS SigG CA 1:PN"));
  // Without the ssl flag the key store's ca/ folder decides.
  TempDir keystoreDir;
  // The key store points at an empty temporary folder, so the first query finds no trusted CA.
  // Filling its ca subfolder with the issuer afterwards makes the same object qualified, so the
  // folder is consulted again on each call.
  testutil::ScopedEnv keystore("VESKAPI_KEYSTORE", keystoreDir.path().c_str());
  EXPECT_FALSE(nd->isQualified());
  fillTrustFolder(keystoreDir.file("ca"), {"ts1"});
  EXPECT_TRUE(nd->isQualified());
  EXPECT_EQ(nd->getEUQualificationLevel(), veskapi::core::EU_QES);
}

// ---- restriction

TEST(Restriction, LastExtensionThenEveryAttribute) {
  std::unique_ptr<CCertRaw> ac(testutil::certFromDer(chainDer("attr-restrictions"), CCertRaw::ATTRIBUTE));
  // The counts are asserted first so that the joined text below is known to come from exactly two
  // extensions and two attributes.
  ASSERT_EQ(ac->getExtensionNum(), 2);
  ASSERT_EQ(ac->getAttributeNum(), 2);
  // The restriction is built from the last extension's text followed by every attribute's text,
  // all joined by ";".
  EXPECT_EQ(ac->getRestriction(), U("Extension two;Attribute one;Attribute two"));
  std::unique_ptr<CCertRaw> signer(testutil::pkiCert("signer"));
  EXPECT_EQ(signer->getRestriction(), U("Nur f\xC3\xBCr Testzwecke"));
  std::unique_ptr<CCertRaw> plain(testutil::certFromDer(chainDer("leaf1")));
  // A certificate with no restriction gives an empty string.
  EXPECT_EQ(plain->getRestriction(), wxString());
}

}  // namespace
