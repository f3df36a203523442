#ifndef VESKAPI_FOUNDATION_PLATFORMTEXT_H
#define VESKAPI_FOUNDATION_PLATFORMTEXT_H

// Texts on their way to and from the signing platform.

#include <wx/string.h>

#include <string.h>

#include <cstring>
#include <string>

namespace veskapi::detail {

// The UTF-8 copy of a text for one platform call, released with the object right after the call.
// The bytes are copied: the buffer wx hands out may live only as long as the string it came from.
// An empty text goes as NULL or as "", as the call wants it.
class Utf8Arg {
 public:
  enum Empty { EmptyAsNull, EmptyAsText };
  explicit Utf8Arg(const wxString& text, Empty empty = EmptyAsNull)
      : m_null(text.empty() && empty == EmptyAsNull) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    m_bytes.assign(utf8.data(), utf8.length());
  }
  const char* get() const { return m_null ? nullptr : m_bytes.c_str(); }
  char* mutableData() { return m_null ? nullptr : m_bytes.data(); }

 private:
  std::string m_bytes;
  bool m_null;
};

// A Utf8Arg for a password or PIN: its copy is wiped before it is released.
class SecretUtf8Arg {
 public:
  explicit SecretUtf8Arg(const wxString& text, Utf8Arg::Empty empty) : m_arg(text, empty) {}
  ~SecretUtf8Arg() {
    if (char* bytes = m_arg.mutableData()) ::explicit_bzero(bytes, std::strlen(bytes));
  }
  SecretUtf8Arg(const SecretUtf8Arg&) = delete;
  SecretUtf8Arg& operator=(const SecretUtf8Arg&) = delete;
  const char* get() const { return m_arg.get(); }

 private:
  Utf8Arg m_arg;
};

// The NUL-terminated text at `text` in a platform output of `capacity` bytes, read no further
// than the capacity (a text that fills it without a NUL is cut there); "" for NULL.
inline wxString textInCapacity(const char* text, size_t capacity, const wxMBConv& conv) {
  if (!text) return wxString();
  return wxString(text, conv, strnlen(text, capacity));
}

}  // namespace veskapi::detail

#endif
