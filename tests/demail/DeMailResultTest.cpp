/*
 * Tests the De-Mail verification result. A table of check codes, De-Mail codes and the app-error
 * flag is run through the constructor, and the test compares the derived status, the result of
 * each side, the error code and the description texts. Separate tests cover the De-Mail flag, the
 * result words, the empty state, header storage and lookup, the allowed header names, the send
 * date in local time, the setters and the deep copy. The table shows the rule: the overall status
 * is the worse of the check result and the De-Mail result, and the app-error flag raises both
 * status and error code to 2.
 */
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DeMailHeaderItem.h>
#include <veskapi/core/DeMailVerificationResult.h>
#include <veskapi/core/MailBoxItem.h>
#include <veskapi/core/Pkcs1info.h>
#include <veskapi/core/VerificationError.h>

#include "demail/DeMailFixture.h"
#include "support/TestPki.h"

#include <memory>
#include <string>

using veskapi::core::CCertRaw;
using veskapi::core::CDeMailHeaderItem;
using veskapi::core::CDeMailVerificationResult;
using veskapi::core::CMailBoxItem;
using veskapi::core::CPkcs1info;
using veskapi::core::CVerificationError;

namespace {

// One table row: the two codes and the app-error flag fed in, then the expected status (checked
// against both getCheckStatus and getResult), the check-side and De-Mail-side results and the
// error code. `name` becomes the test's suffix, so it must be a unique identifier.
struct Verdict {
  const char* name;
  int checkCode;
  int deMailCode;
  bool appError;
  int status;
  int checkResult;
  int deMailResult;
  int errorCode;
};

class DeMailVerdicts : public DeMailFixture, public ::testing::WithParamInterface<Verdict> {};

TEST_P(DeMailVerdicts, StatusCodesAndTexts) {
  const Verdict& v = GetParam();
  // The last argument shows up in none of the descriptions checked below; the expected texts come
  // from CVerificationError for the two codes.
  CDeMailVerificationResult r(&input, v.checkCode, v.deMailCode, wxS("ignored"));
  // Set after construction. The table shows it pushes status and error code to 2 while checkResult
  // and deMailResult keep their values: in row WarningBrokenOff, 1 and 0 stay, while status and
  // code become 2.
  r.setAppErrorOccured(v.appError);
  EXPECT_EQ(r.getCheckStatus(), v.status);
  EXPECT_EQ(r.getResult(), v.status);
  EXPECT_EQ(r.getCheckResult(), v.checkResult);
  EXPECT_EQ(r.getDeMailResult(), v.deMailResult);
  EXPECT_EQ(r.getErrorCode(), v.errorCode);
  // The De-Mail code comes back as given, while getErrorCode follows the check code:
  // LineBreakWarningAlone reports 0 despite its De-Mail code.
  EXPECT_EQ(r.getDeMailErrorCode(), v.deMailCode);

  // Trim(true) strips trailing whitespace, so the expected texts can match the result's trimmed
  // descriptions.
  const wxString deMailText = CVerificationError::GetDeMailErrorString(v.deMailCode, 0).Trim(true);
  const wxString checkText = CVerificationError::GetErrorString(v.checkCode, 0, false, false).Trim(true);
  EXPECT_EQ(r.getDeMailDescription(), deMailText);
  EXPECT_EQ(r.getDescription(), checkText);
  wxString all = deMailText;
  // The combined text is the De-Mail text, followed by the check text only when there is a check
  // code. The ", " separator is added only if the De-Mail text is not empty.
  if (v.checkCode != 0) all << (deMailText.empty() ? wxS("") : wxS(", ")) << checkText;
  EXPECT_EQ(r.getAllDescription(), all);
}

// Worked rows: FailedSignatureWithLineBreakWarning has check result 2 and De-Mail result 1, so
// status 2. WarningsBoth has 1 and 1, so status 1. NotADeMail alone gives De-Mail result 2 and
// status 2, with error code 0.
const Verdict kVerdicts[] = {
    {"BothZero", 0, 0, false, 0, 0, 0, 0},
    {"BothZeroBrokenOff", 0, 0, true, 2, 0, 0, 2},
    // A failed signature stays a failure beside the line-break warning.
    {"FailedSignatureWithLineBreakWarning", static_cast<int>(0x80000001), 0x40000100, false, 2, 2, 1,
     static_cast<int>(0x80000001)},
    {"LineBreakWarningAlone", 0, 0x40000100, false, 1, 0, 1, 0},
    {"NotADeMail", 0, 0x40002000, false, 2, 0, 2, 0},
    {"RevokedAfterSigning", static_cast<int>(0x80040000), 0, false, 1, 1, 0, static_cast<int>(0x80040000)},
    {"NoOcspUrl", static_cast<int>(0x80080000), 0, false, 1, 1, 0, static_cast<int>(0x80080000)},
    // The warning test compares whole codes: a warning bit beside another finding fails.
    {"WarningBitBesideIntegrity", static_cast<int>(0x80040001), 0, false, 2, 2, 0,
     static_cast<int>(0x80040001)},
    {"WarningsBoth", static_cast<int>(0x80040000), 0x40000100, false, 1, 1, 1, static_cast<int>(0x80040000)},
    {"WarningBrokenOff", static_cast<int>(0x80040000), 0, true, 2, 1, 0, 2},
};

// Names each instantiation after the row's name instead of its index.
INSTANTIATE_TEST_SUITE_P(Table, DeMailVerdicts, ::testing::ValuesIn(kVerdicts),
                         [](const auto& info) { return std::string(info.param.name); });

using DeMailResult = DeMailFixture;

TEST_F(DeMailResult, IsDeMailAndDecodedWords) {
  // The "not a De-Mail" code clears getIsDeMail; the line-break warning code leaves it set.
  CDeMailVerificationResult notDeMail(&input, 0, 0x40002000, wxString());
  EXPECT_FALSE(notDeMail.getIsDeMail());
  CDeMailVerificationResult lineBreaks(&input, 0, 0x40000100, wxString());
  EXPECT_TRUE(lineBreaks.getIsDeMail());
  // decodeResult maps 0, 1 and 2 to the status words; any other value, negative ones included,
  // gives UNKNOWN.
  EXPECT_EQ(lineBreaks.decodeResult(0), wxS("SUCCESS"));
  EXPECT_EQ(lineBreaks.decodeResult(1), wxS("WARNING"));
  EXPECT_EQ(lineBreaks.decodeResult(2), wxS("FAILURE"));
  EXPECT_EQ(lineBreaks.decodeResult(3), wxS("UNKNOWN"));
  EXPECT_EQ(lineBreaks.decodeResult(-1), wxS("UNKNOWN"));
}

TEST_F(DeMailResult, FreshResultHoldsNothing) {
  CDeMailVerificationResult r(&input, 0, 0, wxString());
  // With both codes 0 and no setter called, every optional part reads as null or false.
  EXPECT_FALSE(r.hasSignatures());
  EXPECT_EQ(r.getSignatureCount(), 0);
  EXPECT_FALSE(r.getDeMailMustBeSigned());
  EXPECT_EQ(r.getCertificate(), nullptr);
  EXPECT_EQ(r.getPKCS1(), nullptr);
  EXPECT_EQ(r.getMailBoxItem(), nullptr);
  EXPECT_EQ(r.getDeMailHeaderList(), nullptr);
  // All five algorithm-suitability dates start as null pointers, not as invalid dates.
  for (wxDateTime* d :
       {r.getCipherAlgoSuitability(), r.getDigestAlgoSuitability(), r.getHashAlgoSuitability(),
        r.getCipherAlgoSuitabilityVerify(), r.getDigestAlgoSuitabilityVerify()}) {
    EXPECT_EQ(d, nullptr);
  }
  // Without a mailbox item the signature type is "DeMail"; setMailBoxItem turns it into
  // "DeMail.MailBox".
  EXPECT_EQ(r.getSigtype(), wxS("DeMail"));
}

TEST_F(DeMailResult, HeadersIgnoreCaseAndTheFirstOfEqualKeysWins) {
  CDeMailVerificationResult r(&input, 0, 0, wxString());
  // Headers are appended in order and duplicates are kept, so "From" and "FROM" are two of the
  // three entries.
  r.appendDeMailHeader(wxS("From"), wxS("first@b.de"));
  r.appendDeMailHeader(wxS("X-De-Mail-Sender"), wxS("sender@b.de"));
  r.appendDeMailHeader(wxS("FROM"), wxS("second@b.de"));
  ASSERT_NE(r.getDeMailHeaderList(), nullptr);
  EXPECT_EQ(r.getDeMailHeaderList()->GetCount(), 3u);
  // Lookup ignores case and returns the first matching entry, so the value appended first wins. An
  // unknown key gives an empty string rather than failing.
  EXPECT_EQ(r.getDeMailHeader(wxS("from")), wxS("first@b.de"));
  EXPECT_EQ(r.getDeMailHeader(wxS("x-de-mail-sender")), wxS("sender@b.de"));
  EXPECT_EQ(r.getDeMailHeader(wxS("subject")), wxS(""));
}

// doAddDeMailHeader is static and decides by name alone whether a header belongs to the reported
// set. Each of the eighteen names must be accepted in lower and upper case, and "from" also in
// mixed case.
TEST(DeMailHeaders, TheEighteenReportedNamesInAnyCase) {
  const char* names[] = {"from",
                         "to",
                         "subject",
                         "message-id",
                         "x-de-mail-originator-provider",
                         "x-de-mail-message-type",
                         "x-de-mail-message-id",
                         "x-de-mail-chosen-recipient",
                         "x-de-mail-confirmation-of-dispatch",
                         "x-de-mail-authoritative",
                         "x-de-mail-confirmation-of-retrieve",
                         "x-de-mail-confirmation-of-receipt",
                         "x-de-mail-private",
                         "x-de-mail-sender",
                         "x-de-mail-auth-mechanism",
                         "x-de-mail-auth-level",
                         "x-de-mail-actual-recipient",
                         "x-de-mail-private-id"};
  for (const char* name : names) {
    EXPECT_TRUE(CDeMailVerificationResult::doAddDeMailHeader(wxString::FromAscii(name))) << name;
    EXPECT_TRUE(CDeMailVerificationResult::doAddDeMailHeader(wxString::FromAscii(name).Upper())) << name;
  }
  EXPECT_TRUE(CDeMailVerificationResult::doAddDeMailHeader(wxS("FrOm")));
  // A common mail header outside the set is rejected, and so is the empty name.
  EXPECT_FALSE(CDeMailVerificationResult::doAddDeMailHeader(wxS("received")));
  EXPECT_FALSE(CDeMailVerificationResult::doAddDeMailHeader(wxS("")));
}

TEST_F(DeMailResult, SendDateInTheLocalZone) {
  struct Case {
    const char* stored;
    const char* expected;
  };
  // getDeMailDate returns the stored text unchanged; only getDeMailDateFormat parses it, and an
  // empty or unparsable value passes through as is. The expectations assume a local zone of UTC+1
  // in winter and UTC+2 in summer. In the last row, 23:30:05 at -0200 is 01:30:05 UTC on 15 June;
  // adding two hours gives 03:30:05, so the date rolls over.
  const Case cases[] = {
      {"", ""},
      {"not a date", "not a date"},
      {"Tue, 14 Jan 2025 10:30:05 +0000", "14.01.2025, 11:30:05"},  // winter: UTC+1
      {"Sat, 14 Jun 2025 10:30:05 +0000", "14.06.2025, 12:30:05"},  // summer: UTC+2
      {"Sat, 14 Jun 2025 23:30:05 -0200", "15.06.2025, 03:30:05"},
  };
  for (const Case& c : cases) {
    // A fresh result per case, so a date set by an earlier case cannot leak in.
    CDeMailVerificationResult r(&input, 0, 0, wxString());
    r.setDeMailDate(wxString::FromAscii(c.stored));
    EXPECT_EQ(r.getDeMailDateFormat(wxS("%d.%m.%Y, %H:%M:%S")), wxString::FromAscii(c.expected)) << c.stored;
    EXPECT_EQ(r.getDeMailDate(), wxString::FromAscii(c.stored));
  }
}

TEST_F(DeMailResult, SettersReplaceCopyAndIgnoreNull) {
  CDeMailVerificationResult r(&input, 0, 0, wxString());
  wxDateTime first = testutil::utcInstant(2030, 1, 1);
  wxDateTime second = testutil::utcInstant(2031, 1, 1);
  // The pointed-to date is copied. The second call replaces the first, and changing `second`
  // afterwards leaves the stored 2031 date alone.
  r.setHashAlgoSuitability(&first);
  r.setHashAlgoSuitability(&second);
  second = testutil::utcInstant(2040, 1, 1);
  ASSERT_NE(r.getHashAlgoSuitability(), nullptr);
  EXPECT_EQ(*r.getHashAlgoSuitability(), testutil::utcInstant(2031, 1, 1));
  // A null date is ignored and the stored one stays. setPKCS1, setMailBoxItem and setCertificate
  // behave differently: with null, the pointer stays or becomes null.
  r.setHashAlgoSuitability(nullptr);
  ASSERT_NE(r.getHashAlgoSuitability(), nullptr);
  r.setPKCS1(nullptr);
  EXPECT_EQ(r.getPKCS1(), nullptr);

  // The hash algorithm name is stored upper-cased.
  r.setHashAlgo(wxS("sha256"));
  EXPECT_EQ(r.getHashAlgo(), wxS("SHA256"));

  CMailBoxItem item(10, 20, wxS("From a@b.de"));
  // The item is copied, so the result holds a different pointer and does not depend on the local
  // `item`.
  r.setMailBoxItem(&item);
  EXPECT_EQ(r.getSigtype(), wxS("DeMail.MailBox"));
  EXPECT_NE(r.getMailBoxItem(), &item);
  r.setMailBoxItem(nullptr);
  EXPECT_EQ(r.getSigtype(), wxS("DeMail"));

  std::unique_ptr<CCertRaw> cert = pkiCert("signer");
  // The certificate is copied as well, and passing null afterwards removes it.
  r.setCertificate(cert.get());
  ASSERT_NE(r.getCertificate(), nullptr);
  EXPECT_NE(r.getCertificate(), cert.get());
  r.setCertificate(nullptr);
  EXPECT_EQ(r.getCertificate(), nullptr);
}

TEST_F(DeMailResult, CopyOutlivesItsSource) {
  // A failed-signature check code plus the line-break warning, then every optional part filled in,
  // so the copy has something to duplicate in each field.
  auto src = std::make_unique<CDeMailVerificationResult>(&input, static_cast<int>(0x80000001), 0x40000100,
                                                         wxString());
  src->appendDeMailHeader(wxS("From"), wxS("a@b.de"));
  src->appendDeMailHeader(wxS("To"), wxS("c@d.de"));
  src->appendDeMailHeader(wxS("Subject"), wxS("Hi"));
  std::unique_ptr<CCertRaw> cert = pkiCert("signer");
  src->setCertificate(cert.get());
  CPkcs1info record(wxString(), 0, false, false, wxString(), true, nullptr);
  src->setPKCS1(&record);
  CMailBoxItem item(1, 2, wxS("From x"));
  item.setIndex(4);
  src->setMailBoxItem(&item);
  wxDateTime date = testutil::utcInstant(2030, 1, 1);
  src->setDigestAlgoSuitability(&date);
  src->setDeMailMustBeSigned(true);
  // With the app-error flag set, the copy must report status and error code 2, not the check code.
  src->setAppErrorOccured(true);

  // The pointer constructor makes a deep copy. Resetting the source right away shows the copy owns
  // its own headers, certificate, mailbox item and dates.
  CDeMailVerificationResult copy(src.get());
  src.reset();

  EXPECT_EQ(copy.getResult(), 2);
  EXPECT_EQ(copy.getErrorCode(), 2);
  EXPECT_EQ(copy.getDeMailErrorCode(), 0x40000100);
  ASSERT_NE(copy.getDeMailHeaderList(), nullptr);
  std::vector<std::string> keys;
  // Walks the copied wx list from the first node; the keys must come out in the order they were
  // appended.
  for (auto node = copy.getDeMailHeaderList()->GetFirst(); node; node = node->GetNext()) {
    keys.push_back(testutil::B(static_cast<CDeMailHeaderItem*>(node->GetData())->getKey()));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"From", "To", "Subject"}));
  ASSERT_NE(copy.getCertificate(), nullptr);
  EXPECT_EQ(copy.getCertificate()->getDisplayname(), cert->getDisplayname());
  // true here, where a PKCS#1 record was set on the source, whereas a fresh result reports false.
  EXPECT_TRUE(copy.hasSignatures());
  ASSERT_NE(copy.getMailBoxItem(), nullptr);
  EXPECT_EQ(copy.getMailBoxItem()->getIndex(), 4);
  ASSERT_NE(copy.getDigestAlgoSuitability(), nullptr);
  EXPECT_EQ(*copy.getDigestAlgoSuitability(), date);
  EXPECT_TRUE(copy.getDeMailMustBeSigned());
  // toXMLElem must render non-empty output from the copied parts alone.
  EXPECT_FALSE(copy.toXMLElem(1).empty());

  // The cast selects the pointer constructor. Copying from null yields an empty result with status
  // 0, no description and no header list.
  CDeMailVerificationResult empty(static_cast<CDeMailVerificationResult*>(nullptr));
  EXPECT_EQ(empty.getResult(), 0);
  EXPECT_EQ(empty.getErrorCode(), 0);
  EXPECT_EQ(empty.getAllDescription(), wxS(""));
  EXPECT_EQ(empty.getDeMailHeaderList(), nullptr);
}

}  // namespace
