#include <veskapi/core/IProgressMonitor.h>

namespace veskapi::core {

// Out of line, so that the interface's type information lives in the library once.
IProgressMonitor::~IProgressMonitor() = default;

void IProgressMonitor::reserved() {}

}  // namespace veskapi::core
