// A verification against a large trusted store beside the same verification against a small one:
// a detached signature by the test PKI's signer (made by `openssl cms -sign`), checked by
// CSignatureProvider::CheckDetachedSignature (integrity, chain, validity; no revocation) with the
// signer's issuing CA and root in the plain family's store (the key store's ca/ folder) and in the
// ssl family's CA directory. The small stores hold those two certificates; the large one is the
// store of tests/pki/make-large-stores.sh: 10^4 further certificates in files named to sort
// before them, half of them self-signed CAs of names of their own, half certificates that carry
// the issuing CA's name under another key (an issuer lookup by name alone has 5,000 candidates).
//
// BM_PlainFamily and BM_SslFamily alternate small and large store within every iteration, so a
// load that comes and goes on the shared machine touches both alike; the first verification of
// the process on each store (the folder loaded) is timed once and reported apart. BM_Load loads
// the large CA directory afresh (sslCleanUpCAStore, then one chain lookup) beside the peers:
// OpenSSL reading every file of the folder into an X509_STORE (what `openssl verify -CAfile`
// does with a bundle of them), and OpenSSL's parse of every certificate alone.
//
// The summary gives the ratio large / small per verification after the first call (goal: at most
// 2) and the load beside OpenSSL's.
// usage: bench_ca_store [google-benchmark flags]

#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationTypes.h>

#include <vesk/chain.h>

#include "support/ChainPki.h"
#include "support/SettledFiles.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

using veskapi::core::CDetachedVerificationResult;
using veskapi::core::CInputDescriptor;
using veskapi::core::CSignatureProvider;
using veskapi::core::CVerificationDescriptor;

namespace {

// The signature, its document and the stores: key-store roots small/ and large/ (each with a ca/
// folder), CA directories small/ca and large/store.
struct World {
  testutil::TempDir dir;
  std::string document = dir.file("doc.txt");
  std::string signature = dir.file("doc.p7s");
  std::string large = testutil::largeStoresDir();
  std::string smallRoot = dir.file("small");

  World() {
    testutil::writeFile(document, "Vertrag Nr. 4711\r\n");
    bool ok = false;
    testutil::openssl(
        {"cms", "-sign", "-binary", "-in", document, "-signer", testutil::pkiPath("signer.pem"), "-inkey",
         testutil::pkiPath("signer.key"), "-md", "sha256", "-outform", "DER", "-out", signature},
        &ok);
    if (!ok) std::fprintf(stderr, "openssl cms -sign failed\n");
    std::filesystem::create_directories(smallRoot + "/ca");
    for (const char* name : {"inter.pem", "root.pem"})
      testutil::writeFile(smallRoot + "/ca/" + name, testutil::readFile(testutil::pkiPath(name)));
    // Until then every call would read a store anew (files/FileStamp.h, settledBefore); the large
    // one is young only when its fixture was made just now.
    testutil::waitUntilSettled(smallRoot + "/ca");
    testutil::waitUntilSettled(large + "/store");
  }
};

World& world() {
  static World w;
  return w;
}

class Verifier {
 public:
  // `keyStore`: the key store root (plain family), or the CA directory (ssl family).
  Verifier(bool ssl, const std::string& store) : m_ssl(ssl), m_store(store) {
    m_descriptor.setVerificationModel(veskapi::core::SHELL_MODEL);
    m_descriptor.setVerificationObject(veskapi::core::VO_INTEGRITY | veskapi::core::VO_CERT_CHAIN |
                                       veskapi::core::VO_CERT_VALIDITY);
    m_descriptor.setSSLActive(ssl);
    if (ssl) m_descriptor.setSslCaPath(wxString::FromUTF8(store.c_str()));
    m_input = std::make_unique<CInputDescriptor>(wxString::FromUTF8(world().document.c_str()),
                                                 wxString::FromUTF8(world().signature.c_str()));
  }

  // One verification; true when it found nothing wrong.
  bool verify() {
    std::unique_ptr<testutil::ScopedEnv> env;
    if (!m_ssl) env = std::make_unique<testutil::ScopedEnv>("VESKAPI_KEYSTORE", m_store.c_str());
    std::unique_ptr<CDetachedVerificationResult> result(
        m_provider.CheckDetachedSignature(m_input.get(), &m_descriptor));
    return result && result->getErrorCode() == 0 && !result->isAppErrorOccured();
  }

 private:
  bool m_ssl;
  std::string m_store;
  CVerificationDescriptor m_descriptor;
  CSignatureProvider m_provider{wxS("bench")};
  std::unique_ptr<CInputDescriptor> m_input;
};

struct Figures {
  double firstSmallMs = 0, firstLargeMs = 0, smallUs = 0, largeUs = 0;
};
std::map<std::string, Figures> g_figures;
double g_loadMs = 0, g_opensslLoadMs = 0, g_opensslParseMs = 0;

double msOf(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The family's small and large store, alternating.
void run(benchmark::State& state, const char* family, bool ssl) {
  World& w = world();
  Verifier small(ssl, ssl ? w.smallRoot + "/ca" : w.smallRoot);
  Verifier large(ssl, ssl ? w.large + "/store" : w.large + "/keystore");
  Figures& f = g_figures[family];
  auto t0 = std::chrono::steady_clock::now();
  const bool smallOk = small.verify();
  auto t1 = std::chrono::steady_clock::now();
  const bool largeOk = large.verify();
  auto t2 = std::chrono::steady_clock::now();
  if (f.firstSmallMs == 0) {
    f.firstSmallMs = msOf(t1 - t0);
    f.firstLargeMs = msOf(t2 - t1);
  }
  if (!smallOk || !largeOk) state.SkipWithError("a verification found something wrong");
  std::chrono::steady_clock::duration smallTime{}, largeTime{};
  for (auto _ : state) {
    t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(small.verify());
    t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(large.verify());
    t2 = std::chrono::steady_clock::now();
    smallTime += t1 - t0;
    largeTime += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  f.smallUs = msOf(smallTime) * 1000 / n;
  f.largeUs = msOf(largeTime) * 1000 / n;
  state.counters["small_us"] = f.smallUs;
  state.counters["large_us"] = f.largeUs;
  state.counters["ratio"] = f.largeUs / f.smallUs;
}

void BM_PlainFamily(benchmark::State& state) { run(state, "plain", false); }
void BM_SslFamily(benchmark::State& state) { run(state, "ssl", true); }

// Loading the large CA directory afresh beside OpenSSL reading every file of it into a store.
void BM_Load(benchmark::State& state) {
  const std::string folder = world().large + "/store";
  const std::string signer = testutil::pkiDer("signer");
  const auto* der = reinterpret_cast<const unsigned char*>(signer.data());
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  std::chrono::steady_clock::duration ours{}, peer{}, parse{};
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    sslCleanUpCAStore();
    if (sslCERT_getChainSize(der, static_cast<int>(signer.size()), folder.c_str()) != 2)
      state.SkipWithError("the chain was not found");
    auto t1 = std::chrono::steady_clock::now();
    X509_STORE* store = X509_STORE_new();
    for (const std::string& file : files) {
      BIO* bio = BIO_new_file(file.c_str(), "r");
      while (X509* x = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr) {
        X509_STORE_add_cert(store, x);
        X509_free(x);
      }
      BIO_free(bio);
    }
    X509_STORE_free(store);
    auto t2 = std::chrono::steady_clock::now();
    for (const std::string& file : files) {
      BIO* bio = BIO_new_file(file.c_str(), "r");
      while (X509* x = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr) X509_free(x);
      BIO_free(bio);
    }
    auto t3 = std::chrono::steady_clock::now();
    ours += t1 - t0;
    peer += t2 - t1;
    parse += t3 - t2;
  }
  const double n = static_cast<double>(state.iterations());
  g_loadMs = msOf(ours) / n;
  g_opensslLoadMs = msOf(peer) / n;
  g_opensslParseMs = msOf(parse) / n;
  state.counters["ours_ms"] = g_loadMs;
  state.counters["openssl_ms"] = g_opensslLoadMs;
  state.counters["openssl_parse_ms"] = g_opensslParseMs;
}

BENCHMARK(BM_PlainFamily)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(5);
BENCHMARK(BM_SslFamily)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(5);
BENCHMARK(BM_Load)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void printSummary() {
  std::printf("\nSummary: detached signature, integrity + chain + validity; %d further certificates\n",
              testutil::kLargeStoreFillers);
  for (const auto& [family, f] : g_figures) {
    std::printf("  %-5s first call of the process: small %8.1f ms, large %8.1f ms\n", family.c_str(),
                f.firstSmallMs, f.firstLargeMs);
    std::printf("  %-5s later calls: small %8.1f us, large %8.1f us, large / small %.2f (goal <= 2)\n",
                family.c_str(), f.smallUs, f.largeUs, f.largeUs / f.smallUs);
  }
  if (g_opensslLoadMs > 0)
    std::printf(
        "  load of the large CA directory: ours %.1f ms; OpenSSL's store %.1f ms (ours / OpenSSL %.3f); "
        "OpenSSL's parse of every certificate alone %.1f ms (ours / that %.2f)\n",
        g_loadMs, g_opensslLoadMs, g_loadMs / g_opensslLoadMs, g_opensslParseMs, g_loadMs / g_opensslParseMs);
}

}  // namespace

int main(int argc, char** argv) {
  // Log statements stay off, as in a host that sets no logging up.
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  world();
  return benchmain::run(argc, argv, printSummary);
}
