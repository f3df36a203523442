#ifndef VESK_PDFSIGNATURES_ASN1ELEMENT_H
#define VESK_PDFSIGNATURES_ASN1ELEMENT_H

// The extent of the first ASN.1 element of a byte string: signature containers are padded with
// zeros behind the element, and some signers write BER with indefinite lengths.

#include <cstddef>
#include <optional>

namespace vesk::pdf {

// Length in bytes of the complete BER (or DER) element at the start of `bytes`, header included;
// nothing when the bytes do not begin with one that ends within `size`.
std::optional<size_t> firstElementLength(const unsigned char* bytes, size_t size);

}  // namespace vesk::pdf

#endif
