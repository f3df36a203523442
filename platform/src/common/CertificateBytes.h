#ifndef VESK_COMMON_CERTIFICATEBYTES_H
#define VESK_COMMON_CERTIFICATEBYTES_H

// Certificates and CRLs of a file's bytes (DER, or PEM with one or more blocks), as DER; empty
// when nothing parses. Shared by the trusted stores, the CRL folders, the key store and the
// families that read certificate files of their own.

#include "common/DerOf.h"

#include <cstddef>
#include <vector>

namespace vesk {

std::vector<Der> certificatesFromBytes(const unsigned char* data, size_t len);
std::vector<Der> crlsFromBytes(const unsigned char* data, size_t len);

}  // namespace vesk

#endif
