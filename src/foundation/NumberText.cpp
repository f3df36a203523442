#include "foundation/NumberText.h"

#include <algorithm>
#include <charconv>

namespace veskapi::detail {

namespace {

// The longest fixed form: 309 integer digits of the largest double, a sign, a point and 100
// fraction digits.
constexpr int kMaxFractionDigits = 100;
constexpr size_t kLongestText = 420;

wxString textOf(const char* begin, std::to_chars_result written) {
  if (written.ec != std::errc()) return wxString();
  return wxString::FromAscii(begin, static_cast<size_t>(written.ptr - begin));
}

}  // namespace

wxString decimalText(double value, int fractionDigits) {
  char text[kLongestText];
  const int digits = std::clamp(fractionDigits, 0, kMaxFractionDigits);
  return textOf(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits));
}

wxString numberText(double value) {
  char text[kLongestText];
  return textOf(text, std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6));
}

}  // namespace veskapi::detail
