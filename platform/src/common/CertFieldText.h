#ifndef VESK_COMMON_CERTFIELDTEXT_H
#define VESK_COMMON_CERTFIELDTEXT_H

// Certificate fields by name, shared by the key store's GetCertField and the card layer's
// GetCertFieldX509 so both answer a name the same way.

#include <openssl/x509.h>

#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// "SUBJECT" and "ISSUER": the DN text; "SERIALNUMBER": the serial in upper-case hexadecimal;
// any other name: the values of the subject attributes with that long name (or dotted OID, as the
// DN text writes attributes without a long name), joined by ", ". Names are case-sensitive, so
// "serialNumber" is the subject attribute and "SERIALNUMBER" the certificate's serial. Nothing
// when the field is absent.
std::optional<std::string> certificateField(const X509* cert, std::string_view name);

}  // namespace vesk

#endif
