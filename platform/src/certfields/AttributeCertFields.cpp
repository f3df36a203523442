// CERT_A_ functions: fields of RFC 5755 attribute certificates.

#include <vesk/certfields.h>

#include "certfields/ExtensionText.h"
#include "certfields/Parsed.h"
#include "common/Asn1Text.h"
#include "common/Guard.h"
#include "common/NameText.h"

namespace vesk {
namespace {

using Text = std::optional<std::string>;

template <typename F>
const char* acText(const unsigned char* der, int len, F&& field) {
  return guardedText([&]() -> Text {
    const auto parsed = parsedAttributeCert(der, len);
    if (!parsed) return std::nullopt;
    return field(*parsed->ac->info);
  });
}

template <typename R, typename F>
R acValue(R failure, const unsigned char* der, int len, F&& field) {
  return guarded(failure, [&]() -> R {
    const auto parsed = parsedAttributeCert(der, len);
    return parsed ? field(*parsed->ac->info) : failure;
  });
}

Text firstDirectoryName(const GENERAL_NAMES* names) {
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    if (name && name->type == GEN_DIRNAME) return nameText(name->d.directoryName);
  }
  return std::nullopt;
}

const X509_ATTRIBUTE* attributeAt(const VESK_AC_INFO& info, int index) {
  if (index < 0 || index >= sk_X509_ATTRIBUTE_num(info.attributes)) return nullptr;
  return sk_X509_ATTRIBUTE_value(info.attributes, index);
}

const X509_EXTENSION* extensionAt(const VESK_AC_INFO& info, int index) {
  if (index < 0 || index >= sk_X509_EXTENSION_num(info.extensions)) return nullptr;
  return sk_X509_EXTENSION_value(info.extensions, index);
}

}  // namespace
}  // namespace vesk

using namespace vesk;

extern "C" {

const char* CERT_A_getSubject(const unsigned char* der, int derLen) {
  return acText(der, derLen,
                [](const VESK_AC_INFO& info) -> Text { return firstDirectoryName(info.holder->entityName); });
}

const char* CERT_A_getSubjectSerial(const unsigned char* der, int derLen) {
  return acText(der, derLen, [](const VESK_AC_INFO& info) -> Text {
    if (!info.holder->baseCertificateID) return std::nullopt;
    return integerHex(info.holder->baseCertificateID->serial);
  });
}

const char* CERT_A_getIssuer(const unsigned char* der, int derLen) {
  return acText(der, derLen, [](const VESK_AC_INFO& info) -> Text {
    if (info.issuer->type == 0) return firstDirectoryName(info.issuer->u.v1Form);
    return firstDirectoryName(info.issuer->u.v2Form->issuerName);
  });
}

const char* CERT_A_getSignatureOID(const unsigned char* der, int derLen) {
  return acText(der, derLen, [](const VESK_AC_INFO& info) -> Text {
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, info.signature);
    return oidText(oid);
  });
}

const char* CERT_A_getSerial(const unsigned char* der, int derLen) {
  return acText(der, derLen, [](const VESK_AC_INFO& info) -> Text { return integerHex(info.serialNumber); });
}

vesk_time CERT_A_getNotBefore(const unsigned char* der, int derLen) {
  return acValue(VESK_TIME_ABSENT, der, derLen,
                 [](const VESK_AC_INFO& info) { return timeToUnix(info.validity->notBefore); });
}

vesk_time CERT_A_getNotAfter(const unsigned char* der, int derLen) {
  return acValue(VESK_TIME_ABSENT, der, derLen,
                 [](const VESK_AC_INFO& info) { return timeToUnix(info.validity->notAfter); });
}

int CERT_A_getAttributeNum(const unsigned char* der, int derLen) {
  return acValue(0, der, derLen,
                 [](const VESK_AC_INFO& info) { return sk_X509_ATTRIBUTE_num(info.attributes); });
}

const char* CERT_A_getAttributeOID(const unsigned char* der, int derLen, int index) {
  return acText(der, derLen, [index](const VESK_AC_INFO& info) -> Text {
    const X509_ATTRIBUTE* attribute = attributeAt(info, index);
    return attribute ? oidText(X509_ATTRIBUTE_get0_object(const_cast<X509_ATTRIBUTE*>(attribute)))
                     : std::nullopt;
  });
}

const char* CERT_A_getAttributeValue(const unsigned char* der, int derLen, int index) {
  return acText(der, derLen, [index](const VESK_AC_INFO& info) -> Text {
    X509_ATTRIBUTE* attribute = const_cast<X509_ATTRIBUTE*>(attributeAt(info, index));
    if (!attribute) return std::nullopt;
    std::string out;
    for (int i = 0; i < X509_ATTRIBUTE_count(attribute); ++i) {
      const std::optional<std::string> value = valueText(X509_ATTRIBUTE_get0_type(attribute, i));
      if (!value) return std::nullopt;
      if (i > 0) out.append(", ");
      out.append(*value);
    }
    return out;
  });
}

int CERT_A_getExtensionNum(const unsigned char* der, int derLen) {
  return acValue(0, der, derLen, [](const VESK_AC_INFO& info) {
    const int count = sk_X509_EXTENSION_num(info.extensions);
    return count > 0 ? count : 0;
  });
}

const char* CERT_A_getExtensionOID(const unsigned char* der, int derLen, int index) {
  return acText(der, derLen, [index](const VESK_AC_INFO& info) -> Text {
    const X509_EXTENSION* ext = extensionAt(info, index);
    return ext ? oidText(X509_EXTENSION_get_object(const_cast<X509_EXTENSION*>(ext))) : std::nullopt;
  });
}

const char* CERT_A_getExtensionValue(const unsigned char* der, int derLen, int index) {
  return acText(der, derLen, [index](const VESK_AC_INFO& info) -> Text {
    return extensionValueText(extensionAt(info, index));
  });
}

}  // extern "C"
