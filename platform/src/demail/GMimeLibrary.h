#ifndef VESK_DEMAIL_GMIMELIBRARY_H
#define VESK_DEMAIL_GMIMELIBRARY_H

// gmime (and glib, gio, gpgme behind it) is opened when the first De-Mail header section is read,
// not when a host program that links libveskdemail.so.2 starts. When it cannot be opened, the
// check answers VESK_DEMAIL_E_MIME, judging nothing, and the header maps are null.

#include <vesk/platform.h>

#include <string>

namespace vesk::demail {

// Tests only: the library opened instead of libgmime-3.0.so.0 (empty: that one again), opened
// anew on the next call. Only while no call runs.
VESK_API void setGMimeLibraryForTesting(const std::string& library);

}  // namespace vesk::demail

#endif
