#ifndef VESK_COMMON_NAMETEXT_H
#define VESK_COMMON_NAMETEXT_H

// Distinguished names as the DN text of vesk/certfields.h: "longName=value" pairs joined by ", ".

#include <openssl/x509.h>

#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// The long name of a dotted attribute OID from our own table, or nothing.
std::optional<std::string_view> attributeLongName(std::string_view dottedOid);

// `value` with "\", "=" and NUL written as "\5C", "\3D" and "\00".
std::string escapeDnValue(std::string_view value);

// The DN text of a name; nothing when an attribute cannot be rendered at all.
std::optional<std::string> nameText(const X509_NAME* name);

// The value of the first attribute `nid` of a name in the DN text's form of a value, without its
// escapes: a character string as UTF-8, anything else "#" and hexadecimal. Nothing when the name
// has no such attribute or its value cannot be rendered.
std::optional<std::string> firstAttributeValue(const X509_NAME* name, int nid);

}  // namespace vesk

#endif
