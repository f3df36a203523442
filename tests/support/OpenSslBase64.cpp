/*
 * Runs "openssl base64 -A" on the bytes, throws on a non-zero exit, and strips trailing line ends
 * from the output.
 */
#include "support/OpenSslBase64.h"

#include "support/TestUtil.h"

#include <stdexcept>

namespace testutil {

std::string opensslBase64(const std::string& bytes) {
  std::string out;
  if (run({"openssl", "base64", "-A"}, &out, bytes) != 0) throw std::runtime_error("openssl base64 failed");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace testutil
