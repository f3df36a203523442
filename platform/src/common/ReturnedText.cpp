#include "common/ReturnedText.h"

#include "common/Utf8.h"

namespace vesk {

const char* returnText(std::optional<std::string> text) noexcept {
  if (!text) return nullptr;
  thread_local std::string slot;
  try {
    // Texts out are always valid UTF-8 without NUL: a caller that decodes strictly would otherwise
    // lose the whole field for one stray byte, and a NUL would cut the text short unnoticed.
    if (!isCleanUtf8(*text)) *text = repairUtf8(*text);
    slot.swap(*text);
  } catch (...) {
    return nullptr;
  }
  return slot.c_str();
}

const unsigned char* returnBytes(std::optional<std::string> bytes) noexcept {
  if (!bytes) return nullptr;
  thread_local std::string slot;
  slot.swap(*bytes);
  return reinterpret_cast<const unsigned char*>(slot.data());
}

}  // namespace vesk
