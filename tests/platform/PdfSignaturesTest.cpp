// The PDF reading family on documents signed by pdfsig, podofosign and openssl: signature counts
// and order, dictionary texts, signed bytes checked by openssl against the containers the family
// cuts out, byte ranges that must be refused, and the codes of unreadable files.

#include <vesk/pdf.h>

#include "ObjectPdf.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testutil::pdfPath;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

struct Fetched {
  int code = 0;
  std::string bytes;
};

// Size query, then a second call into a buffer of that size.
template <typename Call>
Fetched fetch(Call call) {
  Fetched a;
  int64_t len = 0;
  a.code = call(nullptr, &len);
  if (a.code) return a;
  a.bytes.assign(static_cast<size_t>(len), '\0');
  a.code = call(reinterpret_cast<unsigned char*>(a.bytes.data()), &len);
  a.bytes.resize(static_cast<size_t>(len));
  return a;
}

Fetched blob(const std::string& file, int n) {
  return fetch(
      [&](unsigned char* b, int64_t* l) { return GetSignatureBlob(pdfPath(file).c_str(), n, b, l); });
}
Fetched pkcs7(const std::string& file, int n) {
  return fetch(
      [&](unsigned char* b, int64_t* l) { return GetSignaturePKCS7(pdfPath(file).c_str(), n, b, l); });
}

using FieldCall = int (*)(const char*, int, const char*, unsigned char*, int*);

// The text of an entry (in the ISO-8859-1 form, or with GetSignatureFieldUTF8 in UTF-8), NUL
// characters included, or "<code>" when the call fails.
std::string field(const std::string& path, int n, const char* key, FieldCall call = GetSignatureField) {
  int len = 0;
  const int rc = call(path.c_str(), n, key, nullptr, &len);
  if (rc) return "<" + std::to_string(rc) + ">";
  std::string text(static_cast<size_t>(len), 'x');
  const int rc2 = call(path.c_str(), n, key, reinterpret_cast<unsigned char*>(text.data()), &len);
  if (rc2) return "<" + std::to_string(rc2) + ">";
  EXPECT_EQ(static_cast<size_t>(len), text.size());
  EXPECT_EQ(text.back(), '\0');
  text.pop_back();
  return text;
}

std::string utf8Field(const std::string& path, int n, const char* key) {
  return field(path, n, key, GetSignatureFieldUTF8);
}

bool opensslVerifies(const std::string& container, const std::string& content, bool timestamp) {
  TempDir dir;
  writeFile(dir.file("c.der"), container);
  writeFile(dir.file("data"), content);
  // podofosign carries the signer's certificate only
  writeFile(dir.file("anchors.pem"),
            readFile(testutil::pkiPath("root.pem")) + readFile(testutil::pkiPath("inter.pem")));
  bool ok = false;
  if (timestamp) {
    testutil::openssl(
        {"ts", "-verify", "-data", dir.file("data"), "-in", dir.file("c.der"), "-token_in", "-CAfile",
         testutil::pkiPath("root.pem"), "-untrusted", testutil::pdfPath("tsa-chain.pem")},
        &ok);
  } else {
    testutil::openssl(
        {"cms", "-verify", "-binary", "-inform", "DER", "-in", dir.file("c.der"), "-content",
         dir.file("data"), "-CAfile", dir.file("anchors.pem"), "-purpose", "any", "-out", "/dev/null"},
        &ok);
  }
  return ok;
}

// ---- counts and codes

struct CountCase {
  const char* name;
  const char* file;
  int expected;
};

class SignatureCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(SignatureCount, CountsSignedFieldsOnly) {
  EXPECT_EQ(GetNumSignature(pdfPath(GetParam().file).c_str()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pdfs, SignatureCount,
    ::testing::Values(CountCase{"Unsigned", "base.pdf", 0}, CountCase{"EmptySigField", "unsigned.pdf", 0},
                      CountCase{"Pdfsig", "pdfsig1.pdf", 1}, CountCase{"PdfsigTwice", "pdfsig2.pdf", 2},
                      CountCase{"Podofosign", "podofo.pdf", 1}, CountCase{"Cades", "cades.pdf", 1},
                      CountCase{"CadesTwice", "cades2.pdf", 2}, CountCase{"DocTimeStamp", "doc-ts.pdf", 2},
                      CountCase{"Sha1", "sha1.pdf", 1}, CountCase{"RsaSha1", "rsa-sha1.pdf", 1},
                      CountCase{"Appended", "appended.pdf", 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct RangesCase {
  const char* name;
  std::string content;  // written into a file of the test; "<missing>" and "<dir>" name no file
  int expected;
};

class DocumentCode : public ::testing::TestWithParam<RangesCase> {};

TEST_P(DocumentCode, EveryFunctionReportsIt) {
  TempDir dir;
  std::string path = dir.file("doc.pdf");
  if (GetParam().content == "<dir>") {
    path = dir.path();
  } else if (GetParam().content != "<missing>") {
    writeFile(path, GetParam().content);
  }
  const int code = GetParam().expected;
  EXPECT_EQ(GetNumSignature(path.c_str()), code);
  int len = 0;
  EXPECT_EQ(GetSignatureField(path.c_str(), 0, "NAME", nullptr, &len), code);
  int64_t size = 0;
  EXPECT_EQ(GetSignatureBlob(path.c_str(), 0, nullptr, &size), code);
  EXPECT_EQ(GetSignaturePKCS7(path.c_str(), 0, nullptr, &size), code);
  EXPECT_EQ(GetSignaturePKCS1Cert(path.c_str(), 0, 0, nullptr, &size), code);
  EXPECT_EQ(CheckSignatureByteRange(path.c_str(), 0), code);
}

INSTANTIATE_TEST_SUITE_P(Files, DocumentCode,
                         ::testing::Values(RangesCase{"Missing", "<missing>", VESK_PDF_E_FILE},
                                           RangesCase{"Directory", "<dir>", VESK_PDF_E_FILE},
                                           RangesCase{"Empty", "", VESK_PDF_E_NOT_PDF},
                                           RangesCase{"Text", "Dies ist kein PDF.\n", VESK_PDF_E_NOT_PDF},
                                           RangesCase{"Damaged",
                                                      "%PDF-1.7\n1 0 obj << /Type /Catalog >> garbage\n",
                                                      VESK_PDF_E_DAMAGED},
                                           RangesCase{"Truncated", "%PDF-1.4\n", VESK_PDF_E_DAMAGED}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PdfSignatures, RefusesBadArguments) {
  const std::string path = pdfPath("cades.pdf");
  int len = 0;
  int64_t size = 0;
  EXPECT_EQ(GetNumSignature(nullptr), VESK_E_ARGUMENT);
  EXPECT_EQ(GetNumSignature(""), VESK_E_ARGUMENT);
  EXPECT_EQ(GetSignatureField(path.c_str(), 0, "FILTER", nullptr, &len), VESK_E_ARGUMENT);
  EXPECT_EQ(GetSignatureField(path.c_str(), 0, nullptr, nullptr, &len), VESK_E_ARGUMENT);
  EXPECT_EQ(GetSignatureField(path.c_str(), 0, "NAME", nullptr, nullptr), VESK_E_ARGUMENT);
  EXPECT_EQ(GetSignatureField(path.c_str(), -1, "NAME", nullptr, &len), VESK_E_ARGUMENT);
  EXPECT_EQ(GetSignatureField(path.c_str(), 1, "NAME", nullptr, &len), VESK_PDF_E_NO_SIGNATURE);
  EXPECT_EQ(GetSignatureBlob(path.c_str(), 1, nullptr, &size), VESK_PDF_E_NO_SIGNATURE);
  EXPECT_EQ(GetSignatureBlob(path.c_str(), 0, nullptr, nullptr), VESK_E_ARGUMENT);
  EXPECT_EQ(CheckSignatureByteRange(nullptr, 0), VESK_E_ARGUMENT);
  EXPECT_EQ(CheckSignatureByteRange(path.c_str(), -1), VESK_E_ARGUMENT);
  EXPECT_EQ(CheckSignatureByteRange(path.c_str(), 1), VESK_PDF_E_NO_SIGNATURE);
  EXPECT_EQ(GetSignaturePKCS1Cert(path.c_str(), 0, -1, nullptr, &size), VESK_E_ARGUMENT);
}

// ---- dictionary texts

TEST(PdfSignatures, TranscodesTextsIntoLatin1) {
  const std::string path = pdfPath("cades.pdf");
  EXPECT_EQ(field(path, 0, "NAME"), "Max M\xFCller");  // UTF-16BE
  EXPECT_EQ(field(path, 0, "LOCATION"), "K\xF6ln");    // UTF-8 with its mark
  EXPECT_EQ(field(path, 0, "REASON"),
            "Gepr\xFC"
            "ft ?");  // PDFDocEncoding; its euro sign has no Latin-1 form
  EXPECT_EQ(field(path, 0, "DATE"), "D:20250301120000+01'00'");
  EXPECT_EQ(field(path, 0, "subfilter"), "ETSI.CAdES.detached");  // keys ignore case
  EXPECT_EQ(field(pdfPath("podofo.pdf"), 0, "REASON"),
            "Gepr\xFC"
            "ft");
  EXPECT_EQ(field(pdfPath("podofo.pdf"), 0, "SUBFILTER"), "adbe.pkcs7.detached");
  EXPECT_EQ(field(pdfPath("pdfsig1.pdf"), 0, "REASON"), "peer test");
  EXPECT_EQ(field(pdfPath("pdfsig1.pdf"), 0, "NAME"), "Max M\xFCller");  // UTF-8 without its mark
  EXPECT_EQ(field(pdfPath("doc-ts.pdf"), 1, "SUBFILTER"), "ETSI.RFC3161");
}

TEST(PdfSignatures, GivesTextsWholeInUtf8) {
  const std::string path = pdfPath("cades.pdf");
  EXPECT_EQ(utf8Field(path, 0, "NAME"), "Max M\xC3\xBCller");
  EXPECT_EQ(utf8Field(path, 0, "LOCATION"), "K\xC3\xB6ln");
  EXPECT_EQ(utf8Field(path, 0, "REASON"),
            "Gepr\xC3\xBC"
            "ft \xE2\x82\xAC");  // the euro sign of PDFDocEncoding
  EXPECT_EQ(utf8Field(path, 0, "DATE"), "D:20250301120000+01'00'");
  EXPECT_EQ(utf8Field(path, 0, "SubFilter"), "ETSI.CAdES.detached");
  EXPECT_EQ(utf8Field(path, 0, "BYTERANGE"), field(path, 0, "BYTERANGE"));
  EXPECT_EQ(utf8Field(path, 0, "CONTENTS"), field(path, 0, "CONTENTS"));
  EXPECT_EQ(utf8Field(pdfPath("pdfsig1.pdf"), 0, "NAME"), "Max M\xC3\xBCller");
  int len = 77;
  EXPECT_EQ(GetSignatureFieldUTF8(pdfPath("sha1.pdf").c_str(), 0, "NAME", nullptr, &len),
            VESK_PDF_E_NO_ENTRY);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(GetSignatureFieldUTF8(path.c_str(), 0, "FILTER", nullptr, &len), VESK_E_ARGUMENT);
  EXPECT_EQ(GetSignatureFieldUTF8(path.c_str(), 1, "NAME", nullptr, &len), VESK_PDF_E_NO_SIGNATURE);
}

// One text string in each of the forms a signer may write, as a reader decodes it, and as the
// ISO-8859-1 form has always given it.
struct TextCase {
  const char* name;
  const char* pdfString;  // as it stands in the document
  std::string utf8;
  std::string latin1;
};

const TextCase kTextCases[] = {
    {"Utf16Polish", "<FEFF01410075006B00610073007A>", "\xC5\x81ukasz", "?ukasz"},
    {"Utf16Greek", "<FEFF0395039B0395039D0397>", "\xCE\x95\xCE\x9B\xCE\x95\xCE\x9D\xCE\x97", "?????"},
    {"Utf16BeyondTheBmp", "<FEFFD835DD04D83DDE00>", "\xF0\x9D\x94\x84\xF0\x9F\x98\x80", "??"},
    {"Utf16RightToLeftAndCombining", "<FEFF05E905DC05D505DD00650301>",
     "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"
     "e\xCC\x81",
     "????e?"},
    {"Utf16LoneSurrogates", "<FEFFD8000041DC00>",
     "\xEF\xBF\xBD"
     "A\xEF\xBF\xBD",
     "?A?"},
    {"Utf16HighSurrogateAtTheEnd", "<FEFF0041DBFF>", "A\xEF\xBF\xBD", "A?"},
    {"Utf16Noncharacters", "<FEFFFFFEFFFF>", "\xEF\xBF\xBE\xEF\xBF\xBF", "??"},
    {"Utf16Nul", "<FEFF004100000042>", std::string("A\0B", 3), std::string("A\0B", 3)},
    {"Utf16ControlCharacters", "<FEFF00010009000D001F>", "\x01\t\r\x1F", "\x01\t\r\x1F"},
    // The ISO-8859-1 form has never read this mark, and reads its bytes as PDFDocEncoding.
    {"Utf16LittleEndian", "<FFFE41017500>", "\xC5\x81u",
     std::string("\xFF\xFE"
                 "A\x01u\0",
                 6)},
    {"Utf8WithMark", "<EFBBBFD098D0B2D0B0D0BD>", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "????"},
    {"Utf8WithMarkMalformed", "<EFBBBF41C328E282EDA080FF>",
     "A\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "A?(?????"},
    {"Utf8WithoutMark", "<E5B1B1E794B0E5A4AAE9838E>", "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E",
     "????"},
    {"PdfDocEncoding", "(Gepr\\374ft \\240 \\030 \\225 \\255)",
     "Gepr\xC3\xBC"
     "ft \xE2\x82\xAC \xCB\x98 \xC5\x81 \xEF\xBF\xBD",
     "Gepr\xFC"
     "ft ? ? ? ?"},
    {"XmlMarkup", "(<a>&amp;\"']]> <!-- -->)", "<a>&amp;\"']]> <!-- -->", "<a>&amp;\"']]> <!-- -->"},
};

class TextStrings : public ::testing::Test {
 protected:
  // One document whose signature i holds case i's text as /Reason.
  static void SetUpTestSuite() {
    s_dir = new TempDir;
    const size_t count = sizeof kTextCases / sizeof kTextCases[0];
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" +
                                         [&] {
                                           std::string refs;
                                           for (size_t i = 0; i < count; ++i)
                                             refs += std::to_string(4 + 2 * i) + " 0 R ";
                                           return refs;
                                         }() +
                                         "] /SigFlags 3 >> >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"};
    for (size_t i = 0; i < count; ++i) {
      objects.push_back("<< /FT /Sig /T (S" + std::to_string(i) + ") /V " + std::to_string(5 + 2 * i) +
                        " 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R >>");
      objects.push_back(std::string("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached"
                                    " /ByteRange [0 1 2 3] /Contents <3000> /Reason ") +
                        kTextCases[i].pdfString + " >>");
    }
    writeFile(s_dir->file("texts.pdf"), veskfuzz::pdfOfObjects(objects));
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  static std::string path() { return s_dir->file("texts.pdf"); }
  static TempDir* s_dir;
};

TempDir* TextStrings::s_dir = nullptr;

TEST_F(TextStrings, ReadAsAReaderDecodesThem) {
  ASSERT_EQ(GetNumSignature(path().c_str()), static_cast<int>(sizeof kTextCases / sizeof kTextCases[0]));
  for (size_t i = 0; i < sizeof kTextCases / sizeof kTextCases[0]; ++i) {
    const TextCase& c = kTextCases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8Field(path(), static_cast<int>(i), "REASON"), c.utf8);
    EXPECT_EQ(field(path(), static_cast<int>(i), "REASON"), c.latin1);
  }
}

TEST(PdfSignatures, MissingEntryHasNoLength) {
  int len = 77;
  EXPECT_EQ(GetSignatureField(pdfPath("sha1.pdf").c_str(), 0, "NAME", nullptr, &len), VESK_PDF_E_NO_ENTRY);
  EXPECT_EQ(len, 0);
}

TEST(PdfSignatures, ByteRangeAndContentsAsInTheFile) {
  for (const char* file : {"cades.pdf", "pdfsig2.pdf", "podofo.pdf"}) {
    SCOPED_TRACE(file);
    const std::string pdf = readFile(pdfPath(file));
    const auto ranges = testutil::byteRangesOf(pdf);
    ASSERT_FALSE(ranges.empty());
    for (size_t i = 0; i < ranges.size(); ++i) {
      const auto& r = ranges[i];
      const int n = static_cast<int>(i);
      EXPECT_EQ(field(pdfPath(file), n, "BYTERANGE"), "[" + std::to_string(r[0]) + " " +
                                                          std::to_string(r[1]) + " " + std::to_string(r[2]) +
                                                          " " + std::to_string(r[3]) + "]");
      std::string hex = pdf.substr(static_cast<size_t>(r[1]) + 1, static_cast<size_t>(r[2] - r[1] - 2));
      for (auto& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(field(pdfPath(file), n, "CONTENTS"), hex);
    }
  }
}

TEST(PdfSignatures, ShortBufferIsRefusedUntouched) {
  const std::string path = pdfPath("cades.pdf");
  int len = 0;
  ASSERT_EQ(GetSignatureField(path.c_str(), 0, "SUBFILTER", nullptr, &len), 0);
  EXPECT_EQ(len, 20);  // the text and its NUL
  std::string buffer(30, '#');
  int capacity = len - 1;
  EXPECT_EQ(GetSignatureField(path.c_str(), 0, "SUBFILTER", reinterpret_cast<unsigned char*>(buffer.data()),
                              &capacity),
            VESK_E_CAPACITY);
  EXPECT_EQ(capacity, len - 1);
  EXPECT_EQ(buffer, std::string(30, '#'));

  int64_t size = 0;
  ASSERT_EQ(GetSignatureBlob(path.c_str(), 0, nullptr, &size), 0);
  std::string bytes(static_cast<size_t>(size), '#');
  int64_t small = size - 1;
  EXPECT_EQ(GetSignatureBlob(path.c_str(), 0, reinterpret_cast<unsigned char*>(bytes.data()), &small),
            VESK_E_CAPACITY);
  EXPECT_EQ(bytes, std::string(static_cast<size_t>(size), '#'));
}

// ---- signed bytes and containers, checked by openssl

struct SignedCase {
  const char* name;
  const char* file;
  int n;
  bool timestamp;
};

class SignedBytes : public ::testing::TestWithParam<SignedCase> {};

TEST_P(SignedBytes, ContainerVerifiesOverBlob) {
  const auto& c = GetParam();
  const std::string pdf = readFile(pdfPath(c.file));
  const Fetched b = blob(c.file, c.n);
  ASSERT_EQ(b.code, 0);
  EXPECT_EQ(b.bytes, testutil::rangeBytes(pdf, testutil::byteRangesOf(pdf).at(static_cast<size_t>(c.n))));
  const Fetched p = pkcs7(c.file, c.n);
  ASSERT_EQ(p.code, 0);
  // The container without the padding behind it (BER may itself end in zeros).
  std::string contents;
  const std::string hex = field(pdfPath(c.file), c.n, "CONTENTS");
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    contents += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  ASSERT_LE(p.bytes.size(), contents.size());
  EXPECT_EQ(contents.substr(0, p.bytes.size()), p.bytes);
  EXPECT_EQ(contents.find_first_not_of('\0', p.bytes.size()), std::string::npos);
  EXPECT_TRUE(opensslVerifies(p.bytes, b.bytes, c.timestamp));
  // What every writer leaves: ranges that frame the signature's own value.
  EXPECT_EQ(CheckSignatureByteRange(pdfPath(c.file).c_str(), c.n), VESK_OK);
}

INSTANTIATE_TEST_SUITE_P(Pdfs, SignedBytes,
                         ::testing::Values(SignedCase{"PdfsigBer", "pdfsig2.pdf", 0, false},
                                           SignedCase{"PdfsigSecond", "pdfsig2.pdf", 1, false},
                                           SignedCase{"Podofosign", "podofo.pdf", 0, false},
                                           SignedCase{"Cades", "cades.pdf", 0, false},
                                           SignedCase{"CadesFirstInFields", "cades2.pdf", 1, false},
                                           SignedCase{"DocTimeStamp", "doc-ts.pdf", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PdfSignatures, OrderFollowsThePlaceInTheFile) {
  // The newer field stands first in /Fields; the newer signature still comes last.
  EXPECT_EQ(field(pdfPath("cades2.pdf"), 0, "NAME"), "Max M\xFCller");
  EXPECT_EQ(field(pdfPath("cades2.pdf"), 1, "NAME"), "Second");
  EXPECT_EQ(field(pdfPath("doc-ts.pdf"), 0, "SUBFILTER"), "ETSI.CAdES.detached");
}

TEST(PdfSignatures, Pkcs1SignatureAndCertificate) {
  const std::string path = pdfPath("rsa-sha1.pdf");
  const Fetched sig =
      fetch([&](unsigned char* b, int64_t* l) { return GetSignaturePKCS1(path.c_str(), 0, b, l); });
  ASSERT_EQ(sig.code, 0);
  ASSERT_GE(sig.bytes.size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>(sig.bytes[0]), 0x04);     // an OCTET STRING
  EXPECT_EQ(sig.bytes.substr(4), readFile(pdfPath("sig.bin")));  // 2048-bit value: header 04 82 01 00
  const Fetched cert =
      fetch([&](unsigned char* b, int64_t* l) { return GetSignaturePKCS1Cert(path.c_str(), 0, 0, b, l); });
  ASSERT_EQ(cert.code, 0);
  EXPECT_EQ(cert.bytes, testutil::pkiDer("signer"));
  int64_t size = 0;
  EXPECT_EQ(GetSignaturePKCS1Cert(path.c_str(), 0, 1, nullptr, &size), VESK_PDF_E_NO_ENTRY);
  EXPECT_EQ(GetSignaturePKCS1Cert(pdfPath("cades.pdf").c_str(), 0, 0, nullptr, &size), VESK_PDF_E_NO_ENTRY);
}

// ---- damaged documents

struct DamageCase {
  const char* name;
  const char* file;
  int blobCode;
  int pkcs7Code;
  int frameCode;  // of CheckSignatureByteRange
};

class Damaged : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damaged, BlobAndContainer) {
  const auto& c = GetParam();
  EXPECT_EQ(GetNumSignature(pdfPath(c.file).c_str()), 1);
  EXPECT_EQ(blob(c.file, 0).code, c.blobCode);
  EXPECT_EQ(pkcs7(c.file, 0).code, c.pkcs7Code);
  EXPECT_EQ(CheckSignatureByteRange(pdfPath(c.file).c_str(), 0), c.frameCode);
}

// A changed byte or a /Contents that is no CMS leaves the ranges as they were; bytes appended
// after the signature are a later revision's. Ranges moved, overlapping, past the end or negative
// frame nothing.
INSTANTIATE_TEST_SUITE_P(
    Pdfs, Damaged,
    ::testing::Values(DamageCase{"Flipped", "flipped.pdf", 0, 0, VESK_OK},
                      DamageCase{"Garbage", "garbage.pdf", 0, VESK_PDF_E_CONTENTS, VESK_OK},
                      DamageCase{"Shifted", "shifted.pdf", 0, 0, VESK_PDF_E_RANGE_START},
                      DamageCase{"Overlap", "overlap.pdf", 0, 0, VESK_PDF_E_RANGE_GAP},
                      DamageCase{"PastTheEnd", "outside.pdf", VESK_PDF_E_BYTE_RANGE, 0,
                                 VESK_PDF_E_BYTE_RANGE},
                      DamageCase{"Negative", "negative.pdf", VESK_PDF_E_BYTE_RANGE, 0, VESK_PDF_E_BYTE_RANGE},
                      DamageCase{"Appended", "appended.pdf", 0, 0, VESK_OK}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PdfSignatures, FlippedByteNoLongerVerifies) {
  const Fetched b = blob("flipped.pdf", 0);
  ASSERT_EQ(b.code, 0);
  EXPECT_FALSE(opensslVerifies(pkcs7("flipped.pdf", 0).bytes, b.bytes, false));
}

TEST(PdfSignatures, ReadsTheFileAgainWhenItChanged) {
  TempDir dir;
  const std::string path = dir.file("doc.pdf");
  writeFile(path, readFile(pdfPath("cades.pdf")));
  ASSERT_EQ(GetNumSignature(path.c_str()), 1);
  writeFile(path, readFile(pdfPath("pdfsig2.pdf")));
  EXPECT_EQ(GetNumSignature(path.c_str()), 2);
  EXPECT_EQ(field(path, 0, "REASON"), "peer test");
}

}  // namespace
