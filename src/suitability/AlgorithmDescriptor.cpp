/*
 * Holds one catalogue entry for an algorithm: name, OID, the modulus, P and Q lengths, algorithm
 * type, validity type and model, and end of validity. An entry is built with init()'s defaults,
 * from explicit values, or as a copy of another entry. isSameByName and isSameByOID first match
 * the text, ignoring ASCII case, and then defer to isSameByParams. In isSameByParams, ALL as an
 * entry's validity type or model accepts any requested value. A fixed far-future date stands for
 * an entry without end of validity.
 */
#include <veskapi/core/AlgorithmDescriptor.h>

#include "foundation/AsciiCase.h"
#include "foundation/Log.h"

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CAlgorithmDescriptor::m_logger, "CAlgorithmDescriptor");

CAlgorithmDescriptor::CAlgorithmDescriptor() {
  VLOG_DEBUG(m_logger, "entering CAlgorithmDescriptor ctor");
  init();
}

CAlgorithmDescriptor::CAlgorithmDescriptor(wxString name, wxString oid, wxDateTime end, int moduluslength,
                                           int plength, int qlength, int validityType, int validityModel,
                                           int algorithmType)
    : m_name(name),
      m_oid(oid),
      m_endofvalidity(end),
      m_moduluslength(moduluslength),
      m_plength(plength),
      m_qlength(qlength),
      m_algorithmType(algorithmType),
      m_validityType(validityType),
      m_validityModel(validityModel) {
  VLOG_DEBUG(m_logger, "entering CAlgorithmDescriptor ctor");
}

// Starts from init()'s defaults, so a null source yields a default entry rather than one with
// unset fields.
CAlgorithmDescriptor::CAlgorithmDescriptor(CAlgorithmDescriptor* source) {
  VLOG_DEBUG(m_logger, "entering CAlgorithmDescriptor copy");
  init();
  if (source == nullptr) return;
  m_name = source->m_name;
  m_oid = source->m_oid;
  m_endofvalidity = source->m_endofvalidity;
  m_moduluslength = source->m_moduluslength;
  m_plength = source->m_plength;
  m_qlength = source->m_qlength;
  m_algorithmType = source->m_algorithmType;
  m_validityType = source->m_validityType;
  m_validityModel = source->m_validityModel;
}

CAlgorithmDescriptor::~CAlgorithmDescriptor() { VLOG_DEBUG(m_logger, "entering CAlgorithmDescriptor dtor"); }

void CAlgorithmDescriptor::init() {
  VLOG_DEBUG(m_logger, "entering CAlgorithmDescriptor::init()");
  m_name = wxString();
  m_oid = wxString();
  // The default end lies in the past, so isNoEndofvalidity() is false for a freshly initialised
  // entry.
  m_endofvalidity = wxDateTime(1, wxDateTime::Jan, 2000);
  m_moduluslength = 0;
  m_plength = 0;
  m_qlength = 0;
  m_algorithmType = ALGOTYPE_DIGEST;
  m_validityType = VALIDITYTYPE_SIGNATURE;
  m_validityModel = VALIDITYMODEL_BNETZA;
}

// Sentinel for no end of validity: 31 Dec 9999 at midnight local time.
wxDateTime CAlgorithmDescriptor::getNoEndofvalidityDate() {
  return wxDateTime(31, wxDateTime::Dec, 9999, 0, 0, 0, 0);
}

void CAlgorithmDescriptor::setNoEndofvalidity() { m_endofvalidity = getNoEndofvalidityDate(); }

bool CAlgorithmDescriptor::isNoEndofvalidity() const {
  // Only year, month and day are compared, in local time, so any time on 31 Dec 9999 counts; an
  // invalid date never does.
  if (!m_endofvalidity.IsValid()) return false;
  const wxDateTime::Tm noEnd = getNoEndofvalidityDate().GetTm(wxDateTime::Local);
  const wxDateTime::Tm end = m_endofvalidity.GetTm(wxDateTime::Local);
  return end.year == noEnd.year && end.mon == noEnd.mon && end.mday == noEnd.mday;
}

bool CAlgorithmDescriptor::isSameByParams(int algorithmType, int validityType, int validityModel,
                                          int moduluslength, int plength, int qlength) const {
  if (m_algorithmType != algorithmType) return false;
  // ALL in the entry accepts any requested type, but a request for ALL matches only an entry that
  // is ALL itself, e.g. a SIGNATURE entry fails a query for ALL.
  if (m_validityType != VALIDITYTYPE_ALL && m_validityType != validityType) return false;
  if (m_validityModel != VALIDITYMODEL_ALL && m_validityModel != validityModel) return false;
  // All three lengths must be equal, so 0 matches only 0: an entry with modulus 2048 does not
  // match a query with modulus 0.
  return m_moduluslength == moduluslength && m_plength == plength && m_qlength == qlength;
}

bool CAlgorithmDescriptor::isSameByName(wxString name, int algorithmType, int validityType, int validityModel,
                                        int moduluslength, int plength, int qlength) const {
  // An empty name never matches, not even an entry whose name is empty.
  if (name.IsEmpty() || !veskapi::detail::sameIgnoringAsciiCase(name, m_name)) return false;
  return isSameByParams(algorithmType, validityType, validityModel, moduluslength, plength, qlength);
}

bool CAlgorithmDescriptor::isSameByOID(wxString oid, int algorithmType, int validityType, int validityModel,
                                       int moduluslength, int plength, int qlength) const {
  if (oid.IsEmpty() || !veskapi::detail::sameIgnoringAsciiCase(oid, m_oid)) return false;
  return isSameByParams(algorithmType, validityType, validityModel, moduluslength, plength, qlength);
}

}  // namespace veskapi::core
