/*
 * Reads the revocation date and invalidityDate of a CRL entry or an OCSP SingleResponse, and picks
 * the time from which a revocation counts. ocspEntryDatesFor walks a basic response, matches each
 * CertID to the certificate through certIdNames, and returns the dates of the first matching entry
 * that says revoked.
 */
#include "crlocsp/RevocationDates.h"

#include "common/Asn1Text.h"
#include "common/OsslPtr.h"

#include <openssl/evp.h>

#include <cstring>

namespace vesk {

namespace {

// Takes ownership of a time decoded by a _d2i call and frees it. Null, whether absent or
// unparsable, gives VESK_TIME_ABSENT.
vesk_time invalidityOf(ASN1_GENERALIZEDTIME* time) {
  if (!time) return VESK_TIME_ABSENT;
  const vesk_time when = timeToUnix(time);
  ASN1_GENERALIZEDTIME_free(time);
  return when;
}

// Whether the CertID names `cert`: its serial, and its issuer's name hashed as the CertID says.
bool certIdNames(const OCSP_CERTID* id, X509* cert) {
  ASN1_OCTET_STRING* nameHash = nullptr;
  ASN1_OBJECT* digestOid = nullptr;
  ASN1_INTEGER* serial = nullptr;
  if (OCSP_id_get0_info(&nameHash, &digestOid, nullptr, &serial, const_cast<OCSP_CERTID*>(id)) != 1)
    return false;
  if (!nameHash || !serial || ASN1_INTEGER_cmp(serial, X509_get0_serialNumber(cert)) != 0) return false;
  // The issuer name is hashed with the digest the CertID names; an OID without a known digest
  // fails the match. The key hash is not compared.
  const EVP_MD* md = EVP_get_digestbyobj(digestOid);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!md || X509_NAME_digest(X509_get_issuer_name(cert), md, digest, &length) != 1) return false;
  return ASN1_STRING_length(nameHash) == static_cast<int>(length) &&
         std::memcmp(ASN1_STRING_get0_data(nameHash), digest, length) == 0;
}

}  // namespace

EntryDates crlEntryDates(const X509_REVOKED* entry) {
  EntryDates dates;
  if (!entry) return dates;
  dates.revocation = timeToUnix(X509_REVOKED_get0_revocationDate(entry));
  dates.invalidity = invalidityOf(static_cast<ASN1_GENERALIZEDTIME*>(
      X509_REVOKED_get_ext_d2i(entry, NID_invalidity_date, nullptr, nullptr)));
  return dates;
}

std::optional<EntryDates> ocspEntryDates(OCSP_SINGLERESP* single) {
  if (!single) return std::nullopt;
  int reason = -1;
  ASN1_GENERALIZEDTIME *revoked = nullptr, *thisUpdate = nullptr, *nextUpdate = nullptr;
  if (OCSP_single_get0_status(single, &reason, &revoked, &thisUpdate, &nextUpdate) !=
      V_OCSP_CERTSTATUS_REVOKED)
    return std::nullopt;
  EntryDates dates;
  dates.revocation = timeToUnix(revoked);
  dates.invalidity = invalidityOf(static_cast<ASN1_GENERALIZEDTIME*>(
      OCSP_SINGLERESP_get1_ext_d2i(single, NID_invalidity_date, nullptr, nullptr)));
  return dates;
}

// With revocation 2000 and invalidity 1500 the result is 1500; with invalidity 2500 it is 2000. An
// absent revocation date stays absent, whatever the invalidity.
vesk_time revokedFrom(const EntryDates& dates) {
  vesk_time when = dates.revocation;
  if (when != VESK_TIME_ABSENT && dates.invalidity != VESK_TIME_ABSENT && dates.invalidity < when)
    when = dates.invalidity;
  return when == 0 ? VESK_TIME_ABSENT : when;
}

std::optional<EntryDates> ocspEntryDatesFor(OCSP_BASICRESP* basic, X509* cert) {
  if (!basic || !cert) return std::nullopt;
  // A matching entry that is not revoked is passed over, and the search goes on to later entries.
  for (int i = 0; i < OCSP_resp_count(basic); ++i) {
    OCSP_SINGLERESP* single = OCSP_resp_get0(basic, i);
    if (!single || !certIdNames(OCSP_SINGLERESP_get0_id(single), cert)) continue;
    if (std::optional<EntryDates> dates = ocspEntryDates(single)) return dates;
  }
  return std::nullopt;
}

}  // namespace vesk
