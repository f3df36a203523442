// Verifying a signature whose certificate set holds many further certificates (as a hostile
// signer may send), in a process of its own beside openssl cms -verify on the same file (pdfsig
// for the PDF).
//
// Driver: this program started again with --driver KIND SIGNATURE CONTENT CADIR runs the
// library's check (CheckDetachedSignature, CheckEnvelopedSignature or CheckEmbeddedSignatures:
// integrity, chain and validity, SSL family on the CA directory) and renders the text report.
// Peers: `openssl cms -verify -binary -inform DER -CAfile root.pem` (with -content for the
// detached signature), and `pdfsig -no-ocsp` with an NSS database that trusts the test root. Each
// iteration runs both, ours first; ratio = ours / peer, the median of the iterations' ratios.
//
// Inputs (tests/pki/make-crowded-cms.sh): the test signer, its issuer and N further certificates,
// N = 1,000, 5,000 and 10,000 for the detached signature, 10,000 for the enveloping one and the PDF.
// usage: bench_crowded_cms [google-benchmark flags]

#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationTypes.h>

#include "BenchChild.h"
#include "BenchFixtures.h"
#include "BenchMain.h"
#include "support/TestUtil.h"

#include <benchmark/benchmark.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using veskapi::core::CInputDescriptor;
using veskapi::core::CSignatureProvider;
using veskapi::core::CVerificationDescriptor;

namespace {

constexpr int kDriverFailed = 3;
constexpr int kIterations = 3;
const int kCounts[] = {1000, 5000, 10000};

enum Kind { kDetached, kEnveloping, kPdf };
const char* const kKindNames[] = {"detached", "enveloping", "pdf"};

wxString wx(const std::string& s) { return wxString::FromUTF8(s.c_str()); }

// The check of one signature and its report; true when it passed.
bool verify(Kind kind, const std::string& signature, const std::string& content, const std::string& caDir) {
  CSignatureProvider provider(wxS("bench"));
  CVerificationDescriptor descriptor;
  descriptor.setSSLActive(true);
  descriptor.setSslCaPath(wx(caDir));
  descriptor.setVerificationModel(veskapi::core::SHELL_MODEL);
  descriptor.setVerificationObject(veskapi::core::VO_INTEGRITY | veskapi::core::VO_CERT_CHAIN |
                                   veskapi::core::VO_CERT_VALIDITY);
  if (kind == kPdf) {
    CInputDescriptor input(wx(signature));
    const std::unique_ptr<veskapi::core::CVerificationResult> result(
        provider.CheckEmbeddedSignatures(&input, &descriptor, nullptr));
    return !result->toXML().empty() && result->getErrorCode() == 0 && result->getSignatureCount() == 1;
  }
  std::unique_ptr<veskapi::core::CDetachedVerificationResult> result;
  if (kind == kDetached) {
    CInputDescriptor input(wx(content), wx(signature));
    result.reset(provider.CheckDetachedSignature(&input, &descriptor));
  } else {
    CInputDescriptor input(wx(signature));
    result.reset(provider.CheckEnvelopedSignature(&input, &descriptor));
  }
  return !result->toXML().empty() && result->getErrorCode() == 0 && result->getSignatureCount() == 1;
}

int driver(const char* kind, const char* signature, const char* content, const char* caDir) {
  for (int k = kDetached; k <= kPdf; ++k)
    if (std::strcmp(kind, kKindNames[k]) == 0)
      return verify(static_cast<Kind>(k), signature, content, caDir) ? 0 : kDriverFailed;
  return 1;
}

struct World {
  testutil::TempDir dir;
  std::string self;

  World() {
    benchmain::makeFixtures("make-pki.sh", dir.file("pki"));
    for (int count : kCounts)
      benchmain::makeFixtures("make-crowded-cms.sh", crowd(count),
                              {{"CROWD_PKI_DIR", dir.file("pki")}, {"CROWD_COUNT", std::to_string(count)}});
    mkdir(dir.file("ca").c_str(), 0700);
    for (const char* name : {"root.pem", "inter.pem"})
      testutil::writeFile(dir.file("ca/") + name, testutil::readFile(dir.file("pki/") + name));
    mkdir(dir.file("nssdb").c_str(), 0700);
    testutil::run({"certutil", "-N", "-d", nssdb(), "--empty-password"});
    testutil::run(
        {"certutil", "-A", "-d", nssdb(), "-n", "root", "-t", "CT,C,C", "-i", dir.file("pki/root.pem")});
    self = benchmain::selfPath();
  }
  std::string crowd(int count) const { return dir.file("crowd") + std::to_string(count); }
  std::string file(int count, const std::string& name) const { return crowd(count) + "/" + name; }
  std::string nssdb() const { return "sql:" + dir.file("nssdb"); }
};

World& world() {
  static World w;
  return w;
}

struct Figures {
  double oursMs = 0, peerMs = 0, ratio = 0, oursPeakMiB = 0, peerPeakMiB = 0;
};
std::map<std::pair<int, int>, Figures> g_figures;  // by kind and certificate count

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void crowded(benchmark::State& state, Kind kind, int count) {
  const World& w = world();
  const std::string signature = w.file(count, kind == kDetached     ? "crowded.p7s"
                                              : kind == kEnveloping ? "crowded.p7m"
                                                                    : "crowded.pdf");
  const std::string content = w.file(count, "data.txt");
  const std::vector<std::string> ours{w.self,    "--driver", kKindNames[kind],
                                      signature, content,    w.dir.file("ca")};
  std::vector<std::string> peer;
  if (kind == kPdf) {
    peer = {"pdfsig", "-nssdir", w.nssdb(), "-no-ocsp", signature};
  } else {
    peer = {"openssl", "cms",       "-verify", "-binary",
            "-inform", "DER",       "-CAfile", w.dir.file("pki/root.pem"),
            "-out",    "/dev/null", "-in",     signature};
    if (kind == kDetached) peer.insert(peer.end(), {"-content", content});
  }
  std::vector<double> oursMs, peerMs, ratios;
  double oursPeak = 0, peerPeak = 0;
  for (auto _ : state) {
    benchmain::ChildRun a, b;
    if (!benchmain::runChild(ours, &a) || !benchmain::runChild(peer, &b)) {
      state.SkipWithError("a child cannot be started");
      return;
    }
    if (a.exitCode != 0 || b.exitCode != 0) {
      state.SkipWithError(a.exitCode != 0 ? "the signature did not pass" : "the peer failed");
      return;
    }
    state.SetIterationTime(a.ms / 1000.0);
    oursMs.push_back(a.ms);
    peerMs.push_back(b.ms);
    ratios.push_back(a.ms / b.ms);
    oursPeak = std::max(oursPeak, a.peakMiB);
    peerPeak = std::max(peerPeak, b.peakMiB);
  }
  Figures& f = g_figures[{kind, count}];
  f = Figures{median(oursMs), median(peerMs), median(ratios), oursPeak, peerPeak};
  state.counters["peer_ms"] = f.peerMs;
  state.counters["ratio"] = f.ratio;
  state.counters["peak_rss_MiB"] = oursPeak;
  state.counters["peer_peak_rss_MiB"] = peerPeak;
}

void summary() {
  std::printf("\n%-11s %8s %10s %10s %7s %14s %14s\n", "signature", "certs", "ours ms", "peer ms", "ratio",
              "ours peak MiB", "peer peak MiB");
  for (const auto& [key, f] : g_figures)
    std::printf("%-11s %8d %10.0f %10.0f %7.2f %14.1f %14.1f\n", kKindNames[key.first], key.second, f.oursMs,
                f.peerMs, f.ratio, f.oursPeakMiB, f.peerPeakMiB);
  std::printf(
      "(peer: openssl cms -verify, pdfsig for the PDF; goal: ratio at most 2 at 10,000 certificates)\n");
  // A process's start-up is in every run: what grows with the set is the cost per certificate.
  const Figures& small = g_figures[{kDetached, 1000}];
  const Figures& large = g_figures[{kDetached, 10000}];
  if (small.oursMs > 0 && large.oursMs > 0 && small.peerMs > 0 && large.peerMs > 0)
    std::printf(
        "detached, ms per 1,000 further certificates from 1,000 to 10,000: ours %.0f, peer %.0f; "
        "time at 10,000 / time at 1,000: ours %.1f, peer %.1f (linear: about 10)\n",
        (large.oursMs - small.oursMs) / 9, (large.peerMs - small.peerMs) / 9, large.oursMs / small.oursMs,
        large.peerMs / small.peerMs);
}

}  // namespace

int main(int argc, char** argv) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  if (argc == 6 && std::strcmp(argv[1], "--driver") == 0) return driver(argv[2], argv[3], argv[4], argv[5]);
  world();
  for (int count : kCounts)
    benchmark::RegisterBenchmark(("Detached/" + std::to_string(count)).c_str(), crowded, kDetached, count)
        ->Iterations(kIterations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  for (Kind kind : {kEnveloping, kPdf})
    benchmark::RegisterBenchmark((std::string(kind == kPdf ? "Pdf" : "Enveloping") + "/10000").c_str(),
                                 crowded, kind, 10000)
        ->Iterations(kIterations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  return benchmain::run(argc, argv, summary);
}
