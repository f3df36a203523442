/* A PKCS#11 module for the tests that stands in front of SoftHSM2 and answers one call the way a
 * broken card, reader or driver does. Everything it does not change is SoftHSM2's.
 *
 * VESK_TEST_CARD_FAULT = "<call>:<fault>", read at every call, chooses the fault:
 *   C_Sign:zeros | random | other-key | flip | too-short   the token signs, then the value the
 *          caller gets is all zeros, random, a valid signature by another key, the signature with
 *          one bit flipped, or 16 bytes short of it
 *   C_Sign:too-long        the size query and the value are 64 bytes longer than the signature
 *   C_Sign:size-zero | size-huge   the size query answers 0 or 2^63 (the operation stays open)
 *   C_Sign:size=<n>        the size query answers n; the token then signs into the buffer given
 *   C_Sign:buffer-too-small        the call with a buffer answers CKR_BUFFER_TOO_SMALL (the
 *          operation stays open, as PKCS#11 has it)
 *   C_Sign:grows=<n>       a call with a buffer of less than n bytes answers CKR_BUFFER_TOO_SMALL
 *          with the length n, the operation open; one with n bytes or more signs
 *   C_Sign:grows-ever      every call with a buffer answers CKR_BUFFER_TOO_SMALL with a length one
 *          byte more than the buffer given
 *   C_Sign:claims-more     the token signs, then the length given back is 16 bytes more than the
 *          buffer
 *   C_Sign:rv=<hex>        the call with a buffer answers that code; the token's operation is
 *          ended first, as PKCS#11 has it for every failure
 *   C_Login:rv=<hex>       a user login answers that code (the token is not asked)
 *   C_LoginContext:rv=<hex>  the same for the login before each use of a key (CKU_CONTEXT_SPECIFIC)
 *   C_FindObjects:repeat   after the first batch, every call hands out the first handle again,
 *          32 times, without end
 *   C_GetAttributeValue:huge-value | huge-id | huge-label   the length of a certificate's
 *          CKA_VALUE, CKA_ID or CKA_LABEL is claimed to be 2^31
 *   C_GetAttributeValue:refuse-value | garbage-value | short-value   a certificate's CKA_VALUE
 *          is refused (CKR_ATTRIBUTE_SENSITIVE), given as bytes of 0x5A, or given cut to half
 *   C_GetSlotList:unsettled   every call with a buffer answers CKR_BUFFER_TOO_SMALL with one slot
 *          more than the buffer holds, as if a reader came with every count
 *   C_OpenSession:rv=<hex>    every session answers that code
 * VESK_TEST_CARD_LOAD, read when the list is asked for, breaks the function list itself:
 *   null-list (C_GetFunctionList gives NULL), null-all (every entry NULL), null:<function>.
 *
 * vesk_test_sign_calls(with_buffer) counts the C_Sign calls with and without a buffer;
 * vesk_test_last_buffer() is the size of the buffer of the last call with one. */

#include <p11-kit/pkcs11.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <dlfcn.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static CK_FUNCTION_LIST* real;
static CK_FUNCTION_LIST shown;
static CK_MECHANISM_TYPE signing; /* the mechanism of the last C_SignInit */
static int sign_calls[2];
static unsigned long last_buffer;

/* The fault for `call`, or NULL. */
static const char* fault_of(const char* call) {
  const char* fault = getenv("VESK_TEST_CARD_FAULT");
  const size_t n = strlen(call);
  if (!fault || strncmp(fault, call, n) != 0 || fault[n] != ':') return NULL;
  return fault + n + 1;
}

static int is(const char* fault, const char* name) { return fault && strcmp(fault, name) == 0; }

/* The code of a "rv=<hex>" fault; 0 for another fault. */
static CK_RV code_of(const char* fault) {
  return fault && strncmp(fault, "rv=", 3) == 0 ? (CK_RV)strtoul(fault + 3, NULL, 16) : CKR_OK;
}

/* The number of a "<name>=<n>" fault; 0 for another fault. */
static CK_ULONG number_of(const char* fault, const char* name) {
  const size_t n = strlen(name);
  if (!fault || strncmp(fault, name, n) != 0 || fault[n] != '=') return 0;
  return (CK_ULONG)strtoull(fault + n + 1, NULL, 10);
}

/* A valid signature of `data` by a key of this module's own: an RSA key of `length` bytes for
 * CKM_RSA_PKCS (data: the DigestInfo), a P-256 key for CKM_ECDSA (data: the digest; r and s side
 * by side). 0 when it cannot be made. */
static int other_key_signature(const unsigned char* data, size_t len, unsigned char* out, size_t length) {
  static EVP_PKEY *rsa, *ec;
  int ok = 0;
  if (signing == CKM_RSA_PKCS && !rsa) rsa = EVP_PKEY_Q_keygen(NULL, NULL, "RSA", (size_t)(length * 8));
  if (signing == CKM_ECDSA && !ec) ec = EVP_PKEY_Q_keygen(NULL, NULL, "EC", "P-256");
  EVP_PKEY* key = signing == CKM_RSA_PKCS ? rsa : signing == CKM_ECDSA ? ec : NULL;
  EVP_PKEY_CTX* ctx = key ? EVP_PKEY_CTX_new(key, NULL) : NULL;
  unsigned char der[512];
  size_t der_len = sizeof der;
  if (!ctx || EVP_PKEY_sign_init(ctx) <= 0) goto done;
  if (signing == CKM_RSA_PKCS) {
    size_t n = length;
    ok = EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
         EVP_PKEY_sign(ctx, out, &n, data, len) > 0 && n == length;
  } else if (length == 64 && EVP_PKEY_sign(ctx, der, &der_len, data, len) > 0) {
    const unsigned char* p = der;
    ECDSA_SIG* sig = d2i_ECDSA_SIG(NULL, &p, (long)der_len);
    ok = sig && BN_bn2binpad(ECDSA_SIG_get0_r(sig), out, 32) == 32 &&
         BN_bn2binpad(ECDSA_SIG_get0_s(sig), out + 32, 32) == 32;
    ECDSA_SIG_free(sig);
  }
done:
  EVP_PKEY_CTX_free(ctx);
  return ok;
}

static CK_RV sign_init(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
  if (mechanism) signing = mechanism->mechanism;
  return real->C_SignInit(session, mechanism, key);
}

/* Ends the token's operation by letting it sign into a buffer of its own. */
static void end_operation(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG len) {
  unsigned char scratch[1024];
  CK_ULONG n = sizeof scratch;
  real->C_Sign(session, data, len, scratch, &n);
}

static CK_RV sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG len, CK_BYTE_PTR signature,
                  CK_ULONG_PTR signature_len) {
  const char* fault = fault_of("C_Sign");
  ++sign_calls[signature ? 1 : 0];
  if (signature && signature_len) last_buffer = *signature_len;
  if (!fault || !signature_len) return real->C_Sign(session, data, len, signature, signature_len);
  if (!signature) {
    if (number_of(fault, "size")) {
      *signature_len = number_of(fault, "size");
      return CKR_OK;
    }
    if (is(fault, "size-zero")) {
      *signature_len = 0;
      return CKR_OK;
    }
    if (is(fault, "size-huge")) {
      *signature_len = (CK_ULONG)1 << 63;
      return CKR_OK;
    }
    const CK_RV rv = real->C_Sign(session, data, len, NULL, signature_len);
    if (rv == CKR_OK && is(fault, "too-long")) *signature_len += 64;
    return rv;
  }
  if (is(fault, "buffer-too-small")) return CKR_BUFFER_TOO_SMALL;
  if (is(fault, "grows-ever")) {
    *signature_len += 1;
    return CKR_BUFFER_TOO_SMALL;
  }
  if (*signature_len < number_of(fault, "grows")) {
    *signature_len = number_of(fault, "grows");
    return CKR_BUFFER_TOO_SMALL;
  }
  const CK_RV failure = code_of(fault);
  if (failure != CKR_OK) {
    end_operation(session, data, len);
    return failure;
  }
  if (is(fault, "too-long")) {
    CK_ULONG n = 0;
    CK_RV rv = real->C_Sign(session, data, len, NULL, &n);
    if (rv != CKR_OK) return rv;
    if (*signature_len < n + 64) {
      *signature_len = n + 64;
      return CKR_BUFFER_TOO_SMALL;
    }
    rv = real->C_Sign(session, data, len, signature, &n);
    if (rv != CKR_OK) return rv;
    RAND_bytes(signature + n, 64);
    *signature_len = n + 64;
    return CKR_OK;
  }
  const CK_ULONG buffer = *signature_len;
  const CK_RV rv = real->C_Sign(session, data, len, signature, signature_len);
  if (rv != CKR_OK) return rv;
  const size_t n = *signature_len;
  if (is(fault, "zeros")) {
    memset(signature, 0, n);
  } else if (is(fault, "random")) {
    RAND_bytes(signature, (int)n);
  } else if (is(fault, "other-key")) {
    if (!other_key_signature(data, len, signature, n)) return CKR_GENERAL_ERROR;
  } else if (is(fault, "flip")) {
    signature[n / 2] ^= 0x10;
  } else if (is(fault, "too-short")) {
    *signature_len = n - 16;
  } else if (is(fault, "claims-more")) {
    *signature_len = buffer + 16;
  }
  return CKR_OK;
}

static CK_RV login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length) {
  const CK_RV failure = code_of(fault_of(user == CKU_CONTEXT_SPECIFIC ? "C_LoginContext" : "C_Login"));
  if (failure != CKR_OK) return failure;
  return real->C_Login(session, user, pin, length);
}

static CK_OBJECT_HANDLE first_found; /* of the search under way */

static CK_RV find_objects_init(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR tmpl, CK_ULONG count) {
  first_found = 0;
  return real->C_FindObjectsInit(session, tmpl, count);
}

static CK_RV find_objects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG most,
                          CK_ULONG_PTR count) {
  CK_OBJECT_HANDLE* const first = &first_found;
  if (!is(fault_of("C_FindObjects"), "repeat") || !objects || !count || most == 0)
    return real->C_FindObjects(session, objects, most, count);
  if (*first == 0) {
    const CK_RV rv = real->C_FindObjects(session, objects, most, count);
    if (rv != CKR_OK || *count == 0) return rv;
    *first = objects[0];
    return rv;
  }
  for (CK_ULONG i = 0; i < most; ++i) objects[i] = *first;
  *count = most;
  return CKR_OK;
}

static int is_certificate(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) {
  CK_OBJECT_CLASS cls = 0;
  CK_ATTRIBUTE ask = {CKA_CLASS, &cls, sizeof cls};
  return real->C_GetAttributeValue(session, object, &ask, 1) == CKR_OK && cls == CKO_CERTIFICATE;
}

static CK_RV attribute_value(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR tmpl,
                             CK_ULONG count) {
  const char* fault = fault_of("C_GetAttributeValue");
  if (!fault || !tmpl || count != 1) return real->C_GetAttributeValue(session, object, tmpl, count);
  const int value = tmpl[0].type == CKA_VALUE && is_certificate(session, object);
  if (value && is(fault, "refuse-value")) {
    tmpl[0].ulValueLen = CK_UNAVAILABLE_INFORMATION;
    return CKR_ATTRIBUTE_SENSITIVE;
  }
  const CK_RV rv = real->C_GetAttributeValue(session, object, tmpl, count);
  if (rv != CKR_OK) return rv;
  if (tmpl[0].pValue) {
    if (value && is(fault, "garbage-value")) memset(tmpl[0].pValue, 0x5A, tmpl[0].ulValueLen);
    if (value && is(fault, "short-value")) tmpl[0].ulValueLen /= 2;
    return rv;
  }
  const CK_ATTRIBUTE_TYPE claimed = is(fault, "huge-value")   ? CKA_VALUE
                                    : is(fault, "huge-id")    ? CKA_ID
                                    : is(fault, "huge-label") ? CKA_LABEL
                                                              : (CK_ATTRIBUTE_TYPE)-1;
  if (tmpl[0].type == claimed && is_certificate(session, object)) tmpl[0].ulValueLen = (CK_ULONG)1 << 31;
  return rv;
}

static CK_RV slot_list(CK_BBOOL present, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
  if (!list || !count || !is(fault_of("C_GetSlotList"), "unsettled"))
    return real->C_GetSlotList(present, list, count);
  *count += 1;
  return CKR_BUFFER_TOO_SMALL;
}

static CK_RV open_session(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR application, CK_NOTIFY notify,
                          CK_SESSION_HANDLE_PTR session) {
  const CK_RV failure = code_of(fault_of("C_OpenSession"));
  if (failure != CKR_OK) return failure;
  return real->C_OpenSession(slot, flags, application, notify, session);
}

/* Takes the entry `name` out of the list; 0 when the list has no entry of that name here. */
static int take_out(CK_FUNCTION_LIST* list, const char* name) {
#define ENTRY(f)                         \
  if (strcmp(name, #f) == 0) {           \
    memset(&list->f, 0, sizeof list->f); \
    return 1;                            \
  }
  ENTRY(C_Initialize)
  ENTRY(C_GetSlotList)
  ENTRY(C_GetTokenInfo)
  ENTRY(C_OpenSession)
  ENTRY(C_Login)
  ENTRY(C_FindObjects)
  ENTRY(C_GetAttributeValue)
  ENTRY(C_SignInit)
  ENTRY(C_Sign)
  ENTRY(C_Decrypt)
#undef ENTRY
  return 0;
}

EXPORT int vesk_test_sign_calls(int with_buffer) { return sign_calls[with_buffer ? 1 : 0]; }
EXPORT unsigned long vesk_test_last_buffer(void) { return last_buffer; }

EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  if (!list) return CKR_ARGUMENTS_BAD;
  if (!real) {
    void* softhsm = dlopen("/usr/lib/softhsm/libsofthsm2.so", RTLD_NOW | RTLD_LOCAL);
    CK_C_GetFunctionList get = softhsm ? (CK_C_GetFunctionList)dlsym(softhsm, "C_GetFunctionList") : NULL;
    if (!get || get(&real) != CKR_OK || !real) return CKR_GENERAL_ERROR;
    shown = *real;
    shown.C_SignInit = sign_init;
    shown.C_Sign = sign;
    shown.C_Login = login;
    shown.C_FindObjectsInit = find_objects_init;
    shown.C_FindObjects = find_objects;
    shown.C_GetAttributeValue = attribute_value;
    shown.C_GetSlotList = slot_list;
    shown.C_OpenSession = open_session;
  }
  const char* load = getenv("VESK_TEST_CARD_LOAD");
  if (load && strcmp(load, "null-list") == 0) {
    *list = NULL;
    return CKR_OK;
  }
  if (load && strcmp(load, "null-all") == 0) {
    const CK_VERSION version = shown.version;
    memset(&shown, 0, sizeof shown);
    shown.version = version;
  } else if (load && strncmp(load, "null:", 5) == 0 && !take_out(&shown, load + 5)) {
    return CKR_GENERAL_ERROR;
  }
  *list = &shown;
  return CKR_OK;
}
