/*
 * Helpers that tests share: temporary folders and whole-file reads and writes, names that are not
 * regular files together with a check of what became of them, and ways to run a call on a 256 KiB
 * stack, on many threads at once or in a forked child that reports its result and memory. Further
 * helpers spawn programs over pipes, build wxDateTime instants, set environment variables for a
 * scope and turn texts into gtest case names. SpecialFile's constructor records each file it makes
 * in m_made, and changes() compares the disk against that record. runInChild runs its call through
 * onSmallStack unless told to use the main thread, and resultInChild reduces its outcome to a
 * result or nothing.
 */
#include "support/TestUtil.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

// run hands this to posix_spawnp, so a spawned program sees this process's environment, including
// any ScopedEnv in force.
extern char** environ;

namespace testutil {

TempDir::TempDir() {
  // mkdtemp replaces the six X's in place, which is why the template is a writable std::string;
  // the folder is made with mode 0700.
  std::string templ = (std::filesystem::temp_directory_path() / "veskapi-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  m_path = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
  // stays behind.
  std::filesystem::remove_all(m_path, ec);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

long procStatusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

// Writing 5 to clear_refs resets the peak of the resident set.
void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

void waitPastTimesOf(const std::string& path) {
  struct stat st {};
  // A path that cannot be examined is not waited for at all.
  if (::stat(path.c_str(), &st) != 0) return;
  const auto passed = [](const struct timespec& now, const struct timespec& t) {
    return now.tv_sec > t.tv_sec || (now.tv_sec == t.tv_sec && now.tv_nsec > t.tv_nsec);
  };
  for (;;) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // Both the change time and the modification time must lie strictly before the coarse clock;
    // the loop polls it once a millisecond.
    if (passed(now, st.st_ctim) && passed(now, st.st_mtim)) return;
    ::usleep(1000);
  }
}

std::string hexOf(const unsigned char* bytes, size_t count, bool upperCase) {
  static const char kLower[] = "0123456789abcdef";
  static const char kUpper[] = "0123456789ABCDEF";
  const char* digits = upperCase ? kUpper : kLower;
  std::string out;
  out.reserve(2 * count);
  for (size_t i = 0; i < count; ++i) {
    // The high nibble comes first, then the low one: byte 0xA7 gives "a7", or "A7" with upperCase.
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0F]);
  }
  return out;
}

const char* SpecialFile::name(Kind kind) {
  switch (kind) {
    case Fifo:
      return "fifo";
    case Device:
      return "device";
    case Socket:
      return "socket";
    case Folder:
      return "folder";
    case LinkToFifo:
      return "link_to_fifo";
  }
  // Reached only for a value outside the enumeration.
  return "unknown";
}

SpecialFile::SpecialFile(Kind kind) {
  // lstat records a symbolic link as itself, not its target, so changes() can compare like with
  // like.
  auto made = [this](const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot examine " + path);
    m_made.push_back({path, static_cast<unsigned>(st.st_mode & S_IFMT), st.st_ino, st.st_rdev});
  };
  auto fifo = [&](const std::string& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    made(path);
  };
  switch (kind) {
    case Fifo:
      fifo(m_path = m_dir.file("fifo"));
      break;
    case Device:
      made(m_path = "/dev/null");
      break;
    case Socket: {
      m_path = m_dir.file("socket");
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // sun_path must hold the name and its terminating NUL, hence >= rather than >.
      if (m_path.size() >= sizeof address.sun_path) throw std::runtime_error("socket name too long");
      std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // The bound name stays a socket after the descriptor is closed.
      const bool bound =
          fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
      // The descriptor is closed whether or not bind succeeded.
      if (fd >= 0) ::close(fd);
      if (!bound) throw std::runtime_error("cannot bind " + m_path);
      made(m_path);
      break;
    }
    case Folder:
      if (::mkdir((m_path = m_dir.file("folder")).c_str(), 0700) != 0)
        throw std::runtime_error("mkdir failed");
      made(m_path);
      break;
    case LinkToFifo:
      // The FIFO is made and recorded first, then the link to it, so m_made holds two entries; the
      // relative target "fifo" resolves inside m_dir.
      fifo(m_dir.file("fifo"));
      if (::symlink("fifo", (m_path = m_dir.file("link")).c_str()) != 0)
        throw std::runtime_error("symlink failed");
      made(m_path);
      break;
  }
}

std::string SpecialFile::changes() const {
  std::string out;
  for (const Made& m : m_made) {
    struct stat st {};
    // For each recorded file, only the first of these findings is reported: gone, replaced, or a
    // folder that is no longer empty.
    if (::lstat(m.path.c_str(), &st) != 0) {
      out += m.path + " is gone; ";
    } else if ((st.st_mode & S_IFMT) != m.type || st.st_ino != m.inode || st.st_rdev != m.device) {
      out += m.path + " is another file; ";
    } else if (S_ISDIR(st.st_mode) && !std::filesystem::is_empty(m.path)) {
      out += m.path + " is no longer empty; ";
    }
  }
  // /dev/null is the only recorded file in the device case, and there /dev is scanned for names
  // that start with ".vesk.partial-" rather than for every unknown entry.
  const bool device = m_made.size() == 1 && m_made.front().path == "/dev/null";
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(device ? "/dev" : m_dir.path())) {
    const std::string name = entry.path().filename().string();
    // In the other cases any entry of m_dir that is not a recorded path is reported; for
    // LinkToFifo both "fifo" and "link" are recorded, so only names that appeared later count.
    if (device ? name.rfind(".vesk.partial-", 0) == 0
               : std::none_of(m_made.begin(), m_made.end(),
                              [&](const Made& m) { return m.path == m_dir.file(name); }))
      out += "new beside: " + name + "; ";
  }
  return out;
}

long onSmallStack(const std::function<long()>& call) {
  // Lives on the caller's stack; the thread may use it because the caller joins the thread before
  // returning.
  struct Work {
    const std::function<long()>& call;
    long result = 0;
  } work{call};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) throw std::runtime_error("pthread_attr_init");
  // The return value goes unchecked.
  pthread_attr_setstacksize(&attr, kSmallStack);
  pthread_t thread;
  const int made = pthread_create(
      &thread, &attr,
      [](void* w) -> void* {
        auto* self = static_cast<Work*>(w);
        self->result = self->call();
        return nullptr;
      },
      &work);
  pthread_attr_destroy(&attr);
  if (made != 0) throw std::runtime_error("no thread for the call");
  pthread_join(thread, nullptr);
  return work.result;
}

void runTogether(const std::vector<std::function<void()>>& calls) {
  std::mutex mutex;
  std::condition_variable ready;
  size_t started = 0;
  std::vector<std::thread> threads;
  threads.reserve(calls.size());
  for (const std::function<void()>& call : calls)
    threads.emplace_back([&] {
      {
        std::unique_lock<std::mutex> lock(mutex);
        // The last thread to arrive wakes the others; the predicate also lets through threads that
        // reach wait after the notify, and it absorbs spurious wake-ups.
        if (++started == calls.size()) ready.notify_all();
        ready.wait(lock, [&] { return started == calls.size(); });
      }
      call();
    });
  for (std::thread& t : threads) t.join();
}

ChildRun runInChild(const std::function<long()>& call, int seconds, ChildStack stack) {
  ChildRun outcome;
  int channel[2];
  // pipe2 or fork failing returns the default outcome, which has ended false.
  if (::pipe2(channel, O_CLOEXEC) != 0) return outcome;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return outcome;
  }
  if (child == 0) {
    ::close(channel[0]);
    // The report is the call's result, VmRSS before the call and ru_maxrss after it (KiB on
    // Linux).
    long report[3] = {0, procStatusKiB("VmRSS:"), 0};
    report[0] = stack == ChildStack::Main ? call() : onSmallStack(call);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    report[2] = usage.ru_maxrss;
    const bool sent = ::write(channel[1], report, sizeof report) == static_cast<ssize_t>(sizeof report);
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  long report[3] = {};
  ssize_t got = 0;
  pollfd ready{channel[0], POLLIN, 0};
  while (got < static_cast<ssize_t>(sizeof report)) {
    // seconds == 0 makes poll wait without limit; each poll waits the full time again.
    const int polled = ::poll(&ready, 1, seconds > 0 ? seconds * 1000 : -1);
    if (polled < 0 && errno == EINTR) continue;
    // A time-out (0) or a poll error ends the loop with the report incomplete.
    if (polled != 1) break;
    const ssize_t n = ::read(channel[0], reinterpret_cast<char*>(report) + got, sizeof report - got);
    if (n < 0 && errno == EINTR) continue;
    // End-of-file before the whole report means the child died or exited without sending it.
    if (n <= 0) break;
    got += n;
  }
  ::close(channel[0]);
  const bool answered = got == static_cast<ssize_t>(sizeof report);
  // Only a child that left the report incomplete is killed; either way waitpid then reaps it.
  if (!answered) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  // Ended needs a complete report and exit code 0; the other fields are filled from whatever
  // arrived, zeros elsewhere.
  outcome.ended = answered && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  outcome.result = report[0];
  outcome.startKiB = report[1];
  outcome.peakKiB = report[2];
  return outcome;
}

std::optional<long> resultInChild(const std::function<long()>& call, int seconds) {
  const ChildRun run = runInChild(call, seconds);
  if (!run.ended) return std::nullopt;
  return run.result;
}

int run(const std::vector<std::string>& argv, std::string* out, const std::string& stdinBytes) {
  int outPipe[2];
  int inPipe[2];
  if (pipe(outPipe) != 0 || pipe(inPipe) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's stdin is the read end of inPipe and its stdout the write end of outPipe; it closes
  // the other ends so that its own copies do not keep the pipes open.
  posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_addclose(&fa, outPipe[0]);
  posix_spawn_file_actions_addclose(&fa, inPipe[1]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  // posix_spawnp searches PATH for args[0]; stderr is left as this process's.
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent drops the child's ends so that its read of stdout ends when the child exits.
  close(outPipe[1]);
  close(inPipe[0]);
  if (rc != 0) {
    close(outPipe[0]);
    close(inPipe[1]);
    return -1;
  }
  // Inputs in tests are small: write all, then read all.
  size_t off = 0;
  while (off < stdinBytes.size()) {
    const ssize_t n = write(inPipe[1], stdinBytes.data() + off, stdinBytes.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  // Closing stdin gives the child end-of-file on its input.
  close(inPipe[1]);
  std::string collected;
  char buf[65536];
  for (ssize_t n; (n = read(outPipe[0], buf, sizeof buf)) > 0;) collected.append(buf, static_cast<size_t>(n));
  close(outPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out) *out = collected;
  // -1 for a spawn failure or a child that ended other than by exit, such as by a signal;
  // otherwise its exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

wxDateTime localInstant(int year, int month, int day, int hour, int minute, int second) {
  // wxDateTime counts months from zero: month 3 becomes index 2, March.
  return wxDateTime(static_cast<wxDateTime::wxDateTime_t>(day), static_cast<wxDateTime::Month>(month - 1),
                    year, static_cast<wxDateTime::wxDateTime_t>(hour),
                    static_cast<wxDateTime::wxDateTime_t>(minute),
                    static_cast<wxDateTime::wxDateTime_t>(second));
}

wxDateTime utcInstant(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC whatever TZ says; seconds times 1000 plus milliseconds are the
  // ticks wxDateTime takes: 1970-01-01 00:00:01 with 500 ms gives 1500.
  return wxDateTime(wxLongLong(static_cast<wxLongLong_t>(timegm(&tm))) * 1000 + millisecond);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
  // The old value is saved before it changes; a null value unsets the variable.
  const char* old = std::getenv(name);
  m_had = old != nullptr;
  if (old) m_old = old;
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
  // tzset makes a change of TZ take effect for local-time conversions such as localInstant.
  tzset();
}

ScopedEnv::~ScopedEnv() {
  if (m_had) {
    setenv(m_name.c_str(), m_old.c_str(), 1);
  } else {
    unsetenv(m_name.c_str());
  }
  tzset();
}

std::string caseName(const std::string& text) {
  std::string name = text;
  // Each non-alphanumeric byte becomes its own "_": "a-b.c" gives "a_b_c".
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

std::string spelledName(const char* text) {
  if (!text) return "null";
  if (!*text) return "empty";
  static const std::pair<char, const char*> kWords[] = {
      {'=', "eq"},     {',', "comma"},   {'.', "dot"},        {':', "colon"},    {';', "semicolon"},
      {'"', "quote"},  {'\'', "apos"},   {'/', "slash"},      {'\\', "bslash"},  {'-', "minus"},
      {'+', "plus"},   {'@', "at"},      {'&', "amp"},        {'<', "lt"},       {'>', "gt"},
      {'(', "lparen"}, {')', "rparen"},  {'[', "lbracket"},   {']', "rbracket"}, {'{', "lbrace"},
      {'}', "rbrace"}, {'#', "hash"},    {'%', "percent"},    {'?', "question"}, {'!', "bang"},
      {'*', "star"},   {'|', "bar"},     {'_', "underscore"}, {'~', "tilde"},    {'^', "caret"},
      {'$', "dollar"}, {'`', "backtick"}};
  static const char kHex[] = "0123456789ABCDEF";
  std::string name;
  for (const char* p = text; *p;) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (isalnum(c)) {
      name += *p++;
    } else if (c == ' ') {
      name += '_';
      ++p;
    } else if (c > ' ' && c < 0x7F) {
      // The table has a word for each of the 32 ASCII punctuation characters; "_" is spelled too,
      // so "a_b" gives "a_underscore_b" while "a b" gives "a_b".
      for (const auto& [ch, word] : kWords)
        if (ch == *p) name += std::string("_") + word + "_";
      ++p;
    } else {
      // A run of bytes outside printable ASCII (a UTF-8 character, a control character) as one
      // hexadecimal word.
      name += "_x";
      // The whole run is consumed, so control characters and UTF-8 bytes that follow one another
      // share one "_x…_" word.
      for (; *p && (static_cast<unsigned char>(*p) < ' ' || static_cast<unsigned char>(*p) >= 0x7F); ++p) {
        name += kHex[static_cast<unsigned char>(*p) >> 4];
        name += kHex[static_cast<unsigned char>(*p) & 0xF];
      }
      name += '_';
    }
  }
  return name;
}

}  // namespace testutil
