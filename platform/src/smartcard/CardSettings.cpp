#include "smartcard/CardSettings.h"

#include "common/UniqueFd.h"
#include "files/FdIo.h"
#include "files/OutputFile.h"

#include <openssl/crypto.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <mutex>

namespace vesk::card {
namespace {

struct Settings {
  std::mutex mutex;
  bool callerIsService = false;
  int language = 0;
  bool useCallback = false;
  VeskPINDialogCallback callback = nullptr;
  int logLevel = 0;
  UniqueFd logFd;
};

thread_local std::string t_failure;

// Never destroyed: a thread may still log or ask for a PIN while the process ends.
Settings& settings() {
  static Settings* s = new Settings;
  return *s;
}

}  // namespace

Secret::Secret(const char* text) {
  if (!text) return;
  const size_t n = std::strlen(text);
  m_bytes.assign(text, text + n + 1);
}

Secret::~Secret() { wipe(); }

Secret::Secret(Secret&& other) noexcept : m_bytes(std::move(other.m_bytes)) { other.m_bytes.clear(); }

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    wipe();
    m_bytes = std::move(other.m_bytes);
    other.m_bytes.clear();
  }
  return *this;
}

void Secret::wipe() noexcept {
  if (!m_bytes.empty()) OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
  m_bytes.clear();
}

std::optional<Secret> askPin(const PinRequest& request) {
  VeskPINDialogCallback function = nullptr;
  {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.useCallback) return std::nullopt;
    function = s.callback;
  }
  if (!function) return std::nullopt;
  // The buffer lives on the heap rather than the stack, so wiping it is not optimised away and no
  // copy stays in a frame that later calls reuse.
  std::vector<char> buffer(VESK_PIN_CAPACITY, '\0');
  CPINDialogCallbackParams params{};
  params.purpose = request.purpose;
  params.reader = request.reader;
  params.tokenLabel = request.tokenLabel.c_str();
  params.certificateId = request.certificateId.c_str();
  params.pin = buffer.data();
  params.pinCapacity = static_cast<unsigned int>(buffer.size());
  const bool answered = function(&params);
  std::optional<Secret> pin;
  // A callback that filled the whole buffer without a NUL gave no usable answer.
  const bool terminated = std::memchr(buffer.data(), '\0', buffer.size()) != nullptr;
  if (answered && terminated && buffer[0] != '\0') pin.emplace(buffer.data());
  OPENSSL_cleanse(buffer.data(), buffer.size());
  log(2, answered ? "PIN dialog answered" : "PIN dialog declined");
  return pin;
}

bool callerIsService() {
  Settings& s = settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.callerIsService;
}

void setCallerIsService(bool on) {
  Settings& s = settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.callerIsService = on;
}

int language() {
  Settings& s = settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.language;
}

void setLanguage(int language) {
  Settings& s = settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.language = language;
}

bool useCallback() {
  Settings& s = settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.useCallback;
}

void setUseCallback(bool on) {
  Settings& s = settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.useCallback = on;
}

VeskPINDialogCallback callback() {
  Settings& s = settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.callback;
}

void setCallback(VeskPINDialogCallback function) {
  Settings& s = settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.callback = function;
}

bool openLog(const char* file, int level) {
  if (!file || !*file) return false;
  // The log names readers, tokens and certificates: only the user may read it.
  UniqueFd fd = openAppendOutput(file, 0600);
  if (!fd.valid()) return false;
  Settings& s = settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.logFd = std::move(fd);
  s.logLevel = level;
  return true;
}

int logLevel() {
  Settings& s = settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.logLevel;
}

void setLogLevel(int level) {
  Settings& s = settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.logLevel = level;
}

void log(int level, const std::string& line) {
  Settings& s = settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.logFd.valid() || level <= 0 || level > s.logLevel) return;
  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  if (::gmtime_r(&now, &utc)) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  const std::string text = std::string(stamp) + " " + line + "\n";
  // A line that cannot be written is dropped: logging never fails the call it describes.
  writeAll(s.logFd.get(), text.data(), text.size());
}

void clearFailure() { t_failure.clear(); }

void noteFailure(const std::string& text) {
  log(1, text);
  t_failure = text;
}

void keepFailure(const std::string& text) { t_failure = text; }

std::string lastFailure() { return t_failure; }

}  // namespace vesk::card
