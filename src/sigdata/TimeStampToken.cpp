/*
 * Only the timestamp token's constructor and destructor, both defaulted.
 */
#include <veskapi/timestamp/entities/TimeStampToken.h>

namespace veskapi::timestamp::entities {

CTimeStampToken::CTimeStampToken() = default;
CTimeStampToken::~CTimeStampToken() = default;

}  // namespace veskapi::timestamp::entities
