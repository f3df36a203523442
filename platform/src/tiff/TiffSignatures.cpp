// getTiffSignatureCount, getTiffSignature, getTiffSignedData: the signatures of a TIFF file and
// the bytes they sign.

#include <vesk/tiff.h>

#include "common/Guard.h"
#include "tiff/TiffContent.h"
#include "tiff/TiffSignatureTag.h"

#include <climits>
#include <cstring>

using namespace vesk;
using namespace vesk::tiff;

namespace {

// Content-plan statuses become exported codes; Damaged and Stopped fall through to the damaged
// code, as does any status value not listed.
int codeOf(ContentStatus status) {
  switch (status) {
    case ContentStatus::Ok:
      return VESK_OK;
    case ContentStatus::NotTiff:
      return VESK_TIFF_E_NOT_TIFF;
    case ContentStatus::TooLarge:
      return VESK_TIFF_E_TOO_LARGE;
    case ContentStatus::FileChanged:
      return VESK_TIFF_E_FILE;
    case ContentStatus::Damaged:
    case ContentStatus::Stopped:
      break;
  }
  return VESK_TIFF_E_DAMAGED;
}

// Signature `n` of the file, or the code that says why there is none.
int checkNumber(const TiffSignatures& signatures, int n) {
  // A failed read of the tag is reported before the number is checked, so a damaged tag never
  // looks like a missing signature. Callers reject negative `n` first, so the cast cannot wrap
  // into a huge index. For example, with two elements, `n` = 2 gives VESK_TIFF_E_NO_SIGNATURE.
  if (signatures.status != 0) return signatures.status;
  if (static_cast<std::size_t>(n) >= signatures.elements.size()) return VESK_TIFF_E_NO_SIGNATURE;
  return VESK_OK;
}

}  // namespace

extern "C" {

// Answers with the element count, or with the read's status when that is not 0. A file without the
// tag answers 0.
VESK_API int getTiffSignatureCount(const char* path) {
  return guarded(VESK_E_MEMORY, [&]() -> int {
    if (!path) return VESK_E_ARGUMENT;
    const TiffFile file(path);
    const TiffSignatures signatures = readTiffSignatures(file);
    if (signatures.status != 0) return signatures.status;
    return static_cast<int>(signatures.elements.size());
  });
}

VESK_API int getTiffSignature(const char* path, int n, unsigned char* buffer, int* len) {
  return guarded(VESK_E_MEMORY, [&]() -> int {
    // Rejecting a negative `n` here is what lets checkNumber cast it to size_t.
    if (!path || !len || n < 0) return VESK_E_ARGUMENT;
    const TiffFile file(path);
    const TiffSignatures signatures = readTiffSignatures(file);
    if (const int code = checkNumber(signatures, n)) return code;
    const auto& element = signatures.elements[static_cast<std::size_t>(n)];
    // The tag holds at most 16 MiB, so an element's length fits an int.
    const int length = static_cast<int>(element.length);
    // A null buffer is a size query, and only `*len` is set. If the buffer is too small (say 1000
    // bytes for a 1200-byte element), the call returns VESK_E_CAPACITY and leaves `*len` as it
    // was.
    if (buffer) {
      if (*len < length) return VESK_E_CAPACITY;
      std::memcpy(buffer, signatures.value.data() + element.offset, element.length);
    }
    *len = length;
    return VESK_OK;
  });
}

// The number is only checked for existence. The signed bytes come from the ContentPlan of the
// file, which does not depend on `n`, so every valid `n` gets the same bytes.
VESK_API int getTiffSignedData(const char* path, int n, unsigned char* buffer, int* len) {
  return guarded(VESK_E_MEMORY, [&]() -> int {
    if (!path || !len || n < 0) return VESK_E_ARGUMENT;
    const TiffFile file(path);
    // The signature number must exist before the content plan is built. Otherwise the call returns
    // the tag's error instead of planning content.
    if (const int code = checkNumber(readTiffSignatures(file), n)) return code;
    const ContentPlan plan(file);
    if (plan.status() != ContentStatus::Ok) return codeOf(plan.status());
    const int length = static_cast<int>(plan.length());  // at most INT_MAX by the plan's limit
    if (buffer) {
      if (*len < length) return VESK_E_CAPACITY;
      // Writing can still fail after the size check, for instance when the file changed; `*len` is
      // then not updated.
      if (const int code = codeOf(plan.writeTo(buffer))) return code;
    }
    *len = length;
    return VESK_OK;
  });
}

}  // extern "C"
