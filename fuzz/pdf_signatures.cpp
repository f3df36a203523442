// Arbitrary bytes as a PDF document handed to every function of the PDF reading family, for each
// signature the document claims; bytes that start as a recipe (PdfRecipeLanguage.h) stand for the
// document the recipe describes. Whatever the bytes, the functions must answer with a code or data
// within the sizes they state, and never crash, hang, leak or read outside a buffer, on a stack of
// 256 KiB (SmallStack.h).

#include <vesk/pdf.h>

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

// Well-formed UTF-8 by the table of the Unicode standard (no overlong forms, no surrogates,
// nothing above U+10FFFF); NUL counts as a character.
bool wellFormedUtf8(const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    size_t len = 1;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
      len = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      lo = b == 0xE0 ? 0xA0 : 0x80;
      hi = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      lo = b == 0xF0 ? 0x90 : 0x80;
      hi = b == 0xF4 ? 0x8F : 0xBF;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char c = p[i + k];
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return false;
    }
    i += len;
  }
  return true;
}

// Size query, then a call into a buffer of exactly that size, which must be filled completely.
template <typename Call>
void fetch(Call call) {
  int64_t len = 0;
  if (call(nullptr, &len) != 0) return;
  require(len < (1u << 30));
  std::vector<unsigned char> buffer(static_cast<size_t>(len) + 1);
  int64_t capacity = len;
  if (call(buffer.data(), &capacity) == 0) require(capacity == len);
}

void readDocument(const uint8_t* data, size_t size) {
  // A new name for every input: the family keeps what it read per file name and file identity.
  static unsigned long counter = 0;
  const std::string path =
      "/tmp/fuzz-pdf-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".pdf";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  const int count = GetNumSignature(path.c_str());
  for (int n = 0; n < count && n < 4; ++n) {
    for (const char* key : {"REASON", "LOCATION", "NAME", "DATE", "SUBFILTER", "BYTERANGE", "CONTENTS"}) {
      int len = 0;
      if (GetSignatureField(path.c_str(), n, key, nullptr, &len) != 0) continue;
      require(len > 0);
      std::vector<unsigned char> text(static_cast<size_t>(len));
      int capacity = len;
      if (GetSignatureField(path.c_str(), n, key, text.data(), &capacity) == 0) require(text.back() == 0);
      // The whole text: well-formed UTF-8, NUL characters and all, in a length of its own.
      len = 0;
      if (GetSignatureFieldUTF8(path.c_str(), n, key, nullptr, &len) != 0) continue;
      require(len > 0);
      text.assign(static_cast<size_t>(len), 0xFF);
      capacity = len;
      if (GetSignatureFieldUTF8(path.c_str(), n, key, text.data(), &capacity) != 0) continue;
      require(capacity == len && text.back() == 0);
      require(wellFormedUtf8(text.data(), text.size() - 1));
    }
    const char* p = path.c_str();
    // Ranges that frame the value are ranges inside the file.
    const int frame = CheckSignatureByteRange(p, n);
    int64_t signedBytes = 0;
    if (frame == 0) require(GetSignatureBlob(p, n, nullptr, &signedBytes) == 0);
    fetch([&](unsigned char* b, int64_t* l) { return GetSignatureBlob(p, n, b, l); });
    fetch([&](unsigned char* b, int64_t* l) { return GetSignaturePKCS7(p, n, b, l); });
    fetch([&](unsigned char* b, int64_t* l) { return GetSignaturePKCS1(p, n, b, l); });
    fetch([&](unsigned char* b, int64_t* l) { return GetSignaturePKCS1Cert(p, n, 0, b, l); });
  }
  std::remove(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<std::string> document = pdfrecipe::expand(data, size);
  if (document) {
    data = reinterpret_cast<const uint8_t*>(document->data());
    size = document->size();
  }
  onSmallStack([&] { readDocument(data, size); });
  return 0;
}
