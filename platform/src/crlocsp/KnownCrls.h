#ifndef VESK_CRLOCSP_KNOWNCRLS_H
#define VESK_CRLOCSP_KNOWNCRLS_H

// The CRLs this process walked lately, found again by their bytes: those that callers hand in
// (CRL_FindCertInCrl, CRL_GetEntryDates, a download of CRL_loadCRL) and those read from CRL
// folders, so a CRL that CRL_getCRL handed out comes back without a walk. Bounded in count and in
// summed length; thread-safe.

#include "crlocsp/IndexedCrl.h"

#include <cstddef>

namespace vesk {

// The CRL of DER or PEM bytes a caller hands in, walked once while it stays cached. A cached CRL
// is found by comparing bytes, not by hashing them. Null when the bytes hold no CRL.
IndexedCrlPtr indexedCrlOf(const unsigned char* data, size_t len);

// The cached CRL of exactly these DER bytes, counted as just used; null when none is, and nothing
// is walked.
IndexedCrlPtr knownCrl(const unsigned char* der, size_t len);

// Counts `crl` as just used, caching it when it is not: a CRL read from a folder, or a store's CRL
// judged by its identity (CRL_FindCertInStoreCrl), stays findable without a walk when its bytes
// come back (CRL_GetEntryDates of a revoked certificate). Null is ignored.
void touchKnownCrl(const IndexedCrlPtr& crl);

}  // namespace vesk

#endif
