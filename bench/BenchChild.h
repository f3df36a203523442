#ifndef VESKAPI_BENCH_BENCHCHILD_H
#define VESKAPI_BENCH_BENCHCHILD_H

// A child process timed and measured the same way for every program a benchmark compares.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace benchmain {

struct ChildRun {
  double ms = 0;       // from start to the end of the wait
  double peakMiB = 0;  // the child's peak resident set, from wait4's rusage
  double cpuMs = 0;    // the child's user and system time, from wait4's rusage
  int exitCode = -1;   // -1 when it did not exit by itself
};

// Runs `args` (the program found on PATH) with its output thrown away and waits for it. False when
// it cannot be started.
//
// The child is forked rather than spawned with posix_spawn: a spawned child shares this process's
// memory until its exec, and Linux carries the peak of the memory an exec leaves behind into the
// new program's rusage, so every child would report at least this process's own peak (the loaded
// libraries included). A forked child holds only a copy of this process's private pages, a few MiB
// here, below the peak of any program measured.
inline bool runChild(const std::vector<std::string>& args, ChildRun* run) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) != pid) return false;
  run->ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run->peakMiB = static_cast<double>(ru.ru_maxrss) / 1024.0;
  run->cpuMs = (static_cast<double>(ru.ru_utime.tv_sec) + static_cast<double>(ru.ru_stime.tv_sec)) * 1e3 +
               (static_cast<double>(ru.ru_utime.tv_usec) + static_cast<double>(ru.ru_stime.tv_usec)) / 1e3;
  run->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return WIFEXITED(status) && WEXITSTATUS(status) != 127;
}

}  // namespace benchmain

#endif
