// A revocation check by OCSP answered from the OCSP answer cache, beside the same check that goes
// to the responder: `openssl ocsp` behind the loopback peer of tests/peers (HTTP POST, a process
// per answer, as a small real responder). Both run the whole CCertRaw::CheckRevocation: the
// responder address from the certificate, the issuer from the trusted store, the record with the
// response bytes.
//
// Each benchmark reports us_per_check; the summary at the end gives the ratio responder / cache
// and the goal that a cache hit stays well under a millisecond.
// usage: bench_revocation [google-benchmark flags]

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/RevokationCache.h>
#include <veskapi/core/VerificationTypes.h>

#include <vesk/revocation.h>

#include "support/RevocationPeer.h"
#include "support/TestUtil.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

using veskapi::core::CCertRaw;
using veskapi::core::CRevokationCache;

namespace {

// The peer, its PKI and a key store that trusts that PKI, for the whole run.
struct World {
  testutil::RevocationPeer& peer = testutil::revocationPeer();
  testutil::TempDir keyStore;
  std::unique_ptr<testutil::ScopedEnv> env;
  std::string der;

  World() {
    std::filesystem::create_directories(keyStore.file("ca"));
    for (const char* name : {"root", "inter"})
      testutil::writeFile(keyStore.file("ca/") + name + ".pem",
                          testutil::readFile(peer.pkiPath(name) + ".pem"));
    env = std::make_unique<testutil::ScopedEnv>("VESKAPI_KEYSTORE", keyStore.path().c_str());
    der = peer.der("signer");
  }

  std::unique_ptr<CCertRaw> certificate() {
    auto cert = std::make_unique<CCertRaw>(reinterpret_cast<unsigned char*>(der.data()),
                                           static_cast<long>(der.size()), CCertRaw::CERT);
    // Signed before the answers are obtained: a stored answer speaks for it.
    cert->setSignatureTime(wxDateTime(wxLongLong(1704067200) * 1000));
    return cert;
  }
};

World& world() {
  static World w;
  return w;
}

std::map<std::string, double> g_usPerCheck;

void check(CCertRaw& cert, benchmark::State& state) {
  wxDateTime revoked;
  const int code = cert.CheckRevocation(veskapi::core::OCSP_CHECK, wxEmptyString, &revoked, wxEmptyString,
                                        wxEmptyString, wxEmptyString, 15000, false);
  if (code != 0) state.SkipWithError("the check did not answer \"good\"");
}

void run(benchmark::State& state, const char* name, bool cached) {
  auto cert = world().certificate();
  CRevokationCache cache;
  if (cached) {
    cert->setRevocationList(&cache);
    check(*cert, state);  // fills the cache
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) check(*cert, state);
  const double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  state.counters["us_per_check"] = us;
  g_usPerCheck[name] = us;
}

void BM_RevocationFromCache(benchmark::State& state) { run(state, "cache", true); }

// The cache's own share of a hit: CRevokationCache::checkOCSP alone (key digest, lookup, copies).
void BM_CacheLookupOnly(benchmark::State& state) {
  World& w = world();
  std::string issuer = w.peer.der("inter");
  const std::string url = w.peer.url("/ocsp");
  std::vector<unsigned char> response(VESK_OCSP_RESPONSE_CAPACITY),
      responder(VESK_OCSP_RESPONDER_CERT_CAPACITY);
  CRevokationCache cache;
  const auto ask = [&] {
    unsigned char* r = response.data();
    unsigned char* c = responder.data();
    unsigned int rl = 0, cl = 0;
    long t = 0;
    return cache.checkOCSP(
        const_cast<char*>(url.c_str()), reinterpret_cast<unsigned char*>(w.der.data()),
        static_cast<unsigned int>(w.der.size()), reinterpret_cast<unsigned char*>(issuer.data()),
        static_cast<unsigned int>(issuer.size()), &r, &rl, &t, wxDateTime(wxLongLong(0)), &c, &cl);
  };
  if (ask() != 0) state.SkipWithError("the responder did not answer \"good\"");
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(ask());
  g_usPerCheck["lookup"] =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
}
void BM_RevocationFromResponder(benchmark::State& state) { run(state, "responder", false); }

BENCHMARK(BM_RevocationFromCache)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RevocationFromResponder)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CacheLookupOnly)->UseRealTime()->Unit(benchmark::kMicrosecond);

void printSummary() {
  const auto cache = g_usPerCheck.find("cache");
  const auto responder = g_usPerCheck.find("responder");
  if (cache == g_usPerCheck.end() || responder == g_usPerCheck.end()) return;
  std::printf("\nSummary: OCSP revocation check of one certificate\n");
  std::printf("  from the cache       %10.1f us per check (goal: below 1000 us: %s)\n", cache->second,
              cache->second < 1000.0 ? "met" : "MISSED");
  std::printf("  from the responder   %10.1f us per check\n", responder->second);
  const auto lookup = g_usPerCheck.find("lookup");
  if (lookup != g_usPerCheck.end())
    std::printf("  of a hit, the cache's own lookup and copies: %.1f us\n", lookup->second);
  std::printf("  ratio responder / cache: %.0f\n", responder->second / cache->second);
}

}  // namespace

int main(int argc, char** argv) {
  // Log statements stay off, as in a host that sets no logging up.
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  world();
  return benchmain::run(argc, argv, printSummary);
}
