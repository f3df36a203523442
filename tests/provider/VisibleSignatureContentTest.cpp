// What visible signing hands to the PDF library: keyword texts, PDF date texts, element records
// and the signing time. Every test chooses its own time zone.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/RemoteSignCertificate.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureFormField.h>
#include <veskapi/core/SigningDateTexts.h>
#include <veskapi/core/VisibleSignatureElementRecord.h>

#include "provider/ProviderTestUtil.h"
#include "provider/VisibleSignatureContent.h"
#include "support/LogLines.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using providertest::pkiCert;
using testutil::B;
using testutil::U;
using testutil::utcInstant;
using veskapi::core::CCertRaw;
using veskapi::core::CRemoteSignCertificate;
using veskapi::core::CSignatureDescriptor;
using veskapi::core::CSignatureFormField;
using veskapi::core::CSignatureFormFieldElement;
using veskapi::core::VisibleSignatureElementRecord;
using veskapi::detail::expandContent;
using veskapi::detail::visibleSignatureContent;

namespace {

// Berlin: an hour east of UTC in winter, two in summer.
class Berlin : public ::testing::Test {
 protected:
  // Each test on this fixture sees TZ as Europe/Berlin while the fixture lives, so every local
  // time below is a Berlin time.
  testutil::ScopedEnv tz{"TZ", "Europe/Berlin"};
  // Language 0, under which the date cases below write dates as day.month.year, such as
  // 15.01.2024.
  providertest::Language german{0};
};

// An element with only content, format pattern and time offset set; every other field keeps its
// default, which the signing-use tests see as a record text size of 8.
CSignatureFormFieldElement element(const char* content, const char* pattern = "", double offset = 0.0) {
  CSignatureFormFieldElement e;
  e.setContent(U(content));
  e.setFormatStr(U(pattern));
  e.setTimeOffset(offset);
  return e;
}

// Writes the PDF date text of `date` into a buffer of kPdfDateTextSize bytes, fails the test
// unless the call returns 0, and reads the buffer up to its first NUL.
std::string chr(const wxDateTime& date) {
  char buffer[veskapi::core::kPdfDateTextSize];
  EXPECT_EQ(veskapi::core::buildPDFSigningDateTimeChr(buffer, date), 0);
  return std::string(buffer);
}

// ---- offsets and labels (the report texts' rules)

TEST(SigningDateTexts, AddTimeOffsetAndLabel) {
  const wxDateTime base = utcInstant(2024, 3, 5, 8, 4, 9);
  // Offsets in hours against the minutes moved: 0.01 h is 0.6 min and moves 0, 0.02 h is 1.2 min
  // and moves 1, -1.5 h moves -90, and offsets of 24 and 30 hours move nothing at all.
  const std::pair<double, long> moves[] = {{0.01, 0}, {24, 0}, {0.02, 1}, {-1.5, -90}, {30, 0}};
  for (const auto& m : moves)
    EXPECT_EQ((veskapi::core::AddTimeOffset(base, m.first) - base).GetMinutes(), m.second) << m.first;
  // Labels: 0, 0.005 and 24 are plain UTC, and whole hours get a sign and the hour. A half or
  // quarter hour ends in a two-byte sign after the hour, so -5.5 writes 5, 0.25 writes 0 and -3.75
  // writes 3 before it. Other fractions keep one decimal, so 1.999 rounds up to 2.0.
  const std::pair<double, const char*> labels[] = {
      {0, " [UTC]"},       {0.005, " [UTC]"},          {24, " [UTC]"},
      {1, " [UTC+1]"},     {-5.5, " [UTC-5\xC2\xBD]"}, {0.25, " [UTC+0\xC2\xBC]"},
      {2.3, " [UTC+2.3]"}, {1.999, " [UTC+2.0]"},      {-3.75, " [UTC-3\xC2\xBE]"}};
  for (const auto& l : labels) EXPECT_EQ(veskapi::core::FormatUTCString(l.first), U(l.second)) << l.first;
}

// ---- PDF date texts

TEST_F(Berlin, PdfDateTextOfAGivenOffset) {
  struct Case {
    double offset;
    const char* text;
  };
  // 12:00 UTC is 13:00 in Berlin in January.
  const Case cases[] = {
      {0.0, "D:20240115130000+00'00'"},
      {0.001, "D:20240115130000+00'00'"},
      {-1.5, "D:20240115113000-01'30'"},
      {-3.75, "D:20240115091500-03'45'"},
      {5.75, "D:20240115184500+05'45'"},
      {30, "D:20240115130000+00'00'"},
      {-24, "D:20240115130000+00'00'"},
      {std::numeric_limits<double>::quiet_NaN(), "D:20240115130000+00'00'"},
  };
  // The clock written is Berlin's 13:00 moved by the offset, and the zone part is the offset
  // itself: -1.5 gives 11:30 and -01'30', 5.75 gives 18:45 and +05'45'. Offsets of 24 hours or
  // more either way, NaN and 0.001 all write 13:00 with +00'00'.
  for (const auto& c : cases)
    EXPECT_EQ(B(veskapi::core::buildPDFSigningDateTimeStr(utcInstant(2024, 1, 15, 12, 0, 0), c.offset)),
              c.text)
        << c.offset;
  // An unset date gives an empty text rather than a date.
  EXPECT_EQ(veskapi::core::buildPDFSigningDateTimeStr(wxDateTime(), 1), wxString());
}

TEST_F(Berlin, PdfDateTextInTheLocalZone) {
  struct Case {
    const char* name;
    wxDateTime date;
    const char* text;
  };
  // The milliseconds of the summer case are dropped, not rounded up. A date before 1970 comes out
  // as 00:59:59 on 1 January 1970 in Berlin, one second before the epoch. 22:59:59 UTC on the last
  // day of 9999 is 23:59:59 in Berlin, the last second still in the year 9999.
  const Case cases[] = {
      {"winter", utcInstant(2024, 1, 15, 12, 0, 0), "D:20240115130000+01'00'"},
      {"summer", utcInstant(2024, 7, 15, 12, 0, 0, 999), "D:20240715140000+02'00'"},
      {"before_1970", utcInstant(1969, 7, 20, 20, 17, 0), "D:19700101005959+01'00'"},
      {"epoch", utcInstant(1970, 1, 1, 0, 0, 0), "D:19700101010000+01'00'"},
      {"after_2038", utcInstant(2040, 7, 1, 12, 0, 0), "D:20400701140000+02'00'"},
      {"year_9999", utcInstant(9999, 12, 31, 22, 59, 59), "D:99991231235959+01'00'"},
  };
  for (const auto& c : cases) EXPECT_EQ(chr(c.date), c.text) << c.name;
}

TEST(SigningDateTexts, PdfDateTextWestOfUtc) {
  testutil::ScopedEnv tz("TZ", "America/New_York");
  // West of UTC the zone part takes a minus sign: New York is five hours behind in January and
  // four in July.
  EXPECT_EQ(chr(utcInstant(2024, 1, 15, 12, 0, 0)), "D:20240115070000-05'00'");
  EXPECT_EQ(chr(utcInstant(2024, 7, 15, 12, 0, 0)), "D:20240715080000-04'00'");
  // With an explicit offset the New York clock, 07:00, is moved by two hours to 09:00 and labelled
  // +02'00', the same rule as in Berlin.
  EXPECT_EQ(B(veskapi::core::buildPDFSigningDateTimeStr(utcInstant(2024, 1, 15, 12, 0, 0), 2)),
            "D:20240115090000+02'00'");
}

TEST_F(Berlin, PdfDateTextRefusals) {
  // A null buffer is refused with -1.
  EXPECT_EQ(veskapi::core::buildPDFSigningDateTimeChr(nullptr, utcInstant(2024, 1, 1, 0, 0, 0)), -1);
  // An unset date is refused, and so is 23:00 UTC on the last day of 9999, which is already the
  // year 10000 in Berlin.
  for (const wxDateTime& date : {wxDateTime(), utcInstant(9999, 12, 31, 23, 0, 0)}) {
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(veskapi::core::buildPDFSigningDateTimeChr(buffer, date), -1);
    // On refusal the first kPdfDateTextSize bytes are zeroed, and the 'x' bytes from offset 24
    // onward show that nothing is written past them.
    EXPECT_EQ(std::string(buffer, veskapi::core::kPdfDateTextSize),
              std::string(veskapi::core::kPdfDateTextSize, '\0'));
    EXPECT_EQ(std::string(buffer + 24, 8), std::string(8, 'x'));
  }
}

TEST_F(Berlin, PdfNowClearsItsBufferAndWritesTheCurrentTime) {
  std::string before;
  // The date tool's text from before and after the call brackets the time pdfNow writes.
  ASSERT_EQ(testutil::run({"date", "+D:%Y%m%d%H%M%S%z"}, &before), 0);
  char buffer[140];
  // Filled with 'x' so the test sees which of the 140 bytes pdfNow touches.
  std::memset(buffer, 'x', sizeof buffer);
  veskapi::detail::pdfNow(buffer);
  std::string after;
  ASSERT_EQ(testutil::run({"date", "+D:%Y%m%d%H%M%S%z"}, &after), 0);
  const std::string text(buffer);
  ASSERT_TRUE(std::regex_match(text, std::regex(R"(D:\d{14}[+-]\d\d'\d\d')"))) << text;
  // The date tool writes the zone as +hhmm.
  const std::string asDateTool = text.substr(0, 17) + text.substr(17, 2) + text.substr(20, 2) + "\n";
  // The texts have fixed widths, so comparing them as strings compares the times; the appended
  // newline matches the one that ends the date tool's captured output.
  EXPECT_LE(before, asDateTool);
  EXPECT_LE(asDateTool, after);
  // Every byte after the text up to offset 128 is NUL, and bytes 128 to 139 keep their 'x': pdfNow
  // clears exactly 128 bytes.
  EXPECT_EQ(std::count(buffer + text.size(), buffer + 128, '\0'), static_cast<long>(128 - text.size()));
  EXPECT_EQ(std::string(buffer + 128, 12), std::string(12, 'x'));
  // A null buffer must be taken without a crash.
  veskapi::detail::pdfNow(nullptr);
}

// ---- keyword texts

struct KeywordCase {
  const char* name;
  // The keyword number handed to expandContent. The number, not the content text, chooses what is
  // expanded, as the tests with content CERT:X show.
  int id;
  const char* content;
  std::string signerText;  // with the "signer" certificate, UTF-8
  std::string remoteText;  // with a remote description without certificate
};

class KeywordText : public Berlin, public ::testing::WithParamInterface<KeywordCase> {};

TEST_P(KeywordText, WithCertificateAndRemoteCertificate) {
  const KeywordCase& c = GetParam();
  auto cert = pkiCert("signer");
  CSignatureDescriptor descriptor;
  descriptor.setReason(U("Genehmigt für Köln"));
  descriptor.setLocation(wxS("Berlin"));
  CRemoteSignCertificate remote;
  remote.setDisplayName(U("Jörg Remote"));
  remote.setCommonName(wxS("unused"));
  remote.setSerialNumber(wxS("77"));
  remote.setIssuerName(wxS("Remote CA"));
  remote.setOrganization(wxS("Remote Org"));
  remote.setOrganizationalUnit(wxS("Remote OU"));
  remote.setEmail(wxS("r@example.org"));
  remote.setFingerPrint(wxS("00FF"));
  const wxDateTime when = utcInstant(2024, 1, 15, 7, 5, 9);
  // The serial and the SHA-1 fingerprint depend on the generated certificate, so those expected
  // texts come from openssl and the test helper rather than from the case.
  const std::string signerText = c.id == 2   ? testutil::opensslX509Field("signer", {"-serial"})
                                 : c.id == 7 ? providertest::sha1Fingerprint("signer")
                                             : c.signerText;
  EXPECT_EQ(B(expandContent(c.id, U(c.content), &descriptor, cert.get(), when, wxString(), 0.0)), signerText);
  // The remote description gives its display name for CERT:DN; the common name set above appears
  // in no expected text.
  EXPECT_EQ(B(expandContent(c.id, U(c.content), &descriptor, &remote, when, wxString(), 0.0)), c.remoteText);
  // A remote description built from the certificate must expand exactly as the certificate itself
  // does.
  CRemoteSignCertificate holding(cert.get());
  EXPECT_EQ(B(expandContent(c.id, U(c.content), &descriptor, &holding, when, wxString(), 0.0)), signerText);
}

// Numbers 0, 8, 9, -3 and 99 give the content back unchanged, and an absent OU or e-mail gives an
// empty text for the signer. Date number 10 writes 07:05:09 UTC as 08:05:09 Berlin, while number
// 14 keeps 07:05:09 with a [UTC] label.
INSTANTIATE_TEST_SUITE_P(
    Content, KeywordText,
    ::testing::Values(KeywordCase{"literal", 0, "Signiert", "Signiert", "Signiert"},
                      KeywordCase{"dn", 1, "CERT:DN", "Max M\xC3\xBCller", "J\xC3\xB6rg Remote"},
                      KeywordCase{"serial", 2, "CERT:SERIAL", "", "77"},
                      KeywordCase{"issuer", 3, "CERT:ISSUER", "Test Issuing CA", "Remote CA"},
                      KeywordCase{"org", 4, "CERT:ORG", "Test PKI", "Remote Org"},
                      KeywordCase{"ou_absent", 5, "CERT:OU", "", "Remote OU"},
                      KeywordCase{"email_absent", 6, "CERT:EMAIL", "", "r@example.org"},
                      KeywordCase{"fingerprint", 7, "CERT:FINGERPRINT", "", "00FF"},
                      KeywordCase{"unused_8", 8, "eight", "eight", "eight"},
                      KeywordCase{"unused_9", 9, "nine", "nine", "nine"},
                      KeywordCase{"date", 10, "SIG:DATE", "15.01.2024 08:05:09", "15.01.2024 08:05:09"},
                      KeywordCase{"reason", 11, "SIG:REASON", "Genehmigt f\xC3\xBCr K\xC3\xB6ln",
                                  "Genehmigt f\xC3\xBCr K\xC3\xB6ln"},
                      KeywordCase{"location", 12, "SIG:LOCATION", "Berlin", "Berlin"},
                      KeywordCase{"date_utc", 14, "SIG:DATEUTC", "15.01.2024 07:05:09 [UTC]",
                                  "15.01.2024 07:05:09 [UTC]"},
                      KeywordCase{"negative", -3, "minus", "minus", "minus"},
                      KeywordCase{"beyond", 99, "beyond", "beyond", "beyond"}),
    [](const ::testing::TestParamInfo<KeywordCase>& info) { return std::string(info.param.name); });

// With no certificate of either kind and no descriptor, the certificate numbers 1 to 7 and the
// reason and location numbers 11 and 12 give empty texts, while a literal 0 still gives its
// content.
TEST_F(Berlin, MissingSignerOrDescriptorGivesEmptyTexts) {
  const wxDateTime when = utcInstant(2024, 1, 15, 7, 5, 9);
  // Each null pointer is cast so that it picks either the certificate overload or the remote
  // overload of expandContent.
  for (int id : {1, 2, 3, 4, 5, 6, 7}) {
    EXPECT_EQ(
        expandContent(id, wxS("CERT:X"), nullptr, static_cast<const CCertRaw*>(nullptr), when, wxString(), 0),
        wxString())
        << id;
    EXPECT_EQ(expandContent(id, wxS("CERT:X"), nullptr, static_cast<const CRemoteSignCertificate*>(nullptr),
                            when, wxString(), 0),
              wxString())
        << id;
  }
  for (int id : {11, 12})
    EXPECT_EQ(
        expandContent(id, wxS("SIG:X"), nullptr, static_cast<const CCertRaw*>(nullptr), when, wxString(), 0),
        wxString());
  EXPECT_EQ(
      expandContent(0, wxS("text"), nullptr, static_cast<const CCertRaw*>(nullptr), when, wxString(), 0),
      wxS("text"));
}

// A wxString may hold a NUL; the expanded text keeps only what stands before it.
TEST_F(Berlin, TextsEndAtTheirFirstNul) {
  wxString withNul = wxS("before");
  withNul << wxUniChar(0) << wxS("after");
  EXPECT_EQ(
      expandContent(0, withNul, nullptr, static_cast<const CCertRaw*>(nullptr), wxDateTime(), wxString(), 0),
      wxS("before"));
}

struct DateCase {
  const char* name;
  int id;
  wxDateTime date;
  const char* pattern;
  double offset;
  // The case's language; 1 writes year.month.day instead of day.month.year.
  int language;
  const char* text;
};

class DateText : public Berlin, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateText, Expands) {
  const DateCase& c = GetParam();
  // Made after the fixture's language, so the case's language is the one in force during the
  // expansion.
  providertest::Language language(c.language);
  EXPECT_EQ(B(expandContent(c.id, wxS("SIG"), nullptr, static_cast<const CCertRaw*>(nullptr), c.date,
                            U(c.pattern), c.offset)),
            c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Content, DateText,
    ::testing::Values(
        DateCase{"local_winter", 10, utcInstant(2024, 1, 15, 7, 5, 9), "", 0, 0, "15.01.2024 08:05:09"},
        DateCase{"local_summer_english", 10, utcInstant(2024, 7, 15, 7, 5, 9), "", 0, 1,
                 "2024.07.15 09:05:09"},
        DateCase{"local_offset", 10, utcInstant(2024, 1, 15, 7, 5, 9), "", 2, 0, "15.01.2024 10:05:09"},
        DateCase{"local_pattern", 10, utcInstant(2024, 1, 5, 8, 4, 9), "%1d.%1m. %1H:%1M:%1S", 0, 0,
                 "5.1. 9:4:9"},
        DateCase{"local_twelve_hour", 10, utcInstant(2024, 1, 5, 20, 0, 0), "%1I %p", 0, 0, "9 PM"},
        DateCase{"tz_pattern_drops_label", 13, utcInstant(2024, 1, 15, 7, 5, 9), "%H:%M", 0, 0, "08:05"},
        DateCase{"utc_offset_0", 14, utcInstant(2024, 1, 15, 7, 5, 9), "", 0, 0, "15.01.2024 07:05:09 [UTC]"},
        DateCase{"utc_offset_1", 14, utcInstant(2024, 1, 15, 7, 5, 9), "", 1, 0,
                 "15.01.2024 08:05:09 [UTC+1]"},
        DateCase{"utc_offset_minus_3_75", 14, utcInstant(2024, 1, 15, 7, 5, 9), "", -3.75, 0,
                 "15.01.2024 03:20:09 [UTC-3\xC2\xBE]"},
        DateCase{"utc_offset_30_ignored", 14, utcInstant(2024, 1, 15, 7, 5, 9), "", 30, 0,
                 "15.01.2024 07:05:09 [UTC]"},
        DateCase{"utc_pattern_drops_label", 14, utcInstant(2024, 1, 5, 7, 5, 9), "%1d.%1m. %1H:%1M", 0, 0,
                 "5.1. 7:5"},
        // Spring: 02:00 CET became 03:00 CEST at 01:00 UTC on 31 March 2024.
        DateCase{"utc_before_spring_change", 14, utcInstant(2024, 3, 31, 0, 30, 0), "%H:%M", 0, 0, "00:30"},
        DateCase{"utc_after_spring_change", 14, utcInstant(2024, 3, 31, 1, 30, 0), "%H:%M", 0, 0, "01:30"},
        DateCase{"utc_in_the_local_gap", 14, utcInstant(2024, 3, 31, 1, 30, 0), "%1H:%M", 1, 0, "2:30"},
        DateCase{"local_after_spring_change", 10, utcInstant(2024, 3, 31, 1, 30, 0), "%H:%M", 0, 0, "03:30"},
        // Autumn: 03:00 CEST became 02:00 CET at 01:00 UTC on 27 October 2024; 02:30 happened twice.
        DateCase{"utc_first_autumn_half_hour", 14, utcInstant(2024, 10, 27, 0, 30, 0), "%H:%M", 0, 0,
                 "00:30"},
        DateCase{"utc_second_autumn_half_hour", 14, utcInstant(2024, 10, 27, 1, 30, 0), "%H:%M", 0, 0,
                 "01:30"},
        DateCase{"local_first_autumn_half_hour", 10, utcInstant(2024, 10, 27, 0, 30, 0), "%H:%M %Z", 0, 0,
                 "02:30 CEST"},
        DateCase{"local_second_autumn_half_hour", 10, utcInstant(2024, 10, 27, 1, 30, 0), "%H:%M %Z", 0, 0,
                 "02:30 CET"},
        DateCase{"unset_date", 14, wxDateTime(), "", 0, 0, ""},
        DateCase{"unset_date_tz", 13, wxDateTime(), "", 0, 0, ""}),
    [](const ::testing::TestParamInfo<DateCase>& info) { return std::string(info.param.name); });

// Date number 13 ends in a label chosen by whether the process's zone is on daylight saving time
// now: [CET] when it is not, [CEST] when it is, whatever zone is actually set.
TEST(Content, ZoneLabelFollowsDaylightSavingNow) {
  struct Case {
    const char* zone;
    const char* label;
  };
  // A zone without daylight saving time, and a rule that keeps it in force all year.
  const Case cases[] = {{"Asia/Tokyo", "[CET]"}, {"UTC", "[CET]"}, {"EST5EDT,0/0,J365/25", "[CEST]"}};
  for (const auto& c : cases) {
    testutil::ScopedEnv tz("TZ", c.zone);
    providertest::Language german(0);
    const wxString text = expandContent(13, wxS("SIG:DATETZ"), nullptr, static_cast<const CCertRaw*>(nullptr),
                                        wxDateTime::Now(), wxString(), 0);
    EXPECT_TRUE(text.EndsWith(wxS(" ") + wxString(c.label))) << c.zone << ": " << B(text);
    // With language 0 the date and time before the label always take the 20 characters of the
    // sample text, whatever the current date.
    EXPECT_EQ(text.length(), wxString(wxS("15.01.2024 08:05:09 ")).length() + std::strlen(c.label)) << c.zone;
  }
}

// ---- fields of the records

TEST(Content, CopyToFieldCutsAtCharacterBoundaries) {
  struct Case {
    const char* name;
    std::string text;  // UTF-8
    std::size_t capacity;
    std::size_t kept;
  };
  // Runs of characters of two, three and four UTF-8 bytes.
  std::string umlauts, euros, faces;
  for (int i = 0; i < 300; ++i) umlauts += "\xC3\xA4";
  for (int i = 0; i < 100; ++i) euros += "\xE2\x82\xAC";
  for (int i = 0; i < 70; ++i) faces += "\xF0\x9F\x98\x80";
  // The capacity counts the closing NUL, so at most capacity minus 1 bytes are kept, cut back to a
  // character boundary. 255 bytes hold 127 two-byte letters (254), exactly 85 three-byte signs
  // (255) or 63 four-byte characters (252). A three-byte first character in a capacity of 3 keeps
  // nothing.
  const Case cases[] = {
      {"fits", "abc", 4, 3},
      {"one_too_long", "abcd", 4, 3},
      {"umlauts", umlauts, 256, 254},
      {"euro_signs", euros, 256, 255},
      {"four_byte", faces, 256, 252},
      {"background", umlauts + umlauts + umlauts + umlauts, 2048, 2046},
      {"first_char_too_big", "\xE2\x82\xAC", 3, 0},
  };
  for (const auto& c : cases) {
    // Four 'x' guard bytes after the capacity catch any write beyond it.
    std::vector<char> field(c.capacity + 4, 'x');
    // copyToField reports true only when the whole text fit.
    EXPECT_EQ(veskapi::detail::copyToField(field.data(), c.capacity, U(c.text.c_str())),
              c.kept == c.text.size())
        << c.name;
    EXPECT_EQ(std::string(field.data()), c.text.substr(0, c.kept)) << c.name;
    // Every byte of the capacity after the kept text is NUL.
    EXPECT_EQ(std::count(field.begin(), field.begin() + static_cast<long>(c.capacity), '\0'),
              static_cast<long>(c.capacity - c.kept))
        << c.name;
    EXPECT_EQ(std::string(field.end() - 4, field.end()), "xxxx") << c.name;
  }
}

// Reads a 32-bit little-endian integer from the record's raw bytes at `offset`, whatever the
// host's byte order.
std::int32_t int32At(const VisibleSignatureElementRecord& r, std::size_t offset) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
  return static_cast<std::int32_t>(std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
                                   std::uint32_t{bytes[offset + 2]} << 16 |
                                   std::uint32_t{bytes[offset + 3]} << 24);
}

// The NUL-terminated text at `offset` of the record's raw bytes.
std::string textAt(const VisibleSignatureElementRecord& r, std::size_t offset) {
  return std::string(reinterpret_cast<const char*>(&r) + offset);
}

// Pins the byte layout of one record: an int at 0, a 256-byte area from 4, a 256-byte content from
// 260, then ints from 516 to 556. The position, size, text position, text size, font and style
// land at 524 to 552 in that order; 520 holds 1, while 0, 516 and 556 hold 0.
TEST_F(Berlin, RecordBytesAtEveryOffset) {
  CSignatureFormField layout;
  CSignatureFormFieldElement e = element("Zeichen \xC3\xA4");
  e.setFieldId(wxS("f1"));
  e.setXPosition(-2);
  // Four different bytes, so the record's byte order shows at offset 528.
  e.setYPosition(0x01020304);
  e.setWidth(300);
  e.setHeight(40);
  e.setTextPos(5);
  e.setTextSize(11);
  e.setFontName(3);
  e.setFontStyle(2);
  e.setBorder(9);
  layout.addElement(&e);
  auto content = visibleSignatureContent(&layout, nullptr, static_cast<const CCertRaw*>(nullptr),
                                         utcInstant(2024, 1, 15, 12, 0, 0));
  ASSERT_EQ(content.recordCount(), 1);
  const VisibleSignatureElementRecord& r = content.records[0];
  const std::pair<std::size_t, std::int32_t> ints[] = {
      {0, 0},    {516, 0}, {520, 1},  {524, -2}, {528, 0x01020304}, {532, 300},
      {536, 40}, {540, 5}, {544, 11}, {548, 3},  {552, 2},          {556, 0}};
  for (const auto& i : ints) EXPECT_EQ(int32At(r, i.first), i.second) << i.first;
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&r)[528], 0x04);
  // The area from 4 to 259 stays empty although the element has field id f1.
  EXPECT_EQ(textAt(r, 4), "");
  EXPECT_EQ(textAt(r, 260), "Zeichen \xC3\xA4");
  const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
  EXPECT_TRUE(std::all_of(bytes + 4, bytes + 260, [](unsigned char b) { return b == 0; }));
  // After the 10 bytes of content, the rest of the 256-byte content area is zero.
  EXPECT_TRUE(std::all_of(bytes + 260 + 10, bytes + 516, [](unsigned char b) { return b == 0; }));
}

TEST_F(Berlin, LongTextsAreCutWithAWarningNamingTheField) {
  std::string umlauts;
  // 1100 two-byte letters make 2200 bytes, more than either the element or the background can
  // hold.
  for (int i = 0; i < 1100; ++i) umlauts += "\xC3\xA4";
  CSignatureFormField layout;
  CSignatureFormFieldElement e = element(umlauts.c_str());
  e.setFieldId(wxS("longtext"));
  layout.addElement(&e);
  CSignatureFormFieldElement bg = element(umlauts.c_str());
  bg.setFieldId(wxS("backdrop"));
  layout.setBackground(&bg);
  testutil::LogLines log(log4cxx::Logger::getLogger("VeskAPIExt.CSignatureProvider"),
                         log4cxx::Level::getWarn());
  auto content = visibleSignatureContent(&layout, nullptr, static_cast<const CCertRaw*>(nullptr),
                                         utcInstant(2024, 1, 15, 12, 0, 0));
  // The element keeps 254 bytes and the background 2046, both cut at a letter boundary as in the
  // copyToField cases.
  EXPECT_EQ(std::string(content.records.at(0).content), umlauts.substr(0, 254));
  EXPECT_EQ(std::string(content.backgroundText), umlauts.substr(0, 2046));
  const auto texts = log.texts();
  // There is one warning per cut text, the background's first. Each names the field id in quotes
  // and the byte limit: 2047 for the background and 255 for the element.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("\"backdrop\""), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("2047"), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find("\"longtext\""), std::string::npos) << texts[1];
  EXPECT_NE(texts[1].find("255"), std::string::npos) << texts[1];
}

// ---- the signing use

class SigningUse : public Berlin {
 protected:
  // 12:00 UTC, which is 13:00 in Berlin in January.
  const wxDateTime now = utcInstant(2024, 1, 15, 12, 0, 0);
};

// Only elements added with addElement become records. The signature element gives none, and the
// background gives no record either: it sets backgroundFlag and keeps its text unexpanded.
TEST_F(SigningUse, ListedElementsOnlyAndTheBackgroundAsText) {
  auto cert = pkiCert("signer-ec");
  CSignatureDescriptor descriptor;
  descriptor.setLocation(wxS("Hamburg"));
  CSignatureFormField layout;
  CSignatureFormFieldElement bg = element("CERT:DN");
  layout.setBackground(&bg);
  CSignatureFormFieldElement sig = element("signature");
  layout.setSignature(&sig);
  CSignatureFormFieldElement first = element("CERT:DN");
  first.setFieldId(wxS("name"));
  layout.addElement(&first);
  CSignatureFormFieldElement second = element("SIG:LOCATION");
  second.setXPosition(7);
  layout.addElement(&second);

  auto content = visibleSignatureContent(&layout, &descriptor, cert.get(), now);
  ASSERT_EQ(content.recordCount(), 2);
  ASSERT_NE(content.recordArray(), nullptr);
  // CERT:DN expands to the signer-ec certificate's name, and the record's field name stays empty
  // although the element has field id name.
  EXPECT_EQ(std::string(content.records[0].content), "Erika EC");
  EXPECT_EQ(std::string(content.records[0].fieldName), "");
  EXPECT_EQ(std::string(content.records[1].content), "Hamburg");
  EXPECT_EQ(content.records[1].xPosition, 7);
  // Every record has anchor 1 and isBackground 0, and, as neither element sets a text size, a text
  // size of 8.
  for (const auto& r : content.records) {
    EXPECT_EQ(r.anchor, 1);
    EXPECT_EQ(r.isBackground, 0);
    EXPECT_EQ(r.textSize, 8);
  }
  EXPECT_EQ(content.backgroundFlag, 1);
  EXPECT_EQ(std::string(content.backgroundText), "CERT:DN");
  // Without a UTC date element the signing time is the local Berlin time with its +01'00' offset.
  EXPECT_EQ(std::string(content.signingTime), "D:20240115130000+01'00'");
}

// An empty layout, which has only a signature element, and a missing layout give the same result:
// no records and a null array, no background, and the local signing time still written.
TEST_F(SigningUse, EmptyOrMissingLayout) {
  CSignatureFormField empty;
  CSignatureFormFieldElement sig = element("x");
  empty.setSignature(&sig);
  for (const CSignatureFormField* layout : {&empty, static_cast<CSignatureFormField*>(nullptr)}) {
    auto content =
        visibleSignatureContent(layout, nullptr, static_cast<const CRemoteSignCertificate*>(nullptr), now);
    EXPECT_EQ(content.recordArray(), nullptr);
    EXPECT_EQ(content.recordCount(), 0);
    EXPECT_EQ(content.backgroundFlag, 0);
    EXPECT_EQ(std::string(content.backgroundText), "");
    EXPECT_EQ(std::string(content.signingTime), "D:20240115130000+01'00'");
  }
}

// The first SIG:DATEUTC element, with offset 2, sets the signing time: 12:00 UTC plus 2 hours is
// 14:00 with +02'00', and the later -3.75 element changes nothing. SIG:DATE writes 13:00 Berlin
// both times, and -3.75 hours writes 08:15.
TEST_F(SigningUse, FirstUtcElementFixesTheSigningTime) {
  CSignatureFormField layout;
  for (CSignatureFormFieldElement e : {element("SIG:DATE"), element("SIG:DATEUTC", "", 2),
                                       element("SIG:DATEUTC", "", -3.75), element("SIG:DATE")})
    layout.addElement(&e);
  CRemoteSignCertificate remote;
  auto content = visibleSignatureContent(&layout, nullptr, &remote, now);
  ASSERT_EQ(content.recordCount(), 4);
  EXPECT_EQ(std::string(content.signingTime), "D:20240115140000+02'00'");
  EXPECT_EQ(std::string(content.records[0].content), "15.01.2024 13:00:00");
  EXPECT_EQ(std::string(content.records[1].content), "15.01.2024 14:00:00 [UTC+2]");
  EXPECT_EQ(std::string(content.records[2].content), "15.01.2024 08:15:00 [UTC-3\xC2\xBE]");
  EXPECT_EQ(std::string(content.records[3].content), std::string(content.records[0].content));
}

// Here the signing time is UTC moved by the element's offset, not the Berlin clock. 01:30 plus 1
// gives 02:30 +01'00', an hour Berlin skipped that night, and -1.5 gives 00:00 -01'30'. Offsets of
// 30 and 0.001 hours count as 0.
TEST_F(SigningUse, UtcSigningTimeAcrossTheSpringGapAndOutOfRangeOffsets) {
  struct Case {
    const char* name;
    wxDateTime now;
    double offset;
    const char* signingTime;
  };
  const Case cases[] = {
      {"utc", utcInstant(2024, 3, 31, 1, 30, 0), 0, "D:20240331013000+00'00'"},
      {"local_gap", utcInstant(2024, 3, 31, 1, 30, 0), 1, "D:20240331023000+01'00'"},
      {"thirty_hours", utcInstant(2024, 3, 31, 1, 30, 0), 30, "D:20240331013000+00'00'"},
      {"tiny", utcInstant(2024, 3, 31, 1, 30, 0), 0.001, "D:20240331013000+00'00'"},
      {"west", utcInstant(2024, 3, 31, 1, 30, 0), -1.5, "D:20240331000000-01'30'"},
  };
  for (const auto& c : cases) {
    CSignatureFormField layout;
    CSignatureFormFieldElement e = element("SIG:DATEUTC", "", c.offset);
    layout.addElement(&e);
    auto content = visibleSignatureContent(&layout, nullptr, static_cast<const CCertRaw*>(nullptr), c.now);
    EXPECT_EQ(std::string(content.signingTime), c.signingTime) << c.name;
  }
}

}  // namespace
