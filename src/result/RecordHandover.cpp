/*
 * Builds the result item for one listed record and moves the record out of the list when the
 * record has no signed hash.
 */
#include "result/RecordHandover.h"

#include <veskapi/core/SignatureInfo.h>
#include <veskapi/core/SignatureInfoItem.h>
#include <veskapi/core/VerificationResultItem.h>

#include "sigdata/RecordUtil.h"

#include <memory>

namespace veskapi::detail {

core::CVerificationResultItem* RecordHandover::itemOf(unsigned int code, core::CSignatureInfo& list,
                                                      int index) {
  core::CSignatureInfoItem* record = core::elementAt<core::CSignatureInfoItem>(list.m_items, index);
  if (!record || record->getSignedHash()) return new core::CVerificationResultItem(code, record);
  // The list slot is cleared before the item is built, and the unique_ptr deletes the record if
  // the constructor throws, so the record is never deleted twice.
  std::unique_ptr<core::CSignatureInfoItem> taken(record);
  list.m_items.Item(static_cast<size_t>(index))->SetData(nullptr);
  auto* item = new core::CVerificationResultItem(code, taken.get(), core::CVerificationResultItem::Adopted{});
  // Ownership passes to the item only after its constructor has returned.
  taken.release();
  return item;
}

}  // namespace veskapi::detail
