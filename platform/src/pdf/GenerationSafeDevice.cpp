#include "pdf/GenerationSafeDevice.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace vesk::pdf {
namespace {

// PoDoFo's reference format, with and without the blank it writes before a reference in compact
// mode.
constexpr const char* kReference = " %i %hi R";

}  // namespace

void GenerationSafeDevice::Print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  PrintV(format, 0, arguments);
  va_end(arguments);
}

void GenerationSafeDevice::PrintV(const char* format, long, va_list arguments) {
  if (!format) PODOFO_RAISE_ERROR(PoDoFo::ePdfError_InvalidHandle);
  if (std::strcmp(format, kReference) == 0 || std::strcmp(format, kReference + 1) == 0) {
    // The generation reaches the call as an int promoted from PoDoFo's 16-bit unsigned field.
    const int number = va_arg(arguments, int);
    const unsigned generation = static_cast<unsigned>(va_arg(arguments, int)) & 0xFFFFu;
    char text[40];
    const int n =
        std::snprintf(text, sizeof text, format[0] == ' ' ? " %d %u R" : "%d %u R", number, generation);
    Write(text, static_cast<size_t>(n));
    return;
  }
  va_list copy;
  va_copy(copy, arguments);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) PODOFO_RAISE_ERROR(PoDoFo::ePdfError_InvalidDataType);
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  Write(text.data(), static_cast<size_t>(n));
}

}  // namespace vesk::pdf
