#ifndef VESKAPI_SIGDATA_DIGESTOIDS_H
#define VESKAPI_SIGDATA_DIGESTOIDS_H

// Digest algorithms named by OID: those of a signer and the one of a timestamp's message imprint.

#include <veskapi/Export.h>

#include <wx/string.h>

namespace veskapi::core {

// The HashAlgorithmId of a digest-algorithm OID in dotted form (letter case of the text ignored);
// 0 for an OID outside the table.
int digestIdOfOid(const wxString& oid);

// The HashAlgorithmId of the messageImprint's hashAlgorithm in the DER of a TSTInfo; 0 when the
// bytes hold no readable imprint or its algorithm is outside the table. Exported for the fuzz
// target.
VESKAPI_EXPORT int imprintDigestId(const unsigned char* tstInfo, unsigned int size);

}  // namespace veskapi::core

#endif
