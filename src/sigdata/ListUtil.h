#ifndef VESKAPI_SIGDATA_LISTUTIL_H
#define VESKAPI_SIGDATA_LISTUTIL_H

// The owned wxLists of the signature records: element access by index and release.

#include <wx/list.h>

namespace veskapi::core {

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
