// Verifications against large CRLs in the store, beside `openssl verify -crl_check` on the same
// files, and beside the same verification against a small CRL.
//
// Driver: this program started again with --driver FAMILY STORE CONTENT SIGNATURE CALLS OUT runs
// the library's detached-signature check (CheckDetachedSignature: integrity, chain, validity and
// the CRL step on the store, method 1) CALLS times in one process, FAMILY "keystore" (STORE is the
// key store's root, CRL in crl/), "cadir" (the SSL family, STORE its CA directory) or "cadir10k"
// (the same, the CA directory holding besides the 10^4 further certificates of the large store of
// tests/pki/make-large-stores.sh, half of them in the issuing CA's name), and writes
// to OUT the milliseconds of the first call, the median of the later ones and the last one, which
// follows a pause and so looks at every file of the store's folders again, as a call does once a
// second. The first call of the process reads the store and walks the CRL; the later ones find it
// unchanged.
// Peer: `openssl verify -crl_check -CAfile chain.pem -CRLfile CRL signer.pem`, a process per
// verification, which parses the CRL each time.
//
// Folders of many CRLs: `<family>/crls-1-vs-1e4` runs the driver on a store whose CRL folder holds
// 10^4 CRLs of the issuing CA (all signed by it, a minute apart, make-crl.py --copies) and on one
// holding only the newest of them, alternately, and reports the ratio of their later calls.
//
// Inputs: the test PKI (tests/pki/make-pki.sh), its signer's CMS made by openssl, and CRLs of its
// issuing CA made by tests/pki/make-crl.py: the PKI's own small CRL, 10^6 entries (some 22 MB)
// and 10^7 entries (some 223 MB, under the 256 MiB limit of a CRL file), and the folder of 10^4
// small CRLs. The PKI and the large CRLs are kept in the build tree (bench/crl-cache/, the CRLs
// named by the issuer's certificate), since writing them takes minutes.
// usage: bench_crl [google-benchmark flags]

#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationTypes.h>

#include "BenchChild.h"
#include "BenchFixtures.h"
#include "BenchMain.h"
#include "support/ChainPki.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <benchmark/benchmark.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <openssl/evp.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using veskapi::core::CInputDescriptor;
using veskapi::core::CSignatureProvider;
using veskapi::core::CVerificationDescriptor;

namespace {

constexpr int kDriverFailed = 3;
constexpr int kCalls = 20;
constexpr int kManyCrls = 10000;
// Longer than the stores' interval between two looks at every file of a folder (1 s).
constexpr std::chrono::milliseconds kPastTheLook{1200};

wxString wx(const std::string& s) { return wxString::FromUTF8(s.c_str()); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// ---- the driver: the library's check, CALLS times in one process

bool verifyOnce(bool ssl, const std::string& store, const std::string& content,
                const std::string& signature) {
  CSignatureProvider provider(wxS("bench"));
  CVerificationDescriptor descriptor;
  descriptor.setSSLActive(ssl);
  if (ssl) descriptor.setSslCaPath(wx(store));
  descriptor.setVerificationModel(veskapi::core::SHELL_MODEL);
  descriptor.setVerificationMethod(veskapi::core::CSP_CHECK);
  descriptor.setVerificationObject(veskapi::core::VO_ALL_STEPS);
  CInputDescriptor input(wx(content), wx(signature));
  const std::unique_ptr<veskapi::core::CDetachedVerificationResult> result(
      provider.CheckDetachedSignature(&input, &descriptor));
  return result && result->getErrorCode() == 0 && result->getSignatureCount() == 1;
}

int driver(const std::string& family, const std::string& store, const std::string& content,
           const std::string& signature, int calls, const std::string& out) {
  const bool ssl = family != "keystore";
  if (!ssl) setenv("VESKAPI_KEYSTORE", store.c_str(), 1);
  std::vector<double> ms;
  for (int i = 0; i < calls; ++i) {
    // The last call comes after a pause past the stores' once-a-second look at every file, so that
    // it pays that look: what a process that keeps checking pays once a second.
    if (i == calls - 1 && i > 1) std::this_thread::sleep_for(kPastTheLook);
    const auto start = std::chrono::steady_clock::now();
    if (!verifyOnce(ssl, store, content, signature)) return kDriverFailed;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  const double first = ms.front();
  const double look = ms.size() > 2 ? ms.back() : 0;
  ms.erase(ms.begin());
  if (look > 0) ms.pop_back();
  FILE* f = std::fopen(out.c_str(), "w");
  if (!f) return 1;
  std::fprintf(f, "%.3f %.3f %.3f\n", first, median(ms), look);
  std::fclose(f);
  return 0;
}

// ---- the inputs

std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[32];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  return testutil::hexOf(digest, 8);
}

struct World {
  testutil::TempDir dir;
  std::string self;
  std::map<std::string, std::string> crls;  // by name: "small", "1e6", "1e7"

  World() {
    // The PKI is kept with the large CRLs its issuing CA signed: made once for the build tree.
    const std::string cache = std::string(VESKAPI_TEST_BINARY_DIR) + "/crl-cache";
    m_pki = cache + "/pki";
    if (!testutil::fileExists(m_pki + "/inter.key")) {
      std::filesystem::remove_all(m_pki);
      benchmain::makeFixtures("make-pki.sh", m_pki);
    }
    testutil::writeFile(dir.file("doc.txt"), "Rechnung 2026-0815\n");
    bool ok = false;
    testutil::openssl({"cms", "-sign", "-binary", "-in", dir.file("doc.txt"), "-signer", pki("signer.pem"),
                       "-inkey", pki("signer.key"), "-certfile", pki("inter.pem"), "-md", "sha256",
                       "-outform", "DER", "-out", dir.file("doc.p7s")},
                      &ok);
    if (!ok) {
      std::fprintf(stderr, "the signature cannot be made\n");
      std::exit(1);
    }
    testutil::writeFile(dir.file("chain.pem"),
                        testutil::readFile(pki("root.pem")) + testutil::readFile(pki("inter.pem")));
    crls["small"] = pki("www/inter.crl");
    const std::string issuer = sha256Hex(testutil::readFile(pki("inter.pem")));
    for (const auto& [name, count] : {std::pair<const char*, long>{"1e6", 1000000}, {"1e7", 10000000}}) {
      const std::string file = cache + "/inter-" + issuer + "-" + name + ".crl";
      if (!testutil::fileExists(file)) {
        std::fprintf(stderr, "writing a CRL of %ld entries into %s\n", count, file.c_str());
        std::string out;
        // thisUpdate an hour ago, nextUpdate in a year (the file is kept for later runs).
        const long now = static_cast<long>(time(nullptr));
        if (testutil::run({"/usr/bin/python3", std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/make-crl.py",
                           file + ".part", "--issuer", pki("inter.pem"), "--key", pki("inter.key"), "--last",
                           std::to_string(now - 3600), "--next", std::to_string(now + 365L * 86400),
                           "--count", std::to_string(count)},
                          &out) != 0) {
          std::fprintf(stderr, "make-crl.py failed:\n%s\n", out.c_str());
          std::exit(1);
        }
        std::filesystem::rename(file + ".part", file);
      }
      crls[name] = file;
    }
    // 10^4 CRLs of the issuing CA (00000.crl the newest, which a check chooses), each in a file.
    const std::string many = cache + "/inter-" + issuer + "-1e4-crls";
    if (!testutil::fileExists(many + "/09999.crl")) {
      std::fprintf(stderr, "writing 10^4 CRLs into %s\n", many.c_str());
      std::filesystem::remove_all(many + ".part");
      std::filesystem::remove_all(many);
      std::string out;
      const long now = static_cast<long>(time(nullptr));
      if (testutil::run(
              {"/usr/bin/python3", std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/make-crl.py", many + ".part",
               "--issuer", pki("inter.pem"), "--key", pki("inter.key"), "--last", std::to_string(now - 3600),
               "--next", std::to_string(now + 365L * 86400), "--copies", std::to_string(kManyCrls)},
              &out) != 0) {
        std::fprintf(stderr, "make-crl.py failed:\n%s\n", out.c_str());
        std::exit(1);
      }
      std::filesystem::rename(many + ".part", many);
    }
    for (const char* family : {"keystore", "cadir"}) {
      for (const auto& [name, count] : {std::pair<const char*, int>{"one-crl", 1}, {"1e4-crls", kManyCrls}}) {
        const std::string root = store(family, name);
        const bool keyStore = std::strcmp(family, "keystore") == 0;
        const std::string crlDir = keyStore ? root + "/crl" : root;
        const std::string caDir = keyStore ? root + "/ca" : root;
        std::filesystem::create_directories(crlDir);
        std::filesystem::create_directories(caDir);
        for (const char* cert : {"root.pem", "inter.pem"})
          std::filesystem::copy_file(pki(cert), caDir + "/" + cert);
        for (int i = 0; i < count; ++i) {
          char file[16];
          std::snprintf(file, sizeof file, "%05d.crl", i);
          // Copies, as a store holds them: a look at a link also resolves its target.
          std::filesystem::copy_file(many + "/" + file, crlDir + "/" + file);
        }
      }
    }
    // A store of each kind per CRL: the key store (ca/, crl/) and a CA directory.
    for (const auto& [name, crl] : crls) {
      const std::string keyStore = store("keystore", name);
      std::filesystem::create_directories(keyStore + "/ca");
      std::filesystem::create_directories(keyStore + "/crl");
      const std::string caDir = store("cadir", name);
      std::filesystem::create_directories(caDir);
      for (const char* cert : {"root.pem", "inter.pem"}) {
        std::filesystem::copy_file(pki(cert), keyStore + "/ca/" + cert);
        std::filesystem::copy_file(pki(cert), caDir + "/" + cert);
      }
      // Links, not copies: the files are large.
      std::filesystem::create_symlink(crl, keyStore + "/crl/inter.crl");
      std::filesystem::create_symlink(crl, caDir + "/inter.crl");
    }
    // The CA directory of 10^4 further certificates (only the large store's fillers: its own
    // anchors are of another PKI) beside the small CRL and the CRL of 10^6 entries.
    const std::string fillers = testutil::largeStoresDir() + "/store";
    for (const char* name : {"small", "1e6"}) {
      const std::string caDir = store("cadir10k", name);
      std::filesystem::create_directories(caDir);
      for (const auto& entry : std::filesystem::directory_iterator(fillers))
        if (entry.path().filename().string().rfind("0-filler-", 0) == 0)
          std::filesystem::create_symlink(entry.path(), caDir + "/" + entry.path().filename().string());
      for (const char* cert : {"root.pem", "inter.pem"})
        std::filesystem::copy_file(pki(cert), caDir + "/" + cert);
      std::filesystem::create_symlink(crls[name], caDir + "/inter.crl");
    }
    self = benchmain::selfPath();
  }
  std::string pki(const std::string& name) const { return m_pki + "/" + name; }
  std::string m_pki;
  std::string store(const std::string& family, const std::string& crl) const {
    return dir.file(family + "-" + crl);
  }
};

World& world() {
  static World w;
  return w;
}

struct Figures {
  double firstMs = 0, laterMs = 0, peakMiB = 0;
  double peerMs = 0, peerPeakMiB = 0;
  bool peerAnswered = false;
};
std::map<std::string, Figures> g_figures;  // by "family/crl"

void crlCheck(benchmark::State& state, const std::string& family, const std::string& crl, bool withPeer) {
  const World& w = world();
  const std::string out = w.dir.file("driver-" + family + "-" + crl + ".txt");
  const std::vector<std::string> ours{w.self,
                                      "--driver",
                                      family,
                                      w.store(family, crl),
                                      w.dir.file("doc.txt"),
                                      w.dir.file("doc.p7s"),
                                      std::to_string(kCalls),
                                      out};
  const std::vector<std::string> peer{
      "openssl",  "verify",       "-crl_check",       "-CAfile", w.dir.file("chain.pem"),
      "-CRLfile", w.crls.at(crl), w.pki("signer.pem")};
  Figures& f = g_figures[family + "/" + crl];
  std::vector<double> first, later, peerMs;
  for (auto _ : state) {
    benchmain::ChildRun a, b;
    if (!benchmain::runChild(ours, &a)) {
      state.SkipWithError("the driver cannot be started");
      return;
    }
    if (a.exitCode != 0) {
      state.SkipWithError("the signature did not pass");
      return;
    }
    double firstMs = 0, laterMs = 0, lookMs = 0;
    if (std::sscanf(testutil::readFile(out).c_str(), "%lf %lf %lf", &firstMs, &laterMs, &lookMs) != 3) {
      state.SkipWithError("the driver wrote no figures");
      return;
    }
    first.push_back(firstMs);
    later.push_back(laterMs);
    f.peakMiB = std::max(f.peakMiB, a.peakMiB);
    state.SetIterationTime(firstMs / 1000.0);
    if (withPeer) {
      benchmain::ChildBounds bounds;
      bounds.seconds = 900;
      if (!benchmain::runChild(peer, &b, bounds)) {
        state.SkipWithError("openssl cannot be started");
        return;
      }
      f.peerAnswered = b.exitCode == 0;
      if (f.peerAnswered) peerMs.push_back(b.ms);
      f.peerPeakMiB = std::max(f.peerPeakMiB, b.peakMiB);
    }
  }
  f.firstMs = median(first);
  f.laterMs = median(later);
  f.peerMs = median(peerMs);
  state.counters["first_ms"] = f.firstMs;
  state.counters["later_ms"] = f.laterMs;
  state.counters["peak_rss_MiB"] = f.peakMiB;
  if (withPeer) {
    state.counters["peer_ms"] = f.peerMs;
    state.counters["peer_peak_rss_MiB"] = f.peerPeakMiB;
  }
}

// One driver run on a store of `family`: false, with the reason in `error`, when it gave no figures.
struct DriverRun {
  double firstMs = 0, laterMs = 0, lookMs = 0, peakMiB = 0;
};
bool runDriver(const std::string& family, const std::string& storeName, DriverRun* run, std::string* error) {
  const World& w = world();
  const std::string out = w.dir.file("driver-" + family + "-" + storeName + ".txt");
  benchmain::ChildRun child;
  if (!benchmain::runChild({w.self, "--driver", family, w.store(family, storeName), w.dir.file("doc.txt"),
                            w.dir.file("doc.p7s"), std::to_string(kCalls), out},
                           &child)) {
    *error = "the driver cannot be started";
    return false;
  }
  if (child.exitCode != 0) {
    *error = "the signature did not pass";
    return false;
  }
  if (std::sscanf(testutil::readFile(out).c_str(), "%lf %lf %lf", &run->firstMs, &run->laterMs,
                  &run->lookMs) != 3) {
    *error = "the driver wrote no figures";
    return false;
  }
  run->peakMiB = child.peakMiB;
  return true;
}

struct CountFigures {
  DriverRun one, many;  // medians (peaks: the highest)
  double ratio = 0;     // median of the iterations' later(many) / later(one)
};
std::map<std::string, CountFigures> g_counts;  // by family

// A CRL folder of 10^4 CRLs of one issuer beside one holding the newest of them alone, alternately.
void crlCount(benchmark::State& state, const std::string& family) {
  std::vector<DriverRun> ones, manys;
  std::vector<double> ratios;
  int i = 0;
  for (auto _ : state) {
    DriverRun one, many;
    std::string error;
    const bool oneFirst = i++ % 2 == 0;
    if (!runDriver(family, oneFirst ? "one-crl" : "1e4-crls", oneFirst ? &one : &many, &error) ||
        !runDriver(family, oneFirst ? "1e4-crls" : "one-crl", oneFirst ? &many : &one, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    ones.push_back(one);
    manys.push_back(many);
    if (one.laterMs > 0) ratios.push_back(many.laterMs / one.laterMs);
    state.SetIterationTime(many.laterMs / 1000.0);
  }
  CountFigures& f = g_counts[family];
  const auto medianOf = [](const std::vector<DriverRun>& runs, double DriverRun::*field) {
    std::vector<double> values;
    for (const DriverRun& r : runs) values.push_back(r.*field);
    return median(values);
  };
  for (auto [runs, figures] : {std::pair{&ones, &f.one}, std::pair{&manys, &f.many}}) {
    figures->firstMs = medianOf(*runs, &DriverRun::firstMs);
    figures->laterMs = medianOf(*runs, &DriverRun::laterMs);
    figures->lookMs = medianOf(*runs, &DriverRun::lookMs);
    for (const DriverRun& r : *runs) figures->peakMiB = std::max(figures->peakMiB, r.peakMiB);
  }
  f.ratio = median(ratios);
  state.counters["one_later_ms"] = f.one.laterMs;
  state.counters["many_later_ms"] = f.many.laterMs;
  state.counters["ratio"] = f.ratio;
  state.counters["one_first_ms"] = f.one.firstMs;
  state.counters["many_first_ms"] = f.many.firstMs;
  state.counters["one_look_ms"] = f.one.lookMs;
  state.counters["many_look_ms"] = f.many.lookMs;
  state.counters["one_peak_MiB"] = f.one.peakMiB;
  state.counters["many_peak_MiB"] = f.many.peakMiB;
}

void summary() {
  std::printf("\n%-16s %10s %10s %10s %10s %12s %14s\n", "store/CRL", "first ms", "later ms", "peer ms",
              "first/peer", "peak MiB", "peer peak MiB");
  for (const auto& [key, f] : g_figures)
    std::printf("%-16s %10.1f %10.2f %10.0f %10.3f %12.1f %14.1f%s\n", key.c_str(), f.firstMs, f.laterMs,
                f.peerMs, f.peerMs > 0 ? f.firstMs / f.peerMs : 0.0, f.peakMiB, f.peerPeakMiB,
                f.peerMs > 0 || f.peerPeakMiB == 0 ? "" : " (openssl gave no answer)");
  for (const char* family : {"keystore", "cadir", "cadir10k"}) {
    const auto small = g_figures.find(std::string(family) + "/small");
    const auto big = g_figures.find(std::string(family) + "/1e6");
    if (small != g_figures.end() && big != g_figures.end() && small->second.laterMs > 0)
      std::printf("%s: a later call against 10^6 entries / against the small CRL: %.2f\n", family,
                  big->second.laterMs / small->second.laterMs);
  }
  const auto tenK = g_figures.find("cadir10k/small");
  const auto two = g_figures.find("cadir/small");
  if (tenK != g_figures.end() && two != g_figures.end() && two->second.laterMs > 0)
    std::printf("cadir10k: a later call with 10^4 certificates / with two, small CRL: %.2f\n",
                tenK->second.laterMs / two->second.laterMs);
  if (!g_counts.empty())
    std::printf("\n%-10s %22s %22s %10s %24s %20s\n", "family", "later ms: 1 / 10^4 CRLs",
                "first ms: 1 / 10^4", "ratio", "with the look: 1 / 10^4", "peak MiB: 1 / 10^4");
  for (const auto& [family, f] : g_counts)
    std::printf("%-10s %10.2f / %9.2f %10.0f / %9.0f %10.2f %11.2f / %10.2f %9.1f / %8.1f\n", family.c_str(),
                f.one.laterMs, f.many.laterMs, f.one.firstMs, f.many.firstMs, f.ratio, f.one.lookMs,
                f.many.lookMs, f.one.peakMiB, f.many.peakMiB);
  std::printf(
      "(goals: first call at 10^6 and 10^7 entries at most openssl verify -crl_check's time, peak within "
      "openssl's; later calls about what a small CRL costs; a later call with 10^4 CRLs of one issuer at "
      "most twice one with one CRL)\n");
}

}  // namespace

int main(int argc, char** argv) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  if (argc == 8 && std::strcmp(argv[1], "--driver") == 0)
    return driver(argv[2], argv[3], argv[4], argv[5], std::atoi(argv[6]), argv[7]);
  world();
  for (const char* family : {"keystore", "cadir"}) {
    benchmark::RegisterBenchmark((std::string(family) + "/small").c_str(), crlCheck, family, "small", true)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(family) + "/1e6").c_str(), crlCheck, family, "1e6", true)
        ->UseManualTime()
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
  }
  for (const char* family : {"keystore", "cadir"})
    benchmark::RegisterBenchmark((std::string(family) + "/crls-1-vs-1e4").c_str(), crlCount, family)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
  // Later calls only: openssl is not given the further certificates.
  for (const char* crl : {"small", "1e6"})
    benchmark::RegisterBenchmark((std::string("cadir10k/") + crl).c_str(), crlCheck, "cadir10k", crl, false)
        ->UseManualTime()
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("keystore/1e7", crlCheck, "keystore", "1e7", true)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  return benchmain::run(argc, argv, summary);
}
