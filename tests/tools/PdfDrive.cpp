// Drives one PDF document through what the library does with it: verification (the number of
// signatures, then for each signature every field, the signed bytes and the signature's CMS,
// PKCS#1 value and /Cert, as the library's verification reads them) and an invisible signature
// with a software key made at start (fuzz/SoftwareSigner.h), whose output is verified in turn.
// Made to run a document under a memory checker (scripts/valgrind-pdf.sh): every code is printed,
// none is an error of the tool.
//
// usage: vesk_pdf_drive [--stack] FILE...
//   --stack  each file's work runs on a thread of its own, and the most stack it used is printed
//            ("stack <KiB>" after the file's lines)
// First:
//   lookup <file>                          the library whose PdfVecObjects::GetObject PoDoFo's own
//                                          code calls in this process (the platform's or PoDoFo's)
// For each file:
//   file <path>
//   signatures <count or code>
//   signature <n> <KEY>=<code>/<length> ... blob=<code>/<length> pkcs7=... pkcs1=... cert=...
//   sign <code>
//   signed signatures <count or code>      (and the signature lines of the output, on success)

#include <vesk/pdf.h>
#include <vesk/signing.h>

#include "SoftwareSigner.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Signatures read per document: a damaged one may claim many thousands.
constexpr int kMaxSignatures = 64;

// Size query, then the answer into a buffer of that size: "<code>/<length>".
template <typename Call>
std::string fetch(Call call) {
  int64_t len = 0;
  int code = call(nullptr, &len);
  if (code != 0 || len < 0 || len > (int64_t{1} << 30)) return std::to_string(code) + "/-";
  std::vector<unsigned char> buffer(static_cast<size_t>(len) + 1);
  int64_t capacity = len;
  code = call(buffer.data(), &capacity);
  return std::to_string(code) + "/" + std::to_string(capacity);
}

void verify(const char* label, const std::string& path) {
  const char* p = path.c_str();
  const int count = GetNumSignature(p);
  std::printf("%ssignatures %d\n", label, count);
  for (int n = 0; n < count && n < kMaxSignatures; ++n) {
    std::string line = std::string(label) + "signature " + std::to_string(n);
    for (const char* key : {"REASON", "LOCATION", "NAME", "DATE", "SUBFILTER", "BYTERANGE", "CONTENTS"}) {
      int len = 0;
      int code = GetSignatureField(p, n, key, nullptr, &len);
      if (code == 0 && len > 0) {
        std::vector<unsigned char> text(static_cast<size_t>(len));
        code = GetSignatureField(p, n, key, text.data(), &len);
      }
      line += std::string(" ") + key + "=" + std::to_string(code) + "/" + std::to_string(len);
    }
    line += " blob=" + fetch([&](unsigned char* b, int64_t* l) { return GetSignatureBlob(p, n, b, l); });
    line += " pkcs7=" + fetch([&](unsigned char* b, int64_t* l) { return GetSignaturePKCS7(p, n, b, l); });
    line += " pkcs1=" + fetch([&](unsigned char* b, int64_t* l) { return GetSignaturePKCS1(p, n, b, l); });
    line +=
        " cert=" + fetch([&](unsigned char* b, int64_t* l) { return GetSignaturePKCS1Cert(p, n, 0, b, l); });
    std::printf("%s\n", line.c_str());
  }
}

// Verification of `in`, an invisible signature of it, and verification of what was signed.
void driveOne(const SoftwareSigner& signer, const std::string& in) {
  verify("", in);
  const std::string out = signer.dir() + "/signed.pdf";
  unsigned char token[VESK_TOKEN_CAPACITY];
  uint32_t tokenLen = 0;
  const int code =
      SignPDFDocument2008(in.c_str(), out.c_str(), 0, "Freigabe", "Berlin", "Erika",
                          "D:20260101120000+01'00'", signer.session(), 1, nullptr, 0, token, &tokenLen, 0);
  std::printf("sign %d\n", code);
  if (code == 0) verify("signed ", out);
  ::unlink(out.c_str());
}

// Runs `work` on a thread whose stack is filled with a pattern first; the bytes of it that the work
// wrote over, counted from the top, or 0 when no thread could be made.
size_t stackUsed(const std::function<void()>& work) {
  constexpr size_t kStack = 8u << 20;
  constexpr unsigned char kPattern = 0xA5;
  void* stack =
      ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return 0;
  std::memset(stack, kPattern, kStack);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, kStack);
  pthread_t thread;
  const auto run = [](void* w) -> void* {
    (*static_cast<const std::function<void()>*>(w))();
    return nullptr;
  };
  size_t used = 0;
  if (pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)) == 0) {
    pthread_join(thread, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(stack);
    size_t untouched = 0;
    while (untouched < kStack && bytes[untouched] == kPattern) ++untouched;
    used = kStack - untouched;
  }
  pthread_attr_destroy(&attr);
  ::munmap(stack, kStack);
  return used;
}

}  // namespace

int main(int argc, char** argv) {
  const bool measure = argc > 1 && std::strcmp(argv[1], "--stack") == 0;
  if (argc < (measure ? 3 : 2)) {
    std::fprintf(stderr, "usage: vesk_pdf_drive [--stack] FILE...\n");
    return 2;
  }
  const SoftwareSigner signer;
  Dl_info lookup{};
  const void* bound = dlsym(RTLD_DEFAULT, "_ZNK6PoDoFo13PdfVecObjects9GetObjectERKNS_12PdfReferenceE");
  const char* file = bound && dladdr(bound, &lookup) && lookup.dli_fname ? lookup.dli_fname : "-";
  const char* slash = std::strrchr(file, '/');
  std::printf("lookup %s\n", slash ? slash + 1 : file);
  for (int i = measure ? 2 : 1; i < argc; ++i) {
    const std::string in = argv[i];
    std::printf("file %s\n", in.c_str());
    const auto drive = [&] { driveOne(signer, in); };
    if (measure) {
      std::printf("stack %zu\n", stackUsed(drive) / 1024);
    } else {
      drive();
    }
    std::fflush(stdout);
  }
  return 0;
}
