#ifndef VESKAPI_CORE_VERIFICATIONRESULT_H
#define VESKAPI_CORE_VERIFICATIONRESULT_H

#include <veskapi/Export.h>
#include <veskapi/core/VerificationResultBase.h>

#include <log4cxx/logger.h>
#include <wx/list.h>
#include <wx/string.h>

#include <vector>

namespace veskapi::core {

class CVerificationResultItem;

// The result of verifying the signatures embedded in one PDF or TIFF document: one
// CVerificationResultItem per verified signature, owned by the result, in the order they were
// appended. The result judges the document from its items and renders the whole report, the
// items numbered 1, 2, 3 ... in list order.
//
// An empty result, a result with an application error and one with an error code of its own (a
// document whose signatures could not be listed) are failures.
class VESKAPI_EXPORT CVerificationResult : public CVerificationResultBase {
 public:
  // Keeps `input` (borrowed) and reads its file's facts; `isTiff` names the check profile.
  CVerificationResult(CInputDescriptor* input, bool isTiff);
  virtual ~CVerificationResult();

  // Takes ownership of `item` and appends it; a null item is ignored.
  void appendResultItem(CVerificationResultItem* item);
  bool hasSignatures() const override;
  int getSignatureCount() const override;
  // At least one item, every item's verdict 0 or 1, and neither an application error nor an error
  // code of the result's own.
  bool isValid() const;
  // Some item's verdict is 1.
  bool hasWarnings() const;
  // 2 unless isValid(); else 1 with warnings; else 0.
  int getCheckStatus() const override;
  wxString getSigtype() const override;
  // 2 for an application error; else the result's own code when not 0; else 8006 for no items;
  // else 2 when any item failed, 1 when any warned, 0.
  int getErrorCode() const override;
  void setErrorCode(int code);
  // A text for the result's own code; written to no report.
  wxString getErrorDescription() const;
  void setErrorDescription(wxString text);

  // The result's own list of CVerificationResultItem pointers: borrowed, valid while the result
  // lives; neither the list nor its items may be deleted.
  wxList* getResults();
  // A new vector of new copies of the items, in list order; the caller owns both.
  std::vector<CVerificationResultItem*>* getResultsVector();

  wxString toXML() override;
  void appendToXMLWriter(CXMLWriter* writer) override;

  static log4cxx::LoggerPtr m_logger;

 private:
  wxList* m_lstResults;  // of CVerificationResultItem*, owned
  int m_errorCode = 0;
  wxString m_errorDescription;
  bool m_isTiff;
};

}  // namespace veskapi::core

#endif
