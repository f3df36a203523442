#ifndef VESK_COMMON_RETURNEDTEXT_H
#define VESK_COMMON_RETURNEDTEXT_H

// Texts and bytes that platform functions hand out. Each thread has its own slot; a text stays valid until
// the same thread's next call that returns a text.

#include <optional>
#include <string>

namespace vesk {

// Stores `text` in the calling thread's slot and returns it as a C string; NULL for no text.
const char* returnText(std::optional<std::string> text) noexcept;

// Stores `bytes` in the calling thread's byte slot (apart from the text slot) and returns them;
// NULL for nothing. They stay valid until the same thread's next call that returns bytes.
const unsigned char* returnBytes(std::optional<std::string> bytes) noexcept;

}  // namespace vesk

#endif
