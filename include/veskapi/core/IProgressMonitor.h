#ifndef VESKAPI_CORE_IPROGRESSMONITOR_H
#define VESKAPI_CORE_IPROGRESSMONITOR_H

#include <veskapi/Export.h>

#include <wx/string.h>

namespace veskapi::core {

// Receives the progress of a long verification (embedded signatures, De-Mail messages, mailboxes).
// Implemented by the client; every call comes synchronously on the caller's thread, and a null
// monitor means that nobody listens. The order of the virtual operations is part of the binary
// interface that existing clients were built against: keep it.
class VESKAPI_EXPORT IProgressMonitor {
 public:
  virtual ~IProgressMonitor();
  virtual void setTotalSteps(int total) = 0;
  virtual void update() = 0;
  virtual void finish() = 0;
  virtual void setStepText(int step, wxString text) = 0;
  // Holds a slot that the library never calls; clients need not override it.
  virtual void reserved();
  virtual void setStep(int step) = 0;
};

}  // namespace veskapi::core

#endif
