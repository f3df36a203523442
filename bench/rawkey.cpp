// Signing a SHA-256 digest through an open PKCS#12 sign session (CSignatureProvider::SignHash down
// to SignHashRawSSL) beside OpenSSL's EVP_PKEY_sign with the same RSA key, in the same iterations
// (they alternate, so a passing load touches all alike), each timed by the thread's CPU clock. A session
// opens its key once: each call is a lookup, never a key load, so the ratio ours / peer should stay at 0.9 or
// above. Every value SignHash gives is verified against the certificate first: the second peer,
// EVP_PKEY_sign followed by EVP_PKEY_verify with the certificate's key in a context of its own,
// does the same work, and the ratio against it shows what the road costs beyond that.
//
// usage: bench_rawkey [google-benchmark flags]

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/SignHashInput.h>
#include <veskapi/core/SignHashResult.h>
#include <veskapi/core/SignSession.h>
#include <veskapi/core/SignatureProvider.h>

#include "BenchMain.h"
#include "support/TestUtil.h"

#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <time.h>

namespace {

// Thread CPU time: on a machine shared with other builds, wall time mostly measures the others.
struct Clock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<Clock, duration>;
  static time_point now() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return time_point(duration(static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec));
  }
};
using veskapi::core::CCertRaw;
using veskapi::core::CSignatureProvider;
using veskapi::core::CSignHashInput;
using veskapi::core::CSignHashResult;
using veskapi::core::CSignSession;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A 2048-bit RSA key and certificate made by the openssl tool, and their PKCS#12 file.
struct Key {
  testutil::TempDir dir;
  std::string keyPem = dir.file("key.pem");
  std::string certPem = dir.file("cert.pem");
  std::string p12 = dir.file("key.p12");
  Key() {
    const int made = testutil::run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                    keyPem, "-out", certPem, "-subj", "/CN=Bench Signer", "-days", "2"});
    const int exported = testutil::run({"openssl", "pkcs12", "-export", "-inkey", keyPem, "-in", certPem,
                                        "-out", p12, "-passout", "pass:bench"});
    if (made != 0 || exported != 0) {
      std::fprintf(stderr, "openssl could not make the bench key\n");
      std::exit(1);
    }
  }
};

double g_ours = 0, g_peer = 0, g_checked = 0, g_calls = 0;

void BM_SignHashSha256(benchmark::State& state) {
  static Key key;
  CSignatureProvider provider(wxString::FromUTF8("bench"));
  provider.SetSignCSPMode_PKCS12File(wxString::FromUTF8(key.p12.c_str()), wxString::FromUTF8("bench"));
  std::unique_ptr<CCertRaw> cert(provider.GetCertificateAtIndex(0));
  CSignSession* session = cert ? provider.OpenSignSession(cert.get()) : nullptr;
  if (!session || !session->isSessionOpen()) {
    state.SkipWithError("no session");
    return;
  }

  FILE* f = std::fopen(key.keyPem.c_str(), "r");
  EVP_PKEY* pkey = f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
  if (f) std::fclose(f);
  EVP_PKEY_CTX* ctx = pkey ? EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr) : nullptr;
  if (!ctx || EVP_PKEY_sign_init(ctx) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) <= 0) {
    state.SkipWithError("no OpenSSL key");
    return;
  }

  FILE* c = std::fopen(key.certPem.c_str(), "r");
  X509* x509 = c ? PEM_read_X509(c, nullptr, nullptr, nullptr) : nullptr;
  if (c) std::fclose(c);
  EVP_PKEY* pub = x509 ? X509_get0_pubkey(x509) : nullptr;
  if (!pub) {
    state.SkipWithError("no certificate");
    return;
  }

  unsigned char digest[32];
  for (int i = 0; i < 32; ++i) digest[i] = static_cast<unsigned char>(i * 7);
  CSignHashInput input(digest, 32, 1, 0);
  CSignHashResult result;
  unsigned char sig[512];
  double ours = 0, peer = 0, checked = 0;
  auto runOurs = [&] {
    const Clock::time_point t0 = Clock::now();
    const int code = provider.SignHash(&input, cert.get(), &result, session).getErrorCode();
    ours += seconds(Clock::now() - t0);
    if (code != 0) state.SkipWithError("SignHash failed");
  };
  auto runPeer = [&] {
    const Clock::time_point t0 = Clock::now();
    size_t len = sizeof sig;
    EVP_PKEY_sign(ctx, sig, &len, digest, sizeof digest);
    peer += seconds(Clock::now() - t0);
  };
  auto runChecked = [&] {
    const Clock::time_point t0 = Clock::now();
    size_t len = sizeof sig;
    EVP_PKEY_sign(ctx, sig, &len, digest, sizeof digest);
    EVP_PKEY_CTX* check = EVP_PKEY_CTX_new_from_pkey(nullptr, pub, nullptr);
    const bool good = check && EVP_PKEY_verify_init(check) > 0 &&
                      EVP_PKEY_CTX_set_rsa_padding(check, RSA_PKCS1_PADDING) > 0 &&
                      EVP_PKEY_CTX_set_signature_md(check, EVP_sha256()) > 0 &&
                      EVP_PKEY_verify(check, sig, len, digest, sizeof digest) == 1;
    EVP_PKEY_CTX_free(check);
    checked += seconds(Clock::now() - t0);
    if (!good) state.SkipWithError("the peer's signature does not verify");
  };
  int turn = 0;
  for (auto _ : state) {
    // Each takes each place in turn.
    switch (turn++ % 3) {
      case 0:
        runOurs(), runPeer(), runChecked();
        break;
      case 1:
        runPeer(), runChecked(), runOurs();
        break;
      default:
        runChecked(), runOurs(), runPeer();
        break;
    }
  }
  state.counters["ours_per_s"] = state.iterations() / ours;
  state.counters["peer_per_s"] = state.iterations() / peer;
  state.counters["ratio"] = peer / ours;
  state.counters["ratio_checked"] = checked / ours;
  g_ours += ours;
  g_peer += peer;
  g_checked += checked;
  g_calls += static_cast<double>(state.iterations());
  X509_free(x509);

  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  provider.CloseSignSession(session);
}
BENCHMARK(BM_SignHashSha256)->Unit(benchmark::kMicrosecond);

void printSummary() {
  if (g_calls == 0) return;
  const double ratio = g_peer / g_ours;
  std::printf("\nSummary (ratio = ours / peer throughput)\n");
  std::printf("%-28s %10s %10s %6s  %5s\n", "operation", "ours /s", "peer /s", "ratio", "goal");
  std::printf("%-28s %10.0f %10.0f %6.2f  0.90 %s\n", "SignHash SHA-256 RSA-2048", g_calls / g_ours,
              g_calls / g_peer, ratio, ratio >= 0.9 ? "met" : "MISSED");
  const double checked = g_checked / g_ours;
  std::printf("%-28s %10.0f %10.0f %6.2f  0.90 %s\n", "  peer signs and verifies", g_calls / g_ours,
              g_calls / g_checked, checked, checked >= 0.9 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  // As a client that keeps its log quiet: the comparison is of the signing road, not of logging.
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  return benchmain::run(argc, argv, printSummary);
}
