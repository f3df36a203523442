// What the library can do so far, end to end: set up the log file, then show the texts of a few
// verification result codes in the three languages.
//
// usage: veskapi-demo [log-file]
#include <veskapi/Msg.h>
#include <veskapi/core/Log4CxxModule.h>
#include <veskapi/core/VerificationError.h>

#include <cstdio>
#include <string>

namespace {

void show(const char* title, const wxString& text) {
  std::printf("  %-34s %s\n", title, text.utf8_str().data());
}

}  // namespace

int main(int argc, char** argv) {
  using veskapi::core::CLog4CxxModule;
  using veskapi::core::CVerificationError;

  const std::string logFile = argc > 1 ? argv[1] : "veskapi-demo.log";
  CLog4CxxModule::Initialize(logFile, CLog4CxxModule::LOGLEVEL_DEBUG, "");
  std::printf("Log file: %s\n\n", logFile.c_str());

  const struct {
    const char* title;
    int code;
    bool deMail;
    bool cert;
  } codes[] = {
      {"0 (signature)", 0, false, false},
      {"0 (certificate)", 0, false, true},
      {"0x80040000 (warning)", static_cast<int>(0x80040000u), false, false},
      {"0x80000005", static_cast<int>(0x80000005u), false, false},
      {"0x80010008", static_cast<int>(0x80010008u), false, true},
      {"0x40000020 (De-Mail)", static_cast<int>(0x40000020u), true, false},
  };
  const char* languages[] = {"German", "English", "Swedish"};
  for (int language = 0; language < 3; ++language) {
    I18N::CMsg::iLanguage = language;
    std::printf("%s:\n", languages[language]);
    for (const auto& c : codes) {
      show(c.title, CVerificationError::GetErrorString(c.code, 0, c.deMail, c.cert));
    }
    std::printf("\n");
  }
  return 0;
}
