#ifndef VESKAPI_CORE_ERRORCODE_H
#define VESKAPI_CORE_ERRORCODE_H

#include <veskapi/Export.h>

#include <wx/object.h>
#include <wx/string.h>

namespace veskapi::core {

// One entry of the error-code catalogue: the code, its severity (an ErrorSeverity, stored without
// any test), a short text and the full text that resolvers give.
class VESKAPI_EXPORT CErrorCode : public wxObject {
 public:
  CErrorCode();
  // Note the order: the severity is the last argument.
  CErrorCode(int id, wxString errcode, wxString msg, int severity);
  virtual ~CErrorCode();

  void SetId(int id);
  void SetSeverity(int severity);
  void SetErrcode(wxString errcode);
  void SetMsg(wxString msg);

  int GetId() const;
  int GetSeverity() const;
  wxString GetErrcode() const;
  wxString GetMsg() const;

 protected:
  int m_id;
  int m_severity;
  wxString m_errcode;
  wxString m_msg;
};

}  // namespace veskapi::core

#endif
