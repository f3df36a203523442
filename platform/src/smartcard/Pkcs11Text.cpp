/*
 * Turns PKCS#11 return values into text for failure messages. A single table pairs each value with
 * its CKR_ name and a meaning for the user. rvName and rvMeaning each search the table from the
 * start, and both fall back to a generic text for values missing from it. rvText joins the
 * function name, the value's name and its meaning into one line.
 */
#include "smartcard/Pkcs11Text.h"

#include <cstdio>

namespace vesk::card {
namespace {

// One table row: a return value, its constant's name as text, and what it means for the person
// using the card.
struct Answer {
  CK_RV rv;
  const char* name;
  const char* meaning;
};

// The answers a signature, a login, a listing or the module's start can bring.
constexpr Answer kAnswers[] = {
    {CKR_CANCEL, "CKR_CANCEL", "the operation was cancelled"},
    {CKR_HOST_MEMORY, "CKR_HOST_MEMORY", "the card's module ran out of memory"},
    {CKR_SLOT_ID_INVALID, "CKR_SLOT_ID_INVALID", "the reader is gone"},
    {CKR_GENERAL_ERROR, "CKR_GENERAL_ERROR", "the card's module failed"},
    {CKR_FUNCTION_FAILED, "CKR_FUNCTION_FAILED", "the card or its module could not do it"},
    {CKR_ARGUMENTS_BAD, "CKR_ARGUMENTS_BAD", "the card's module refused the request"},
    {CKR_ATTRIBUTE_SENSITIVE, "CKR_ATTRIBUTE_SENSITIVE", "the card does not give out this value"},
    {CKR_ATTRIBUTE_TYPE_INVALID, "CKR_ATTRIBUTE_TYPE_INVALID", "the card does not know this value"},
    {CKR_DATA_INVALID, "CKR_DATA_INVALID", "the card does not take this input"},
    {CKR_DATA_LEN_RANGE, "CKR_DATA_LEN_RANGE", "the card does not take input of this length"},
    {CKR_DEVICE_ERROR, "CKR_DEVICE_ERROR", "the card or its reader failed"},
    {CKR_DEVICE_MEMORY, "CKR_DEVICE_MEMORY", "the card ran out of memory"},
    {CKR_DEVICE_REMOVED, "CKR_DEVICE_REMOVED", "the card was removed"},
    {CKR_ENCRYPTED_DATA_INVALID, "CKR_ENCRYPTED_DATA_INVALID", "the card does not take this block"},
    {CKR_ENCRYPTED_DATA_LEN_RANGE, "CKR_ENCRYPTED_DATA_LEN_RANGE",
     "the card does not take a block of this length"},
    {CKR_FUNCTION_CANCELED, "CKR_FUNCTION_CANCELED", "the PIN entry was cancelled"},
    {CKR_FUNCTION_NOT_SUPPORTED, "CKR_FUNCTION_NOT_SUPPORTED", "the card's module cannot do this"},
    {CKR_KEY_HANDLE_INVALID, "CKR_KEY_HANDLE_INVALID", "the card's key is gone"},
    {CKR_KEY_TYPE_INCONSISTENT, "CKR_KEY_TYPE_INCONSISTENT", "the card's key cannot make this signature"},
    {CKR_KEY_FUNCTION_NOT_PERMITTED, "CKR_KEY_FUNCTION_NOT_PERMITTED",
     "the card's key may not be used for this"},
    {CKR_MECHANISM_INVALID, "CKR_MECHANISM_INVALID", "the card cannot make this kind of signature"},
    {CKR_MECHANISM_PARAM_INVALID, "CKR_MECHANISM_PARAM_INVALID",
     "the card cannot make this kind of signature"},
    {CKR_OBJECT_HANDLE_INVALID, "CKR_OBJECT_HANDLE_INVALID", "an object of the card is gone"},
    {CKR_OPERATION_ACTIVE, "CKR_OPERATION_ACTIVE", "an earlier operation is still open on the card"},
    {CKR_OPERATION_NOT_INITIALIZED, "CKR_OPERATION_NOT_INITIALIZED", "the card lost the operation"},
    {CKR_PIN_INCORRECT, "CKR_PIN_INCORRECT", "the PIN is wrong"},
    {CKR_PIN_INVALID, "CKR_PIN_INVALID", "the PIN has characters the card does not take"},
    {CKR_PIN_LEN_RANGE, "CKR_PIN_LEN_RANGE", "the PIN is too long or too short"},
    {CKR_PIN_EXPIRED, "CKR_PIN_EXPIRED", "the PIN has expired and must be changed"},
    {CKR_PIN_LOCKED, "CKR_PIN_LOCKED", "the PIN is locked"},
    {CKR_SESSION_CLOSED, "CKR_SESSION_CLOSED", "the session with the card was lost"},
    {CKR_SESSION_COUNT, "CKR_SESSION_COUNT", "the card has no room for another session"},
    {CKR_SESSION_HANDLE_INVALID, "CKR_SESSION_HANDLE_INVALID", "the session with the card was lost"},
    {CKR_TOKEN_NOT_PRESENT, "CKR_TOKEN_NOT_PRESENT", "there is no card in the reader"},
    {CKR_TOKEN_NOT_RECOGNIZED, "CKR_TOKEN_NOT_RECOGNIZED", "the card in the reader is not recognised"},
    {CKR_USER_ALREADY_LOGGED_IN, "CKR_USER_ALREADY_LOGGED_IN", "the card is logged in already"},
    {CKR_USER_NOT_LOGGED_IN, "CKR_USER_NOT_LOGGED_IN", "the card is not logged in (the login was lost)"},
    {CKR_USER_PIN_NOT_INITIALIZED, "CKR_USER_PIN_NOT_INITIALIZED", "the card has no PIN yet"},
    {CKR_USER_TYPE_INVALID, "CKR_USER_TYPE_INVALID", "the card's module refused the login"},
    {CKR_USER_ANOTHER_ALREADY_LOGGED_IN, "CKR_USER_ANOTHER_ALREADY_LOGGED_IN",
     "another user is logged in to the card"},
    {CKR_USER_TOO_MANY_TYPES, "CKR_USER_TOO_MANY_TYPES", "the card takes no further login"},
    {CKR_BUFFER_TOO_SMALL, "CKR_BUFFER_TOO_SMALL", "the card's answer is longer than it said"},
    {CKR_CRYPTOKI_NOT_INITIALIZED, "CKR_CRYPTOKI_NOT_INITIALIZED", "the card's module was not started"},
    {CKR_CRYPTOKI_ALREADY_INITIALIZED, "CKR_CRYPTOKI_ALREADY_INITIALIZED",
     "the card's module was started already"},
    {CKR_CANT_LOCK, "CKR_CANT_LOCK", "the card's module cannot serve several threads"},
    {CKR_FUNCTION_REJECTED, "CKR_FUNCTION_REJECTED", "the signature was refused at the card"},
    {CKR_PIN_TOO_WEAK, "CKR_PIN_TOO_WEAK", "the PIN is too weak"},
};

}  // namespace

// A linear search through the table, in which the first row with a matching value wins.
std::string rvName(CK_RV rv) {
  for (const Answer& a : kAnswers)
    if (a.rv == rv) return a.name;
  // Large enough for "CKR 0x" plus the hex digits of any 64-bit value and the NUL.
  char text[32];
  // The value is zero-padded to eight upper-case hex digits, so 0x123 gives "CKR 0x00000123";
  // wider values print all their digits.
  std::snprintf(text, sizeof text, "CKR 0x%08lX", static_cast<unsigned long>(rv));
  return text;
}

// Returns a pointer to a string literal, which the caller may keep without copying it.
const char* rvMeaning(CK_RV rv) {
  for (const Answer& a : kAnswers)
    if (a.rv == rv) return a.meaning;
  // Any value not in the table gets this generic meaning, while rvName still shows its number.
  return "the card's module answered with an error";
}

// For example, function "C_Sign" with CKR_DEVICE_REMOVED gives "C_Sign: CKR_DEVICE_REMOVED: the
// card was removed".
std::string rvText(const char* function, CK_RV rv) {
  return std::string(function) + ": " + rvName(rv) + ": " + rvMeaning(rv);
}

}  // namespace vesk::card
