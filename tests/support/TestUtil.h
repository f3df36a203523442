#ifndef VESKAPI_TESTS_SUPPORT_TESTUTIL_H
#define VESKAPI_TESTS_SUPPORT_TESTUTIL_H

#include <wx/datetime.h>
#include <wx/string.h>

#include <string>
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

// The bytes as hexadecimal, two digits each, no separators.
std::string hexOf(const unsigned char* bytes, size_t count, bool upperCase = false);

// A wxString from a UTF-8 literal.
inline wxString U(const char* utf8) { return wxString::FromUTF8(utf8); }
// The UTF-8 bytes of a wxString.
inline std::string B(const wxString& s) { return std::string(s.utf8_str().data()); }

// The instant of a UTC clock reading (month 1 to 12), whatever the local zone.
wxDateTime utcInstant(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                      int millisecond = 0);

// A "KiB" field of /proc/self/status ("VmRSS:", "VmHWM:"); -1 when it is not there.
long procStatusKiB(const char* field);

// Resets the peak of this process's resident set (VmHWM) to its present size, so that a peak read
// afterwards belongs to what ran in between.
void resetPeakRss();

// Names of parameterised cases (gtest allows letters, digits and "_" only).
// A file name or a description as a case name: every character but letters and digits becomes "_".
std::string caseName(const std::string& text);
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

}  // namespace testutil

#endif
