#ifndef VESKAPI_PROVIDER_FILESBESIDE_H
#define VESKAPI_PROVIDER_FILESBESIDE_H

// Temporary files beside an output, so that the output is replaced by a rename in its own folder
// and appears whole or not at all.

#include <string>

namespace veskapi::detail {

// A new, empty file made exclusively (mode 0600) in the folder of `target`, named
// ".<target's name>.<tag>.XXXXXX"; its name, or "" when none can be made.
std::string tempFileBeside(const std::string& target, const char* tag);

}  // namespace veskapi::detail

#endif
