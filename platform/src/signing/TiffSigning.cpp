// TIFF signatures: the signature tag's format and the signed content's serialisation belong to
// the TIFF family, which this object does not hold yet; until it does, both calls refuse.

#include "common/Guard.h"

#include <vesk/signing.h>

extern "C" int SignTIFFDocument(const char*, const char*, int, const void*, void*, int,
                                const vesk_chain_entry*, int) {
  return VESK_SIGN_E_UNAVAILABLE;
}

extern "C" int SignTIFFDocumentSSL(const char*, const char*, const void*, void*, void*, int,
                                   const vesk_chain_entry*, int) {
  return VESK_SIGN_E_UNAVAILABLE;
}
