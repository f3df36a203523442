// Arbitrary bytes as a TIFF file handed to every function of the TIFF family, for each signature
// the file claims. Whatever the bytes, the functions must answer with a code or data within the
// sizes they state, and never crash, hang, leak or read outside a buffer.

#include <vesk/tiff.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Size query, then a call into a buffer of exactly that size, which must be filled completely, and
// one into a buffer a byte too small, which must be refused. Overlapping strips can make the
// signed content far larger than the file; such answers are only sized, as a caller without the
// memory would do.
template <typename Get>
void fetch(Get get, const char* path, int n, size_t inputSize) {
  int len = -1;
  if (get(path, n, nullptr, &len) != 0) return;
  require(len >= 0);
  if (static_cast<size_t>(len) > 64 * inputSize + (1u << 20)) return;
  std::vector<unsigned char> buffer(static_cast<size_t>(len) + 1);
  int capacity = len;
  if (get(path, n, buffer.data(), &capacity) == 0) require(capacity == len);
  if (len > 0) {
    capacity = len - 1;
    require(get(path, n, buffer.data(), &capacity) == VESK_E_CAPACITY && capacity == len - 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = "/tmp/fuzz-tiff-" + std::to_string(getpid()) + ".tif";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  const char* p = path.c_str();
  const int count = getTiffSignatureCount(p);
  for (int n = 0; n < count && n < 4; ++n) {
    fetch(getTiffSignature, p, n, size);
    fetch(getTiffSignedData, p, n, size);
  }
  if (count > 0) {
    int len = 0;
    require(getTiffSignature(p, count, nullptr, &len) == VESK_TIFF_E_NO_SIGNATURE);
  }
  std::remove(path.c_str());
  return 0;
}
