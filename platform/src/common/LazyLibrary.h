#ifndef VESK_COMMON_LAZYLIBRARY_H
#define VESK_COMMON_LAZYLIBRARY_H

// A shared object opened on first use rather than when the process starts, with the functions a
// family needs resolved into a table. Backends that only some calls need (libcurl for requests,
// gmime for De-Mail headers) come in this way: each drags dozens of further objects along, and a
// host program that never makes such a call should not pay for loading them.
//
// A library that cannot be opened, or lacks a function, is not tried again: every later call
// gets the same reason. A try that ran out of memory says nothing of the library and is not
// remembered: the next call tries again. The library is never closed (backends keep global state
// for the life of the process).

#include <dlfcn.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace vesk {

// dlopen with RTLD_NOW | RTLD_LOCAL; null with the reason in `error`.
void* openLibrary(const std::string& library, std::string& error);

// Whether a reason of openLibrary (or of a Bind) is a lack of memory (ENOMEM, which the dynamic
// loader names in its text) rather than anything about the library.
bool lackOfMemory(const std::string& error);

// Looks `name` up in `handle` into `out`; on failure names it in `error` (the first one missing).
template <typename F>
bool resolveSymbol(void* handle, const char* name, F& out, std::string& error) {
  out = reinterpret_cast<F>(::dlsym(handle, name));
  if (!out && error.empty()) error = std::string(name) + " missing";
  return out != nullptr;
}

// resolveSymbol over pairs of name and function pointer: true when every one was found.
inline bool resolveSymbols(void*, std::string&) { return true; }
template <typename F, typename... Rest>
bool resolveSymbols(void* handle, std::string& error, const char* name, F& out, Rest&&... rest) {
  const bool found = resolveSymbol(handle, name, out, error);
  return resolveSymbols(handle, error, std::forward<Rest>(rest)...) && found;
}

template <typename Api>
class LazyLibrary {
 public:
  // Fills the table from an opened library; false (with `error`) when the library is unusable.
  using Bind = bool (*)(void* handle, Api& api, std::string& error);

  LazyLibrary(const char* library, Bind bind) : m_default(library), m_library(library), m_bind(bind) {}

  // The table, or null with the reason ("<library> cannot be loaded: ...") in `error`.
  const Api* get(std::string* error = nullptr) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_tried) {
      // An exception (std::bad_alloc) leaves the library untried.
      std::string why;
      Api api{};
      void* handle = openLibrary(m_library, why);
      if (handle && m_bind(handle, api, why)) {
        m_api = api;
        m_tried = true;
      } else {
        m_error = m_library + " cannot be loaded: " + why;
        m_tried = !lackOfMemory(why);
      }
    }
    if (!m_api && error) *error = m_error;
    return m_api ? &*m_api : nullptr;
  }

  // Tests only: open `library` (empty: the usual one) on the next call. Only while no call runs.
  void setLibraryForTesting(const std::string& library) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_library = library.empty() ? m_default : library;
    m_tried = false;
    m_api.reset();
    m_error.clear();
  }

 private:
  std::mutex m_mutex;
  const std::string m_default;
  std::string m_library;
  Bind m_bind;
  bool m_tried = false;
  std::optional<Api> m_api;
  std::string m_error;
};

}  // namespace vesk

#endif
