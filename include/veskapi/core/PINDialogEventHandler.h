#ifndef VESKAPI_CORE_PINDIALOGEVENTHANDLER_H
#define VESKAPI_CORE_PINDIALOGEVENTHANDLER_H

#include <veskapi/Export.h>
#include <veskapi/core/PINDialogCallbackParams.h>

namespace veskapi::core {

// Implemented by the client and registered with CSmartcardModule::SetPINDialogEventHandler: the
// card layer's PIN requests arrive here. onPINDialog writes the PIN into params->pin (at most
// params->pinCapacity bytes with the NUL) and answers true, or declines with false. It is the
// first entry of the virtual table, ahead of the destructor.
class VESKAPI_EXPORT CPINDialogEventHandler {
 public:
  virtual bool onPINDialog(CPINDialogCallbackParams* params) = 0;
  virtual ~CPINDialogEventHandler();
};

}  // namespace veskapi::core

#endif
