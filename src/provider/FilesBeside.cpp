/*
 * Makes an empty, uniquely named temporary file next to a target path and returns its name,
 * closing the descriptor at once.
 */
#include "provider/FilesBeside.h"

#include <fcntl.h>
#include <unistd.h>

namespace veskapi::detail {

std::string tempFileBeside(const std::string& target, const char* tag) {
  if (target.empty() || target.back() == '/') return "";
  const size_t slash = target.rfind('/');
  // A target without '/' uses "." as its folder; "/a.pdf" keeps "/".
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string name = folder + "/." + base + "." + tag + ".XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return "";
  ::close(fd);
  return name;
}

}  // namespace veskapi::detail
