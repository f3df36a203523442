#ifndef VESKAPI_BENCH_BENCHCHILD_H
#define VESKAPI_BENCH_BENCHCHILD_H

// A child process timed and measured the same way for every program a benchmark compares.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace benchmain {

// This program's own path, for benchmarks that run themselves as a child; ends the program when
// it cannot be found.
inline std::string selfPath() {
  char buffer[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) {
    std::fprintf(stderr, "this program cannot be found again\n");
    std::exit(1);
  }
  return std::string(buffer, static_cast<size_t>(n));
}

struct ChildRun {
  double ms = 0;          // from start to the end of the wait
  double peakMiB = 0;     // the child's peak resident set, from wait4's rusage
  double cpuMs = 0;       // the child's user and system time, from wait4's rusage
  int exitCode = -1;      // -1 when it did not exit by itself
  bool timedOut = false;  // killed at ChildBounds::seconds
};

// Bounds for a child that may run for minutes or take gigabytes, 0 for none: its address space
// (RLIMIT_AS, so that an allocation beyond it fails inside the child, which may then answer with
// its own out-of-memory code) and its time, after which it is killed. `output`: a file that takes
// its standard output, which is otherwise thrown away with its standard error.
struct ChildBounds {
  double seconds = 0;
  size_t addressSpaceMiB = 0;
  std::string output;
};

// Runs `args` (the program found on PATH) and waits for it. False when it cannot be started.
//
// The child is forked rather than spawned with posix_spawn: a spawned child shares this process's
// memory until its exec, and Linux carries the peak of the memory an exec leaves behind into the
// new program's rusage, so every child would report at least this process's own peak (the loaded
// libraries included). A forked child holds only a copy of this process's private pages, a few MiB
// here, below the peak of any program measured.
inline bool runChild(const std::vector<std::string>& args, ChildRun* run, const ChildBounds& bounds = {}) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const char* output = bounds.output.empty() ? "/dev/null" : bounds.output.c_str();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null < 0 || out < 0 || dup2(out, 1) < 0 || dup2(null, 2) < 0) _exit(127);
    if (bounds.addressSpaceMiB > 0) {
      const rlim_t bytes = static_cast<rlim_t>(bounds.addressSpaceMiB) << 20;
      const struct rlimit limit { bytes, bytes };
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (bounds.seconds > 0) {
    // A descriptor of the child that becomes readable when it ends: a wait with a timeout that
    // adds nothing to a run that ends before it.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    struct pollfd ended {
      fd, POLLIN, 0
    };
    if (fd >= 0 && poll(&ended, 1, static_cast<int>(bounds.seconds * 1000)) == 0) {
      kill(pid, SIGKILL);
      run->timedOut = true;
    }
    if (fd >= 0) close(fd);
  }
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) != pid) return false;
  run->ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run->peakMiB = static_cast<double>(ru.ru_maxrss) / 1024.0;
  run->cpuMs = (static_cast<double>(ru.ru_utime.tv_sec) + static_cast<double>(ru.ru_stime.tv_sec)) * 1e3 +
               (static_cast<double>(ru.ru_utime.tv_usec) + static_cast<double>(ru.ru_stime.tv_usec)) / 1e3;
  run->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run->timedOut || (WIFEXITED(status) && WEXITSTATUS(status) != 127);
}

}  // namespace benchmain

#endif
