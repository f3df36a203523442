/*
 * Constructor and destructor of CPKIStatusInfo, both defaulted.
 */
#include <veskapi/timestamp/entities/PKIStatusInfo.h>

namespace veskapi::timestamp::entities {

CPKIStatusInfo::CPKIStatusInfo() = default;
CPKIStatusInfo::~CPKIStatusInfo() = default;

}  // namespace veskapi::timestamp::entities
