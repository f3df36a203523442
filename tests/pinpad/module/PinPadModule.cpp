// A PKCS#11 module for the tests that stands in front of SoftHSM2 and makes its tokens look like
// cards in readers with a PIN pad: their token info carries CKF_PROTECTED_AUTHENTICATION_PATH,
// and a C_Login without a PIN takes the PIN "typed on the pad" from the environment variable
// VESK_TEST_PAD_PIN (unset: the user cancels on the pad). Everything else is SoftHSM2's.
// vesk_test_pad_logins(user type) tells a test how often the pad was used.
//
// With VESK_TEST_PAD_HIDDEN set the tokens show no PIN pad: the module only watches what reaches
// the token. vesk_test_refused_logins(user type) tells how many PINs the token refused
// (CKR_PIN_INCORRECT), whichever way they came.

#include <p11-kit/pkcs11.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

CK_FUNCTION_LIST* g_real = nullptr;
CK_FUNCTION_LIST g_shown;
std::atomic<int> g_padLogins[3];      // CKU_SO, CKU_USER, CKU_CONTEXT_SPECIFIC
std::atomic<int> g_refusedLogins[3];  // the same

CK_RV tokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
  const CK_RV rv = g_real->C_GetTokenInfo(slot, info);
  if (rv == CKR_OK && !std::getenv("VESK_TEST_PAD_HIDDEN")) info->flags |= CKF_PROTECTED_AUTHENTICATION_PATH;
  return rv;
}

CK_RV realLogin(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length) {
  const CK_RV rv = g_real->C_Login(session, user, pin, length);
  if (rv == CKR_PIN_INCORRECT && user <= CKU_CONTEXT_SPECIFIC) ++g_refusedLogins[user];
  return rv;
}

CK_RV login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length) {
  if (pin) return realLogin(session, user, pin, length);
  if (user <= CKU_CONTEXT_SPECIFIC) ++g_padLogins[user];
  const char* typed = std::getenv("VESK_TEST_PAD_PIN");
  if (!typed) return CKR_FUNCTION_CANCELED;
  return realLogin(session, user, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(typed)),
                   static_cast<CK_ULONG>(std::strlen(typed)));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int vesk_test_pad_logins(unsigned long user) {
  return user <= CKU_CONTEXT_SPECIFIC ? g_padLogins[user].load() : 0;
}

extern "C" __attribute__((visibility("default"))) int vesk_test_refused_logins(unsigned long user) {
  return user <= CKU_CONTEXT_SPECIFIC ? g_refusedLogins[user].load() : 0;
}

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  if (!list) return CKR_ARGUMENTS_BAD;
  if (!g_real) {
    void* softhsm = ::dlopen("/usr/lib/softhsm/libsofthsm2.so", RTLD_NOW | RTLD_LOCAL);
    auto get =
        softhsm ? reinterpret_cast<CK_C_GetFunctionList>(::dlsym(softhsm, "C_GetFunctionList")) : nullptr;
    if (!get || get(&g_real) != CKR_OK || !g_real) return CKR_GENERAL_ERROR;
    g_shown = *g_real;
    g_shown.C_GetTokenInfo = tokenInfo;
    g_shown.C_Login = login;
  }
  *list = &g_shown;
  return CKR_OK;
}
