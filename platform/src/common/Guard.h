#ifndef VESK_COMMON_GUARD_H
#define VESK_COMMON_GUARD_H

// The C boundary: no exception leaves a platform function. Every exported function runs its body
// through one of these, which turn any exception into the function's documented failure value; a
// function whose failure value is VESK_E_INTERNAL answers VESK_E_MEMORY, the generic code of every
// family, when it ran out of memory.

#include "common/ReturnedText.h"

#include <vesk/platform.h>

#include <openssl/err.h>

#include <new>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace vesk {

// Runs `body` and returns its value, or `failure` when it throws. OpenSSL's error queue is
// cleared afterwards: failures are reported through return values, and stale entries would
// mislead the next caller that looks at the queue.
template <typename R, typename F>
R guarded(R failure, F&& body) noexcept {
  R result = failure;
  try {
    result = std::forward<F>(body)();
  } catch (const std::bad_alloc&) {
    result = failure;
    if constexpr (std::is_same_v<R, int>) {
      if (failure == VESK_E_INTERNAL) result = VESK_E_MEMORY;
    }
  } catch (...) {
    result = failure;
  }
  ERR_clear_error();
  return result;
}

// For functions that return a text: `body` gives an optional std::string, which goes to the
// calling thread's text slot; nothing (or an exception) gives NULL.
template <typename F>
const char* guardedText(F&& body) noexcept {
  std::optional<std::string> text;
  try {
    text = std::forward<F>(body)();
  } catch (...) {
    text.reset();
  }
  ERR_clear_error();
  return returnText(std::move(text));
}

}  // namespace vesk

#endif
