#ifndef VESKAPI_ALGOSUITABILITYINFO_H
#define VESKAPI_ALGOSUITABILITYINFO_H

#include <veskapi/Export.h>

#include <wx/datetime.h>
#include <wx/string.h>

// What the suitability checker found out about one algorithm: its name and OID, until when it is
// suitable, and whether a catalogue entry gave that answer. A plain value, copied as a whole.
class VESKAPI_EXPORT AlgoSuitabilityInfo {
 public:
  // Empty texts, lengths and type 0, end 9999-12-31 00:00 local with noEndOfValidity true,
  // validity type 1 (SIGNATURE), model 2 (SOG-IS), not from a catalogue.
  AlgoSuitabilityInfo();

  wxString name;
  wxString oid;
  int keyLength;
  int algorithmType;
  wxDateTime endOfValidity;
  bool noEndOfValidity;
  // The validity type and model the catalogue was asked with.
  int validityType;
  int validityModel;
  bool fromCatalogue;
};

#endif
