/*
 * Sets AlgoSuitabilityInfo's defaults: key length 0, digest type, signature validity under the
 * SOG-IS model, the 31 Dec 9999 no-end date flagged as no end, and not from a catalogue.
 */
#include <veskapi/AlgoSuitabilityInfo.h>

#include <veskapi/core/AlgorithmDescriptor.h>

AlgoSuitabilityInfo::AlgoSuitabilityInfo()
    : keyLength(0),
      algorithmType(veskapi::core::ALGOTYPE_DIGEST),
      endOfValidity(veskapi::core::CAlgorithmDescriptor::getNoEndofvalidityDate()),
      noEndOfValidity(true),
      validityType(veskapi::core::VALIDITYTYPE_SIGNATURE),
      validityModel(veskapi::core::VALIDITYMODEL_SOGIS),
      fromCatalogue(false) {}
