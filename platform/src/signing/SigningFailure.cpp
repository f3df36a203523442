#include "signing/SigningFailure.h"

#include <vesk/signing.h>

#include "common/LogText.h"
#include "common/SystemMessage.h"
#include "common/Utf8.h"
// The card layer's log is the platform's only log.
#include "smartcard/CardSettings.h"

#include <cerrno>

namespace vesk {
namespace {

thread_local std::string t_note;

}  // namespace

void beginSigningStep() { t_note.clear(); }

int refuse(int code, const std::string& text) {
  try {
    // A path or a system message may come in the process's locale; a name or a path may hold
    // control characters, which could forge a line of the log.
    std::string note = withoutControls(repairUtf8(text));
    card::log(1, note);
    t_note.swap(note);
  } catch (...) {
    // Out of memory: the call fails all the same, only without its text.
    t_note.clear();
  }
  return code;
}

std::string fileFailure(const std::string& path, const std::string& what, int error) {
  return path + " " + what + ": " + systemErrorText(error);
}

std::optional<OutputFile> createOutput(const std::string& path) {
  errno = 0;
  std::optional<OutputFile> out = OutputFile::create(path);
  if (!out)
    refuse(VESK_SIGN_E_OUTPUT, writableOutput(path) ? fileFailure(path, "cannot be written", errno)
                                                    : path + " cannot be written: it is no regular file");
  return out;
}

int commitOutput(OutputFile& out, const std::string& path) {
  const int code = out.commitOr(VESK_SIGN_E_OUTPUT);
  if (code == VESK_SIGN_E_OUTPUT)
    refuse(code, fileFailure(path, "cannot be replaced by the new version", errno));
  return code;
}

}  // namespace vesk

const char* GetSigningFailure(void) { return vesk::t_note.empty() ? nullptr : vesk::t_note.c_str(); }
