// A PDF signature is intact only where its byte ranges frame its own value: the first range
// starts the file, the gap is exactly its dictionary's /Contents hex string (or its digits), the
// dictionary lies in the signed bytes. Documents of tests/pki/frame-pdfs.py: sound signatures in
// the shapes writers leave (the digits alone left out, the value inside its field, an encrypted
// document whose signature dictionary has no /Type /Sig), and signatures whose CMS verifies over
// ranges of another shape (a wrapping attack that shows a new page, [0 10 20 30], a gap one byte
// wider, a first range from byte 5, a dictionary reaching beyond the ranges). Each verdict is set
// beside what tests/pki/frame-check.py reads from the raw bytes: openssl's verdict on the CMS over
// the ranges and whether the ranges frame the value.

#include <veskapi/core/SignatureInfoItem.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationResultItem.h>

#include <vesk/pdf.h>

#include "embedded/EmbeddedSupport.h"
#include "support/PdfSigner.h"
#include "support/TestPdfs.h"
#include "support/TestUtil.h"
#include "support/WriteRoads.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

using embedded::EmbeddedFixture;
using embedded::framePdf;
using embedded::hexCode;
using embedded::kIntegrityWrong;
using embedded::Outcome;
using embedded::outcomeOf;
using embedded::Result;
using embedded::str;
using embedded::wx;

namespace {

struct FrameCase {
  const char* name;
  const char* file;  // of frame-pdfs.py
  int frame;         // what CheckSignatureByteRange answers
};

std::ostream& operator<<(std::ostream& os, const FrameCase& c) { return os << c.name; }

const FrameCase kFrameCases[] = {
    {"framed", "framed.pdf", VESK_OK},
    {"digits_alone", "digits.pdf", VESK_OK},
    {"value_in_field", "direct.pdf", VESK_OK},
    {"merged_rc4", "merged-rc4.pdf", VESK_OK},
    {"merged_aes128", "merged-aes128.pdf", VESK_OK},
    {"merged_aes256", "merged-aes256.pdf", VESK_OK},
    {"untyped_rc4", "untyped-rc4.pdf", VESK_OK},
    {"value_in_field_aes128", "direct-aes128.pdf", VESK_OK},
    {"wrapped_page", "wrapped-page.pdf", VESK_PDF_E_RANGE_GAP},
    {"ranges_0_10_20_30", "ranges-0-10-20-30.pdf", VESK_PDF_E_RANGE_GAP},
    {"gap_one_byte_wider", "gap-wider.pdf", VESK_PDF_E_RANGE_GAP},
    {"first_range_from_5", "start-5.pdf", VESK_PDF_E_RANGE_START},
    {"dictionary_beyond_ranges", "dictionary-outside.pdf", VESK_PDF_E_RANGE_DICTIONARY},
};

// What frame-check.py says of the file: "framed" or "unframed", "cms-valid" or "cms-invalid".
std::string rawReading(const std::string& file) {
  std::string out;
  testutil::run({"/usr/bin/python3", std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/frame-check.py", file,
                 embedded::pdf("root.pem")},
                &out);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The bytes of the file's last /Contents hex string, as the file holds them. (Read by hand:
// std::regex recurses once per character, and the string has thousands.)
std::string rawContents(const std::string& pdfBytes) {
  for (size_t at = pdfBytes.rfind("/Contents"); at != std::string::npos;
       at = at == 0 ? std::string::npos : pdfBytes.rfind("/Contents", at - 1)) {
    size_t p = pdfBytes.find_first_not_of(" \t\r\n", at + 9);
    if (p == std::string::npos || pdfBytes[p] != '<' || pdfBytes.compare(p, 2, "<<") == 0) continue;
    const size_t end = pdfBytes.find('>', p);
    if (end == std::string::npos) return std::string();
    const std::string digits = pdfBytes.substr(p + 1, end - p - 1);
    std::string bytes;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
      bytes.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
  }
  return std::string();
}

class ByteRangeFrame : public EmbeddedFixture, public ::testing::TestWithParam<std::tuple<FrameCase, bool>> {
 protected:
  void SetUp() override { configure(std::get<1>(GetParam())); }
};

TEST_P(ByteRangeFrame, OnlyFramedRangesAreIntact) {
  const FrameCase& c = std::get<0>(GetParam());
  const std::string file = framePdf(c.file);
  const bool framed = c.frame == VESK_OK;
  // openssl verifies every CMS over its ranges: only the frame tells the attacks apart.
  EXPECT_EQ(rawReading(file), std::string(framed ? "framed" : "unframed") + " cms-valid");

  ASSERT_EQ(GetNumSignature(file.c_str()), 1);
  EXPECT_EQ(CheckSignatureByteRange(file.c_str(), 0), c.frame);

  const Result all(provider.CheckEmbeddedSignatures(input(file), &descriptor, nullptr));
  const Outcome every = outcomeOf(*all);
  ASSERT_EQ(every.items.size(), 1u);
  EXPECT_EQ(every.codes[0], hexCode(framed ? 0 : kIntegrityWrong));
  // Each sound one covers the document: the ranges reach the end of the file.
  EXPECT_EQ(every.items[0]->sigCoversDoc(), framed);
  const std::string description = str(every.items[0]->getDescription());
  EXPECT_EQ(description.find("byte ranges") != std::string::npos, !framed) << description;

  const Result one(provider.CheckEmbeddedSignature(input(file), 0, &descriptor, nullptr));
  const Outcome single = outcomeOf(*one);
  ASSERT_EQ(single.items.size(), 1u);
  EXPECT_EQ(single.codes[0], every.codes[0]);
  EXPECT_EQ(provider.CheckEmbeddedSignatureIntegrity(wx(file), 0, nullptr), framed);
}

INSTANTIATE_TEST_SUITE_P(Documents, ByteRangeFrame,
                         ::testing::Combine(::testing::ValuesIn(kFrameCases), ::testing::Bool()),
                         testutil::CaseAndFamilyName());

// In an encrypted document /Contents is read as the file holds it, whatever dictionary holds it,
// and every road that writes the document keeps the signature intact, adding its own.
class EncryptedSignatureValue : public ::testing::TestWithParam<FrameCase> {};

TEST_P(EncryptedSignatureValue, IsNeverDecrypted) {
  const FrameCase& c = GetParam();
  const std::string file = framePdf(c.file);
  const std::string cms = rawContents(testutil::readFile(file));
  ASSERT_FALSE(cms.empty());
  int64_t length = 0;
  ASSERT_EQ(GetSignaturePKCS7(file.c_str(), 0, nullptr, &length), VESK_OK);
  std::string read(static_cast<size_t>(length), '\0');
  ASSERT_EQ(GetSignaturePKCS7(file.c_str(), 0, reinterpret_cast<unsigned char*>(read.data()), &length),
            VESK_OK);
  EXPECT_EQ(read, cms.substr(0, read.size()));

  testutil::TempDir dir;
  testutil::PdfSigner signer;
  veskapi::core::CSignatureProvider provider(wxS("tests"));
  for (const testutil::WriteRoad& road : testutil::writeRoads()) {
    // A collection takes no encrypted cover with signatures, whatever their dictionaries.
    if (std::string(road.name) == "collection") continue;
    SCOPED_TRACE(road.name);
    std::string out;
    if (road.output != testutil::RoadOutput::Nothing) out = dir.file(std::string(road.name) + ".pdf");
    if (road.output == testutil::RoadOutput::InPlace) testutil::writeFile(out, testutil::readFile(file));
    const int code = road.call(signer, dir, file, out);
    if (road.output == testutil::RoadOutput::Nothing) {
      EXPECT_TRUE(code == 0 || code == 1) << code;
      continue;
    }
    ASSERT_EQ(code, VESK_OK);
    ASSERT_EQ(GetNumSignature(out.c_str()), 1 + road.signaturesAdded);
    EXPECT_EQ(CheckSignatureByteRange(out.c_str(), 0), VESK_OK);
    EXPECT_TRUE(provider.CheckEmbeddedSignatureIntegrity(wx(out), 0, nullptr));
    if (road.signs) {
      EXPECT_EQ(CheckSignatureByteRange(out.c_str(), 1), VESK_OK);
      EXPECT_TRUE(provider.CheckEmbeddedSignatureIntegrity(wx(out), 1, nullptr));
    }
  }
}

// The encrypted documents of kFrameCases.
const FrameCase kEncryptedCases[] = {
    {"merged_rc4", "merged-rc4.pdf", VESK_OK},
    {"merged_aes128", "merged-aes128.pdf", VESK_OK},
    {"merged_aes256", "merged-aes256.pdf", VESK_OK},
    {"untyped_rc4", "untyped-rc4.pdf", VESK_OK},
    {"value_in_field_aes128", "direct-aes128.pdf", VESK_OK},
};

INSTANTIATE_TEST_SUITE_P(Documents, EncryptedSignatureValue, ::testing::ValuesIn(kEncryptedCases),
                         [](const ::testing::TestParamInfo<FrameCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
