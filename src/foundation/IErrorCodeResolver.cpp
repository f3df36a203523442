#include <veskapi/core/IErrorCodeResolver.h>

namespace veskapi::core {

// Out of line, so that the interface's type information lives in the library once.
IErrorCodeResolver::~IErrorCodeResolver() = default;

}  // namespace veskapi::core
