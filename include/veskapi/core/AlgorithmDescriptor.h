#ifndef VESKAPI_CORE_ALGORITHMDESCRIPTOR_H
#define VESKAPI_CORE_ALGORITHMDESCRIPTOR_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/datetime.h>
#include <wx/object.h>
#include <wx/string.h>

namespace veskapi::core {

// Kind of algorithm a catalogue entry describes.
enum AlgorithmType : int { ALGOTYPE_DIGEST = 0, ALGOTYPE_CIPHER = 1, ALGOTYPE_SIGNATURE = 2 };

// What a validity period of an entry is for. ALL on an entry matches every query.
enum ValidityType : int { VALIDITYTYPE_ALL = 0, VALIDITYTYPE_SIGNATURE = 1, VALIDITYTYPE_VERIFICATION = 2 };

// Which catalogue model a validity period belongs to. ALL on an entry matches every query.
enum ValidityModel : int { VALIDITYMODEL_ALL = 0, VALIDITYMODEL_BNETZA = 1, VALIDITYMODEL_SOGIS = 2 };

// One entry of the algorithm catalogue: an algorithm (name, OID, kind, key parameters) with the
// date until which it counts as suitable for one validity type under one model.
class VESKAPI_EXPORT CAlgorithmDescriptor : public wxObject {
 public:
  CAlgorithmDescriptor();
  // Mind the order: the two validity codes come before the algorithm type.
  CAlgorithmDescriptor(wxString name, wxString oid, wxDateTime end, int moduluslength, int plength,
                       int qlength, int validityType, int validityModel, int algorithmType);
  // Copies every field of `source`; a null source gives the defaults.
  explicit CAlgorithmDescriptor(CAlgorithmDescriptor* source);
  virtual ~CAlgorithmDescriptor();

  // Name and OID empty, end 2000-01-01 00:00 local, lengths 0, DIGEST, validity SIGNATURE, BNETZA.
  void init();

  wxString getName() const { return m_name; }
  void setName(wxString name) { m_name = name; }
  wxString getOid() const { return m_oid; }
  void setOid(wxString oid) { m_oid = oid; }
  wxDateTime getEndofvalidity() const { return m_endofvalidity; }
  void setEndofvalidity(wxDateTime end) { m_endofvalidity = end; }
  int getModuluslength() const { return m_moduluslength; }
  void setModuluslength(int length) { m_moduluslength = length; }
  int getPlength() const { return m_plength; }
  void setPlength(int length) { m_plength = length; }
  int getQlength() const { return m_qlength; }
  void setQlength(int length) { m_qlength = length; }
  int getAlgorithmType() const { return m_algorithmType; }
  void setAlgorithmType(int type) { m_algorithmType = type; }
  int getValidityType() const { return m_validityType; }
  void setValidityType(int type) { m_validityType = type; }
  int getValidityModel() const { return m_validityModel; }
  void setValidityModel(int model) { m_validityModel = model; }

  // 9999-12-31 00:00:00.000 local time: the end date that stands for "suitable without end".
  static wxDateTime getNoEndofvalidityDate();
  void setNoEndofvalidity();
  // True when the end of validity falls on 9999-12-31 local time, whatever the time of day; false
  // for an unset end.
  bool isNoEndofvalidity() const;

  // Algorithm type and the three lengths must be equal; validity type and model match when they
  // are equal or when the entry carries 0 (ALL). The wildcard works on the entry's side only.
  bool isSameByParams(int algorithmType, int validityType, int validityModel, int moduluslength, int plength,
                      int qlength) const;
  // As isSameByParams, and `name` equals the entry's name ignoring case; an empty name never matches.
  bool isSameByName(wxString name, int algorithmType, int validityType, int validityModel, int moduluslength,
                    int plength, int qlength) const;
  // As isSameByParams, and `oid` equals the entry's OID ignoring case; an empty OID never matches.
  bool isSameByOID(wxString oid, int algorithmType, int validityType, int validityModel, int moduluslength,
                   int plength, int qlength) const;

  static log4cxx::LoggerPtr m_logger;

 private:
  wxString m_name;
  wxString m_oid;
  wxDateTime m_endofvalidity;
  int m_moduluslength;
  int m_plength;
  int m_qlength;
  int m_algorithmType;
  int m_validityType;
  int m_validityModel;
};

}  // namespace veskapi::core

#endif
