#include <veskapi/core/CertRaw.h>
#include <veskapi/core/VerificationError.h>
#include <veskapi/core/VerificationResultItem.h>

#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using testutil::U;
using veskapi::core::CCertRaw;
using veskapi::core::CVerificationError;
using veskapi::core::CVerificationResultItem;

namespace {

std::unique_ptr<CCertRaw> pkiCert(const std::string& name) {
  std::string der = testutil::pkiDer(name);
  return std::make_unique<CCertRaw>(reinterpret_cast<unsigned char*>(der.data()),
                                    static_cast<long>(der.size()), CCertRaw::CERT);
}

CVerificationResultItem* withDate(const wxString& date) {
  return new CVerificationResultItem(0, wxS("n"), wxS("r"), wxS("l"), date, wxString());
}

// ---- signing time from the date text

struct TimeCase {
  const char* name;
  const char* date;
  // The UTC instant as "YYYY-MM-DD HH:MM:SS"; "invalid" for a date that is not set.
  const char* utc;
};

class SigningTime : public ::testing::TestWithParam<TimeCase> {
 protected:
  testutil::ScopedEnv tz{"TZ", "Europe/Berlin"};
};

TEST_P(SigningTime, InstantOfTheDateText) {
  std::unique_ptr<CVerificationResultItem> item(withDate(wxString::FromUTF8(GetParam().date)));
  const wxDateTime t = item->getSignatureTime();
  const std::string got =
      t.IsValid() ? testutil::B(t.Format(wxS("%Y-%m-%d %H:%M:%S"), wxDateTime::UTC)) : std::string("invalid");
  EXPECT_EQ(got, GetParam().utc);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SigningTime,
    ::testing::Values(TimeCase{"east_zone", "D:20190723104530+02'00'", "2019-07-23 08:45:30"},
                      TimeCase{"west_zone_with_minutes", "D:20190723104530-05'30'", "2019-07-23 16:15:30"},
                      TimeCase{"zulu", "D:20190723104530Z", "2019-07-23 10:45:30"},
                      TimeCase{"zero_zone", "D:20190723104530+00'00'", "2019-07-23 10:45:30"},
                      TimeCase{"zone_hours_only", "D:20190723104530+02", "2019-07-23 08:45:30"},
                      TimeCase{"no_prefix", "20190723104530+02'00'", "2019-07-23 08:45:30"},
                      // Without a zone the clock reading is local time: summer time in Berlin.
                      TimeCase{"no_zone_is_local", "D:20190723104530", "2019-07-23 08:45:30"},
                      TimeCase{"short_date_is_local_midnight", "D:20190723", "2019-07-22 22:00:00"},
                      TimeCase{"winter_no_zone", "D:20190115120000", "2019-01-15 11:00:00"},
                      TimeCase{"year_end_across_utc", "D:20191231233000-01'00'", "2020-01-01 00:30:00"},
                      TimeCase{"empty_is_epoch", "", "1970-01-01 00:00:00"},
                      TimeCase{"leap_second_counts_on", "D:20161231235960Z", "2017-01-01 00:00:00"},
                      TimeCase{"leap_day", "D:20200229120000Z", "2020-02-29 12:00:00"},
                      TimeCase{"no_leap_day", "D:20190229120000Z", "invalid"},
                      TimeCase{"day_00", "D:20190700104530Z", "invalid"},
                      TimeCase{"day_32", "D:20190732104530Z", "invalid"},
                      TimeCase{"hour_24", "D:20190723244530Z", "invalid"},
                      TimeCase{"minute_60", "D:20190723106030Z", "invalid"},
                      TimeCase{"second_62", "D:20190723104562Z", "invalid"},
                      TimeCase{"month_00", "D:20190023104530Z", "invalid"},
                      TimeCase{"month_13", "D:20191323104530Z", "invalid"},
                      TimeCase{"letters", "D:2019ab23104530Z", "invalid"},
                      TimeCase{"zone_hours_out_of_range", "D:20190723104530+25'00'", "invalid"},
                      TimeCase{"zone_minutes_out_of_range", "D:20190723104530+01'75'", "invalid"},
                      // Read from just after the first colon: "45:30" names no date.
                      TimeCase{"formatted_time", "10:45:30", "invalid"}),
    [](const ::testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

// ---- construction and copies

TEST(ItemConstruction, FromACodeAlone) {
  CVerificationResultItem item(0x80000001u);
  EXPECT_EQ(item.getResult(), 2);
  EXPECT_FALSE(item.getSignatureTime().IsValid());
  EXPECT_EQ(item.getCertificate(), nullptr);
  EXPECT_FALSE(item.hasSignature());
  EXPECT_FALSE(item.sigCoversDoc());
  EXPECT_EQ(item.getSignaturIndex(), 0);
  EXPECT_EQ(item.getDescription(),
            CVerificationError::GetErrorString(static_cast<int>(0x80000001u), 0, false, false));
  EXPECT_EQ(item.getDigestAlgoSuitability(), nullptr);
  EXPECT_EQ(item.getSignerName(), wxString());
  EXPECT_EQ(item.getIssuerName(), wxString());
}

TEST(ItemConstruction, FromFiveTextsTheFifthIsIgnored) {
  CVerificationResultItem a(0, wxS("Name"), wxS("Reason"), wxS("Ort"), wxS("D:20190723104530Z"), wxS("x"));
  CVerificationResultItem b(0, wxS("Name"), wxS("Reason"), wxS("Ort"), wxS("D:20190723104530Z"), wxString());
  EXPECT_EQ(a.getName(), wxS("Name"));
  EXPECT_EQ(a.getReason(), wxS("Reason"));
  EXPECT_EQ(a.getLocation(), wxS("Ort"));
  EXPECT_EQ(a.getSignatureTime(), b.getSignatureTime());
  EXPECT_EQ(a.toXML(1, nullptr), b.toXML(1, nullptr));
}

TEST(ItemConstruction, CopyOfNullIsTheItemOfCodeZero) {
  CVerificationResultItem copy(static_cast<CVerificationResultItem*>(nullptr));
  EXPECT_EQ(copy.getResult(), 0);
  EXPECT_EQ(copy.getDescription(), CVerificationError::GetErrorString(0, 0, false, false));
  EXPECT_EQ(copy.getSignatureTime(), wxDateTime(static_cast<time_t>(0)));
  EXPECT_EQ(copy.getName(), wxString());
}

TEST(ItemConstruction, CopiesAreDeepAndOutliveTheSource) {
  auto* src = new CVerificationResultItem(0x80040000u, wxS("S"), wxS("R"), wxS("L"), wxS("D:20200101000000Z"),
                                          wxString());
  std::unique_ptr<CCertRaw> signer = pkiCert("signer");
  src->setCertificate(signer.get());
  wxDateTime d1(1, wxDateTime::Jan, 2030);
  wxDateTime d2(2, wxDateTime::Feb, 2031);
  src->setDigestAlgoSuitability(&d1);
  src->setCipherAlgoSuitabilityVerify(&d2);
  src->setSignAlgoSuitability(&d1);
  src->setDigestAlgoName(wxS("SHA-256"));
  src->setSignaturIndex(4);
  const wxString srcReport = src->toXML(1, nullptr);

  CVerificationResultItem copy(src);
  EXPECT_NE(copy.getCertificate(), src->getCertificate());
  EXPECT_NE(copy.getDigestAlgoSuitability(), src->getDigestAlgoSuitability());
  delete src;

  ASSERT_NE(copy.getCertificate(), nullptr);
  EXPECT_EQ(copy.getCertificate()->getDisplayname(), signer->getDisplayname());
  EXPECT_EQ(*copy.getDigestAlgoSuitability(), d1);
  EXPECT_EQ(*copy.getCipherAlgoSuitabilityVerify(), d2);
  EXPECT_EQ(*copy.getSignAlgoSuitability(), d1);
  EXPECT_EQ(copy.getCipherAlgoSuitability(), nullptr);
  EXPECT_EQ(copy.getResult(), 1);
  EXPECT_EQ(copy.getDigestAlgoName(), wxS("SHA-256"));
  EXPECT_EQ(copy.getSignaturIndex(), 4);
  EXPECT_EQ(copy.getSignatureTime(), testutil::utcInstant(2020, 1, 1));
  EXPECT_EQ(copy.toXML(1, nullptr), srcReport);
}

TEST(ItemSetters, DatesAreCopiedReplacedAndNullIgnored) {
  CVerificationResultItem item(0u);
  wxDateTime first(1, wxDateTime::Jan, 2030);
  wxDateTime second(1, wxDateTime::Jan, 2035);
  using Setter = void (CVerificationResultItem::*)(wxDateTime*);
  using Getter = wxDateTime* (CVerificationResultItem::*)();
  const std::pair<Setter, Getter> pairs[] = {
      {&CVerificationResultItem::setCipherAlgoSuitability,
       &CVerificationResultItem::getCipherAlgoSuitability},
      {&CVerificationResultItem::setDigestAlgoSuitability,
       &CVerificationResultItem::getDigestAlgoSuitability},
      {&CVerificationResultItem::setSignAlgoSuitability, &CVerificationResultItem::getSignAlgoSuitability},
      {&CVerificationResultItem::setCipherAlgoSuitabilityVerify,
       &CVerificationResultItem::getCipherAlgoSuitabilityVerify},
      {&CVerificationResultItem::setDigestAlgoSuitabilityVerify,
       &CVerificationResultItem::getDigestAlgoSuitabilityVerify},
      {&CVerificationResultItem::setSignAlgoSuitabilityVerify,
       &CVerificationResultItem::getSignAlgoSuitabilityVerify},
  };
  for (const auto& [set, get] : pairs) {
    (item.*set)(&first);
    (item.*set)(&second);
    ASSERT_NE((item.*get)(), nullptr);
    EXPECT_NE((item.*get)(), &second);
    second.Add(wxDateSpan::Day());  // the caller's date is the caller's
    EXPECT_EQ(*(item.*get)(), wxDateTime(1, wxDateTime::Jan, 2035));
    second = wxDateTime(1, wxDateTime::Jan, 2035);
    (item.*set)(nullptr);
    ASSERT_NE((item.*get)(), nullptr);
    EXPECT_EQ(*(item.*get)(), second);
  }
}

TEST(ItemSetters, NamesAndCertificate) {
  CVerificationResultItem item(0u, wxString(), wxString(), wxString(), wxString(), wxString());
  std::unique_ptr<CCertRaw> signer = pkiCert("signer");
  item.setCertificate(signer.get());
  ASSERT_NE(item.getCertificate(), nullptr);
  EXPECT_NE(item.getCertificate(), signer.get());
  EXPECT_EQ(item.getSignerName(), signer->getDisplayname());
  EXPECT_EQ(item.getIssuerName(), wxS("Test Issuing CA"));
  item.setCertificate(nullptr);
  EXPECT_EQ(item.getCertificate(), nullptr);
  EXPECT_EQ(item.getSignerName(), wxString());
  EXPECT_EQ(item.getIssuerName(), wxString());

  CVerificationResultItem named(0, U("J\xC3\xBCrgen"), wxString(), wxString(), wxString(), wxString());
  named.setCertificate(signer.get());
  EXPECT_EQ(named.getSignerName(), U("J\xC3\xBCrgen"));

  named.setCipherAlgoName(wxS("RSA"));
  named.setDigestAlgoName(wxS("SHA-256"));
  named.setSignAlgoName(wxS("sha256WithRSAEncryption"));
  EXPECT_EQ(named.getCipherAlgoName(), wxS("RSA"));
  EXPECT_EQ(named.getDigestAlgoName(), wxS("SHA-256"));
  EXPECT_EQ(named.getSignAlgoName(), wxS("sha256WithRSAEncryption"));
}

TEST(ItemVerdict, ProcessResultKeepsTheCode) {
  CVerificationResultItem item(0x80000001u);
  item.processResult(0);
  EXPECT_EQ(item.getResult(), 0);
  // The report still carries the code the item was built with.
  EXPECT_NE(item.toXML(1, nullptr).Find(wxS("<resultcode>0x80000001</resultcode>")), wxNOT_FOUND);
}

}  // namespace
