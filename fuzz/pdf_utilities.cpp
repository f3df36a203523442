// Arbitrary bytes as an enveloping-signature file, as a PDF document, and as the content stream
// and ToUnicode CMap of a page inside a well-formed PDF (a simple and a composite font, a form
// XObject); both PDFs are searched for a text. Bytes that start as a recipe (PdfRecipeLanguage.h)
// stand for the document the recipe describes, taken as the enveloping file and the PDF. Whatever
// the bytes, the functions must answer with a code and write no more positions than the capacity,
// never crash, hang, leak or read outside a buffer, on a stack of 256 KiB (SmallStack.h).

#include <vesk/pdfutil.h>

#include "ObjectPdf.h"
#include "PdfRecipeMutator.h"
#include "PdfRecipeWriter.h"
#include "SmallStack.h"
#include "WholeStacks.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void writeFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string streamObject(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The input split at its first 0xFF byte: content stream before, CMap after.
std::string pdfAround(const std::string& content, const std::string& cmap) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F 5 0 R /Z 6 0 R >> "
      "/XObject << /X 9 0 R >> >> /Contents 4 0 R >>",
      streamObject("", content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 8 0 R /FirstChar 30 /Widths [500 600 "
      "700] >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /Z /Encoding 8 0 R /DescendantFonts [7 0 R] /ToUnicode 8 0 R "
      ">>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Z /DW 900 /W [1 [500 600] 10 20 700] >>",
      streamObject("", cmap),
      streamObject("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [2 0 0 2 5 5] "
                   "/Resources << /Font << /F 5 0 R >> /XObject << /X 9 0 R >> >>",
                   content),
  };
  return veskfuzz::pdfOfObjects(objects);
}

// `around`: whether the bytes are also searched as a page's content and CMap.
void searchDocument(const std::string& bytes, bool around) {
  static unsigned long counter = 0;
  const std::string base = "/tmp/fuzz-pdfutil-" + std::to_string(getpid()) + "-" + std::to_string(counter++);

  writeFile(base + ".p7m", bytes);
  const int kind = PKCS7_isPkcs7mFile((base + ".p7m").c_str());
  require(kind == 0 || kind == 1);
  unlink((base + ".p7m").c_str());

  auto search = [](const std::string& pdf) {
    vesk_sig_pos positions[3];
    int count = 2;
    positions[2].page = -99;
    const int rc = SearchSigPos_PDFDocument(pdf.c_str(), &count, positions, "ab");
    require(rc == 0 || rc == 1 || rc < 0);
    require(count >= 0 && count <= 2 && positions[2].page == -99);
    unlink(pdf.c_str());
  };
  writeFile(base + ".pdf", bytes);
  search(base + ".pdf");
  if (!around) return;
  const size_t cut = bytes.find('\xFF');
  writeFile(base + ".pdf",
            pdfAround(bytes.substr(0, cut), cut == std::string::npos ? "" : bytes.substr(cut + 1)));
  search(base + ".pdf");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<std::string> document = pdfrecipe::expand(data, size);
  const std::string bytes = document ? *document : std::string(reinterpret_cast<const char*>(data), size);
  onSmallStack([&] { searchDocument(bytes, !document); });
  return 0;
}
