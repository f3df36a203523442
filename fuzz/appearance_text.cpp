// Arbitrary bytes as the texts of read-only form fields, the road every visible text of the
// platform takes through its text engine (fonts found through fontconfig, the bidirectional
// algorithm, shaping, subsets embedded): the bytes split at 0x00 into up to four texts, each cut to
// the 255 bytes of an element record; the first byte of each chooses its font number, style and
// position. The whole input, its 0x00 bytes as line breaks, is also the title a collection's title
// page breaks into lines. Whatever the text (ill-formed UTF-8, controls, marks without letters,
// mixed directions, characters no font has, flags, emoji sequences, soft hyphens, more lines than
// an element holds), AddFormFields and CreatePdfCollection must draw it and
// write the document, never crash, hang, leak or read outside a buffer, on a stack of 256 KiB
// (SmallStack.h).

#include <vesk/pdfutil.h>
#include <vesk/signing.h>

#include "ObjectPdf.h"
#include "SmallStack.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kTexts = 4;
constexpr size_t kTextField = 255;

void require(bool condition) {
  if (!condition) std::abort();
}

bool writeFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

const std::string& onePage() {
  static const std::string pdf = veskfuzz::pdfOfObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"});
  return pdf;
}

// The records of the texts: field "t<n>", 300 x 20 points, 20 points apart.
std::vector<unsigned char> records(const uint8_t* data, size_t size) {
  std::vector<unsigned char> out;
  size_t at = 0;
  for (size_t n = 0; n < kTexts && at < size; ++n) {
    const uint8_t choice = data[at++];
    const uint8_t* end = std::find(data + at, data + size, 0);
    const size_t length = std::min(static_cast<size_t>(end - (data + at)), kTextField);
    std::vector<unsigned char> r(VESK_ELEMENT_RECORD_SIZE, 0);
    const std::string name = "t" + std::to_string(n);
    std::memcpy(r.data() + 4, name.data(), name.size());
    std::memcpy(r.data() + 260, data + at, length);
    const int32_t ints[] = {0,
                            0,
                            0,
                            static_cast<int32_t>(20 * n),
                            300,
                            20,
                            choice % 3,
                            6 + choice % 12,
                            (choice >> 2) % 4,
                            choice >> 6,
                            0};
    std::memcpy(r.data() + 516, ints, sizeof ints);
    out.insert(out.end(), r.begin(), r.end());
    at = static_cast<size_t>(end - data) + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  onSmallStack([&] {
    const std::vector<unsigned char> r = records(data, size);
    if (r.empty()) return;
    static unsigned long counter = 0;
    const std::string path =
        "/tmp/fuzz-appearance-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".pdf";
    if (!writeFile(path, onePage())) return;
    const int count = static_cast<int>(r.size() / VESK_ELEMENT_RECORD_SIZE);
    require(AddFormFields(path.c_str(), r.data(), count, 0, 40, 40, 320, 100) == 0);
    std::string title(reinterpret_cast<const char*>(data), size);
    std::replace(title.begin(), title.end(), '\0', '\n');
    const std::string collection = path + ".collection.pdf";
    require(CreatePdfCollection(collection.c_str(), nullptr, path.c_str(), title.c_str(), "", "", nullptr,
                                nullptr, 0, 1) == 0);
    unlink(collection.c_str());
    unlink(path.c_str());
  });
  return 0;
}
