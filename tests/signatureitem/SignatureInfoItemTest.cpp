// Signature items of PDF documents signed by pdfsig, podofosign and openssl: kinds, texts, the
// digest computed over the byte range (checked against openssl dgst), the integrity, time and
// signer checks, coverage of the document, date texts, file information and copies.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/SignatureInfoItem.h>

#include "support/HostLocale.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using testutil::pdfPath;
using testutil::readFile;
using testutil::U;
using veskapi::core::CSignatureInfoItem;

namespace {

std::unique_ptr<CSignatureInfoItem> item(const std::string& file, int n) {
  return std::make_unique<CSignatureInfoItem>(wxString::FromUTF8(pdfPath(file).c_str()), n, false, wxString(),
                                              false, false, nullptr);
}

wxDateTime utc(int y, int mo, int d, int h, int mi, int s) {
  wxDateTime t(static_cast<wxDateTime::wxDateTime_t>(d), static_cast<wxDateTime::Month>(mo - 1), y,
               static_cast<wxDateTime::wxDateTime_t>(h), static_cast<wxDateTime::wxDateTime_t>(mi),
               static_cast<wxDateTime::wxDateTime_t>(s));
  return t.MakeFromUTC();
}

// The digest text openssl gives for the bytes of a byte range.
std::string opensslDigestText(const std::string& file, int n, const char* algorithm) {
  const std::string pdf = readFile(pdfPath(file));
  testutil::TempDir dir;
  testutil::writeFile(dir.file("range"),
                      testutil::rangeBytes(pdf, testutil::byteRangesOf(pdf).at(static_cast<size_t>(n))));
  const std::string out = testutil::openssl({"dgst", std::string("-") + algorithm, "-r", dir.file("range")});
  std::string text;
  for (size_t i = 0; i + 1 < out.size() && out[i] != ' '; i += 2) {
    if (!text.empty()) text += ' ';
    text += static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
    text += static_cast<char>(std::toupper(static_cast<unsigned char>(out[i + 1])));
  }
  return text;
}

// ---- kinds, digests, integrity and coverage over real documents

struct ItemCase {
  const char* name;
  const char* file;
  int n;
  int kind;
  const char* digest;  // openssl dgst name of the computed digest; nullptr when none is computed
  bool intact;
  bool covers;
};

class PdfItem : public ::testing::TestWithParam<ItemCase> {};

TEST_P(PdfItem, ReadsAndChecks) {
  const auto& c = GetParam();
  const auto it = item(c.file, c.n);
  ASSERT_EQ(it->getError(), 0);
  EXPECT_EQ(it->getSigType(), c.kind);
  EXPECT_TRUE(it->isEmbedded());
  EXPECT_EQ(it->getSignaturenNum(), c.n);
  if (c.digest) {
    EXPECT_EQ(testutil::B(it->getCalculatedHashStr()), opensslDigestText(c.file, c.n, c.digest));
  }
  EXPECT_EQ(it->CheckIntegrity(), c.intact);
  EXPECT_EQ(it->sigCoversDoc(), c.covers);
  // The signed bytes are gone once the item is built; only their length stays.
  EXPECT_EQ(it->getSignedHash(), nullptr);
  const std::string pdf = readFile(pdfPath(c.file));
  const auto r = testutil::byteRangesOf(pdf).at(static_cast<size_t>(c.n));
  EXPECT_EQ(it->getSignedHashSize(), static_cast<uint64_t>(r[1] + r[3]));
  EXPECT_EQ(it->getFilesize(), static_cast<int64_t>(pdf.size()));
}

const ItemCase kPdfItems[] = {
    {"PdfsigFirst", "pdfsig2.pdf", 0, 1, "sha256", true, false},
    {"PdfsigLast", "pdfsig2.pdf", 1, 1, "sha256", true, true},
    {"Podofosign", "podofo.pdf", 0, 1, "sha256", true, true},
    {"CadesWithoutAttributes", "cades.pdf", 0, 10, "sha256", true, true},
    {"CadesOlder", "cades2.pdf", 0, 10, "sha256", true, false},
    {"CadesNewer", "cades2.pdf", 1, 10, "sha256", true, true},
    {"DocTimeStamp", "doc-ts.pdf", 1, 1, "sha256", true, true},
    // SHA-1 of the bytes, though the signer's own digest is SHA-256
    {"Pkcs7Sha1", "sha1.pdf", 0, 5, "sha1", true, true},
    {"Pkcs1", "rsa-sha1.pdf", 0, 4, "sha1", true, true},
    {"FlippedByte", "flipped.pdf", 0, 10, "sha256", false, true},
    {"GarbageContents", "garbage.pdf", 0, 10, nullptr, false, true},
    {"ShiftedRange", "shifted.pdf", 0, 10, nullptr, false, false},
    {"OverlappingRange", "overlap.pdf", 0, 10, nullptr, false, false},
    {"AppendedAfterSigning", "appended.pdf", 0, 10, "sha256", true, false},
};

INSTANTIATE_TEST_SUITE_P(Pdfs, PdfItem, ::testing::ValuesIn(kPdfItems),
                         [](const auto& info) { return std::string(info.param.name); });

// The kinds, named by the /SubFilter in any letter case ("ETSI.CAdES.detached"), and the integrity
// of the same documents under each locale a host may have set.
class PdfItemsUnderHostLocale : public testutil::HostLocaleTest {};

TEST_P(PdfItemsUnderHostLocale, AsUnderC) {
  for (const ItemCase& c : kPdfItems) {
    const auto it = item(c.file, c.n);
    EXPECT_EQ(it->getSigType(), c.kind) << c.name;
    EXPECT_EQ(it->CheckIntegrity(), c.intact) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Pdfs, PdfItemsUnderHostLocale, ::testing::ValuesIn(testutil::kHostLocales),
                         testutil::LocaleName{});

TEST(PdfItemErrors, RangeOutsideTheFileGivesNoSignedBytes) {
  for (const char* file : {"outside.pdf", "negative.pdf"}) {
    const auto it = item(file, 0);
    EXPECT_EQ(it->getError(), -1004) << file;
    EXPECT_EQ(it->getSignedHashSize(), 0u);
    EXPECT_TRUE(it->getSignedHashStr().empty());
  }
}

// A signature over some 120 MiB (make-pdfs.sh, PDF_SET=large): the digest and the CMS check read
// the byte ranges from the file, so building the item needs far less memory than the signed bytes.
TEST(PdfItemLarge, SignedBytesAreReadFromTheFile) {
  // Made once into the fixture cache, which both builds share; the case changes a byte of its own
  // copy.
  std::string kept;
  {
    testutil::ScopedEnv set("PDF_SET", "large");
    testutil::ScopedEnv pki("PDF_PKI_DIR", testutil::pkiDir().c_str());
    kept = testutil::cachedScriptOutput("make-pdfs.sh", std::string("large") + '\0' + testutil::pkiDir());
  }
  testutil::TempDir dir;
  const std::string pdf = dir.file("large.pdf");
  std::filesystem::copy_file(kept + "/large.pdf", pdf);
  const auto r = testutil::byteRangesOf(readFile(pdf)).at(0);
  const auto build = [&] {
    return std::make_unique<CSignatureInfoItem>(wxString::FromUTF8(pdf.c_str()), 0, false, wxString(), false,
                                                false, nullptr);
  };

  testutil::resetPeakRss();
  const long before = testutil::procStatusKiB("VmRSS:");
  const auto it = build();
  const long peak = testutil::procStatusKiB("VmHWM:");
  ASSERT_GT(before, 0);
  EXPECT_LT(peak - before, 48 * 1024) << "peak " << peak << " KiB, before " << before << " KiB";
  EXPECT_EQ(it->getError(), 0);
  EXPECT_EQ(it->getSignedHashSize(), static_cast<uint64_t>(r[1] + r[3]));
  EXPECT_GT(it->getSignedHashSize(), 120u << 20);
  EXPECT_TRUE(it->CheckIntegrity());
  EXPECT_TRUE(it->sigCoversDoc());

  // One byte of the zero stream changed, its length kept.
  {
    std::fstream f(pdf, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(r[1] / 2));
    f.put('1');
  }
  const auto changed = build();
  EXPECT_EQ(changed->getError(), 0);
  EXPECT_NE(changed->getCalculatedHashStr(), it->getCalculatedHashStr());
  EXPECT_FALSE(changed->CheckIntegrity());
}

TEST(PdfItemErrors, NoSuchSignature) { EXPECT_EQ(item("cades.pdf", 1)->getError(), -1004); }

// ---- texts and signer

TEST(PdfItemTexts, DictionaryTexts) {
  const auto it = item("cades.pdf", 0);
  EXPECT_EQ(it->getSignername(), U("Max Müller"));
  EXPECT_EQ(it->getLocation(), U("Köln"));
  EXPECT_EQ(it->getReason(), U("Geprüft €"));  // PDFDocEncoding 0xA0
  EXPECT_EQ(it->getSubFilter(), U("ETSI.CAdES.detached"));
  EXPECT_TRUE(it->getSignercontact().empty());
  EXPECT_TRUE(it->getSignfieldname().empty());
  const std::string pdf = readFile(pdfPath("cades.pdf"));
  const auto r = testutil::byteRangesOf(pdf).at(0);
  EXPECT_EQ(testutil::B(it->getContents()),
            pdf.substr(static_cast<size_t>(r[1]) + 1, static_cast<size_t>(r[2] - r[1] - 2)));
  EXPECT_EQ(testutil::B(it->getByteRange()),
            "[0 " + std::to_string(r[1]) + " " + std::to_string(r[2]) + " " + std::to_string(r[3]) + "]");
}

TEST(PdfItemChecks, SignerNameAndTime) {
  const auto pdfsig = item("pdfsig1.pdf", 0);
  EXPECT_EQ(pdfsig->getSignername(), U("Max Müller"));
  EXPECT_TRUE(pdfsig->CheckPerson());
  EXPECT_TRUE(pdfsig->CheckTime(0, nullptr));  // signed now, within the certificate's life

  // The signer certificate ends 2034-07-01 12:00:00 UTC: that instant counts, one ms later not.
  wxDateTime end = utc(2034, 7, 1, 12, 0, 0);
  EXPECT_TRUE(pdfsig->CheckTime(0, &end));
  wxDateTime later = end + wxTimeSpan::Milliseconds(1);
  EXPECT_FALSE(pdfsig->CheckTime(0, &later));
  wxDateTime invalid;
  EXPECT_TRUE(pdfsig->CheckTime(0, &invalid));  // an invalid time: the signing time is used

  const auto other = item("cades2.pdf", 1);  // /Name (Second)
  EXPECT_FALSE(other->CheckPerson());
}

TEST(PdfItemChecks, WithoutRecordTheChecksFail) {
  const auto it = item("garbage.pdf", 0);
  ASSERT_EQ(it->getPkcs7Info(), nullptr);
  EXPECT_FALSE(it->CheckTime(0, nullptr));
  EXPECT_FALSE(it->CheckPerson());  // a signer name, and no certificate to match it
  EXPECT_FALSE(it->CheckIntegrity());
}

TEST(PdfItemChecks, Pkcs1ItemWithoutNamePassesPerson) {
  const auto it = item("rsa-sha1.pdf", 0);
  EXPECT_TRUE(it->getSignername().empty());
  EXPECT_TRUE(it->CheckPerson());
  // Neither the signature nor the dictionary tells a time: 1970 lies before the certificate.
  EXPECT_EQ(it->getDate().GetTicks(), 0);
  EXPECT_FALSE(it->CheckTime(0, nullptr));
  wxDateTime at = utc(2025, 1, 1, 0, 0, 0);
  EXPECT_TRUE(it->CheckTime(0, &at));
}

// ---- dates

// The process's local zone for one test.
class LocalZone {
 public:
  explicit LocalZone(const char* tz) : m_env("TZ", tz) { tzset(); }
  ~LocalZone() { tzset(); }

 private:
  testutil::ScopedEnv m_env;
};

TEST(PdfItemDates, SigningTimeOfTheRecordComesFirst) {
  const auto it = item("podofo.pdf", 0);  // OpenSSL's CMS carries a signing-time attribute
  ASSERT_NE(it->getPkcs7Info(), nullptr);
  const wxDateTime recorded = it->getPkcs7Info()->getSigningTime();
  ASSERT_TRUE(recorded.IsValid());
  EXPECT_EQ(it->getDate(), recorded);
  // pdfsig writes none: the dictionary's date, "D:...Z", stands in
  const auto pdfsig = item("pdfsig1.pdf", 0);
  EXPECT_FALSE(pdfsig->getPkcs7Info()->getSigningTime().IsValid());
  EXPECT_EQ(pdfsig->getDate(), pdfsig->getDateFromPDF());
  EXPECT_NE(pdfsig->getDate().GetTicks(), 0);
}

TEST(PdfItemDates, WithoutSigningTimeTheDictionaryDateIsUsed) {
  const auto it = item("cades.pdf", 0);  // no signed attributes at all
  EXPECT_EQ(it->getDate(), utc(2025, 3, 1, 11, 0, 0));
  EXPECT_TRUE(it->CheckTime(0, nullptr));
}

struct DateCase {
  const char* name;
  int n;             // signature of dates.pdf
  wxDateTime value;  // expected; 1970-01-01 00:00 UTC: no date
};

class PdfDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(PdfDate, ReadsTheStatedInstant) {
  LocalZone berlin("Europe/Berlin");
  const auto it = item("dates.pdf", GetParam().n);
  EXPECT_EQ(it->getDateFromPDF().GetValue(), GetParam().value.GetValue()) << testutil::B(it->getDateString());
}

const wxDateTime kNoDate(static_cast<time_t>(0));

INSTANTIATE_TEST_SUITE_P(Texts, PdfDate,
                         ::testing::Values(DateCase{"PlusOneHour", 0, utc(2010, 2, 15, 9, 30, 0)},
                                           DateCase{"MinusFiveThirty", 1, utc(2010, 2, 15, 16, 0, 0)},
                                           DateCase{"Utc", 2, utc(2010, 2, 15, 10, 30, 0)},
                                           DateCase{"HoursOnly", 3, utc(2010, 2, 15, 9, 30, 0)},
                                           DateCase{"NoClosingApostrophe", 4, utc(2010, 2, 15, 9, 30, 0)},
                                           DateCase{"NoZoneIsLocal", 5, utc(2010, 2, 15, 9, 30, 0)},
                                           DateCase{"TooShort", 6, kNoDate},
                                           DateCase{"MonthThirteen", 7, kNoDate},
                                           DateCase{"NoPrefix", 8, kNoDate}, DateCase{"BadSign", 9, kNoDate}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PdfItemDates, DateStringKeepsAFullTextAndFormatsInUtc) {
  LocalZone berlin("Europe/Berlin");
  EXPECT_EQ(item("dates.pdf", 0)->getDateString(), U("D:20100215103000+01'00'"));
  // 15 characters: formatted from getDate(), which finds no date there
  const auto it = item("dates.pdf", 6);
  EXPECT_EQ(it->getDateString(), U("D:19700101000000+00'00'"));
  EXPECT_EQ(it->getDateString(), U("D:19700101000000+00'00'"));
  CSignatureInfoItem copy(it.get());
  EXPECT_EQ(copy.getDateString().length(), 23u);
}

// ---- digests

TEST(PdfItemHash, UnknownAlgorithmLeavesTheText) {
  const auto it = item("cades.pdf", 0);
  const wxString before = it->getCalculatedHashStr();
  for (int id : {0, 7}) {
    EXPECT_EQ(it->CalculateHash(id), 0);
    EXPECT_EQ(it->getCalculatedHashSize(), 0u);
    EXPECT_EQ(it->getCalculatedHashStr(), before);
  }
}

TEST(PdfItemHash, DigestThatRefusesNoBytesLeavesNoDigest) {
  const auto it = item("cades.pdf", 0);  // its signed bytes are released: nothing to digest
  EXPECT_EQ(it->CalculateHash(3), 0);    // MD5 will not finish without data
  EXPECT_EQ(it->getCalculatedHashSize(), 0u);
  EXPECT_TRUE(it->getCalculatedHashStr().empty());
  EXPECT_EQ(it->CalculateHash(4), 0);  // SHA-256 of the empty message
  EXPECT_EQ(testutil::B(it->getCalculatedHashStr()).substr(0, 11), "E3 B0 C4 42");
}

TEST(PdfItemHash, HexText) {
  const unsigned char bytes[] = {0x0A, 0xFF, 0x00};
  EXPECT_EQ(CSignatureInfoItem::hexText(bytes, 3), U("0A FF 00"));
  EXPECT_TRUE(CSignatureInfoItem::hexText(bytes, 0).empty());
}

// ---- file information and copies

TEST(PdfItemFiles, TimesOfTheDocument) {
  const auto it = item("cades.pdf", 0);
  struct stat st {};
  ASSERT_EQ(::stat(pdfPath("cades.pdf").c_str(), &st), 0);
  EXPECT_EQ(it->getDtLastChanged().GetTicks(), st.st_mtime);
  EXPECT_EQ(it->getDtCreated().GetTicks(), st.st_ctime);
  EXPECT_EQ(it->getDtSigCreated().GetTicks(), 0);  // an embedded signature has no file of its own
}

TEST(PdfItemCopy, OwnsItsRecordAndNoSignedBytes) {
  auto source = item("podofo.pdf", 0);
  const bool intact = source->CheckIntegrity();
  CSignatureInfoItem c(source.get());
  ASSERT_NE(c.getPkcs7Info(), nullptr);
  EXPECT_NE(c.getPkcs7Info(), source->getPkcs7Info());
  const wxString digest = source->getCalculatedHashStr();
  source.reset();
  EXPECT_EQ(c.getCalculatedHashStr(), digest);
  EXPECT_EQ(c.getSignedHash(), nullptr);
  EXPECT_EQ(c.CheckIntegrity(), intact);
  ASSERT_NE(c.getPkcs7Info()->getSignerCert(0), nullptr);
  EXPECT_FALSE(c.getPkcs7Info()->getSignerCert(0)->getSignerCN().empty());
}

}  // namespace
