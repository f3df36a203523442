#ifndef VESKAPI_SIGDATA_RECORDUTIL_H
#define VESKAPI_SIGDATA_RECORDUTIL_H

// What the signature records share: their own copies of byte buffers, and element access and
// release of their owned wxLists.

#include <wx/list.h>

#include <cstring>

namespace veskapi::core {

// A new[] copy of `size` bytes; NULL for no bytes.
inline unsigned char* copyBytes(const unsigned char* bytes, size_t size) {
  if (!bytes || size == 0) return nullptr;
  auto* copy = new unsigned char[size];
  std::memcpy(copy, bytes, size);
  return copy;
}

// Element `index` of `list` as a T*; NULL outside 0 .. size-1 (and for an empty place).
template <typename T>
T* elementAt(const wxList& list, int index) {
  if (index < 0 || static_cast<size_t>(index) >= list.GetCount()) return nullptr;
  return static_cast<T*>(list.Item(static_cast<size_t>(index))->GetData());
}

// Deletes every element (empty places are skipped) and empties the list.
template <typename T>
void deleteAll(wxList& list) {
  for (wxList::compatibility_iterator node = list.GetFirst(); node; node = node->GetNext())
    delete static_cast<T*>(node->GetData());
  list.Clear();
}

}  // namespace veskapi::core

#endif
