#ifndef VESK_SMARTCARD_PKCS11TEXT_H
#define VESK_SMARTCARD_PKCS11TEXT_H

// PKCS#11 answers in words: the CKR_ name of a return value and what it means for the user.

#include <p11-kit/pkcs11.h>

#include <string>

namespace vesk::card {

// "CKR_DEVICE_REMOVED"; a value without a name here as "CKR 0x00000123".
std::string rvName(CK_RV rv);
// "the card was removed": what the answer means for whoever signs.
const char* rvMeaning(CK_RV rv);
// "C_Sign: CKR_DEVICE_REMOVED: the card was removed".
std::string rvText(const char* function, CK_RV rv);

}  // namespace vesk::card

#endif
