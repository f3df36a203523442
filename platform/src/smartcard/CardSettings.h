#ifndef VESK_SMARTCARD_CARDSETTINGS_H
#define VESK_SMARTCARD_CARDSETTINGS_H

// The card layer's process-wide settings (PIN dialog callback and its switch, caller-is-service,
// language) and its own log file. Every setting is read and written under one lock.

#include <vesk/platform.h>
#include <vesk/smartcard.h>

#include <optional>
#include <string>
#include <vector>

namespace vesk::card {

// A PIN or passphrase as the user typed it, wiped when it goes.
class Secret {
 public:
  Secret() = default;
  explicit Secret(const char* text);
  ~Secret();
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  const char* c_str() const { return m_bytes.empty() ? "" : m_bytes.data(); }
  size_t size() const { return m_bytes.empty() ? 0 : m_bytes.size() - 1; }
  bool empty() const { return size() == 0; }

 private:
  void wipe() noexcept;
  std::vector<char> m_bytes;  // with its NUL
};

struct PinRequest {
  int purpose = VESK_PIN_PURPOSE_LOGIN;
  int reader = -1;
  std::string tokenLabel;
  std::string certificateId;
};

// Asks the registered PIN dialog callback, when the switch is on; nothing when it is off, no
// function is registered, the callback declines or answers no text. The answer buffer is wiped
// before this returns.
std::optional<Secret> askPin(const PinRequest& request);

bool callerIsService();
void setCallerIsService(bool on);
int language();
void setLanguage(int language);
bool useCallback();
void setUseCallback(bool on);
VeskPINDialogCallback callback();
void setCallback(VeskPINDialogCallback function);

// The card layer's log (SC_InitLogging), the platform's one log: the other objects write their
// failures to it too (log is exported), the PDF object what a drawing could not draw among them.
// Levels: 0 off, 1 failures, 2 events (logins, sessions), 3 details. Lines never hold a PIN, a
// passphrase or key material.
bool openLog(const char* file, int level);
int logLevel();
void setLogLevel(int level);
VESK_API void log(int level, const std::string& line);

// Why the calling thread's card call failed, in words (SC_GetLastFailure). A call that can fail
// for the card's sake (listing readers and certificates, logins, signatures and decryptions, the
// check of a signature's value) starts with clearFailure(); noteFailure() keeps the text and writes
// it to the log at level 1, keepFailure() only keeps it. Texts name functions, answers, modules,
// readers and key ids, never a PIN.
VESK_API void clearFailure();
VESK_API void noteFailure(const std::string& text);
void keepFailure(const std::string& text);
std::string lastFailure();

}  // namespace vesk::card

#endif
