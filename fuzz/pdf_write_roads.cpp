// Arbitrary bytes as the input PDF of every call that writes one: an invisible and a visible
// signature with a software key, read-only form fields, and a document security store. Bytes that
// start as a recipe (PdfRecipeLanguage.h) stand for the document the recipe describes. Every call
// runs on a stack of 256 KiB (SmallStack.h).
//
// Contract: whatever the input, every call returns a code and never crashes, hangs, leaks or
// reads outside a buffer; and a call that reports success wrote an output that reads.
//   - signing: GetNumSignature(out) is one more than GetNumSignature(in), and the newest signature's
//     byte range runs from the file's first byte to its last, leaving a gap for /Contents between;
//   - form fields and the security store: GetNumSignature(out) == GetNumSignature(in).
// A write that succeeds on an input the reader refuses breaks the contract too: both read the
// document the same way.
//
// The key is made at start (SoftwareSigner.h); every file of an iteration is written under its
// private folder.

#include <vesk/pdf.h>
#include <vesk/signing.h>
#include <vesk/signsession.h>

#include "PdfRecipeMutator.h"
#include "PdfRecipeWriter.h"
#include "SmallStack.h"
#include "SoftwareSigner.h"
#include "WholeStacks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// A broken contract, told before the abort so that a finding says which call broke it and how.
[[noreturn]] void broken(const char* road, const std::string& what) {
  std::fprintf(stderr, "contract broken by %s: %s\n", road, what.c_str());
  std::abort();
}

bool writeFile(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && written;
}

SoftwareSigner* signer = nullptr;

int64_t fileSize(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
}

// The newest signature of `out` covers the whole file but its /Contents, and its bytes read.
void requireCoversFile(const char* road, const std::string& out, int count) {
  char text[128] = {};
  int len = sizeof text;
  const int code =
      GetSignatureField(out.c_str(), count - 1, "BYTERANGE", reinterpret_cast<unsigned char*>(text), &len);
  if (code != 0) broken(road, "no /ByteRange of the new signature: " + std::to_string(code));
  int64_t a = -1, b = -1, c = -1, d = -1;
  const int64_t size = fileSize(out);
  if (std::sscanf(text, "[%" SCNd64 " %" SCNd64 " %" SCNd64 " %" SCNd64 "]", &a, &b, &c, &d) != 4 || a != 0 ||
      b <= 0 || c <= b || d <= 0 || c + d != size)
    broken(road, std::string("the new signature's /ByteRange ") + text + " in a file of " +
                     std::to_string(size) + " bytes");
  int64_t signedBytes = 0;
  const int blob = GetSignatureBlob(out.c_str(), count - 1, nullptr, &signedBytes);
  if (blob != 0 || signedBytes != b + d)
    broken(road,
           "the signed bytes: code " + std::to_string(blob) + ", " + std::to_string(signedBytes) + " bytes");
}

// A successful write read back: `expected` signatures, where the input had `before`.
void requireCount(const char* road, int before, const std::string& out, int expected) {
  const int after = GetNumSignature(out.c_str());
  if (before < 0 || after != expected)
    broken(road,
           "GetNumSignature " + std::to_string(before) + " before, " + std::to_string(after) + " after");
}

// A text field of 120 x 14 points at 10, 10 inside the box.
std::vector<unsigned char> fieldRecord(const char* field, const char* content) {
  std::vector<unsigned char> record(VESK_ELEMENT_RECORD_SIZE, 0);
  const int32_t box[] = {0, 0, 10, 10, 120, 14, 0, 10, 0, 0, 0};
  std::memcpy(record.data() + 4, field, std::strlen(field));
  std::memcpy(record.data() + 260, content, std::strlen(content));
  std::memcpy(record.data() + 516, box, sizeof box);
  return record;
}

void writeRoads(const uint8_t* data, size_t size) {
  // A new name for every input: the reader keeps what it read per file name and file identity.
  static unsigned long counter = 0;
  const std::string base = signer->dir() + "/" + std::to_string(counter++);
  const std::string in = base + ".pdf";
  if (!writeFile(in, data, size)) return;
  const int before = GetNumSignature(in.c_str());

  unsigned char token[VESK_TOKEN_CAPACITY];
  uint32_t tokenLen = 0;
  const std::string invisible = base + "-invisible.pdf";
  if (SignPDFDocument2008(in.c_str(), invisible.c_str(), 0, "Freigabe", "Berlin", "Erika",
                          "D:20260101120000+01'00'", signer->session(), 1, nullptr, 0, token, &tokenLen,
                          0) == 0) {
    requireCount("invisible signing", before, invisible, before + 1);
    requireCoversFile("invisible signing", invisible, before + 1);
  }

  const std::string visible = base + "-visible.pdf";
  const std::vector<unsigned char> element = fieldRecord("Zeile", "Erika Mustermann");
  if (SignPDFDocumentVisible2008(in.c_str(), visible.c_str(), -1, 0, 10, 10, 150, 50, 0, 0, "Freigabe",
                                 "Berlin", "Erika", "D:20260101120000Z", signer->session(), 1, 0, "",
                                 element.data(), 1, 1, nullptr, 0, token, &tokenLen, 1, 0) == 0) {
    requireCount("visible signing", before, visible, before + 1);
    requireCoversFile("visible signing", visible, before + 1);
  }

  // The form fields change their file in place: a copy of the input.
  const std::string fields = base + "-fields.pdf";
  const std::vector<unsigned char> record = fieldRecord("Bearbeiter", "Erika");
  if (writeFile(fields, data, size) &&
      AddFormFields(fields.c_str(), record.data(), 1, 0, 40, 40, 200, 60) == 0)
    requireCount("form fields", before, fields, before);

  // The newest signature's entry in /VRI where there is one, else the document-wide arrays.
  const std::string dss = base + "-dss.pdf";
  std::vector<vesk_dss_record> records(1);
  records[0].signatureIndex = before > 0 ? before - 1 : -1;
  records[0].certificate = signer->certificateBase64();
  if (PDFAppendDSS(in.c_str(), dss.c_str(), records.data(), 1, 0) == 0)
    requireCount("security store", before, dss, before);

  for (const std::string& path : {in, invisible, visible, fields, dss}) ::unlink(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static SoftwareSigner the;
  signer = &the;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<std::string> document = pdfrecipe::expand(data, size);
  if (document) {
    data = reinterpret_cast<const uint8_t*>(document->data());
    size = document->size();
  }
  onSmallStack([&] { writeRoads(data, size); });
  return 0;
}
