#ifndef VESKAPI_TESTS_SUPPORT_TESTUTIL_H
#define VESKAPI_TESTS_SUPPORT_TESTUTIL_H

#include <wx/datetime.h>
#include <wx/string.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace testutil {

// A fresh directory below the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

// Runs a program with its arguments (no shell), returns its exit code; stdout lands in *out.
int run(const std::vector<std::string>& argv, std::string* out = nullptr, const std::string& stdinBytes = {});

// A name that is no regular file, as a caller might give it for an output by mistake: a FIFO
// without a reader, the device /dev/null, a socket, a folder, or a symbolic link to a FIFO. All
// but the device are made in a folder of their own.
class SpecialFile {
 public:
  enum Kind { Fifo, Device, Socket, Folder, LinkToFifo };
  static constexpr Kind kKinds[] = {Fifo, Device, Socket, Folder, LinkToFifo};
  // "fifo", "device", "socket", "folder", "link_to_fifo": names of parameterised cases.
  static const char* name(Kind kind);

  explicit SpecialFile(Kind kind);
  SpecialFile(const SpecialFile&) = delete;
  SpecialFile& operator=(const SpecialFile&) = delete;

  const std::string& path() const { return m_path; }
  // What has become of it since it was made; "" when it is the very file it was (same inode, the
  // same device number, a folder still empty) and nothing has appeared beside it (for the device:
  // no temporary output name in /dev).
  std::string changes() const;

 private:
  // A file as it was made (or found, for the device), examined without following links.
  struct Made {
    std::string path;
    unsigned type;
    unsigned long long inode;
    unsigned long long device;
  };
  TempDir m_dir;
  std::string m_path;
  std::vector<Made> m_made;
};

// The stack of a thread that a host may call the library from. The calls that read hostile
// documents run on one this small, so that a recursion whose depth the input sets fails there.
inline constexpr size_t kSmallStack = 256 * 1024;

// What `call` returns, run on a thread of its own whose stack is kSmallStack bytes. A call that
// overflows it dies of SIGSEGV, as it would in such a host.
long onSmallStack(const std::function<long()>& call);

// Runs each of `calls` on a thread of its own. No call starts before every thread is running, so
// the calls overlap as far as the machine lets them; returns when all are done.
void runTogether(const std::vector<std::function<void()>>& calls);

// What became of `call` run in a child process of its own, on a thread whose stack is kSmallStack
// bytes: whether it ended (returned, rather than died of a signal, exited otherwise or was killed
// after `seconds`; 0 waits however long it takes), what it returned, and the child's resident set
// when the call began (the pages it shares with this process) and at its peak (getrusage's
// ru_maxrss), in KiB.
struct ChildRun {
  bool ended = false;
  int signal = 0;  // the signal that killed the child, else 0
  long result = 0;
  long startKiB = 0;
  long peakKiB = 0;
};
// With ChildStack::Main the call runs on the child's own main thread instead, whose heap is the
// process's main one: a call that is to meet a limit of the address space (RLIMIT_AS) meets it
// there in a few system calls. A thread's heap of its own cannot grow past the 64 MiB glibc
// reserves for it once the limit stands, and every allocation beyond it is an mmap and an munmap
// of its own (a check of a mailbox until memory ran out took 100 s of processor time so).
enum class ChildStack { Small, Main };
ChildRun runInChild(const std::function<long()>& call, int seconds = 0, ChildStack stack = ChildStack::Small);

// What `call` returns when it runs in a child process of its own; nothing when the child has not
// finished within `seconds` (it is killed then) or did not end normally. For calls that must come
// back at once: one that blocks fails its test instead of stalling the test program.
std::optional<long> resultInChild(const std::function<long()>& call, int seconds = 60);

// Whether the program runs under AddressSanitizer, whose shadow memory and quarantine make a
// resident set no measure of what the code itself takes.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Whether the program runs under ThreadSanitizer, whose runtime, as AddressSanitizer's, turns mlock
// into a call that does nothing and succeeds.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#else
inline constexpr bool kThreadSanitizer = false;
#endif

// The bytes as hexadecimal, two digits each, no separators.
std::string hexOf(const unsigned char* bytes, size_t count, bool upperCase = false);

// A wxString from UTF-8 bytes.
inline wxString U(const char* utf8) { return wxString::FromUTF8(utf8); }
inline wxString U(const std::string& utf8) { return wxString::FromUTF8(utf8.c_str()); }
// The UTF-8 bytes of a wxString.
inline std::string B(const wxString& s) { return std::string(s.utf8_str().data()); }

// The instant of a UTC clock reading (month 1 to 12), whatever the local zone.
wxDateTime utcInstant(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                      int millisecond = 0);

// The instant of a clock reading in the local zone (month 1 to 12).
wxDateTime localInstant(int year, int month, int day, int hour, int minute, int second);

// The platform's two families of calls: the plain one and the SSL one.
enum class Family { Plain, Ssl };

// A byte string as the platform's calls take it: its first byte and its length.
inline const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
inline int size(const std::string& s) { return static_cast<int>(s.size()); }
// The bytes a platform call returned; empty for none.
inline std::string blobOf(const unsigned char* p, unsigned int n) {
  return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}
// A text a platform call returned; "<null>" for none.
inline std::string text(const char* p) { return p ? std::string(p) : std::string("<null>"); }

// A "KiB" field of /proc/self/status ("VmRSS:", "VmHWM:"); -1 when it is not there.
long procStatusKiB(const char* field);

// Resets the peak of this process's resident set (VmHWM) to its present size, so that a peak read
// afterwards belongs to what ran in between.
void resetPeakRss();

// Waits until the clock that stamps file times has passed the times of `path`, so that a write
// from then on gives the file a change time of its own. File times step with the kernel's coarse
// clock: a write within the same step as the one before can leave every time of the file as it
// was.
void waitPastTimesOf(const std::string& path);

// Names of parameterised cases (gtest allows letters, digits and "_" only).
// A file name or a description as a case name: every character but letters and digits becomes "_".
std::string caseName(const std::string& text);
// The name of a case of a table combined with a family (`Family`, or a bool that is true for
// the SSL family): the case's `name` and "_plain" or "_ssl".
struct CaseAndFamilyName {
  static bool ssl(Family f) { return f == Family::Ssl; }
  static bool ssl(bool isSsl) { return isSsl; }
  template <typename Info>
  std::string operator()(const Info& info) const {
    return std::string(std::get<0>(info.param).name) + (ssl(std::get<1>(info.param)) ? "_ssl" : "_plain");
  }
};
// A text as a case name that keeps the text readable and tells texts apart that differ only in
// punctuation: letters and digits stay, a blank becomes "_", other characters are spelled out
// ("a=b, c" gives "a_eq_b_comma__c"), bytes outside printable ASCII are written in hexadecimal
// ("_xC384_"); "empty" for an empty text and "null" for none.
std::string spelledName(const char* text);

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();

 private:
  std::string m_name;
  bool m_had;
  std::string m_old;
};

// The longest a call that must end at its time-out may take before a test calls it a hang: three
// times the time-out and 8 s more, for a busy machine that starves the process, and still far below
// what a call that waits on a stalled server or name server takes.
inline std::chrono::milliseconds hangBound(long long timeoutMs) {
  return std::chrono::milliseconds(3 * timeoutMs + 8000);
}

}  // namespace testutil

#endif
