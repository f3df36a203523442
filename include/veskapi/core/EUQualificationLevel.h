#ifndef VESKAPI_CORE_EUQUALIFICATIONLEVEL_H
#define VESKAPI_CORE_EUQUALIFICATIONLEVEL_H

namespace veskapi::core {

// How a certificate ranks under EU regulation 910/2014, as CCertRaw::getEUQualificationLevel
// computes it. Levels 6, 7 and 8 count as the qualified electronic signature level. EU_NONE is
// what results write when they have no certificate level to give; it is never computed.
enum EUQualificationLevel {
  EU_NONE = 0,       // "NONE"
  EU_AES = 1,        // "AES": advanced, not qualified
  EU_AESIG_QC = 3,   // "AESig-QC": qualified for signatures, key not on a qualified device
  EU_AESEAL_QC = 5,  // "AESeal-QC": qualified for seals, key not on a qualified device
  EU_QES = 6,        // "QES": qualified, no type statement
  EU_QESIG = 7,      // "QESig": qualified for signatures, key on a qualified device
  EU_QESEAL = 8      // "QESeal": qualified for seals, key on a qualified device
};

}  // namespace veskapi::core

#endif
