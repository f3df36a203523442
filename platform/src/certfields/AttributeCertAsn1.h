#ifndef VESK_CERTFIELDS_ATTRIBUTECERTASN1_H
#define VESK_CERTFIELDS_ATTRIBUTECERTASN1_H

// RFC 5755 attribute certificates. OpenSSL 3.0 has no type for them, so the structures and their
// ASN.1 templates are our own (module tagging IMPLICIT, as in the RFC):
//
//   AttributeCertificate ::= SEQUENCE { acinfo AttributeCertificateInfo,
//       signatureAlgorithm AlgorithmIdentifier, signatureValue BIT STRING }
//   AttributeCertificateInfo ::= SEQUENCE { version INTEGER, holder Holder,
//       issuer AttCertIssuer, signature AlgorithmIdentifier, serialNumber INTEGER,
//       attrCertValidityPeriod SEQUENCE { notBeforeTime, notAfterTime GeneralizedTime },
//       attributes SEQUENCE OF Attribute, issuerUniqueID BIT STRING OPTIONAL,
//       extensions Extensions OPTIONAL }
//   Holder ::= SEQUENCE { baseCertificateID [0] IssuerSerial OPTIONAL,
//       entityName [1] GeneralNames OPTIONAL, objectDigestInfo [2] ObjectDigestInfo OPTIONAL }
//   AttCertIssuer ::= CHOICE { v1Form GeneralNames, v2Form [0] V2Form }
//   V2Form ::= SEQUENCE { issuerName GeneralNames OPTIONAL,
//       baseCertificateID [0] IssuerSerial OPTIONAL, objectDigestInfo [1] ObjectDigestInfo OPTIONAL }
//   IssuerSerial ::= SEQUENCE { issuer GeneralNames, serial INTEGER, issuerUID BIT STRING OPTIONAL }
//   ObjectDigestInfo ::= SEQUENCE { digestedObjectType ENUMERATED,
//       otherObjectTypeID OBJECT IDENTIFIER OPTIONAL, digestAlgorithm AlgorithmIdentifier,
//       objectDigest BIT STRING }

#include <openssl/asn1t.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace vesk {

struct VESK_AC_ISSUER_SERIAL {
  GENERAL_NAMES* issuer;
  ASN1_INTEGER* serial;
  ASN1_BIT_STRING* issuerUID;
};

struct VESK_AC_OBJECT_DIGEST_INFO {
  ASN1_ENUMERATED* digestedObjectType;
  ASN1_OBJECT* otherObjectTypeID;
  X509_ALGOR* digestAlgorithm;
  ASN1_BIT_STRING* objectDigest;
};

struct VESK_AC_HOLDER {
  VESK_AC_ISSUER_SERIAL* baseCertificateID;
  GENERAL_NAMES* entityName;
  VESK_AC_OBJECT_DIGEST_INFO* objectDigestInfo;
};

struct VESK_AC_V2FORM {
  GENERAL_NAMES* issuerName;
  VESK_AC_ISSUER_SERIAL* baseCertificateID;
  VESK_AC_OBJECT_DIGEST_INFO* objectDigestInfo;
};

struct VESK_AC_ISSUER {
  int type;  // 0 v1Form, 1 v2Form
  union {
    GENERAL_NAMES* v1Form;
    VESK_AC_V2FORM* v2Form;
  } u;
};

struct VESK_AC_VALIDITY {
  ASN1_GENERALIZEDTIME* notBefore;
  ASN1_GENERALIZEDTIME* notAfter;
};

struct VESK_AC_INFO {
  ASN1_INTEGER* version;
  VESK_AC_HOLDER* holder;
  VESK_AC_ISSUER* issuer;
  X509_ALGOR* signature;
  ASN1_INTEGER* serialNumber;
  VESK_AC_VALIDITY* validity;
  STACK_OF(X509_ATTRIBUTE) * attributes;
  ASN1_BIT_STRING* issuerUID;
  STACK_OF(X509_EXTENSION) * extensions;
};

struct VESK_AC {
  VESK_AC_INFO* info;
  X509_ALGOR* signatureAlgorithm;
  ASN1_BIT_STRING* signatureValue;
};

DECLARE_ASN1_FUNCTIONS(VESK_AC)

}  // namespace vesk

#endif
