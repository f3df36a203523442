#ifndef VESKAPI_CORE_ALGORITHMSUITABILITY_H
#define VESKAPI_CORE_ALGORITHMSUITABILITY_H

#include <veskapi/Export.h>
#include <veskapi/core/AlgorithmDescriptor.h>

#include <log4cxx/logger.h>
#include <wx/list.h>
#include <wx/string.h>

#include <cstddef>
#include <vector>

namespace veskapi::core {

// The loaded algorithm catalogue: its entries in file order, the policy header of the file and the
// model the client chose. Created and owned by the client; checkers, the provider and results only
// borrow it. Not guarded by a lock: load it before other threads read it.
class VESKAPI_EXPORT CAlgorithmSuitability {
 public:
  CAlgorithmSuitability();
  virtual ~CAlgorithmSuitability();
  CAlgorithmSuitability(const CAlgorithmSuitability&) = delete;
  CAlgorithmSuitability& operator=(const CAlgorithmSuitability&) = delete;

  // Loads a catalogue file, replacing every entry and header text held before; the model returns
  // to -1. False when the file is missing, not loadable, has the wrong root or holds no entry;
  // getParseMsg tells which.
  bool Initialize(wxString file);

  // Empties the parse message and the policy texts and unsets the model; the entries stay.
  void init();
  // Deletes every entry.
  void clearList();

  wxString getParseMsg() const { return m_parseMsg; }

  // The catalogue's own list of CAlgorithmDescriptor; read it, do not change or delete it.
  wxList* getAlgorithmDescList() { return m_algorithmlist; }
  size_t getAlgorithmDescCount();
  // Appends `descriptor` and takes ownership; false for null. Never add one object twice.
  bool addAlgorithmDesc(CAlgorithmDescriptor* descriptor);
  // The entry at `index` in the order added, borrowed; null when out of range.
  CAlgorithmDescriptor* getAlgorithmDesc(size_t index);
  // The first entry that matches (CAlgorithmDescriptor::isSameByName / isSameByOID), borrowed;
  // null for an empty text or no match.
  CAlgorithmDescriptor* findAlgorithmDescByName(wxString name, int algorithmType, int validityType,
                                                int validityModel, int moduluslength, int plength,
                                                int qlength);
  CAlgorithmDescriptor* findAlgorithmDescByOID(wxString oid, int algorithmType, int validityType,
                                               int validityModel, int moduluslength, int plength,
                                               int qlength);
  // Deep copies of every entry in list order; the caller owns the vector and each copy.
  std::vector<CAlgorithmDescriptor*>* getAlgorithmDescVector();

  wxString getPolicyname() const { return m_policyname; }
  void setPolicyname(wxString text) { m_policyname = text; }
  wxString getPolicyversion() const { return m_policyversion; }
  void setPolicyversion(wxString text) { m_policyversion = text; }
  wxString getPolicyurl() const { return m_policyurl; }
  void setPolicyurl(wxString text) { m_policyurl = text; }
  wxString getPublischer() const { return m_publischer; }
  void setPublischer(wxString text) { m_publischer = text; }
  // The issue date as written in the file, not parsed.
  wxString getPolicyissuedate() const { return m_policyissuedate; }
  void setPolicyissuedate(wxString text) { m_policyissuedate = text; }
  wxString getUsage() const { return m_usage; }
  void setUsage(wxString text) { m_usage = text; }

  // SuitabilityModel of the catalogue: 0 BNetzA, 1 SOG-IS, -1 not set; stored unchecked.
  int getModel() const { return m_model; }
  void setModel(int model) { m_model = model; }
  // "BNetzA" for 0, "SOG-IS" for 1, "Default" otherwise.
  wxString getModelName() const;

  static log4cxx::LoggerPtr m_logger;

 private:
  wxList* m_algorithmlist;
  wxString m_parseMsg;
  wxString m_policyname;
  wxString m_policyversion;
  wxString m_policyurl;
  wxString m_publischer;
  wxString m_policyissuedate;
  wxString m_usage;
  int m_model;
};

}  // namespace veskapi::core

#endif
