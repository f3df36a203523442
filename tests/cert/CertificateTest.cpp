// The text-based certificate record: names and dates parsed from texts, key usage, copies,
// status checks against a key store that the openssl tool filled, and its XML element.

#include <veskapi/Msg.h>
#include <veskapi/core/CertEntry.h>
#include <veskapi/core/Certificate.h>

#include "cert/PlatformCalls.h"
#include "support/Language.h"
#include "support/LogLines.h"
#include "support/TestKeyStore.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using testutil::B;
using testutil::ScopedEnv;
using testutil::U;
using veskapi::core::CCertEntry;
using veskapi::core::CCertificate;

namespace {

// The constructors take char*: the texts live here for the record's construction.
struct Texts {
  std::optional<std::string> user, display, issuer, from, to, fingerprint, serial, certId;

  static char* p(std::optional<std::string>& s) { return s ? s->data() : nullptr; }

  // Builds a record from the texts alone. The status tests below show that passing true for check
  // makes the constructor run the status check itself, so the record is valid or invalid straight
  // away.
  std::unique_ptr<CCertificate> plain(int id, bool check = false) {
    return std::make_unique<CCertificate>(id, p(user), p(display), p(issuer), p(from), p(to), p(fingerprint),
                                          p(serial), check);
  }
  // Builds a record that also carries an x509 handle, reader, slot and certificate ID. The copy
  // test shows that the handle pointer is kept as given, so any address, or null, can be passed.
  std::unique_ptr<CCertificate> ssl(void* x509, int reader, int slot, bool check = false) {
    return std::make_unique<CCertificate>(x509, reader, slot, p(certId), p(user), p(display), p(issuer),
                                          p(from), p(to), p(fingerprint), p(serial), check);
  }
};

// Lists the parts in the order country, state, location, organization, unit, common name, e-mail,
// the same order as NameCase::expected. B turns each wxString into UTF-8 bytes, which is why
// Latin-1 input is expected back as two-byte UTF-8.
std::vector<std::string> parts(CCertEntry* e) {
  return {B(e->getCountry()),
          B(e->getState()),
          B(e->getLocation()),
          B(e->getOrganization()),
          B(e->getOrganizationalUnit()),
          B(e->getCommonName()),
          B(e->getEmail())};
}

// Local time in Berlin for the duration of a test.
class Berlin : public ::testing::Test {
 protected:
  // Sets TZ for the fixture's lifetime, so parsing and formatting of local times give the same
  // results on every machine.
  ScopedEnv m_tz{"TZ", "Europe/Berlin"};
};

// Formats in local time and maps a null date to "unset", so present and absent dates can be
// compared as one string.
std::string local(const wxDateTime* d) {
  return d ? B(d->Format(wxS("%Y-%m-%d %H:%M:%S"), wxDateTime::Local)) : std::string("unset");
}

// A local time as the record's date texts write it.
std::string dateText(const wxDateTime& d) { return B(d.Format(wxS("%Y.%m.%d %H:%M:%S"), wxDateTime::Local)); }

// ---- names -------------------------------------------------------------------------------------

struct NameCase {
  const char* text;  // NULL: no text
  // country, state, location, organization, unit, common name, e-mail
  std::vector<std::string> expected;
};

class CertificateNames : public ::testing::TestWithParam<NameCase> {};

// The owner and the issuer go through the same name parser, so one text and one expected row check
// both.
TEST_P(CertificateNames, OwnerAndIssuerParts) {
  const NameCase& c = GetParam();
  Texts t;
  if (c.text) t.user = t.issuer = std::string(c.text);
  auto cert = t.plain(1);
  EXPECT_EQ(parts(cert->getUser()), c.expected);
  EXPECT_EQ(parts(cert->getIssuer()), c.expected);
}

using S = std::vector<std::string>;
// Keys are matched without regard to case ("cn") and must be exact, so "CN " or ", CN" matches
// nothing and gives seven empty parts. "ST" is not a state key but "S" is. A blank can also end a
// value, as in "CN=John   O=Firm". Values are trimmed and outer quotes removed. The input bytes
// are Latin-1 and come back as UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Table, CertificateNames,
    ::testing::Values(NameCase{"CN=John Smith, O=Firm, C=DE", S{"DE", "", "", "Firm", "", "John Smith", ""}},
                      NameCase{"O=\"Firm, Inc.\", C=DE", S{"DE", "", "", "Firm, Inc.", "", "", ""}},
                      NameCase{"CN = John", S(7)},  // the key keeps its blank and is not known
                      NameCase{"CN=John, ", S{"", "", "", "", "", "John", ""}},
                      NameCase{"CN=John,,", S{"", "", "", "", "", "John", ""}},
                      NameCase{"cn=John", S{"", "", "", "", "", "John", ""}},
                      NameCase{"CN=John Smith,O=Firm", S{"", "", "", "Firm", "", "John Smith", ""}},
                      NameCase{"CN=John   O=Firm", S{"", "", "", "Firm", "", "John", ""}},
                      NameCase{"E=j@example.org, OU=Dev Team, L=K\xF6ln, S=NRW",
                               S{"", "NRW", "K\xC3\xB6ln", "", "Dev Team", "", "j@example.org"}},
                      NameCase{"CN=\", O=x",
                               S{"", "", "", "x", "", "", ""}},  // a lone quote is an empty value
                      NameCase{"CN=\"\"", S{"", "", "", "", "", "", ""}},
                      NameCase{"CN=\"a\"b\"", S{"", "", "", "", "", "a\"b", ""}},
                      NameCase{"CN=  John  ", S{"", "", "", "", "", "John", ""}},
                      NameCase{"  CN=John", S{"", "", "", "", "", "John", ""}},
                      NameCase{", CN=John", S(7)},  // the comma becomes part of the key
                      NameCase{"ST=Bayern, CN=x", S{"", "", "", "", "", "x", ""}},
                      NameCase{"no pairs here", S(7)}, NameCase{"", S(7)}, NameCase{nullptr, S(7)},
                      NameCase{"=", S(7)}, NameCase{"==", S(7)}, NameCase{",,, ,", S(7)},
                      // An "=" after which no key could begin (no blank or comma before the character that
                      // precedes it) stays in the value it stands in.
                      NameCase{"CN=a=b, O=x", S{"", "", "", "x", "", "a=b", ""}},
                      NameCase{"CN=abO=x", S{"", "", "", "", "", "abO=x", ""}},
                      NameCase{"CN==x", S{"", "", "", "", "", "=x", ""}},
                      NameCase{"CN=a,=b, O=x", S{"", "", "", "x", "", "a,=b", ""}},
                      NameCase{"X Y=ab=c, CN=d", S{"", "", "", "", "", "d", ""}},
                      NameCase{"CN=a, O=b=c=d, C=DE", S{"DE", "", "", "b=c=d", "", "a", ""}}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return testutil::spelledName(info.param.text); });

// Each parsed pair writes one debug line holding its key and its trimmed value. Here the lone
// quote gives an empty CN value and " Firm" becomes "Firm".
TEST(CertificateNames, DebugLineOfEachPair) {
  testutil::LogLines log(CCertificate::m_logger, log4cxx::Level::getDebug());
  Texts t;
  t.user = std::string("CN=\", O= Firm");
  auto cert = t.plain(1);
  int pairs = 0;
  for (const auto& line : log.lines()) {
    // A logger set to debug also passes higher levels, so only debug lines are counted.
    if (line.level != log4cxx::Level::DEBUG_INT) continue;
    ++pairs;
    EXPECT_TRUE(line.text == "key=CN value=" || line.text == "key=O value=Firm") << line.text;
  }
  EXPECT_EQ(pairs, 2);
}

// ---- dates -------------------------------------------------------------------------------------

struct DateCase {
  const char* text;
  const char* expected;  // local time, or "unset"
};

// Adds the Berlin time zone to the parameterised date cases, because the parsed times are local.
class CertificateDates : public Berlin, public ::testing::WithParamInterface<DateCase> {};

TEST_P(CertificateDates, ParsedAsLocalTimeOrLeftUnset) {
  const DateCase& c = GetParam();
  Texts t;
  if (c.text) t.from = t.to = std::string(c.text);
  auto cert = t.plain(1);
  EXPECT_EQ(local(cert->getValidFrom()), c.expected);
  EXPECT_EQ(local(cert->getValidTo()), c.expected);
}

// A missing separator makes one number fill two fields: in "2024.05 12:30" the day repeats 05 and
// the seconds repeat 30. A leading "+" is accepted, a leading blank is not. Years 1969 to 9999
// parse, while year 0 and 10000 do not. Day numbers too big for 32 or 64 bits, and 65536 hours,
// leave the date unset.
INSTANTIATE_TEST_SUITE_P(
    Table, CertificateDates,
    ::testing::Values(DateCase{"2024.05.31 23:59:59", "2024-05-31 23:59:59"},
                      DateCase{"2024.5.1 8:5:0", "2024-05-01 08:05:00"},
                      // a missing separator repeats a number
                      DateCase{"2024.05 12:30", "2024-05-05 12:30:30"},
                      DateCase{"2024.05.07 12", "2024-05-07 12:12:12"},
                      DateCase{"2024.05.31 23:59:59 and more", "2024-05-31 23:59:59"},
                      DateCase{"+2024.+05.+31 +1:+2:+3", "2024-05-31 01:02:03"},
                      DateCase{"2024.02.29 00:00:00", "2024-02-29 00:00:00"},
                      DateCase{"2000.02.29 00:00:00", "2000-02-29 00:00:00"},
                      DateCase{"1969.12.31 23:59:59", "1969-12-31 23:59:59"},
                      DateCase{"2051.01.01 00:00:00", "2051-01-01 00:00:00"},
                      DateCase{"9999.12.31 23:59:59", "9999-12-31 23:59:59"},
                      // no blank, no text
                      DateCase{"2024.05.31", "unset"}, DateCase{"", "unset"}, DateCase{nullptr, "unset"},
                      // impossible dates and times
                      DateCase{"2024 12", "unset"}, DateCase{"2024.02.30 10:00:00", "unset"},
                      DateCase{"2023.02.29 10:00:00", "unset"}, DateCase{"1900.02.29 10:00:00", "unset"},
                      DateCase{"2024.04.31 10:00:00", "unset"}, DateCase{"2024.13.01 00:00:00", "unset"},
                      DateCase{"2024.00.10 00:00:00", "unset"}, DateCase{"2024.01.00 00:00:00", "unset"},
                      DateCase{"2024.01.01 24:00:00", "unset"}, DateCase{"2024.01.01 23:60:00", "unset"},
                      DateCase{"2024.01.01 23:59:60", "unset"}, DateCase{"2024.01.01 -1:00:00", "unset"},
                      DateCase{"0.01.01 00:00:00", "unset"}, DateCase{"10000.01.01 00:00:00", "unset"},
                      DateCase{"2024.01.4294967297 00:00:00", "unset"},
                      DateCase{"2024.01.99999999999999999999 00:00:00", "unset"},
                      DateCase{"x.y.z a:b:c", "unset"}, DateCase{" 2024.05.31 23:59:59", "unset"},
                      DateCase{"2024.05.31 65536:0:0", "unset"}),
    [](const ::testing::TestParamInfo<DateCase>& info) { return testutil::spelledName(info.param.text); });

// Berlin is UTC+1 in January and UTC+2 in July. So 12:00 local on 15 January 2024 is 11:00Z, which
// is 1705316400 ticks. On 15 July it is 10:00Z, which is 1721037600 ticks.
TEST_F(Berlin, DatesAreInstantsOfLocalTime) {
  Texts t;
  t.from = std::string("2024.01.15 12:00:00");
  t.to = std::string("2024.07.15 12:00:00");
  auto cert = t.plain(1);
  EXPECT_EQ(cert->getValidFrom()->GetTicks(), 1705316400);  // 11:00Z in winter
  EXPECT_EQ(cert->getValidTo()->GetTicks(), 1721037600);    // 10:00Z in summer
}

TEST_F(Berlin, BadDateTextLeavesTheDateAsItWas) {
  Texts t;
  t.to = std::string("2030.01.01 00:00:00");
  auto cert = t.plain(1);
  std::string bad = "2030.02.31 00:00:00";
  // An impossible date (31 February) must not overwrite the end that was already parsed.
  cert->decodeDate(bad.data(), CCertificate::FIELD_VALID_TO);
  EXPECT_EQ(local(cert->getValidTo()), "2030-01-01 00:00:00");
  std::string good = "2031.01.01 00:00:00";
  // A field number that names no date changes neither date. The start stays null.
  cert->decodeDate(good.data(), 7);  // names no date
  EXPECT_EQ(local(cert->getValidTo()), "2030-01-01 00:00:00");
  EXPECT_EQ(cert->getValidFrom(), nullptr);
  cert->decodeDate(good.data(), CCertificate::FIELD_VALID_FROM);
  EXPECT_EQ(local(cert->getValidFrom()), "2031-01-01 00:00:00");
}

TEST(CertificateDates, PartsSplitAtFirstAndLastSeparator) {
  Texts t;
  auto cert = t.plain(1);
  struct Case {
    const char* text;
    int a, b, c;
  };
  const Case dateCases[] = {{"2024.05.31", 2024, 5, 31}, {"2024.05", 2024, 5, 5}, {"2024", 2024, 2024, 2024},
                            {"1.2.3.4", 1, 2, 4},        {"", 0, 0, 0},           {".", 0, 0, 0},
                            {" 7.x8. -9", 7, 0, -9}};
  for (const Case& c : dateCases) {
    int y = -1, m = -1, d = -1;
    cert->decodeDatePart(U(c.text), y, m, d);
    EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{c.a, c.b, c.c})) << c.text;
  }
  // decodeTimePart follows the same rule with ':'. An empty middle, as in "1::3", gives 0.
  const Case timeCases[] = {{"12:30", 12, 30, 30}, {"12", 12, 12, 12}, {"1:2:3", 1, 2, 3}, {"1::3", 1, 0, 3}};
  for (const Case& c : timeCases) {
    int h = -1, m = -1, s = -1;
    cert->decodeTimePart(U(c.text), h, m, s);
    EXPECT_EQ((std::vector<int>{h, m, s}), (std::vector<int>{c.a, c.b, c.c})) << c.text;
  }
}

// ---- key usage ---------------------------------------------------------------------------------

using CertificateEnglish = testutil::EnglishTest;

// The list must not be null. Each entry is turned into UTF-8.
std::vector<std::string> texts(const wxArrayString* list) {
  std::vector<std::string> out;
  for (const wxString& s : *list) out.push_back(B(s));
  return out;
}

// A new record has key usage 0 and an empty text list. Texts come out in a fixed order in which
// 0x80 comes first and 0x40 second. The nine bits of 0x1FF give nine texts, and getKeyusageId
// returns the value that was set.
TEST_F(CertificateEnglish, KeyUsageTextsInBitOrder) {
  Texts t;
  auto cert = t.plain(1);
  EXPECT_EQ(cert->getKeyusageId(), 0);
  EXPECT_TRUE(cert->getKeyusage()->IsEmpty());
  cert->setKeyusage(0xC0);
  EXPECT_EQ(texts(cert->getKeyusage()), (S{"Electronic signature", "Legally binding declaration of intent"}));
  EXPECT_EQ(cert->getKeyusageId(), 0xC0);
  cert->setKeyusage(0x1FF);
  EXPECT_EQ(texts(cert->getKeyusage()),
            (S{"Electronic signature", "Legally binding declaration of intent", "Key encryption",
               "Data encryption", "Key agreement", "Sign the certificate", "Sign blacklist",
               "only for encryption", "only for decryption"}));
  // Once setKeyusage has been called, no known bit (0, a bit above the nine, or a negative value)
  // gives the single text "<unknown>", not an empty list.
  for (int none : {0, 0x200, -0x400}) {
    cert->setKeyusage(none);
    EXPECT_EQ(texts(cert->getKeyusage()), S{"<unknown>"}) << none;
  }
}

// ---- copies ------------------------------------------------------------------------------------

TEST(CertificateCopy, DeepCopyWithKeyUsageInTheLanguageOfNow) {
  // I18N::CMsg::iLanguage is global state. It is saved here and restored right after the copy, so
  // other tests still see their own language.
  const int saved = I18N::CMsg::iLanguage;
  I18N::CMsg::iLanguage = 0;
  int handle = 0;
  Texts t;
  t.user = std::string("CN=Owner, O=Firm");
  t.issuer = std::string("CN=Issuer");
  t.display = std::string("Display \xE4");
  t.from = std::string("2024.01.01 00:00:00");
  t.to = std::string("2034.01.01 00:00:00");
  t.fingerprint = std::string("AB:CD");
  t.serial = std::string("1234");
  t.certId = std::string("id-1");
  auto source = t.ssl(&handle, 2, 3, true);
  source->setKeyusage(0x80);
  // Takes the key usage text in language 0, which the check at 285 proves differs from the English
  // one.
  const std::string german = B((*source->getKeyusage())[0]);
  // The switch happens before copying: the copy builds its key usage texts in the language current
  // at that moment, while the source keeps its own.
  I18N::CMsg::iLanguage = 1;

  // The copy is taken from a pointer to the source.
  CCertificate copy(source.get());
  I18N::CMsg::iLanguage = saved;
  EXPECT_EQ(copy.getID(), 0);
  // The Latin-1 "\xE4" in the display name reads back as UTF-8.
  EXPECT_EQ(B(copy.getDisplayname()), "Display \xC3\xA4");
  EXPECT_EQ(texts(copy.getKeyusage()), S{"Electronic signature"});
  EXPECT_NE(german, "Electronic signature");
  EXPECT_EQ(texts(source->getKeyusage()), S{german});
  EXPECT_EQ(copy.getSSLx509Cert(), &handle);
  EXPECT_TRUE(copy.getSSLActive());
  EXPECT_EQ(copy.getSSLReaderID(), 2);
  EXPECT_EQ(copy.getSSLSlotID(), 3);
  EXPECT_EQ(B(copy.getSSLCertID()), "id-1");
  EXPECT_EQ(B(copy.getFingerprint()), "AB:CD");
  EXPECT_EQ(B(copy.getSerialNumber()), "1234");
  EXPECT_EQ(copy.isSigningPermitted(), source->isSigningPermitted());
  EXPECT_EQ(copy.isExpired(), source->isExpired());
  EXPECT_EQ(parts(copy.getUser()), parts(source->getUser()));
  // The owner entry and the dates are separate objects with equal values: the copy is deep, not
  // shared.
  EXPECT_NE(copy.getUser(), source->getUser());
  EXPECT_NE(copy.getValidTo(), source->getValidTo());
  EXPECT_EQ(*copy.getValidTo(), *source->getValidTo());
  // Destroying the source must leave every part of the copy readable.
  source.reset();  // the copy owns everything it shows
  EXPECT_EQ(B(copy.getIssuer()->getCommonName()), "Issuer");
  EXPECT_EQ(local(copy.getValidFrom()), "2024-01-01 00:00:00");

  // Constructing from null gives an empty record, which the assignment operator then fills from
  // the copy.
  CCertificate assigned(static_cast<CCertificate*>(nullptr));
  assigned = copy;
  EXPECT_EQ(B(assigned.getUser()->getCommonName()), "Owner");
  EXPECT_EQ(*assigned.getValidFrom(), *copy.getValidFrom());
}

// A record made from null still has owner and issuer entries, with every part empty. It has no key
// usage, no dates, no handle, and SSL is inactive.
TEST(CertificateCopy, FromNullAndWithoutDates) {
  CCertificate empty(static_cast<CCertificate*>(nullptr));
  EXPECT_EQ(empty.getID(), 0);
  ASSERT_NE(empty.getUser(), nullptr);
  ASSERT_NE(empty.getIssuer(), nullptr);
  EXPECT_EQ(parts(empty.getUser()), S(7));
  EXPECT_TRUE(empty.getKeyusage()->IsEmpty());
  EXPECT_EQ(empty.getValidFrom(), nullptr);
  EXPECT_EQ(empty.getSSLx509Cert(), nullptr);
  EXPECT_FALSE(empty.getSSLActive());
  Texts t;
  auto undated = t.plain(5);
  // Copying a record without dates keeps its ID (5) and leaves both dates null.
  CCertificate copy(undated.get());
  EXPECT_EQ(copy.getID(), 5);
  EXPECT_EQ(copy.getValidFrom(), nullptr);
  EXPECT_EQ(copy.getValidTo(), nullptr);
}

// ---- status ------------------------------------------------------------------------------------

TEST(CertificateStatus, SslRecordIsValidUntilItsEnd) {
  // The end lies 30 days ahead. PlatformCallCount counts platform calls from its creation onward.
  Texts t;
  t.to = dateText(wxDateTime::Now() + wxTimeSpan::Days(30));
  certtest::PlatformCallCount calls;
  auto cert = t.ssl(nullptr, 0, 1, false);
  // With check false nothing has been checked yet, so the record is not valid until
  // checkCertStatus runs.
  EXPECT_FALSE(cert->isValid());
  cert->checkCertStatus();
  EXPECT_TRUE(cert->isSigningPermitted());
  EXPECT_FALSE(cert->isExpired());
  EXPECT_TRUE(cert->isValid());
  // For an SSL record the private key is reported present without opening any session.
  cert->checkPrivateKey();
  EXPECT_TRUE(cert->hasPrivateKey());
  EXPECT_EQ(calls.since().openSessions, 0);
  // the constructor's check
  EXPECT_TRUE(t.ssl(nullptr, 0, 1, true)->isValid());
}

// Validity needs both permission to sign and an end that has not passed. A plain record is never
// permitted, so it stays invalid even with a future end.
TEST(CertificateStatus, PlainRecordIsNeverPermittedToSign) {
  Texts t;
  t.to = dateText(wxDateTime::Now() + wxTimeSpan::Days(30));
  auto cert = t.plain(0, true);
  EXPECT_FALSE(cert->isExpired());
  EXPECT_FALSE(cert->isSigningPermitted());
  EXPECT_FALSE(cert->isValid());
  cert->checkSigningPermitted();
  EXPECT_FALSE(cert->isSigningPermitted());
}

TEST(CertificateStatus, ExpiredOnlyOnceTheEndHasPassed) {
  // The end in the same second as now is not expired. A test that strays into the next second
  // is run again.
  bool checked = false;
  // wxDateTime::Now has one-second resolution, as the date text does. If the clock moves on
  // between taking now and building the record, the attempt is dropped and tried again, at most
  // five times.
  for (int attempt = 0; attempt < 5 && !checked; ++attempt) {
    const wxDateTime now = wxDateTime::Now();
    Texts t;
    t.to = dateText(now);
    auto cert = t.ssl(nullptr, 0, 0, true);
    if (wxDateTime::Now() != now) continue;
    EXPECT_FALSE(cert->isExpired());
    EXPECT_TRUE(cert->isValid());
    checked = true;
  }
  EXPECT_TRUE(checked);

  Texts past;
  // An end one second in the past is already expired, and so the record is not valid.
  past.to = dateText(wxDateTime::Now() - wxTimeSpan::Seconds(1));
  auto expired = past.ssl(nullptr, 0, 0, true);
  EXPECT_TRUE(expired->isExpired());
  EXPECT_FALSE(expired->isValid());
  // sticky: a later end does not take the flag back
  std::string later = dateText(wxDateTime::Now() + wxTimeSpan::Days(1));
  // Moving the end a day ahead and checking again leaves the expired flag set.
  expired->decodeDate(later.data(), CCertificate::FIELD_VALID_TO);
  expired->checkCertStatus();
  EXPECT_TRUE(expired->isExpired());

  Texts undated;
  // With no end date the record never expires and is valid.
  auto open = undated.ssl(nullptr, 0, 0, true);
  EXPECT_FALSE(open->isExpired());
  EXPECT_TRUE(open->isValid());
}

TEST(CertificateStatus, StartOfValidityIsNotExamined) {
  Texts t;
  // A start a year ahead does not stop the record from being valid.
  t.from = dateText(wxDateTime::Now() + wxTimeSpan::Days(365));
  auto cert = t.ssl(nullptr, 0, 0, true);
  EXPECT_TRUE(cert->isValid());
}

// TZ is set so that the end date in the log shows Berlin time. The date appears as day, month and
// two-digit year, then hour, minute and second: "040320 050607" for 2020.03.04 05:06:07.
TEST(CertificateStatus, LogLinesOfTheStatusCheck) {
  ScopedEnv tz("TZ", "Europe/Berlin");
  Texts t;
  t.to = std::string("2020.03.04 05:06:07");
  auto cert = t.plain(9);
  // Capture begins at info level after construction, so only the lines written by checkCertStatus
  // are compared.
  testutil::LogLines log(CCertificate::m_logger, log4cxx::Level::getInfo());
  cert->checkCertStatus();
  EXPECT_EQ(log.texts(),
            (S{"entering CCertificate::checkCertStatus()", "cert is valid until 040320 050607",
               "certificate 9 is expired", "now checking signing permission",
               "CCertificate::CheckSigningPermitted for cert = 9",
               "leaving CCertificate::CheckSigningPermitted()", "leaving CCertificate::checkCertStatus()"}));
}

// ---- private key, against a key store made by the openssl tool -----------------------------------

TEST(CertificatePrivateKey, AsksTheKeyStoreForASignSession) {
  // The store holds four files whose letters fix their order: one with a key, one holding only a
  // certificate, one with a password, and one readable by others. Only the record with ID 0 is
  // expected to have a key. ID 4 has no file at all.
  testutil::TestKeyStore ks;
  ks.addKeyFile("a-present.p12", testutil::Pkcs12Spec{});
  testutil::Pkcs12Spec noKey;
  noKey.withKey = false;
  ks.addKeyFile("b-certificate-only.p12", noKey);
  testutil::Pkcs12Spec isProtected;
  isProtected.password = "s3cret";
  ks.addKeyFile("c-protected.p12", isProtected);
  testutil::Pkcs12Spec loose;
  loose.mode = 0644;
  ks.addKeyFile("d-readable-by-others.p12", loose);
  ScopedEnv root("VESKAPI_KEYSTORE", ks.root().c_str());

  const bool expected[] = {true, false, false, false, false};
  for (int id = 0; id < 5; ++id) {
    Texts t;
    auto cert = t.plain(id);
    // The first call runs once. Calls and log lines are then counted for the second call alone:
    // every check opens one session and closes it only when a key was found.
    cert->checkPrivateKey();  // a key found once ...
    certtest::PlatformCallCount calls;
    testutil::LogLines log(CCertificate::m_logger, log4cxx::Level::getInfo());
    cert->checkPrivateKey();  // ... and asked again
    EXPECT_EQ(cert->hasPrivateKey(), expected[id]) << "entry " << id;
    EXPECT_EQ(calls.since().openSessions, 1);
    EXPECT_EQ(calls.since().closeSessions, expected[id] ? 1 : 0);
    const std::string line = expected[id] ? "private key exists for cert " + std::to_string(id)
                                          : "cert " + std::to_string(id) + " has no private key";
    EXPECT_EQ(log.texts(), (S{"entering CCertificate::checkPrivateKey()", line}));
  }

  // A key that goes away is found missing at the next check.
  Texts t;
  // The result is not cached: once the file under "my" is removed, the next check finds no key.
  auto first = t.plain(0);
  first->checkPrivateKey();
  EXPECT_TRUE(first->hasPrivateKey());
  std::remove(ks.path("my", "a-present.p12").c_str());
  first->checkPrivateKey();
  EXPECT_FALSE(first->hasPrivateKey());
}

// ---- XML ---------------------------------------------------------------------------------------

TEST_F(Berlin, XmlElementLineByLine) {
  // The owner and the display name hold Latin-1 bytes. AT&T, <CA>, the quotes and the apostrophes
  // must come out as XML entities.
  Texts t;
  t.user = std::string("CN=Max M\xFCller, O=AT&T, C=DE, E=max@example.org");
  t.issuer = std::string("CN=Issuing <CA>, O=Firm");
  t.display = std::string("Max \"M\xFCller\" & 'Co'");
  t.from = std::string("2024.5.1 8:5:0");
  t.to = std::string("2034.12.31 23:59:59");
  t.fingerprint = std::string("AB:CD:EF");
  t.serial = std::string("00A1<B2>");
  auto cert = t.plain(3);
  // Indentation starts at three tabs. Each entry lists common name and e-mail first, in a
  // different order from parts(). The unpadded "2024.5.1 8:5:0" is written as local time in the
  // form "01.05.2024, 08:05:00".
  EXPECT_EQ(B(cert->toXML()),
            "\t\t\t<certificate>\n"
            "\t\t\t\t<displayname>Max &quot;M\xC3\xBCller&quot; &amp; &apos;Co&apos;</displayname>\n"
            "\t\t\t\t<certentry id=\"Owner\">\n"
            "\t\t\t\t\t<commonname>Max M\xC3\xBCller</commonname>\n"
            "\t\t\t\t\t<email>max@example.org</email>\n"
            "\t\t\t\t\t<country>DE</country>\n"
            "\t\t\t\t\t<state></state>\n"
            "\t\t\t\t\t<location></location>\n"
            "\t\t\t\t\t<organization>AT&amp;T</organization>\n"
            "\t\t\t\t\t<organizationalunit></organizationalunit>\n"
            "\t\t\t\t</certentry>\n"
            "\t\t\t\t<certentry id=\"Issuer\">\n"
            "\t\t\t\t\t<commonname>Issuing &lt;CA&gt;</commonname>\n"
            "\t\t\t\t\t<email></email>\n"
            "\t\t\t\t\t<country></country>\n"
            "\t\t\t\t\t<state></state>\n"
            "\t\t\t\t\t<location></location>\n"
            "\t\t\t\t\t<organization>Firm</organization>\n"
            "\t\t\t\t\t<organizationalunit></organizationalunit>\n"
            "\t\t\t\t</certentry>\n"
            "\t\t\t\t<serialnumber>00A1&lt;B2&gt;</serialnumber>\n"
            "\t\t\t\t<fingerprint>AB:CD:EF</fingerprint>\n"
            "\t\t\t\t<validityperiod>\n"
            "\t\t\t\t\t<beginning>01.05.2024, 08:05:00</beginning>\n"
            "\t\t\t\t\t<end>31.12.2034, 23:59:59</end>\n"
            "\t\t\t\t</validityperiod>\n"
            "\t\t\t</certificate>\n");
}

// With no dates, beginning and end become empty self-closing elements inside validityperiod.
TEST(CertificateXml, WithoutDatesEmptyElements) {
  Texts t;
  const std::string xml = B(t.plain(1)->toXML());
  EXPECT_NE(
      xml.find(
          "\t\t\t\t<validityperiod>\n\t\t\t\t\t<beginning/>\n\t\t\t\t\t<end/>\n\t\t\t\t</validityperiod>\n"),
      std::string::npos)
      << xml;
}

}  // namespace
