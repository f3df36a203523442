#ifndef VESKAPI_BENCH_BENCHFIXTURES_H
#define VESKAPI_BENCH_BENCHFIXTURES_H

// The inputs of a benchmark, made by the tests' scripts (tests/pki/) into a folder of its own.

#include "support/TestUtil.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace benchmain {

// Runs tests/pki/`script` with `outDir` under the environment variables `env`; ends the program
// with the script's output when it fails.
inline void makeFixtures(const std::string& script, const std::string& outDir,
                         std::initializer_list<std::pair<const char*, std::string>> env = {}) {
  std::vector<std::unique_ptr<testutil::ScopedEnv>> set;
  for (const auto& [name, value] : env)
    set.push_back(std::make_unique<testutil::ScopedEnv>(name, value.c_str()));
  std::string out;
  if (testutil::run({"bash", std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/" + script, outDir}, &out) != 0) {
    std::fprintf(stderr, "%s failed:\n%s\n", script.c_str(), out.c_str());
    std::exit(1);
  }
}

}  // namespace benchmain

#endif
