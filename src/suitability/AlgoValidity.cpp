/*
 * Defines CAlgoValidity's destructor out of line, with default behaviour.
 */
#include <veskapi/core/AlgoValidity.h>

namespace veskapi::core {

CAlgoValidity::~CAlgoValidity() = default;

}  // namespace veskapi::core
