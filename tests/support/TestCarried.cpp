#include "support/TestCarried.h"

#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

namespace testutil {

const std::string& carriedDir(const std::string& pki, bool withDocuments) {
  static std::mutex lock;
  static std::map<std::pair<std::string, bool>, std::unique_ptr<TempDir>> made;
  const std::lock_guard<std::mutex> held(lock);
  std::unique_ptr<TempDir>& dir = made[{pki, withDocuments}];
  if (!dir) {
    dir = std::make_unique<TempDir>();
    const std::string script = std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/carried-revocation.py";
    const std::string pdf = withDocuments ? pdfPath("podofo.pdf") : std::string("-");
    std::string out;
    if (run({"/usr/bin/python3", script, pki, pdf, dir->path()}, &out) != 0) {
      ADD_FAILURE() << "carried-revocation.py failed: " << out;
    }
  }
  return dir->path();
}

bool carriedOpensslVerifies(const std::string& dir, const std::string& name) {
  std::istringstream lines(readFile(dir + "/verdicts.txt"));
  std::string file, verdict;
  while (lines >> file >> verdict)
    if (file == name) return verdict == "ok";
  ADD_FAILURE() << "no openssl verdict on " << name;
  return false;
}

}  // namespace testutil
