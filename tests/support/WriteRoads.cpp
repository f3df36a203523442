/*
 * Builds the table of write roads. Each entry pairs one platform call with the uses, error codes,
 * output kind and signature count the tests expect of it. writeRoads builds the list once and
 * hands back the same vector on every call. writtenAs resolves the one output kind that depends on
 * the input, UpdateWhenSigned, from the number of signatures pdfsig reports. addReadOnlyField and
 * signVisible wrap single platform calls with fixed arguments, so a road and a direct caller pass
 * identical values.
 */
#include "support/WriteRoads.h"

#include <vesk/pdf.h>
#include <vesk/pdfutil.h>
#include <vesk/signing.h>

#include "support/OpenSslBase64.h"
#include "support/TestPki.h"

#include <cstring>

namespace testutil {

int addReadOnlyField(const std::string& file, int page) {
  // The record starts zero-filled, so every byte after each copied string and after the box stays
  // zero.
  std::vector<unsigned char> record(VESK_ELEMENT_RECORD_SIZE, 0);
  const int32_t box[] = {page, 0, 10, 10, 120, 14, 0, 10, 0, 0, 0};
  std::memcpy(record.data() + 4, "Bearbeiter", 10);
  std::memcpy(record.data() + 260, "Erika", 5);
  std::memcpy(record.data() + 516, box, sizeof box);
  // The third argument, 1, is the number of records in `record`, which holds just one.
  return AddFormFields(file.c_str(), record.data(), 1, 0, 40, 40, 200, 60);
}

int signVisible(const PdfSigner& signer, const std::string& in, const std::string& out, int page) {
  // The call fills the token and its length, and neither is read afterwards; only the return code
  // is passed on.
  unsigned char token[VESK_TOKEN_CAPACITY];
  uint32_t tokenLen = 0;
  return SignPDFDocumentVisible2008(in.c_str(), out.c_str(), page, 0, 40, 40, 200, 60, 0, 0, "Freigabe",
                                    "Berlin", "Erika", "D:20260101120000Z", signer.session(), 0, 0, nullptr,
                                    nullptr, 0, 1, signer.chain(), signer.chainSize(), token, &tokenLen, 0,
                                    0);
}

// Only UpdateWhenSigned depends on the input. For example, the collection road on an input where
// pdfsig counts 0 signatures gives Rewritten, and 1 or more gives Update. Every other kind is
// returned as listed.
RoadOutput writtenAs(const WriteRoad& road, int pdfsigSigned) {
  if (road.output != RoadOutput::UpdateWhenSigned) return road.output;
  return pdfsigSigned > 0 ? RoadOutput::Update : RoadOutput::Rewritten;
}

const std::vector<WriteRoad>& writeRoads() {
  // Built on the first call and kept for the program's life, so references into it stay valid. The
  // eight roads keep this fixed order.
  static const std::vector<WriteRoad> all = {
      {"invisible_signing", kWriting | kWidgetPage, VESK_SIGN_E_INPUT, VESK_SIGN_E_OUTPUT, RoadOutput::Update,
       1, true,
       [](const PdfSigner& signer, const TempDir&, const std::string& in, const std::string& out) {
         // Invisible signing goes through the signer's own sign call; visible signing uses
         // signVisible with the signer's session and chain.
         return signer.sign(in, out);
       }},
      {"visible_signing", kWriting | kWidgetPage | kPageBox, VESK_SIGN_E_INPUT, VESK_SIGN_E_OUTPUT,
       RoadOutput::Update, 1, true,
       [](const PdfSigner& signer, const TempDir&, const std::string& in, const std::string& out) {
         return signVisible(signer, in, out, -1);
       }},
      {"remote_preparation", kWriting | kWidgetPage | kPageBox, VESK_SIGN_E_INPUT, VESK_SIGN_E_OUTPUT,
       RoadOutput::Update, 1, false,
       [](const PdfSigner&, const TempDir&, const std::string& in, const std::string& out) {
         // An output argument of the call whose value is not read afterwards.
         uint32_t capacity = 0;
         return SignPDFDocument_RidiDiz_Step1(in.c_str(), out.c_str(), -1, 0, 40, 40, 200, 60, 0, 0,
                                              "Freigabe", "Berlin", "Erika", "D:20260101120000Z", 0, 1,
                                              &capacity, nullptr, 0, 0, 0, nullptr, 0, 0);
       }},
      {"form_fields", kWriting | kWidgetPage | kPageBox, VESK_SIGN_E_INPUT, VESK_SIGN_E_OUTPUT,
       RoadOutput::InPlace, 0, false,
       [](const PdfSigner&, const TempDir&, const std::string&, const std::string& file) {
         // In-place roads get the document copy to change as the last argument and ignore `in`.
         return addReadOnlyField(file, -1);
       }},
      {"dss", kWriting, VESK_SIGN_E_INPUT, VESK_SIGN_E_OUTPUT, RoadOutput::Update, 0, false,
       [](const PdfSigner&, const TempDir&, const std::string& in, const std::string& out) {
         std::vector<vesk_dss_record> records(1);
         records[0].signatureIndex = -1;
         // The single DSS record carries the test root certificate as base64 of its DER form.
         records[0].certificate = testutil::opensslBase64(testutil::pkiDer("root"));
         return PDFAppendDSS(in.c_str(), out.c_str(), records.data(), 1, 0);
       }},
      {"attachment", kWriting | kNameTree, VESK_PDF_E_DAMAGED, VESK_PDFUTIL_E_OUTPUT, RoadOutput::InPlace, 0,
       false,
       [](const PdfSigner&, const TempDir& dir, const std::string&, const std::string& file) {
         // The attachment file is written into the test's temporary folder before each call, so
         // the road does not rely on an earlier run.
         writeFile(dir.file("anlage.txt"), "Anlage");
         return AttachFileToPDF(file.c_str(), dir.file("anlage.txt").c_str(), 0);
       }},
      {"collection", kWriting | kNameTree | kEverything, VESK_PDF_E_DAMAGED, VESK_PDFUTIL_E_OUTPUT,
       RoadOutput::UpdateWhenSigned, 0, false,
       [](const PdfSigner&, const TempDir& dir, const std::string& in, const std::string& out) {
         writeFile(dir.file("anlage.txt"), "Anlage");
         // CreatePdfCollection takes the output path before the input path, the reverse of the
         // other roads' argument order.
         return CreatePdfCollection(out.c_str(), in.c_str(), dir.file("anlage.txt").c_str(), "Mappe", "", "",
                                    "", "", 0, 1);
       }},
      {"position_search", kPageTree, VESK_PDF_E_DAMAGED, 0, RoadOutput::Nothing, 0, false,
       [](const PdfSigner&, const TempDir&, const std::string& in, const std::string&) {
         vesk_sig_pos positions[1];
         int count = 1;
         // `count` starts at the size of `positions`, one slot. This road writes no file, so its
         // last argument is unused and its unwritable code is 0.
         return SearchSigPos_PDFDocument(in.c_str(), &count, positions, "Test document");
       }},
  };
  return all;
}

}  // namespace testutil
