#ifndef VESK_SMARTCARD_PKCS11MODULE_H
#define VESK_SMARTCARD_PKCS11MODULE_H

// The process's one PKCS#11 module: the file named by VESKAPI_PKCS11_MODULE, else OpenSC's. It is
// loaded and initialised at the first use and never finalised or unloaded: other threads, open
// sessions and the key handles of the session registry may use it up to the process's end, and
// C_Finalize would pull the logins from under them.

#include <p11-kit/pkcs11.h>

#include <optional>
#include <string>
#include <vector>

namespace vesk::card {

// The module's functions; NULL when no module can be loaded or initialised (the first attempt
// decides for the whole process). A module is refused when its list lacks a function the layer
// calls. Without a module, the call that asked notes why (noteFailure).
CK_FUNCTION_LIST* module();
// The file the module was loaded from ("" before it is, or without one): named in failure texts.
const std::string& modulePath();

// The most readers the layer lists; a module with more slots shows its first ones.
constexpr int kMaxReaders = 64;

// The module's slots in its list order, with or without a token, at most kMaxReaders.
std::vector<CK_SLOT_ID> slots();
// The slot of reader `reader`, nothing outside 0 .. count-1.
std::optional<CK_SLOT_ID> slotAt(int reader);

// A blank-padded PKCS#11 text field as a string without the padding.
std::string paddedText(const CK_UTF8CHAR* field, size_t size);

}  // namespace vesk::card

#endif
