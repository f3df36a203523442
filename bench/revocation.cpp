// A revocation check by OCSP answered from the OCSP answer cache, beside the same check that goes
// to the responder: `openssl ocsp` behind the loopback peer of tests/peers (HTTP POST, a process
// per answer, as a small real responder). Both run the whole CCertRaw::CheckRevocation: the
// responder address from the certificate, the issuer from the trusted store, the record with the
// response bytes.
//
// The check from the cache runs with 1, 100 and 1,000 certificates in the key store's ca/ folder
// (the issuer and self-signed fillers): a hit must cost the same whatever the store holds.
//
// The revocation step of a whole signature, as verifications run it, checks every CA certificate
// of the path too: BM_PathRevocationFromCache measures it for a signer and its issuing CA (the
// PKI of tests/pki/make-path-revocation.sh), beside the signer's check alone.
//
// Each benchmark reports us_per_check; the summary at the end gives the ratio responder / cache
// and the goals: a hit within 10 us, at least 1000 times faster than the responder.
// usage: bench_revocation [google-benchmark flags]

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/RevokationCache.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationTypes.h>

#include <vesk/revocation.h>

#include "provider/VerificationSteps.h"
#include "support/RevocationPeer.h"
#include "support/TestUtil.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using veskapi::core::CCertRaw;
using veskapi::core::CRevokationCache;
using veskapi::core::CVerificationDescriptor;

namespace {

// A self-signed certificate named CN=filler-<n>, PEM, on one EC key for all of them.
std::string fillerPem(EVP_PKEY* key, int n) {
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), n + 1);
  X509_NAME* name = X509_NAME_new();
  const std::string cn = "filler-" + std::to_string(n);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                             -1, 0);
  X509_set_subject_name(x, name);
  X509_set_issuer_name(x, name);
  X509_NAME_free(name);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
  X509_set_pubkey(x, key);
  X509_sign(x, key, EVP_sha256());
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, x);
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(len));
  BIO_free(bio);
  X509_free(x);
  return pem;
}

constexpr int kStoreSizes[] = {1, 100, 1000};

// The peer, its PKI and key stores that trust that PKI, for the whole run: one per store size,
// its ca/ folder holding the issuer of the checked certificate and fillers up to the size.
struct World {
  testutil::RevocationPeer& peer = testutil::revocationPeer();
  testutil::TempDir keyStores;
  std::unique_ptr<testutil::ScopedEnv> env;
  std::string der;

  World() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    for (int size : kStoreSizes) {
      const std::string ca = keyStores.file(std::to_string(size) + "/ca");
      std::filesystem::create_directories(ca);
      testutil::writeFile(ca + "/inter.pem", testutil::readFile(peer.pkiPath("inter") + ".pem"));
      for (int n = 1; n < size; ++n)
        testutil::writeFile(ca + "/filler-" + std::to_string(n) + ".pem", fillerPem(key, n));
    }
    EVP_PKEY_free(key);
    makePathStore();
    useStore(kStoreSizes[0]);
    der = peer.der("signer");
    // A folder store takes its folder's own entry as proof of no change only once the folder's
    // time lies a little in the past (see platform/README.md); the stores here were just written.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  }

  void useStore(int size) { useStore(std::to_string(size)); }
  void useStore(const std::string& name) {
    env.reset();
    env = std::make_unique<testutil::ScopedEnv>("VESKAPI_KEYSTORE", keyStores.file(name).c_str());
  }

  // The PKI of make-path-revocation.sh and a key store trusting it ("path": its root and the
  // issuing CA of the signer s-good, each answered by a responder of its own issuer at the peer).
  std::string pathDer;
  void makePathStore() {
    const std::string pki = peer.pathPki();
    const std::string ca = keyStores.file("path/ca");
    std::filesystem::create_directories(ca);
    for (const char* name : {"root", "ca-good"})
      testutil::writeFile(ca + "/" + name + ".pem", testutil::readFile(pki + "/" + name + ".pem"));
    pathDer = testutil::readFile(pki + "/s-good.der");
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

void BM_RevocationFromCache(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  world().useStore(size);
  run(state, ("cache/" + std::to_string(size)).c_str(), true);
  world().useStore(kStoreSizes[0]);
}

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

// The revocation step of a signature as every verification runs it, from the cache: the signer
// and the issuing CA of its path (the root is the anchor), each answered by OCSP. `signer only`
// (argument 0) asks CheckRevocation on the signer of the same PKI alone, so the two differ by
// the path: the walk to the anchor, the CA's certificate object and its answer from the cache.
void BM_PathRevocationFromCache(benchmark::State& state) {
  World& w = world();
  const bool path = state.range(0) != 0;
  w.useStore("path");
  auto cert = std::make_unique<CCertRaw>(reinterpret_cast<unsigned char*>(w.pathDer.data()),
                                         static_cast<long>(w.pathDer.size()), CCertRaw::CERT);
  const wxDateTime signing = wxDateTime::Now();
  cert->setSignatureTime(signing);
  CRevokationCache cache;
  cert->setRevocationList(&cache);
  CVerificationDescriptor descriptor;
  descriptor.setVerificationMethod(veskapi::core::OCSP_CHECK);
  const auto once = [&] {
    if (path) return veskapi::detail::revocationStep(*cert, signing, descriptor, false);
    wxDateTime revoked;
    return cert->CheckRevocation(veskapi::core::OCSP_CHECK, wxEmptyString, &revoked, wxEmptyString,
                                 wxEmptyString, wxEmptyString, 15000, false);
  };
  if (once() != 0) state.SkipWithError("the step did not answer \"good\"");  // fills the cache
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (once() != 0) state.SkipWithError("the step did not answer \"good\"");
  const double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  state.counters["us_per_check"] = us;
  g_usPerCheck[path ? "path" : "path-signer"] = us;
  w.useStore(kStoreSizes[0]);
}

BENCHMARK(BM_RevocationFromCache)->Arg(1)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PathRevocationFromCache)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RevocationFromResponder)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CacheLookupOnly)->UseRealTime()->Unit(benchmark::kMicrosecond);

void printSummary() {
  const auto responder = g_usPerCheck.find("responder");
  if (responder == g_usPerCheck.end()) return;
  std::printf("\nSummary: OCSP revocation check of one certificate\n");
  std::printf("  from the responder        %10.1f us per check\n", responder->second);
  for (int size : kStoreSizes) {
    const auto cache = g_usPerCheck.find("cache/" + std::to_string(size));
    if (cache == g_usPerCheck.end()) continue;
    const double ratio = responder->second / cache->second;
    std::printf(
        "  from the cache, %4d in ca/ %8.1f us per check (goal 10 us: %s), ratio responder / cache %.0f "
        "(goal 1000: %s)\n",
        size, cache->second, cache->second <= 10.0 ? "met" : "MISSED", ratio,
        ratio >= 1000 ? "met" : "MISSED");
  }
  const auto path = g_usPerCheck.find("path");
  const auto signerOnly = g_usPerCheck.find("path-signer");
  if (path != g_usPerCheck.end() && signerOnly != g_usPerCheck.end())
    std::printf(
        "  the revocation step of a signature from the cache, signer and issuing CA: %.1f us; the signer "
        "alone "
        "%.1f us, so the CA of the path adds %.1f us (its own check from the cache, the walk to the "
        "anchor)\n",
        path->second, signerOnly->second, path->second - signerOnly->second);
  const auto lookup = g_usPerCheck.find("lookup");
  if (lookup != g_usPerCheck.end())
    std::printf("  of a hit, the cache's own lookup and copies: %.1f us\n", lookup->second);
}

}  // namespace

int main(int argc, char** argv) {
  // Log statements stay off, as in a host that sets no logging up.
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  world();
  return benchmain::run(argc, argv, printSummary);
}
