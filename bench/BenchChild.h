#ifndef VESKAPI_BENCH_BENCHCHILD_H
#define VESKAPI_BENCH_BENCHCHILD_H

// A child process timed and measured the same way for every program a benchmark compares.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace benchmain {

struct ChildRun {
  double ms = 0;       // from start to the end of the wait
  double peakMiB = 0;  // the child's peak resident set, from wait4's rusage
  int exitCode = -1;   // -1 when it did not exit by itself
};

// Runs `args` (the program found on PATH) with its output thrown away and waits for it. False when
// it cannot be started.
inline bool runChild(const std::vector<std::string>& args, ChildRun* run) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) != pid) return false;
  run->ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run->peakMiB = static_cast<double>(ru.ru_maxrss) / 1024.0;
  run->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

}  // namespace benchmain

#endif
