#ifndef VESK_COMMON_RETURNEDTEXT_H
#define VESK_COMMON_RETURNEDTEXT_H

// Texts that platform functions hand out. Each thread has its own slot; a text stays valid until
// the same thread's next call that returns a text.

#include <optional>
#include <string>

namespace vesk {

// Stores `text` in the calling thread's slot and returns it as a C string; NULL for no text.
const char* returnText(std::optional<std::string> text) noexcept;

}  // namespace vesk

#endif
