#ifndef VESKAPI_RESULT_RECORDHANDOVER_H
#define VESKAPI_RESULT_RECORDHANDOVER_H

// Result items that take their signature record over from the list it was read into, where a
// copy would only double what a check holds: a walk over the list reads each record once, and
// no more after its item is built.

namespace veskapi::core {
class CSignatureInfo;
class CVerificationResultItem;
}  // namespace veskapi::core

namespace veskapi::detail {

struct RecordHandover {
  // The item that CVerificationResultItem(code, list.getSignature(index)) builds, for an index
  // inside the list. It holds the record itself, which leaves the list (getSignature then gives
  // NULL at `index`), unless the record holds signed bytes: a copy, which never carries them, is
  // held then and the record stays listed.
  static core::CVerificationResultItem* itemOf(unsigned int code, core::CSignatureInfo& list, int index);
};

}  // namespace veskapi::detail

#endif
