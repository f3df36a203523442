/*
 * Turns an OCSP answer that a signature carries into the certificate's revocation record. Each
 * answer is judged against the certificate and its issuer's DER by CRL_FindCertInOCSP, and the
 * first that comes back good (0) or revoked becomes the record and the return value. Answers with
 * any other code are logged and passed over.
 */
#include "cert/CarriedOcsp.h"

#include <vesk/revocation.h>
#include <veskapi/core/Revokation.h>

#include "cert/IssuerDer.h"
#include "foundation/Log.h"

#include <climits>
#include <memory>

namespace veskapi::detail {

std::optional<int> carriedOcspAnswer(core::CCertRaw& cert, const std::vector<std::string>& answers,
                                     wxDateTime* revoked) {
  // The platform calls take int lengths, so a certificate larger than INT_MAX bytes is not judged
  // at all.
  if (answers.empty() || !cert.getCertblob() || cert.getCertsize() <= 0 || cert.getCertsize() > INT_MAX)
    return std::nullopt;
  // The issuer's DER is needed to match the answer's CertID; without it no answer can count.
  const std::vector<unsigned char> issuer = issuerDerOf(cert);
  if (issuer.empty() || issuer.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  for (const std::string& answer : answers) {
    if (answer.empty() || answer.size() > static_cast<size_t>(INT_MAX)) continue;
    const auto* bytes = reinterpret_cast<const unsigned char*>(answer.data());
    vesk_time seconds = 0;
    const int code =
        CRL_FindCertInOCSP(cert.getCertblob(), static_cast<int>(cert.getCertsize()), issuer.data(),
                           static_cast<int>(issuer.size()), bytes, static_cast<int>(answer.size()), &seconds);
    // A failing or other status skips only this answer; a later one in the list may still count.
    if (code != 0 && code != VESK_REV_REVOKED) {
      VLOG_DEBUG(core::CCertRaw::m_logger, "an OCSP answer the signature carries does not count for "
                                               << cert.getSubject() << ": " << hex(code));
      continue;
    }
    // -1: revoked without a usable time, which counts as a revocation all the same.
    const wxDateTime date = seconds == -1 ? wxDefaultDateTime : wxDateTime(wxLongLong(seconds) * 1000);
    // An empty wxString: the record has no responder address.
    auto record = std::make_unique<core::CRevokation>(wxString(), const_cast<unsigned char*>(bytes),
                                                      static_cast<unsigned int>(answer.size()));
    record->setSource(core::CRevokation::OCSPSTORE);
    record->setDate(date);
    record->setStatus(code == VESK_REV_REVOKED ? core::CRevokation::REVOKED : core::CRevokation::UNKNOWN);
    if (code == VESK_REV_REVOKED) {
      vesk_time revocation = VESK_TIME_ABSENT, invalidity = VESK_TIME_ABSENT;
      // The revocation and invalidity dates are read separately; if the call fails, the record
      // keeps only the date set above.
      if (CRL_GetEntryDates(cert.getCertblob(), static_cast<int>(cert.getCertsize()), bytes,
                            static_cast<int>(answer.size()), VESK_REV_ANSWER_OCSP, &revocation,
                            &invalidity) == 0) {
        if (revocation != VESK_TIME_ABSENT)
          record->setRevocationDate(wxDateTime(wxLongLong(revocation) * 1000));
        if (invalidity != VESK_TIME_ABSENT)
          record->setInvalidityDate(wxDateTime(wxLongLong(invalidity) * 1000));
      }
    }
    // The certificate takes over the record, so the unique_ptr lets go of it here.
    cert.setRevokation(record.release());
    VLOG_INFO(core::CCertRaw::m_logger, "revocation of "
                                            << cert.getSubject() << " (serial " << cert.getSerialNum()
                                            << ") answered by an OCSP answer the signature carries");
    *revoked = date;
    return code;
  }
  return std::nullopt;
}

}  // namespace veskapi::detail
