/*
 * Serves signature bytes to callers of the vesk/pdf.h reader functions from a process-wide map of
 * path to signature list, which StandInDocument objects fill. An object registers its path on
 * construction, replacing any entry already there, and erases it in its destructor. The three
 * extern "C" functions all route to serve, which counts each call that names a registered path
 * with a non-null len. One mutex guards the map and every counter.
 */
#include "sigdata/PdfReaderStandIn.h"

#include <vesk/pdf.h>

#include <cstring>
#include <map>
#include <mutex>

namespace testutil {
namespace {

// calls also counts requests that then fail on the index or on a missing item.
struct Registered {
  std::vector<StandInSignature> signatures;
  int calls = 0;
};

// Function-local statics, so mutex and map are built on first use, whichever call comes first.
std::mutex& lock() {
  static std::mutex m;
  return m;
}

std::map<std::string, Registered>& documents() {
  static std::map<std::string, Registered> d;
  return d;
}

// The two-call protocol of vesk/pdf.h over one item.
int serve(const char* path, int index, bool cert, unsigned char* buffer, int64_t* len) {
  std::lock_guard<std::mutex> guard(lock());
  auto it = path ? documents().find(path) : documents().end();
  // A null or unknown path, or a null len, fails before the counter moves.
  if (it == documents().end() || !len) return VESK_E_ARGUMENT;
  ++it->second.calls;
  if (index < 0 || static_cast<size_t>(index) >= it->second.signatures.size()) return VESK_E_ARGUMENT;
  const StandInSignature& sig = it->second.signatures[static_cast<size_t>(index)];
  const std::string& item = cert ? sig.cert : sig.contents;
  // An empty string means the item is absent, reported as a parse error.
  if (item.empty()) return VESK_E_PARSE;
  // With no buffer the call only reports the size. With one, a buffer smaller than the item gives
  // VESK_E_CAPACITY and leaves *len unchanged: a 300-byte item with *len 256 returns the error and
  // *len stays 256.
  if (buffer) {
    if (*len < static_cast<int64_t>(item.size())) return VESK_E_CAPACITY;
    std::memcpy(buffer, item.data(), item.size());
  }
  *len = static_cast<int64_t>(item.size());
  return VESK_OK;
}

}  // namespace

StandInDocument::StandInDocument(std::string path, std::vector<StandInSignature> signatures) : m_path(path) {
  std::lock_guard<std::mutex> guard(lock());
  // Registering a path again resets its call count to 0.
  documents()[m_path] = Registered{std::move(signatures), 0};
}

StandInDocument::~StandInDocument() {
  std::lock_guard<std::mutex> guard(lock());
  documents().erase(m_path);
}

int StandInDocument::calls() const {
  std::lock_guard<std::mutex> guard(lock());
  auto it = documents().find(m_path);
  // Once the entry is gone, the count reads 0.
  return it == documents().end() ? 0 : it->second.calls;
}

}  // namespace testutil

extern "C" {

int GetSignaturePKCS7(const char* path, int index, unsigned char* buffer, int64_t* len) {
  return testutil::serve(path, index, false, buffer, len);
}

int GetSignaturePKCS1(const char* path, int index, unsigned char* buffer, int64_t* len) {
  // Hands out the same contents as GetSignaturePKCS7.
  return testutil::serve(path, index, false, buffer, len);
}

// The unnamed int is ignored; only the certificate item is served.
int GetSignaturePKCS1Cert(const char* path, int index, int, unsigned char* buffer, int64_t* len) {
  return testutil::serve(path, index, true, buffer, len);
}

}  // extern "C"
