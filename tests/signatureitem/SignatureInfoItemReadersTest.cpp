// Signature items of TIFF documents (signed by tiff-sign.py with openssl cms), of detached and
// enveloping signature files (openssl cms over small and large documents) and of De-Mail messages:
// kinds, records, digests, integrity and the failures the signature list drops.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/MailBoxItem.h>
#include <veskapi/core/Pkcs1info.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/SignatureInfoItem.h>

#include "support/TestCms.h"
#include "support/TestPki.h"
#include "support/TestTiffs.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using testutil::cmsPath;
using testutil::readFile;
using testutil::tiffPath;
using testutil::U;
using veskapi::core::CMailBoxItem;
using veskapi::core::CSignatureInfoItem;

namespace {

// Error codes that getError returns when the document or the signature file cannot be found; the
// tests compare them as whole values.
constexpr int kDocumentMissing = static_cast<int>(0x84000000);
constexpr int kSignatureFileMissing = static_cast<int>(0x81000002);
// This is 100 MiB (100 × 1024 × 1024 = 104857600 bytes). At or above this size a detached
// document's bytes are not held in memory, as DetachedDocumentSize and
// LargeDocumentIsVerifiedFromItsFile expect.
constexpr uint64_t kLarge = 104857600;

// Builds an item for signature number n inside a TIFF file. The path is converted with U, and the
// other constructor arguments are the same for every TIFF case.
std::unique_ptr<CSignatureInfoItem> tiffItem(const std::string& path, int n) {
  return std::make_unique<CSignatureInfoItem>(U(path), n, false, wxString(), true, false, nullptr);
}

// Builds an item from a document path and a signature path. Passing one path twice is how the
// enveloping and same-file cases are made.
std::unique_ptr<CSignatureInfoItem> detachedItem(const std::string& doc, const std::string& sig) {
  return std::make_unique<CSignatureInfoItem>(U(doc), U(sig), false, wxString());
}

std::string signerCn(const CSignatureInfoItem& item) {
  // Returns "(none)" when there is no PKCS#7 record or no first signer certificate, so a failed
  // comparison prints a readable value instead of dereferencing null.
  if (!item.getPkcs7Info() || !item.getPkcs7Info()->getSignerCert(0)) return "(none)";
  return testutil::B(item.getPkcs7Info()->getSignerCert(0)->getSignerCN());
}

std::string signedBytes(const CSignatureInfoItem& item) {
  // An empty string stands for no held bytes, which is the case for TIFF items and for documents
  // of 100 MiB or more. Otherwise the held bytes are copied so they can be compared with readFile.
  if (!item.getSignedHash()) return std::string();
  return std::string(reinterpret_cast<const char*>(item.getSignedHash()), item.getSignedHashSize());
}

// A detached openssl cms signature by the test signer over `content`, SHA-256, DER.
void opensslSign(const std::string& content, const std::string& signature) {
  bool ok = false;
  // openssl reports success through the pointer. ASSERT_TRUE in a void helper returns only from
  // this helper, so the calling test goes on running.
  testutil::openssl(
      {"cms", "-sign", "-binary", "-in", content, "-signer", testutil::pkiPath("signer.pem"), "-inkey",
       testutil::pkiPath("signer.key"), "-md", "sha256", "-outform", "DER", "-out", signature},
      &ok);
  ASSERT_TRUE(ok);
}

// ---- TIFF

struct TiffCase {
  const char* name;
  const char* file;
  // Zero-based index of the signature within the file: signed2.tif holds two signatures, so 1
  // selects the second.
  int n;
  const char* signer;  // the signer's common name (UTF-8)
  // Whether the signed and calculated digests match and CheckIntegrity passes.
  bool intact;
};

class TiffItem : public ::testing::TestWithParam<TiffCase> {};

// Each case must read without error. Because a TIFF carries its own signature, the document and
// signature names are equal, the signature covers the document and there is no PKCS#1 record.
TEST_P(TiffItem, ReadsTheSignatureAndChecksTheContent) {
  const auto& c = GetParam();
  const auto item = tiffItem(tiffPath(c.file), c.n);
  ASSERT_EQ(item->getError(), 0);
  EXPECT_EQ(item->getSigType(), veskapi::core::SIGKIND_TIFF);
  EXPECT_EQ(item->getSignaturenNum(), 0);
  EXPECT_FALSE(item->isEmbedded());
  EXPECT_TRUE(item->sigCoversDoc());
  EXPECT_EQ(item->getPkcs1Info(), nullptr);
  EXPECT_EQ(signerCn(*item), c.signer);
  EXPECT_EQ(testutil::B(item->getDocFilename()), tiffPath(c.file));
  EXPECT_EQ(item->getSigFilename(), item->getDocFilename());
  EXPECT_EQ(item->getFilesize(), static_cast<int64_t>(std::filesystem::file_size(tiffPath(c.file))));
  EXPECT_FALSE(item->getSignedHashStr().empty());
  // A changed pixel, tag or EXIF value leaves the signed digest as it was but changes the
  // calculated one, so both this comparison and CheckIntegrity follow c.intact.
  EXPECT_EQ(item->getSignedHashStr() == item->getCalculatedHashStr(), c.intact);
  EXPECT_EQ(item->CheckIntegrity(), c.intact);
}

// Each test is named from its name field by the lambda. first_of_two and second_of_two read both
// signatures of signed2.tif, which have different signers.
INSTANTIATE_TEST_SUITE_P(
    Files, TiffItem,
    ::testing::Values(TiffCase{"first_of_two", "signed2.tif", 0, "Max M\xc3\xbcller", true},
                      TiffCase{"second_of_two", "signed2.tif", 1, "Erika EC", true},
                      TiffCase{"pages_exif", "pages.tif", 0, "Max M\xc3\xbcller", true},
                      TiffCase{"bigtiff", "bigtiff.tif", 0, "Max M\xc3\xbcller", true},
                      TiffCase{"pixel_changed", "pixel.tif", 1, "Erika EC", false},
                      TiffCase{"tag_changed", "retag.tif", 0, "Max M\xc3\xbcller", false},
                      TiffCase{"exif_changed", "exif.tif", 0, "Max M\xc3\xbcller", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The content serialisation is checked while the item is built and not kept: only its length.
TEST(TiffItem, SignedBytesAreCheckedAndReleased) {
  const auto item = tiffItem(tiffPath("signed2.tif"), 1);
  // No bytes are held, yet the size equals the length of signed2.content, so the size survives the
  // release of the bytes.
  EXPECT_EQ(item->getSignedHash(), nullptr);
  EXPECT_EQ(item->getSignedHashSize(), readFile(tiffPath("signed2.content")).size());
  EXPECT_TRUE(item->CheckIntegrity());
  // The copy is built from the item's pointer and has no held bytes either, but it must still pass
  // CheckIntegrity.
  const auto copy = std::make_unique<CSignatureInfoItem>(item.get());
  EXPECT_TRUE(copy->CheckIntegrity());
}

TEST(TiffItem, NumberBeyondTheSignaturesGivesTheRecordError) {
  // signed1.tif has one signature, so index 1 is out of range. The item then reports -22 and holds
  // no record and no bytes.
  const auto item = tiffItem(tiffPath("signed1.tif"), 1);
  EXPECT_EQ(item->getError(), -22);
  EXPECT_EQ(item->getPkcs7Info(), nullptr);
  EXPECT_EQ(item->getSignedHash(), nullptr);
  EXPECT_EQ(item->getSignedHashSize(), 0u);
}

TEST(TiffItem, NonAsciiPathIsPassedWhole) {
  testutil::TempDir dir;
  // The literal is split in two because 'f' is a hex digit: "\xbcf" would be read as a single
  // escape.
  const std::string path = dir.file(
      "Pr\xc3\xbc"
      "fung.tif");
  std::filesystem::copy_file(tiffPath("signed2.tif"), path);
  const auto item = tiffItem(path, 1);
  ASSERT_EQ(item->getError(), 0);
  EXPECT_EQ(signerCn(*item), "Erika EC");
  EXPECT_TRUE(item->CheckIntegrity());
}

// ---- detached and enveloping

TEST(DetachedItem, DocumentWithItsSignatureFile) {
  // For data.txt with its detached signature, the signed bytes equal the document, the digests
  // match, the signature file's name and size are reported, and a creation time is set.
  const auto item = detachedItem(cmsPath("data.txt"), cmsPath("detached.p7s"));
  ASSERT_EQ(item->getError(), 0);
  EXPECT_EQ(item->getSigType(), veskapi::core::SIGKIND_DETACHED);
  EXPECT_EQ(signedBytes(*item), readFile(cmsPath("data.txt")));
  EXPECT_FALSE(item->getSignedHashStr().empty());
  EXPECT_EQ(item->getSignedHashStr(), item->getCalculatedHashStr());
  EXPECT_TRUE(item->CheckIntegrity());
  EXPECT_EQ(testutil::B(item->getSigFilename()), cmsPath("detached.p7s"));
  EXPECT_EQ(item->getSigFilesize(), static_cast<int64_t>(readFile(cmsPath("detached.p7s")).size()));
  EXPECT_TRUE(item->getDtCreated().IsValid());
}

TEST(DetachedItem, OtherDocumentFailsTheCheck) {
  // The signature is valid but belongs to data.txt. Reading therefore succeeds, and only the
  // digest comparison fails.
  const auto item = detachedItem(cmsPath("big.bin"), cmsPath("detached.p7s"));
  ASSERT_EQ(item->getError(), 0);
  EXPECT_NE(item->getSignedHashStr(), item->getCalculatedHashStr());
  EXPECT_FALSE(item->CheckIntegrity());
}

TEST(DetachedItem, EnvelopingFileCarriesTheDocument) {
  // The document and signature paths are one file and the CMS carries content, so the kind becomes
  // enveloping and the signed bytes are the embedded text of data.txt.
  const auto item = detachedItem(cmsPath("attached.p7m"), cmsPath("attached.p7m"));
  ASSERT_EQ(item->getError(), 0);
  EXPECT_EQ(item->getSigType(), veskapi::core::SIGKIND_ENVELOPING);
  EXPECT_EQ(signedBytes(*item), readFile(cmsPath("data.txt")));
  EXPECT_EQ(item->getSignedHashStr(), item->getCalculatedHashStr());
  EXPECT_TRUE(item->CheckIntegrity());
}

TEST(DetachedItem, SameFileByAnotherSpellingIsEnveloping) {
  const std::filesystem::path p(cmsPath("attached.p7m"));
  // Inserting "." keeps the same file under a different string, so sameness is not decided by
  // comparing the strings.
  const std::string dotted = (p.parent_path() / "." / p.filename()).string();
  EXPECT_EQ(detachedItem(dotted, cmsPath("attached.p7m"))->getSigType(), veskapi::core::SIGKIND_ENVELOPING);
}

// Names that differ in letter case name two files: the document is looked for under its own name.
TEST(DetachedItem, NamesDifferingInCaseAreTwoFiles) {
  testutil::TempDir dir;
  std::filesystem::copy_file(cmsPath("attached.p7m"), dir.file("signed.p7m"));
  // Only signed.p7m exists. The document is looked up as SIGNED.p7m, is not found, and the kind
  // stays detached.
  const auto item = detachedItem(dir.file("SIGNED.p7m"), dir.file("signed.p7m"));
  EXPECT_EQ(item->getError(), kDocumentMissing);
  EXPECT_EQ(item->getSigType(), veskapi::core::SIGKIND_DETACHED);
}

TEST(DetachedItem, SameFileWithoutContentIsDetachedOverTheWholeFile) {
  // detached.p7s carries no content, so the whole file is taken as the document. Those bytes are
  // not what was signed, so the integrity check fails.
  const auto item = detachedItem(cmsPath("detached.p7s"), cmsPath("detached.p7s"));
  ASSERT_EQ(item->getError(), 0);
  EXPECT_EQ(item->getSigType(), veskapi::core::SIGKIND_DETACHED);
  EXPECT_EQ(signedBytes(*item), readFile(cmsPath("detached.p7s")));
  EXPECT_FALSE(item->CheckIntegrity());
}

TEST(DetachedItem, MissingDocumentEndsTheItem) {
  // A missing document stops the item before a creation time or a signed digest is set.
  const auto item = detachedItem(cmsPath("no-such-document"), cmsPath("detached.p7s"));
  EXPECT_EQ(item->getError(), kDocumentMissing);
  EXPECT_FALSE(item->getDtCreated().IsValid());
  EXPECT_TRUE(item->getSignedHashStr().empty());
}

TEST(DetachedItem, MissingSignatureFileIsTheItemsError) {
  // A missing signature file is reported with its own code, and no PKCS#7 record is built.
  const auto item = detachedItem(cmsPath("data.txt"), cmsPath("no-such-signature"));
  EXPECT_EQ(item->getError(), kSignatureFileMissing);
  EXPECT_EQ(item->getPkcs7Info(), nullptr);
}

TEST(DetachedItem, SignatureFileThatIsNoSignatureLeavesNoRecord) {
  // Plain text given as the signature file produces no error code, but it leaves no record and no
  // digest, so CheckIntegrity is false.
  const auto item = detachedItem(cmsPath("data.txt"), cmsPath("data.txt"));
  EXPECT_EQ(item->getError(), 0);
  EXPECT_EQ(item->getPkcs7Info(), nullptr);
  EXPECT_TRUE(item->getSignedHashStr().empty());
  EXPECT_FALSE(item->CheckIntegrity());
}

struct SizeCase {
  const char* name;
  uint64_t size;
  // Whether the item keeps the document's bytes in memory.
  bool held;
};

class DetachedDocumentSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(DetachedDocumentSize, LargeDocumentsStayInTheirFile) {
  testutil::TempDir dir;
  std::ofstream(dir.file("doc")).close();
  // The file is created empty and then extended, so its content is zero bytes.
  std::filesystem::resize_file(dir.file("doc"), GetParam().size);  // sparse
  const auto item = detachedItem(dir.file("doc"), cmsPath("detached.p7s"));
  ASSERT_EQ(item->getError(), 0);
  EXPECT_EQ(item->getSignedHashSize(), GetParam().size);
  // 104857599 bytes are held and 104857600 are not. In both cases the size is reported, and the
  // error stays 0 even though detached.p7s signs other content.
  EXPECT_EQ(item->getSignedHash() != nullptr, GetParam().held);
}

INSTANTIATE_TEST_SUITE_P(Boundary, DetachedDocumentSize,
                         ::testing::Values(SizeCase{"below_100_MiB", kLarge - 1, true},
                                           SizeCase{"at_100_MiB", kLarge, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Above 100 MiB the digest and the CMS check read the document from its file.
TEST(DetachedItem, LargeDocumentIsVerifiedFromItsFile) {
  testutil::TempDir dir;
  std::ofstream(dir.file("doc")).close();
  // The file is made 4096 bytes longer than the limit so that it is read from disk. The text
  // written at kLarge/2 = 52428800 keeps the content from being all zeros.
  std::filesystem::resize_file(dir.file("doc"), kLarge + 4096);
  {
    std::fstream f(dir.file("doc"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(kLarge / 2));
    f.write("signed text", 11);
  }
  // The signature is made over this exact file, so the digests can match only if the item reads
  // the whole file.
  opensslSign(dir.file("doc"), dir.file("doc.p7s"));
  const auto item = detachedItem(dir.file("doc"), dir.file("doc.p7s"));
  ASSERT_EQ(item->getError(), 0);
  EXPECT_EQ(item->getSignedHash(), nullptr);
  EXPECT_EQ(item->getSignedHashStr(), item->getCalculatedHashStr());
  EXPECT_TRUE(item->CheckIntegrity());
  // A copy of an item that holds no bytes must still be able to verify from the file.
  const auto copy = std::make_unique<CSignatureInfoItem>(item.get());
  EXPECT_TRUE(copy->CheckIntegrity());

  {
    std::fstream f(dir.file("doc"), std::ios::in | std::ios::out | std::ios::binary);
    // The byte at kLarge + 100 lies past the first 100 MiB. Its change is caught only if the
    // digest covers the file to its end.
    f.seekp(static_cast<std::streamoff>(kLarge + 100));
    f.write("x", 1);
  }
  const auto changed = detachedItem(dir.file("doc"), dir.file("doc.p7s"));
  EXPECT_NE(changed->getSignedHashStr(), changed->getCalculatedHashStr());
  EXPECT_FALSE(changed->CheckIntegrity());
}

// ---- De-Mail

TEST(DeMailItem, HeaderSignatureOfAMailboxPart) {
  testutil::TempDir dir;
  // The mailbox file holds one short message.
  testutil::writeFile(dir.file("box.mbox"), "From a@b Mon Jan  1 00:00:00 2024\nSubject: x\n\nbody\n");
  CMailBoxItem part(0, 50, U("a@b"));
  // The loop runs the same checks once with the mailbox part and once with a null pointer, and
  // both must give the same results.
  for (CMailBoxItem* mailbox : {&part, static_cast<CMailBoxItem*>(nullptr)}) {
    // The mbox path serves as both document and signature file. The item comes out as the De-Mail
    // kind, with a PKCS#1 record and no PKCS#7 record.
    CSignatureInfoItem item(U(dir.file("box.mbox")), 3, true, U("/ca"), false, true, mailbox);
    EXPECT_EQ(item.getError(), 0);
    EXPECT_EQ(item.getSigType(), veskapi::core::SIGKIND_DEMAIL);
    EXPECT_EQ(item.getPkcs7Info(), nullptr);
    EXPECT_NE(item.getPkcs1Info(), nullptr);
    EXPECT_EQ(item.getSignaturenNum(), 0);
    EXPECT_EQ(testutil::B(item.getDocFilename()), dir.file("box.mbox"));
    EXPECT_EQ(item.getSigFilename(), item.getDocFilename());
    EXPECT_TRUE(item.getSignedHashStr().empty());
    EXPECT_TRUE(item.isSslActive());
    // Integrity passes even though no signed digest string is set.
    EXPECT_TRUE(item.CheckIntegrity());
  }
}

}  // namespace
