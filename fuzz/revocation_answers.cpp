// Revocation answers from the network, as arbitrary bytes: the first byte chooses what the rest
// is. 0: a CRL judged for a certificate, and the dates of its entry; 1: an OCSP response judged
// as the answer to a request, and the dates of its entry;
// 2: a certificate whose distribution points and responder are cut out of its extension texts.
// Whatever the bytes, judging must end with a code, never crash, read outside a buffer or leak;
// and no answer that fails to parse may count.
//
// The seeds were made by the openssl tool for the certificates below, so mutations reach the
// signature, window and status checks too; the time of judging is fixed inside the seeds'
// windows.

#include "crlocsp/CrlCheck.h"
#include "crlocsp/KnownCrls.h"
#include "crlocsp/OcspCheck.h"
#include "crlocsp/RevocationDates.h"

#include <vesk/revocation.h>
#include <veskapi/core/CertRaw.h>

#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <openssl/pem.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A self-signed EC CA, and a certificate it issued (revoked in the seeds).
const char kCaPem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBazCCARCgAwIBAgIUA0mEAb9tC1Qa/Z9Wi8XChCcsArIwCgYIKoZIzj0EAwIw\n"
    "EjEQMA4GA1UEAwwHRnV6eiBDQTAgFw0yNjEyMTIxOTMwMTdaGA8yMTI2MTExODE5\n"
    "MzAxN1owEjEQMA4GA1UEAwwHRnV6eiBDQTBZMBMGByqGSM49AgEGCCqGSM49AwEH\n"
    "A0IABKnVFSS857RZNLuwtGdute7oaXT38Ixa++O7PATbXCk+UMywoxy+5NP3YmS8\n"
    "lk7aiEd2oqBqVL3+8If4nj7r3uSjQjBAMA8GA1UdEwEB/wQFMAMBAf8wDgYDVR0P\n"
    "AQH/BAQDAgEGMB0GA1UdDgQWBBTvKLlX0G0i0BoEfwsAf4SREMOOGTAKBggqhkjO\n"
    "PQQDAgNJADBGAiEAq8LqOmGfIpEzzOXkGqOhtwlsxqLDlFuZsCj4Y6QzFSQCIQD6\n"
    "DMUeFWQfRG7FYQoWHRiRWtytro9DHcsHdRCOm1zJeg==\n"
    "-----END CERTIFICATE-----\n";
const char kLeafPem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIB4jCCAYegAwIBAgIBATAKBggqhkjOPQQDAjASMRAwDgYDVQQDDAdGdXp6IENB\n"
    "MB4XDTI0MDEwMTAwMDAwMFoXDTM0MDEwMTAwMDAwMFowFDESMBAGA1UEAwwJRnV6\n"
    "eiBMZWFmMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEqdUVJLzntFk0u7C0Z261\n"
    "7uhpdPfwjFr747s8BNtcKT5QzLCjHL7k0/diZLyWTtqIR3aioGpUvf7wh/iePuve\n"
    "5KOByzCByDAMBgNVHRMBAf8EAjAAMB8GA1UdIwQYMBaAFO8ouVfQbSLQGgR/CwB/\n"
    "hJEQw44ZMEUGA1UdHwQ+MDwwHKAaoBiGFmh0dHA6Ly8xMjcuMC4wLjEvYS5jcmww\n"
    "HKAaoBiGFmh0dHA6Ly8xMjcuMC4wLjEvYi5jcmwwMQYIKwYBBQUHAQEEJTAjMCEG\n"
    "CCsGAQUFBzABhhVodHRwOi8vMTI3LjAuMC4xL29jc3AwHQYDVR0OBBYEFO8ouVfQ\n"
    "bSLQGgR/CwB/hJEQw44ZMAoGCCqGSM49BAMCA0kAMEYCIQCQ+xPsBkFBsBNN4ZtS\n"
    "ORbQLpiwjov8D7DTrA4Yvk6UKgIhAKvcIFyARP1brhTLXmhCR+tNRMx0OUJqtqNi\n"
    "4zaIGpe8\n"
    "-----END CERTIFICATE-----\n";

// 2026-12-12 20:30:17 UTC: within the seeds' CRL and OCSP windows.
constexpr time_t kNow = 1797107417;

void require(bool condition) {
  if (!condition) std::abort();
}

vesk::X509Ptr fromPem(const char* pem) {
  vesk::BioPtr bio(BIO_new_mem_buf(pem, -1));
  return vesk::X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

struct Fixture {
  vesk::X509Ptr ca = fromPem(kCaPem);
  vesk::X509Ptr leaf = fromPem(kLeafPem);
  Fixture() {
    require(ca && leaf);
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  }
};

void crl(const Fixture& f, const unsigned char* data, size_t size) {
  const vesk::IndexedCrlPtr parsed = vesk::indexedCrlOf(data, size);
  if (parsed) {
    const vesk::CrlFinding finding = vesk::findCertInCrl(f.leaf.get(), *parsed, {f.ca.get()}, kNow);
    require(finding.code != 0 || finding.revocationTime >= -1);
    // The revocation time counts from the earlier of the entry's two dates.
    if (const std::optional<vesk::EntryDates> dates = vesk::crlEntryDatesFor(*parsed, f.leaf.get()))
      require(finding.code != 0 || dates->revocation == VESK_TIME_ABSENT ||
              finding.revocationTime <= dates->revocation);
    // The entry index agrees with OpenSSL's own lookup.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(parsed->der().data());
    vesk::X509CrlPtr openssl(d2i_X509_CRL(nullptr, &p, static_cast<long>(parsed->der().size())));
    if (openssl) {
      X509_REVOKED* entry = nullptr;
      const bool listed = X509_CRL_get0_by_cert(openssl.get(), &entry, f.leaf.get()) == 1;
      bool removed = false;
      const bool found = parsed->entryFor(X509_get0_serialNumber(f.leaf.get()), &removed) != nullptr;
      require(!listed || (found && !removed));
    }
  }
  unsigned char small[64];
  int length = -1;
  if (vesk::crlToCaller(parsed.get(), small, sizeof small, &length) == 0) require(length > 0 && length <= 64);
}

void ocsp(const Fixture& f, const unsigned char* data, size_t size) {
  const std::optional<vesk::OcspQuery> query = vesk::buildOcspQuery(f.leaf.get(), f.ca.get());
  require(query.has_value());
  const std::string response(reinterpret_cast<const char*>(data), size);
  const vesk::OcspAnswer answer = vesk::judgeOcspResponse(*query, f.ca.get(), response, kNow);
  if (answer.code == 0 || answer.code == VESK_REV_REVOKED) {
    require(answer.response == response);
    require(!answer.responderDer.empty());
    vesk::EntryDates dates;
    vesk::OcspResponsePtr parsed(d2i_OCSP_RESPONSE(nullptr, &data, static_cast<long>(size)));
    vesk::OcspBasicRespPtr basic(parsed ? OCSP_response_get1_basic(parsed.get()) : nullptr);
    if (const std::optional<vesk::EntryDates> found = vesk::ocspEntryDatesFor(basic.get(), f.leaf.get()))
      dates = *found;
    require(answer.code != VESK_REV_REVOKED || dates.revocation == VESK_TIME_ABSENT ||
            answer.revocationTime <= dates.revocation);
  } else {
    require(answer.response.empty());
  }
}

void sources(const unsigned char* data, size_t size) {
  veskapi::core::CCertRaw cert(const_cast<unsigned char*>(data), static_cast<long>(size),
                               veskapi::core::CCertRaw::CERT);
  const int count = cert.GetCrlNum();
  require(count >= 0);
  for (int i = -1; i <= count; ++i) {
    const wxString uri = cert.GetCrlUri(i);
    if (i < 0 || i == count) require(uri.empty());
  }
  (void)cert.GetOcspUri();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Fixture fixture;
  if (size < 1) return 0;
  const unsigned char* rest = data + 1;
  const size_t restSize = size - 1;
  switch (data[0] % 3) {
    case 0:
      crl(fixture, rest, restSize);
      break;
    case 1:
      ocsp(fixture, rest, restSize);
      break;
    default:
      sources(rest, restSize);
      break;
  }
  return 0;
}
