// The signature list of a document: which reader it chooses, the items it keeps, and how it
// reports documents that cannot be examined and signatures that fail.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/MailBoxItem.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/SignatureInfo.h>
#include <veskapi/core/SignatureInfoItem.h>

#include <vesk/pdf.h>
#include <vesk/tiff.h>

#include "support/LogLines.h"
#include "support/TestCms.h"
#include "support/TestPdfs.h"
#include "support/TestTiffs.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testutil::cmsPath;
using testutil::pdfPath;
using testutil::tiffPath;
using veskapi::core::CSignatureInfo;

namespace {

// Every path and expected text in this file is passed through FromUTF8, so its bytes are read as
// UTF-8 and not in the process's current encoding.
wxString W(const std::string& utf8) { return wxString::FromUTF8(utf8.c_str()); }

// listOf sets the TIFF flag for kTiff, kTiffAndDeMail and kDetachedWithTiffFlag, and the De-Mail
// flag for kDeMail and kTiffAndDeMail. kPdf and kDetached set neither flag, so for them the reader
// follows from whether a signature file is passed.
enum Input { kPdf, kTiff, kDetached, kDeMail, kTiffAndDeMail, kDetachedWithTiffFlag };

// document and signatureFile are functions, so their paths are built only when a case runs. kinds
// lists getSigType of each kept item in order, and error is the expected getError.
struct ListCase {
  const char* name;
  Input input;
  std::string (*document)();
  std::string (*signatureFile)();  // nullptr: none
  std::vector<int> kinds;
  int error;
};

// Arguments are passed in the constructor's order: document, signature file (an empty wxString
// when there is none), SSL off with an empty CA path, the TIFF and De-Mail flags, and no mailbox
// part.
std::unique_ptr<CSignatureInfo> listOf(const ListCase& c) {
  const bool tiff = c.input == kTiff || c.input == kTiffAndDeMail || c.input == kDetachedWithTiffFlag;
  const bool demail = c.input == kDeMail || c.input == kTiffAndDeMail;
  const wxString sig = c.signatureFile ? W(c.signatureFile()) : wxString();
  return std::make_unique<CSignatureInfo>(W(c.document()), sig, false, wxString(), tiff, demail, nullptr);
}

class SignatureList : public ::testing::TestWithParam<ListCase> {};

TEST_P(SignatureList, ChoosesTheReaderAndKeepsTheReadableSignatures) {
  const auto list = listOf(GetParam());
  EXPECT_EQ(list->getError(), GetParam().error);
  std::vector<int> kinds;
  for (int i = 0; i < list->getSignaturesNum(); ++i) kinds.push_back(list->getSignature(i)->getSigType());
  EXPECT_EQ(kinds, GetParam().kinds);
}

std::string pdfUnsigned() { return pdfPath("base.pdf"); }
std::string pdfTwice() { return pdfPath("pdfsig2.pdf"); }
std::string notAPdf() { return tiffPath("signed1.tif"); }
std::string tiffTwice() { return tiffPath("signed2.tif"); }
std::string tiffUnsigned() { return tiffPath("plain.tif"); }
std::string notATiff() { return tiffPath("not-a-tiff.tif"); }
std::string tiffBadTag() { return tiffPath("short-tag.tif"); }
std::string tiffMiddleBad() { return tiffPath("middle-bad.tif"); }
std::string data() { return cmsPath("data.txt"); }
std::string detached() { return cmsPath("detached.p7s"); }
std::string enveloping() { return cmsPath("attached.p7m"); }
std::string missing() { return cmsPath("no-such-file"); }

// In these rows a PDF item has kind 1, a TIFF item 8, detached CMS 2, enveloping 7 and De-Mail 9.
// A reader given the wrong format keeps no items and reports its own code. A signature file picks
// the detached reader even when the TIFF flag is set.
INSTANTIATE_TEST_SUITE_P(
    Inputs, SignatureList,
    ::testing::Values(
        ListCase{"pdf_unsigned", kPdf, pdfUnsigned, nullptr, {}, 0},
        ListCase{"pdf_signed_twice", kPdf, pdfTwice, nullptr, {1, 1}, 0},
        ListCase{"pdf_reader_on_a_tiff", kPdf, notAPdf, nullptr, {}, VESK_PDF_E_NOT_PDF},
        ListCase{"tiff_signed_twice", kTiff, tiffTwice, nullptr, {8, 8}, 0},
        ListCase{"tiff_unsigned", kTiff, tiffUnsigned, nullptr, {}, 0},
        // An unreadable TIFF is not an unsigned one: the reader's code is the error.
        ListCase{"tiff_not_a_tiff", kTiff, notATiff, nullptr, {}, VESK_TIFF_E_NOT_TIFF},
        ListCase{"tiff_damaged_tag", kTiff, tiffBadTag, nullptr, {}, VESK_TIFF_E_SIGNATURE_TAG},
        ListCase{"tiff_bad_signature_between", kTiff, tiffMiddleBad, nullptr, {8, 8}, -22},
        ListCase{"tiff_and_demail_flags", kTiffAndDeMail, tiffTwice, nullptr, {8, 8}, 0},
        ListCase{"detached", kDetached, data, detached, {2}, 0},
        ListCase{"signature_file_beats_tiff_flag", kDetachedWithTiffFlag, tiffTwice, detached, {2}, 0},
        ListCase{"enveloping", kDetached, enveloping, enveloping, {7}, 0},
        ListCase{"detached_document_missing", kDetached, missing, detached, {}, static_cast<int>(0x84000000)},
        ListCase{"signature_file_missing", kDetached, data, missing, {}, static_cast<int>(0x81000002)},
        ListCase{"demail", kDeMail, data, nullptr, {9}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The unreadable middle signature is dropped, and the two readable ones keep the order they have
// in the file. The list still reports -22 rather than 0.
TEST(SignatureList, FailedSignatureIsLeftOutInOrder) {
  CSignatureInfo list(W(tiffPath("middle-bad.tif")), wxString(), false, wxString(), true, false, nullptr);
  ASSERT_EQ(list.getSignaturesNum(), 2);
  const auto cn = [&](int i) {
    return testutil::B(list.getSignature(i)->getPkcs7Info()->getSignerCert(0)->getSignerCN());
  };
  EXPECT_EQ(cn(0), "Max M\xc3\xbcller");
  EXPECT_EQ(cn(1), "Erika EC");
  EXPECT_EQ(list.getError(), -22);
}

// The SSL flag and CA path given to the list reach every item. Checking the second item shows that
// they are not set on the first only.
TEST(SignatureList, ItemsTakeTheListsSslSettings) {
  CSignatureInfo list(W(tiffPath("signed2.tif")), wxString(), true, W("/etc/ca"), true, false, nullptr);
  ASSERT_EQ(list.getSignaturesNum(), 2);
  EXPECT_TRUE(list.getSignature(1)->isSslActive());
  EXPECT_EQ(list.getSignature(1)->getSslCaPath(), W("/etc/ca"));
}

// The part lives on this test's stack and is passed by address. It is read again after the list is
// built.
TEST(SignatureList, DeMailItemOfAMailboxPart) {
  veskapi::core::CMailBoxItem part(0, 10, W("a@b"));
  CSignatureInfo list(W(cmsPath("data.txt")), wxString(), false, wxString(), false, true, &part);
  ASSERT_EQ(list.getSignaturesNum(), 1);
  EXPECT_EQ(list.getSignature(0)->getSigType(), veskapi::core::SIGKIND_DEMAIL);
  EXPECT_EQ(part.getPartEnd(), 10);  // the part stays the caller's, unchanged
}

// Both one past the end and a negative index return nullptr.
TEST(SignatureList, PositionsOutsideTheListGiveNoItem) {
  CSignatureInfo list(W(tiffPath("signed1.tif")), wxString(), false, wxString(), true, false, nullptr);
  ASSERT_EQ(list.getSignaturesNum(), 1);
  EXPECT_NE(list.getSignature(0), nullptr);
  EXPECT_EQ(list.getSignature(1), nullptr);
  EXPECT_EQ(list.getSignature(-1), nullptr);
}

// A default-constructed list reads no document, so its count and error are 0 and index 0 is
// already out of range.
TEST(SignatureList, EmptyList) {
  CSignatureInfo list;
  EXPECT_EQ(list.getSignaturesNum(), 0);
  EXPECT_EQ(list.getError(), 0);
  EXPECT_EQ(list.getSignature(0), nullptr);
}

// The inner braces destroy the list before the texts are compared, so the destructor's lines are
// captured too. For plain.tif with the TIFF flag, only initializeTiff runs inside the constructor.
TEST(SignatureList, LogsEachStepAtInfoLevel) {
  testutil::LogLines log(CSignatureInfo::m_logger, log4cxx::Level::getInfo());
  { CSignatureInfo list(W(tiffPath("plain.tif")), wxString(), false, wxString(), true, false, nullptr); }
  const std::vector<std::string> expected{
      "entering CSignatureInfo ctor",           "entering CSignatureInfo::initializeTiff",
      "leaving CSignatureInfo::initializeTiff", "leaving CSignatureInfo ctor",
      "entering CSignatureInfo dtor",           "leaving CSignatureInfo dtor"};
  EXPECT_EQ(log.texts(), expected);
  // Each captured line must be exactly INFO, not just at or above the level the capture was given.
  for (const auto& line : log.lines()) EXPECT_EQ(line.level, log4cxx::Level::INFO_INT);
}

}  // namespace
