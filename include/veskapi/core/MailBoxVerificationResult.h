#ifndef VESKAPI_CORE_MAILBOXVERIFICATIONRESULT_H
#define VESKAPI_CORE_MAILBOXVERIFICATIONRESULT_H

#include <veskapi/Export.h>
#include <veskapi/core/VerificationResultBase.h>

#include <log4cxx/logger.h>
#include <wx/datetime.h>
#include <wx/list.h>
#include <wx/string.h>

#include <vector>

namespace veskapi::core {

class CDeMailVerificationResult;

// The result of checking a mailbox file: one CDeMailVerificationResult per part, in file order,
// owned by this result. Verdict over the parts: 2 when a part failed, 1 when a part warns, else 0;
// a mailbox without parts fails with code 8006, as a document without signatures does.
class VESKAPI_EXPORT CMailBoxVerificationResult : public CVerificationResultBase {
 public:
  explicit CMailBoxVerificationResult(CInputDescriptor* input);
  virtual ~CMailBoxVerificationResult();
  CMailBoxVerificationResult(const CMailBoxVerificationResult&) = delete;
  CMailBoxVerificationResult& operator=(const CMailBoxVerificationResult&) = delete;

  // Takes ownership of `part`; NULL is ignored.
  void addResultItem(CDeMailVerificationResult* part);
  // The list of parts; it stays this result's.
  wxList* getResultItems();
  int getResultItemCount() const;
  // The part at 0-based `i`, borrowed; NULL out of range.
  CDeMailVerificationResult* getResultItem(int i);
  // New copies of every part in a new vector; the caller owns both.
  std::vector<CDeMailVerificationResult*>* getResultItemsVector();
  // Empty: a mailbox reports its file's hash in the document element only.
  wxString getHashvalue();

  bool hasSignatures() const override;
  int getSignatureCount() const override;
  // False without parts or when a part failed.
  bool isValid() const;
  bool hasWarnings() const;
  // 2 while an application error is flagged or when not valid; 1 with warnings; else 0.
  int getCheckStatus() const override;
  // 2 while an application error is flagged; 8006 without parts; else the worst part verdict.
  int getErrorCode() const override;
  // "MAILBOX".
  wxString getSigtype() const override;

  // Rendering attaches this result's report settings to every part.
  wxString toXML() override;
  void appendToXMLWriter(CXMLWriter* writer) override;

  static log4cxx::LoggerPtr m_logger;

 private:
  wxList* m_resultItems;  // owned, with its parts
  wxDateTime m_begin;
  wxDateTime m_end;
  wxString m_hash;
};

}  // namespace veskapi::core

#endif
