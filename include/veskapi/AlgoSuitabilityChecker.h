#ifndef VESKAPI_ALGOSUITABILITYCHECKER_H
#define VESKAPI_ALGOSUITABILITYCHECKER_H

#include <veskapi/AlgoSuitabilityInfo.h>
#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/datetime.h>
#include <wx/string.h>

#include <string>

namespace veskapi::core {
class CAlgorithmDescriptor;
class CAlgorithmSuitability;
}  // namespace veskapi::core

// What a checker judges for: the validity of creating a signature, or of verifying one.
enum SuitabilityType : int { SUITABILITYTYPE_SIGNATURE = 0, SUITABILITYTYPE_VERIFICATION = 1 };

// Whose recommendations count: the German regulator's catalogue or the SOG-IS agreed mechanisms.
enum SuitabilityModel : int { SUITABILITYMODEL_BNETZA = 0, SUITABILITYMODEL_SOGIS = 1 };

// Names the digest, public-key and signature algorithms of a signature and tells until when each
// counts as suitable. Every date starts from a built-in table and is replaced by the end of
// validity of the first matching entry of the attached catalogue, earlier or later alike.
//
// A checker is a short-lived value built per verification; it borrows the catalogue, which must
// outlive every query. Queries write nothing, neither here nor in the catalogue.
class VESKAPI_EXPORT AlgoSuitabilityChecker {
 public:
  // Type 0, model 1 (SOG-IS), no catalogue.
  AlgoSuitabilityChecker();
  // `type` is stored unchecked (anything but 1 looks up SIGNATURE validities); model 1.
  AlgoSuitabilityChecker(veskapi::core::CAlgorithmSuitability* catalogue, int type);
  virtual ~AlgoSuitabilityChecker();

  // Both accept 0 and 1 only and ignore anything else.
  void setType(int type);
  void setModel(int model);
  int getType() const { return m_type; }
  int getSuitabilityType() const { return m_type; }
  // The checker's own model.
  int getModel() const { return m_model; }
  // The model that counts: the catalogue's when it is 0 or 1, else the checker's own.
  int getSuitabilityModel() const;
  // "BNetzA" for model 0, "SOG-IS" otherwise.
  wxString getSuitabilityModelName() const;

  void setAlgorithmSuitability(veskapi::core::CAlgorithmSuitability* catalogue) {
    m_algorithmSuitability = catalogue;
  }
  veskapi::core::CAlgorithmSuitability* getAlgorithmSuitability() const { return m_algorithmSuitability; }

  // Checker codes to catalogue codes: type 1 is VERIFICATION (2), any other SIGNATURE (1); model 1
  // is SOG-IS (2), any other BNETZA (1).
  int translateSuitabilityType(int type) const;
  int translateSuitabilityModel(int model) const;

  // Digests by HashAlgorithmId: 0 unknown, 1 SHA-1, 2 RIPEMD-160, 3 MD5, 4 SHA-256, 5 SHA-384,
  // 6 SHA-512; any other id behaves as 0.
  bool isValidDigestAlgo(int id) const;
  // "SHA256" and the like; "unknown" for unknown ids.
  wxString getDigestAlgoName(int id) const;
  // "SHA-256" and the like; "unknown" for unknown ids.
  wxString getDigestAlgoNameEx(int id) const;
  wxString getDigestAlgoOID(int id) const;
  // The id of a short name ("sha256" gives 4), ignoring case; 0 for anything else.
  int getDigestAlgoID(wxString name) const;
  // Reads a table that nothing fills: always the invalid date, also for type or model outside 0..1.
  wxDateTime getDigestSuitability(int id, int type, int model) const;
  wxDateTime getDigestAlgoSuitability(int id) const;
  wxDateTime getDigestAlgoSuitability(wxString name) const;
  AlgoSuitabilityInfo getDigestAlgoSuitabilityInfo(int id) const;
  AlgoSuitabilityInfo getDigestAlgoSuitabilityInfo(wxString name) const;

  // Public-key algorithm of a signer certificate, by key length, key OID and the RSASSA-PSS flag.
  wxString getCipherAlgoName(int keyLength, std::string oid, bool pss) const;
  wxDateTime getCipherAlgoSuitability(int keyLength, std::string oid, bool pss) const;
  AlgoSuitabilityInfo getCipherAlgoSuitabilityInfo(int keyLength, std::string oid, bool pss) const;

  // Signature algorithm by key length and signature algorithm OID.
  wxString getSignAlgoName(int keyLength, std::string oid) const;
  wxDateTime getSignAlgoSuitability(int keyLength, std::string oid) const;

  static log4cxx::LoggerPtr m_logger;

 private:
  // First catalogue entry for the OID under the checker's effective type and model, or null.
  veskapi::core::CAlgorithmDescriptor* findEntry(const wxString& oid, int algorithmType,
                                                 int moduluslength) const;
  // As findEntry; for an RSA key longer than the longest length the built-in table knows, an
  // entry for that longest length stands in when the catalogue has none for the exact length.
  veskapi::core::CAlgorithmDescriptor* findRsaEntry(const wxString& oid, int algorithmType,
                                                    int keyLength) const;
  veskapi::core::CAlgorithmDescriptor* findCipherEntry(const wxString& oid, int keyLength, bool rsaKey) const;

  int m_type;
  int m_model;
  // [type 0..1][model 0..1][digest id 0..6]
  wxDateTime m_digestSuitability[28];
  veskapi::core::CAlgorithmSuitability* m_algorithmSuitability;
};

#endif
