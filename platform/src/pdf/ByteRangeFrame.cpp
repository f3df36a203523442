/*
 * The ranges are checked first as plain numbers, then against where the signature's /Contents
 * string and dictionary were found, stopping at the first failure.
 */
#include "pdf/ByteRangeFrame.h"

#include <vesk/pdf.h>

namespace vesk::pdf {

bool rangesInFile(const std::array<int64_t, 4>& r, int64_t fileSize) {
  const auto [a, b, c, d] = r;
  // Each sum is tested as a subtraction, so a + b never overflows. For example, with fileSize
  // 1000, c 500 and d 500, the test 500 <= 1000 - 500 holds.
  return a >= 0 && b >= 0 && c >= 0 && d >= 0 && a <= fileSize && b <= fileSize - a && c <= fileSize &&
         d <= fileSize - c;
}

int byteRangeFrame(const SignatureRecord& signature, int64_t fileSize) {
  if (!signature.byteRange || !rangesInFile(*signature.byteRange, fileSize)) return VESK_PDF_E_BYTE_RANGE;
  const auto [a, b, c, d] = *signature.byteRange;
  if (a != 0) return VESK_PDF_E_RANGE_START;
  const std::optional<ValuePlace>& place = signature.place;
  // Without a located hex /Contents string there is no gap to compare the ranges with.
  if (!place || !place->hex || !place->clean) return VESK_PDF_E_RANGE_VALUE;
  const int64_t gapStart = b, gapEnd = c;
  const bool whole = gapStart == place->contentsStart && gapEnd == place->contentsEnd;
  // With /Contents at [400, 500), the gap may be [400, 500), delimiters included, or [401, 499),
  // digits only.
  const bool digits = gapStart == place->contentsStart + 1 && gapEnd == place->contentsEnd - 1;
  if (!whole && !digits) return VESK_PDF_E_RANGE_GAP;
  // c + d is where the second range ends, so the whole dictionary must lie before it.
  if (place->dictionaryStart < 0 || place->dictionaryEnd > c + d) return VESK_PDF_E_RANGE_DICTIONARY;
  return VESK_OK;
}

}  // namespace vesk::pdf
