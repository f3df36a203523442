#ifndef VESKAPI_CORE_ALGORITHMSUITABILITYPARSER_H
#define VESKAPI_CORE_ALGORITHMSUITABILITYPARSER_H

#include <veskapi/Export.h>
#include <veskapi/core/AlgoValidity.h>
#include <veskapi/core/AlgorithmSuitability.h>

#include <log4cxx/logger.h>
#include <wx/datetime.h>
#include <wx/list.h>
#include <wx/string.h>

class wxXmlNode;

namespace veskapi::core {

// Reads an algorithm catalogue file (root "SecuritySuitabilityPolicy") into a catalogue: the six
// policy header texts, and one descriptor per Validity element of every Algorithm entry.
//
// The file is loaded whole, then its elements are fed in document order as start, text and end
// events into a small state machine (level, sub-level, text target). Elements are recognised by
// their exact name and the state the reader is in; anything else is passed over without a word.
// Nothing in the content of a well-formed file with the right root makes the read fail.
class VESKAPI_EXPORT CAlgorithmSuitabilityParser {
 public:
  CAlgorithmSuitabilityParser();
  virtual ~CAlgorithmSuitabilityParser();
  CAlgorithmSuitabilityParser(const CAlgorithmSuitabilityParser&) = delete;
  CAlgorithmSuitabilityParser& operator=(const CAlgorithmSuitabilityParser&) = delete;

  // Reads `file` into `catalogue` (which may be null: the file is then read and judged only).
  // `message` becomes "AlgorithmSuitability parsing succeeded", "XML parse error" or "File does
  // not exist"; the catalogue is left untouched unless the file loads with the right root.
  virtual bool read(wxString file, CAlgorithmSuitability* catalogue, wxString& message);

  void doParse();
  // Walks `node`, its following siblings and their descendants in document order. Always true.
  bool ProcessChild(wxXmlNode* node);
  bool existsFile(wxString file);

  void startDocument();
  void startElement(wxString name);
  void characters(wxString text);
  void endElement(wxString name);

  void startAlgorithm();
  void stopAlgorithm();
  void startParameter();
  void stopParameter();
  void startValidity();
  void stopValidity();
  void clearValidityList();

  // Moduluslength and Plength: leading white space and a sign allowed, digits up to the first
  // other character; 0 without digits; clamped to the range of int.
  int decodeParameter(wxString text);
  // 1 CIPHER, 2 SIGNATURE, anything else 0 (DIGEST); case ignored.
  int decodeAlgorithmType(wxString text);
  // 1 SIGNATURE, 2 VERIFICATION, anything else 0 (ALL); case ignored.
  int decodeValidityType(wxString text);
  // 1 BNETZA, 2 SOG-IS or SOGIS, anything else 0 (ALL); case ignored.
  int decodeValidityModel(wxString text);
  // "" and "NONE" (any case) give the no-end date; other texts are read as a date, which may be
  // followed by text that is not read. A text that is no date gives the invalid date.
  wxDateTime decodeValidityEnd(wxString text);

  static log4cxx::LoggerPtr logger;

 private:
  int m_level;
  int m_subLevel;
  int m_textTarget;
  wxString m_file;
  CAlgorithmSuitability* m_catalogue;
  wxString m_algorithmName;
  wxString m_oid;
  wxString m_algorithmType;
  wxString m_modulusLength;
  wxString m_pLength;
  wxString m_qLength;
  wxList m_validityList;
  CAlgoValidity* m_openValidity;
  bool m_success;
};

}  // namespace veskapi::core

#endif
