/*
 * Keeps the answers of slow outside tools on disk under a key built from the question, the current
 * UTC day and the bytes of the files. A kept file is reused when its first line parses as a
 * status; otherwise ask runs and its answer is written back.
 */
#include "support/KeptAnswer.h"

#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace testutil {

ToolAnswer keptAnswer(const std::string& question, const std::vector<std::string>& files,
                      const std::function<ToolAnswer()>& ask) {
  const std::time_t now = std::time(nullptr);
  std::tm day{};
  ::gmtime_r(&now, &day);
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
  // NUL bytes separate the parts of the key material, and each file adds the key of its contents
  // rather than its path.
  std::string material = question + '\0' + date;
  for (const std::string& file : files) material += '\0' + textKey(readFile(file));
  const std::filesystem::path root = std::filesystem::path(fixtureCacheRoot()) / "tool-answers";
  const std::string kept = (root / textKey(material)).string();
  // A kept answer is its exit status on the first line, then the tool's output.
  if (fileExists(kept)) {
    const std::string text = readFile(kept);
    const size_t end = text.find('\n');
    char* past = nullptr;
    // The status line must be a number that ends exactly at the newline. "0\nout" gives status 0
    // and output "out"; any other first line falls through to asking again.
    const long status = end == std::string::npos ? 0 : std::strtol(text.c_str(), &past, 10);
    if (end != std::string::npos && past == text.c_str() + end) {
      ToolAnswer answer;
      answer.status = static_cast<int>(status);
      answer.out = text.substr(end + 1);
      return answer;
    }
  }
  const ToolAnswer answer = ask();
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  // Written under a name of this process and renamed whole: another program reads it complete.
  const std::string work = kept + ".new-" + std::to_string(::getpid());
  writeFile(work, std::to_string(answer.status) + '\n' + answer.out);
  // If the rename fails, the work file is removed, and the fresh answer is still returned.
  std::filesystem::rename(work, kept, ec);
  if (ec) std::filesystem::remove(work, ec);
  return answer;
}

}  // namespace testutil
