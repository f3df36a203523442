#ifndef VESKAPI_CORE_KEYUSAGEFLAG_H
#define VESKAPI_CORE_KEYUSAGEFLAG_H

namespace veskapi::core {

// Bits of a certificate's key usage as the certificate objects hold them: the bits of the
// extension's first byte, and decipherOnly as 0x100 (not 0x8000).
enum KeyUsageFlag {
  encipherOnly = 0x01,
  cRLSign = 0x02,
  keyCertSign = 0x04,
  keyAgreement = 0x08,
  dataEncipherment = 0x10,
  keyEncipherment = 0x20,
  nonRepudiation = 0x40,
  digitalSignature = 0x80,
  decipherOnly = 0x100
};

}  // namespace veskapi::core

#endif
