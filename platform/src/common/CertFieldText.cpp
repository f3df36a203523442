#include "common/CertFieldText.h"

#include "common/Asn1Text.h"
#include "common/NameText.h"

namespace vesk {

std::optional<std::string> certificateField(const X509* cert, std::string_view name) {
  if (!cert || name.empty()) return std::nullopt;
  if (name == "SUBJECT") return nameText(X509_get_subject_name(cert));
  if (name == "ISSUER") return nameText(X509_get_issuer_name(cert));
  if (name == "SERIALNUMBER") return integerHex(X509_get0_serialNumber(cert));

  const X509_NAME* subject = X509_get_subject_name(cert);
  std::optional<std::string> joined;
  for (int i = 0; i < X509_NAME_entry_count(subject); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, i);
    const std::optional<std::string> oid = oidText(X509_NAME_ENTRY_get_object(entry));
    if (!oid) continue;
    const std::optional<std::string_view> longName = attributeLongName(*oid);
    if (longName ? *longName != name : *oid != name) continue;
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
    std::optional<std::string> value = stringUtf8(data);
    if (!value) value = hashHexOfTyped(ASN1_STRING_type(data), data);
    if (!value) continue;
    joined = joined ? *joined + ", " + *value : *value;
  }
  return joined;
}

}  // namespace vesk
