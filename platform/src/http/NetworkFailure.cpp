// The network failure notes of http/NetworkFailure.h and GetNetworkFailure (vesk/proxy.h), kept
// by libveskapi.so.2 for all six shared objects (this file is built into that object alone).

#include "http/NetworkFailure.h"

#include <vesk/proxy.h>

#include "common/Utf8.h"
#include "http/HttpAddress.h"
// The card layer's log is the platform's only log; it lives in this same object.
#include "smartcard/CardSettings.h"

namespace vesk {
namespace {

thread_local std::string t_note;

}  // namespace

void beginNetworkStep() { t_note.clear(); }

void noteNetworkFailure(const std::string& step, const std::string& url, const std::string& cause) {
  try {
    // The cause may hold a system message in the process's locale.
    std::string note = repairUtf8(step + " " + httpAddressForLog(url) + ": " + cause);
    card::log(1, note);
    t_note.swap(note);
  } catch (...) {
    // Out of memory: the step fails all the same, only without its text.
    t_note.clear();
  }
}

std::string networkFailure() { return t_note; }

}  // namespace vesk

const char* GetNetworkFailure(void) { return vesk::t_note.empty() ? nullptr : vesk::t_note.c_str(); }
