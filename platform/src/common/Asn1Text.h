#ifndef VESK_COMMON_ASN1TEXT_H
#define VESK_COMMON_ASN1TEXT_H

// Text forms of ASN.1 values shared by the families (see vesk/certfields.h for the forms that
// callers parse).

#include <vesk/platform.h>

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <optional>
#include <string>

namespace vesk {

// Upper-case hexadecimal, two digits per byte, no separators.
std::string hexUpper(const unsigned char* data, size_t len);

// The dotted form of an OID ("1.2.840.113549.1.1.11"); nothing for NULL or an empty object.
std::optional<std::string> oidText(const ASN1_OBJECT* obj);

// Serial numbers and other integers as the magnitude's bytes in upper-case hexadecimal, "00" for
// zero, with a leading "-" when negative.
std::string integerHex(const ASN1_INTEGER* value);
// An integer in decimal.
std::optional<std::string> integerDecimal(const ASN1_INTEGER* value);

// A character string as UTF-8; nothing for a type that is no character string or for content
// that does not convert to well-formed UTF-8.
std::optional<std::string> stringUtf8(const ASN1_STRING* value);

// The DER of a value held in an ASN1_STRING of the given type, as "#" and upper-case hex.
std::optional<std::string> hashHexOfTyped(int type, const ASN1_STRING* value);
// The DER of any value as "#" and upper-case hex.
std::optional<std::string> hashHex(const ASN1_TYPE* value);

// Any value as text: strings as UTF-8, OIDs dotted, integers decimal, booleans "TRUE"/"FALSE",
// times as written, everything else in the "#" hex form.
std::optional<std::string> valueText(const ASN1_TYPE* value);

// UTCTime or GeneralizedTime as seconds since 1970 UTC; VESK_TIME_ABSENT when it does not parse.
vesk_time timeToUnix(const ASN1_TIME* time);

}  // namespace vesk

#endif
