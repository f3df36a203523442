// ASN1_getOIDDescr: descriptions of object identifiers.

#include <vesk/certfields.h>

#include "common/Guard.h"

#include <openssl/objects.h>

#include <array>
#include <cstring>
#include <utility>

namespace {

// OIDs that OpenSSL does not name: the ETSI qualified-certificate statements and types, and the
// German profile's restriction and name distinguisher.
constexpr std::array<std::pair<const char*, const char*>, 17> kOwnDescriptions{{
    {"0.4.0.1862.1.1", "id-etsi-qcs-QcCompliance"},
    {"0.4.0.1862.1.2", "id-etsi-qcs-QcLimitValue"},
    {"0.4.0.1862.1.3", "id-etsi-qcs-QcRetentionPeriod"},
    {"0.4.0.1862.1.4", "id-etsi-qcs-QcSSCD"},
    {"0.4.0.1862.1.5", "id-etsi-qcs-QcPDS"},
    {"0.4.0.1862.1.6", "id-etsi-qcs-QcType"},
    {"0.4.0.1862.1.6.1", "id-etsi-qct-esign"},
    {"0.4.0.1862.1.6.2", "id-etsi-qct-eseal"},
    {"0.4.0.1862.1.6.3", "id-etsi-qct-web"},
    {"0.4.0.1862.1.7", "id-etsi-qcs-QcCClegislation"},
    {"0.4.0.194121.1.1", "id-etsi-qcs-semanticsId-Natural"},
    {"0.4.0.194121.1.2", "id-etsi-qcs-semanticsId-Legal"},
    {"0.4.0.194121.1.3", "id-etsi-qcs-semanticsId-eIDASNatural"},
    {"0.4.0.194121.1.4", "id-etsi-qcs-semanticsId-eIDASLegal"},
    {"1.3.6.1.5.5.7.11.2", "id-qcs-pkixQCSyntax-v2"},
    {"1.3.36.8.3.8", "restriction"},
    {"0.2.262.1.10.7.20", "nameDistinguisher"},
}};

// Accepts only digit groups joined by single dots: "1.2.840" passes, while "", ".1", "1..2", "1."
// and "1.a" fail.
bool isDottedOid(const char* text) {
  if (!text || !*text) return false;
  bool digitBefore = false;
  for (const char* p = text; *p; ++p) {
    if (*p >= '0' && *p <= '9') {
      digitBefore = true;
    } else if (*p == '.' && digitBefore) {
      digitBefore = false;
    } else {
      return false;
    }
  }
  // Ending right after a dot leaves digitBefore false, so a trailing dot is rejected.
  return digitBefore;
}

}  // namespace

// Returns a static description or null. The pointer refers either to the table above or to
// OpenSSL's static names, so the caller must not free it.
extern "C" const char* ASN1_getOIDDescr(const char* oid) {
  return vesk::guarded<const char*>(nullptr, [&]() -> const char* {
    if (!isDottedOid(oid)) return nullptr;
    // The local table is searched first, so its names win over any that OpenSSL has for the same
    // OID.
    for (const auto& [known, description] : kOwnDescriptions)
      if (std::strcmp(known, oid) == 0) return description;
    // The 1 makes OpenSSL accept only numeric text, not names, matching the check in isDottedOid.
    ASN1_OBJECT* obj = OBJ_txt2obj(oid, 1);
    if (!obj) return nullptr;
    const int nid = OBJ_obj2nid(obj);
    // Only the NID is needed, so the object is freed before the name is looked up.
    ASN1_OBJECT_free(obj);
    // OpenSSL's names are static ASCII texts.
    return nid == NID_undef ? nullptr : OBJ_nid2ln(nid);
  });
}
