// The structural check of a chain beside the walk it judges: a chain of three issuers (leaf3 of
// the chain test PKI: Chain Sub CA A, Chain Issuing CA A, Chain Root A) in a CA directory, through
// the ssl family of the platform and through CCertRaw::CheckChain. The peer is OpenSSL's own
// X509_verify_cert over the same certificates (with signatures and times), in the same run.
//
// Each benchmark reports us_per_call; the summary gives the structural check's cost against the
// walk alone, against the whole CheckChain and against OpenSSL's verification.
// usage: bench_chain [google-benchmark flags]

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/VerificationTypes.h>

#include <vesk/chain.h>

#include "common/OsslPtr.h"
#include "trust/PathStructure.h"

#include "support/ChainPki.h"
#include "support/SettledFiles.h"
#include "support/TestUtil.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using veskapi::core::CCertRaw;

namespace {

// 2025-06-01 00:00:00 UTC: every certificate of the chain is valid then.
constexpr long long kAt = 1748736000;

struct World {
  testutil::TempDir dir;
  std::string ca = dir.file("ca");
  std::string leaf = testutil::chainDer("leaf3");

  World() {
    testutil::fillTrustFolder(ca, {"root-a", "inter-a", "inter2-a"});
    // Until then every call would read the folder anew (files/FileStamp.h, settledBefore).
    testutil::waitUntilSettled(ca);
  }

  const unsigned char* der() const { return reinterpret_cast<const unsigned char*>(leaf.data()); }
  int size() const { return static_cast<int>(leaf.size()); }
};

World& world() {
  static World w;
  return w;
}

std::map<std::string, double> g_us;

template <typename F>
void measure(benchmark::State& state, const char* name, F&& call) {
  if (!call()) state.SkipWithError("the chain did not check out");
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(call());
  const double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  state.counters["us_per_call"] = us;
  g_us[name] = us;
}

// The walk alone: the platform counts the issuers up to the anchor on its store snapshot.
void BM_Walk(benchmark::State& state) {
  const World& w = world();
  measure(state, "walk", [&] { return sslCERT_getChainSize(w.der(), w.size(), w.ca.c_str()) == 3; });
}

// Everything of the platform that CheckChain asks besides the structure: the count, each issuer,
// each link's signature, the anchor.
void BM_WalkWithLinks(benchmark::State& state) {
  const World& w = world();
  std::vector<unsigned char> buffer(VESK_CHAIN_CERT_CAPACITY);
  measure(state, "links", [&] {
    bool ok = sslCERT_getChainSize(w.der(), w.size(), w.ca.c_str()) == 3;
    std::string link = w.leaf;
    for (int i = 0; i < 3 && ok; ++i) {
      unsigned char* p = buffer.data();
      int length = 0;
      const auto* bytes = reinterpret_cast<const unsigned char*>(link.data());
      ok = sslCERT_getNextChainCert(bytes, static_cast<int>(link.size()), &p, &length, w.ca.c_str()) == 0 &&
           sslCERT_checkCertSignature(bytes, static_cast<int>(link.size()), p, length, w.ca.c_str()) == 0;
      link.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
    }
    return ok && sslCERT_isTrustAnchor(reinterpret_cast<const unsigned char*>(link.data()),
                                       static_cast<int>(link.size()), w.ca.c_str()) == 0;
  });
}

// The structural check: the same walk, then OpenSSL's path validation over the walked path.
void BM_Structure(benchmark::State& state) {
  const World& w = world();
  measure(state, "structure", [&] {
    const char* reason = nullptr;
    return sslCERT_checkChainStructure(w.der(), w.size(), &reason, w.ca.c_str()) == 0;
  });
}

// The structural check's own part: OpenSSL's path validation over the path, already walked and
// parsed.
void BM_StructureAlone(benchmark::State& state) {
  std::vector<vesk::X509Ptr> owned;
  std::vector<X509*> path;
  for (const char* name : {"leaf3", "inter2-a", "inter-a", "root-a"}) {
    const std::string der = testutil::chainDer(name);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    owned.emplace_back(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    path.push_back(owned.back().get());
  }
  measure(state, "alone", [&] { return vesk::judgePathStructure(path, vesk::PathTop::Anchor).sound; });
}

// The library's whole chain check under the shell model, the structural check included.
void BM_CheckChain(benchmark::State& state) {
  World& w = world();
  CCertRaw cert(reinterpret_cast<unsigned char*>(w.leaf.data()), static_cast<long>(w.leaf.size()),
                CCertRaw::CERT);
  cert.setSSLActive(true);
  cert.setSSLCaPath(wxString::FromUTF8(w.ca.c_str()));
  const wxDateTime at(wxLongLong(kAt) * 1000);
  measure(state, "checkchain", [&] { return cert.CheckChain(veskapi::core::SHELL_MODEL, at) == 0; });
}

// The peer: OpenSSL verifies the same chain from the same files, parsed once, signatures and
// times included.
void BM_OpensslVerify(benchmark::State& state) {
  const auto parse = [](const std::string& name) {
    const std::string der = testutil::chainDer(name);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  };
  X509* leaf = parse("leaf3");
  X509* root = parse("root-a");
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  sk_X509_push(untrusted, parse("inter2-a"));
  sk_X509_push(untrusted, parse("inter-a"));
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, root);
  measure(state, "openssl", [&] {
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, leaf, untrusted);
    X509_STORE_CTX_set_time(ctx, 0, static_cast<time_t>(kAt));
    const bool ok = X509_verify_cert(ctx) == 1;
    X509_STORE_CTX_free(ctx);
    return ok;
  });
  X509_STORE_free(store);
  sk_X509_pop_free(untrusted, X509_free);
  X509_free(root);
  X509_free(leaf);
}

BENCHMARK(BM_Walk)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkWithLinks)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Structure)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StructureAlone)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckChain)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpensslVerify)->UseRealTime()->Unit(benchmark::kMicrosecond);

void printSummary() {
  for (const char* name : {"walk", "links", "structure", "alone", "checkchain", "openssl"})
    if (!g_us.count(name)) return;
  const double walk = g_us["walk"], links = g_us["links"], structure = g_us["structure"];
  const double alone = g_us["alone"];
  const double whole = g_us["checkchain"], openssl = g_us["openssl"];
  std::printf("\nSummary: chain of three issuers (ssl family, CA directory)\n");
  std::printf("  walk (count only)              %8.1f us\n", walk);
  std::printf("  walk, issuers, links, anchor   %8.1f us\n", links);
  std::printf("  structural check (with walk)   %8.1f us\n", structure);
  std::printf("  path validation alone          %8.1f us\n", alone);
  std::printf("  CCertRaw::CheckChain           %8.1f us\n", whole);
  std::printf("  OpenSSL X509_verify_cert       %8.1f us\n", openssl);
  std::printf("  path validation alone / walk: %.3f; structural check / walk: %.2f\n", alone / walk,
              structure / walk);
  std::printf(
      "  share of CheckChain: path validation alone %.1f %%, structural check with its walk %.0f %%\n",
      100.0 * alone / whole, 100.0 * structure / whole);
  std::printf("  structural check / OpenSSL's whole verification: %.2f (path validation alone: %.3f)\n",
              structure / openssl, alone / openssl);
}

}  // namespace

int main(int argc, char** argv) {
  // Log statements stay off, as in a host that sets no logging up.
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  world();
  return benchmain::run(argc, argv, printSummary);
}
