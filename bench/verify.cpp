// Verifying every signature of a PDF and rendering the report, in a process of its own beside
// pdfsig on the same file, and a batch of documents verified on several threads.
//
// Driver: this program started again with --driver PDF CADIR runs CheckEmbeddedSignatures
// (integrity, signer name, chain and validity; SSL family on the CA directory; no revocation) and
// writes the text report to its standard output. pdfsig: `pdfsig -no-ocsp` with the NSS database
// that trusts the test PKI. Both are child processes started, waited for (wait4) and timed alike,
// their output thrown away; peak_rss_MiB is the child's peak and cpu_ms its user and system time,
// from wait4's rusage. The children are forked (see BenchChild.h) and run before anything large is
// held here, since a forked child's peak starts from its copy of this process's private pages.
//
// Threads/N: a batch of 48 copies of the 10-signature PDF, taken from a shared counter by N
// threads, each with a provider and a descriptor of its own; documents per second, in this process.
// Before every batch the copies' modification times move on, so the PDF family parses them again.
//
// Documents (tests/pki/make-pdfs.sh with PDF_SET=bench): 1, 10 and 50 CAdES signatures by
// incremental update; 1 and 10 signatures by pdfsig, whose signature appearance carries a font of
// some 1.1 MB (a /W array of some 65,000 numbers) that a verification has no need to parse; two of
// some 200 MB with one signature each: over a stream of 200 MiB (big.pdf), and with a /Contents of
// 100 MiB of hex, the CMS padded with zeros (big-contents.pdf), every byte of which the PDF parsers
// tokenize; two documents cut inside a stream at some 8.4 and 50 MB, without cross-reference
// data, "startxref" or "%%EOF", which neither side can verify: the figure is the time to say so;
// and two whose objects lie in object streams, each signed once by pdfsig: R's reference manual
// (6.5 MB, 565 object streams) and 4,000 generated pages of small objects (201 object streams).
// usage: bench_verify [google-benchmark flags]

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

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using veskapi::core::CInputDescriptor;
using veskapi::core::CSignatureProvider;
using veskapi::core::CVerificationDescriptor;
using veskapi::core::CVerificationResult;

namespace {

// The signature counts are those make-pdfs.sh writes: counting them here would parse each document
// in this process, a large one for as long as a verification takes, and leave its memory behind
// in the children forked after it.
//
// verifiable: whether both sides must pass the document. A cut document is refused by both; its
// run counts as long as the child exits by itself, whatever its code.
// timeGoal: the goal of ours / pdfsig in time. peakGoalMiB: a goal for our peak in MiB; 0 where the
// goal is the peak ratio of at most 1, and below 0 where peak memory has none.
struct Document {
  const char* file;
  int signatures;
  bool verifiable;
  double timeGoal;
  double peakGoalMiB;
};
const Document kDocuments[] = {
    {"sig1.pdf", 1, true, 1.0, 0},         {"sig10.pdf", 10, true, 1.0, 0},
    {"sig50.pdf", 50, true, 1.0, 0},       {"pdfsig1.pdf", 1, true, 1.0, 24},
    {"pdfsig10.pdf", 10, true, 0.6, 24},   {"big.pdf", 1, true, 1.0, 0},
    {"big-contents.pdf", 1, true, 1.0, 0}, {"trunc-8.pdf", 0, false, 3.0, -1},
    {"trunc-50.pdf", 0, false, 3.0, -1},   {"objstm-manual.pdf", 1, true, 1.0, 0},
    {"objstm-pages.pdf", 1, true, 1.0, 0},
};
constexpr int kBatch = 48;
constexpr int kDriverFailed = 3;

wxString wx(const std::string& s) { return wxString::FromUTF8(s.c_str()); }

// The checks of the benchmark on one document and their report (the result reads the input
// descriptor and the provider's attachments while it renders); true when every signature passed.
bool verify(const std::string& pdf, const std::string& caDir, wxString* report) {
  CSignatureProvider provider(wxS("bench"));
  CVerificationDescriptor descriptor;
  descriptor.setSSLActive(true);
  descriptor.setSslCaPath(wx(caDir));
  descriptor.setVerificationModel(veskapi::core::SHELL_MODEL);
  descriptor.setVerificationObject(veskapi::core::VO_INTEGRITY | veskapi::core::VO_SIGNER_NAME |
                                   veskapi::core::VO_CERT_CHAIN | veskapi::core::VO_CERT_VALIDITY);
  CInputDescriptor input(wx(pdf));
  const std::unique_ptr<CVerificationResult> result(
      provider.CheckEmbeddedSignatures(&input, &descriptor, nullptr));
  // Taken over, not copied: the report is the largest thing the check leaves.
  wxString rendered = result->toXML();
  report->swap(rendered);
  return result->getCheckStatus() == veskapi::core::CHECK_SUCCESS && result->getSignatureCount() > 0;
}

// The report as UTF-8 to `out`, a slice at a time, so that no second copy of it is held. A wide
// character is a whole code point here (UTF-32), so a slice never cuts one.
bool writeUtf8(const wxString& text, FILE* out) {
  constexpr size_t kSlice = 16384;
  const wchar_t* wide = text.wc_str();
  for (size_t at = 0; at < text.length(); at += kSlice) {
    const size_t length = std::min(kSlice, text.length() - at);
    size_t size = 0;
    const wxCharBuffer bytes = wxConvUTF8.cWC2MB(wide + at, length, &size);
    if (size == 0 || fwrite(bytes.data(), 1, size, out) != size) return false;
  }
  return true;
}

int driver(const char* pdf, const char* caDir) {
  wxString report;
  const bool passed = verify(pdf, caDir, &report);
  if (!writeUtf8(report, stdout)) return 1;
  return passed ? 0 : kDriverFailed;
}

struct World {
  testutil::TempDir dir;
  std::string pdfs;
  std::string self;

  World() {
    // VESKAPI_BENCH_PDFS: a folder that make-pdfs.sh made before with PDF_SET=bench, so that runs
    // to be compared read the same documents, and each run is spared making 400 MB of them.
    const char* kept = std::getenv("VESKAPI_BENCH_PDFS");
    if (kept && *kept) {
      pdfs = kept;
    } else {
      benchmain::makeFixtures("make-pki.sh", dir.file("pki"));
      benchmain::makeFixtures("make-pdfs.sh", dir.file("pdfs"),
                              {{"PDF_SET", "bench"}, {"PDF_PKI_DIR", dir.file("pki")}});
      pdfs = dir.file("pdfs");
    }
    mkdir(dir.file("ca").c_str(), 0700);
    for (const char* name : {"root.pem", "inter.pem"})
      testutil::writeFile(dir.file("ca/") + name, testutil::readFile(pdf(name)));
    mkdir(dir.file("batch").c_str(), 0700);
    const std::string ten = testutil::readFile(pdf("sig10.pdf"));
    for (int i = 0; i < kBatch; ++i) testutil::writeFile(batchFile(i), ten);
    self = benchmain::selfPath();
  }
  std::string pdf(const char* name) const { return pdfs + "/" + name; }
  std::string caDir() const { return dir.file("ca"); }
  std::string batchFile(int i) const { return dir.file("batch/") + std::to_string(i) + ".pdf"; }
};

World& world() {
  static World w;
  return w;
}

// cpuMsPerRun: the child's processor time. On a machine other work shares, a run waits for a core
// for longer or shorter; its processor time moves far less.
struct Figures {
  double msPerRun = 0;
  double cpuMsPerRun = 0;
  double peakMiB = 0;
};
std::map<std::string, Figures> g_ours, g_pdfsig;
std::map<int, double> g_documentsPerSecond;

void child(benchmark::State& state, const Document* document, bool ours) {
  const char* file = document->file;
  const std::vector<std::string> args =
      ours ? std::vector<std::string>{world().self, "--driver", world().pdf(file), world().caDir()}
           : std::vector<std::string>{"pdfsig", "-nssdir", "sql:" + world().pdf("nssdb"), "-no-ocsp",
                                      world().pdf(file)};
  double total = 0, cpu = 0, peak = 0;
  for (auto _ : state) {
    benchmain::ChildRun run;
    if (!benchmain::runChild(args, &run)) {
      state.SkipWithError("the child cannot be started");
      return;
    }
    if (document->verifiable ? run.exitCode != 0 : run.exitCode < 0) {
      state.SkipWithError(!document->verifiable ? "the child did not exit by itself"
                          : ours                ? "a signature did not pass"
                                                : "pdfsig failed");
      return;
    }
    total += run.ms;
    cpu += run.cpuMs;
    peak = std::max(peak, run.peakMiB);
  }
  Figures& f = (ours ? g_ours : g_pdfsig)[file];
  f.msPerRun = total / static_cast<double>(state.iterations());
  f.cpuMsPerRun = cpu / static_cast<double>(state.iterations());
  f.peakMiB = peak;
  if (document->signatures > 0) state.counters["ms_per_signature"] = f.msPerRun / document->signatures;
  state.counters["cpu_ms"] = f.cpuMsPerRun;
  state.counters["peak_rss_MiB"] = peak;
}

void threads(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  long tick = 0;
  double seconds = 0;
  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);
  for (auto _ : state) {
    state.PauseTiming();
    ++tick;
    for (int i = 0; i < kBatch; ++i) {
      const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000 + tick, 0}};
      utimensat(AT_FDCWD, world().batchFile(i).c_str(), times, 0);
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < n; ++t)
      workers.emplace_back([&] {
        wxString report;
        for (int i = next++; i < kBatch; i = next++)
          if (!verify(world().batchFile(i), world().caDir(), &report)) failed = true;
      });
    for (std::thread& w : workers) w.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed) {
      state.SkipWithError("a signature did not pass");
      return;
    }
  }
  // Threads that wait for a lock held by another give up their core (voluntary switches); threads
  // that the machine's load takes the core from are preempted (involuntary ones).
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);
  const double documents = static_cast<double>(state.iterations() * kBatch);
  state.counters["waits_per_document"] = static_cast<double>(after.ru_nvcsw - before.ru_nvcsw) / documents;
  state.counters["preemptions_per_document"] =
      static_cast<double>(after.ru_nivcsw - before.ru_nivcsw) / documents;
  state.SetItemsProcessed(state.iterations() * kBatch);
  g_documentsPerSecond[n] = static_cast<double>(state.iterations() * kBatch) / seconds;
}

void summary() {
  std::printf("\n%-17s %5s %10s %10s %6s %10s %10s %6s %14s %12s %6s %10s %10s\n", "document", "sigs",
              "ours ms", "pdfsig ms", "ratio", "ours cpu", "pdfsig cpu", "ratio", "ours peak MiB",
              "pdfsig peak", "ratio", "time goal", "peak goal");
  for (const Document& d : kDocuments) {
    const Figures& o = g_ours[d.file];
    const Figures& p = g_pdfsig[d.file];
    if (o.msPerRun <= 0 || p.msPerRun <= 0) continue;
    char peakGoal[32] = "-";
    if (d.peakGoalMiB == 0)
      std::snprintf(peakGoal, sizeof peakGoal, "ratio<=1");
    else if (d.peakGoalMiB > 0)
      std::snprintf(peakGoal, sizeof peakGoal, "<=%.0fMiB", d.peakGoalMiB);
    std::printf("%-17s %5d %10.2f %10.2f %6.2f %10.2f %10.2f %6.2f %14.1f %12.1f %6.2f %10.1f %10s\n", d.file,
                d.signatures, o.msPerRun, p.msPerRun, o.msPerRun / p.msPerRun, o.cpuMsPerRun, p.cpuMsPerRun,
                o.cpuMsPerRun / p.cpuMsPerRun, o.peakMiB, p.peakMiB, o.peakMiB / p.peakMiB, d.timeGoal,
                peakGoal);
  }
  std::printf(
      "(time goal: the highest ratio ours / pdfsig in time; peak goal: the peak ratio or our peak)\n");
  // A process's start-up is in every run: the cost of a signature is what a further one adds.
  for (auto* figures : {&g_ours, &g_pdfsig}) {
    const double one = (*figures)["sig1.pdf"].msPerRun, ten = (*figures)["sig10.pdf"].msPerRun,
                 fifty = (*figures)["sig50.pdf"].msPerRun;
    if (one <= 0 || ten <= 0 || fifty <= 0) continue;
    const double early = (ten - one) / 9, late = (fifty - ten) / 40;
    std::printf("%s: ms per further signature, 1 to 10: %.2f, 10 to 50: %.2f (ratio %.2f; linear: about 1)\n",
                figures == &g_ours ? "ours" : "pdfsig", early, late, late / early);
  }
  for (auto* figures : {&g_ours, &g_pdfsig}) {
    const double one = (*figures)["pdfsig1.pdf"].msPerRun, ten = (*figures)["pdfsig10.pdf"].msPerRun;
    if (one <= 0 || ten <= 0) continue;
    std::printf("%s: ms per further signature by pdfsig, 1 to 10: %.2f\n",
                figures == &g_ours ? "ours" : "pdfsig", (ten - one) / 9);
  }
  const double single = g_documentsPerSecond[1];
  for (const auto& [n, rate] : g_documentsPerSecond)
    if (single > 0)
      std::printf("%d thread(s): %.1f documents/s, %.2f times one thread%s\n", n, rate, rate / single,
                  n == 8 ? " (goal: at least 6)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  if (argc == 4 && std::strcmp(argv[1], "--driver") == 0) return driver(argv[2], argv[3]);
  world();
  for (const Document& d : kDocuments) {
    // The children's time is not this process's: iterations are counted by the clock.
    benchmark::RegisterBenchmark((std::string("pdfsig/") + d.file).c_str(), child, &d, false)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Driver/") + d.file).c_str(), child, &d, true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Threads", threads)
      ->Arg(1)
      ->Arg(4)
      ->Arg(8)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  return benchmain::run(argc, argv, summary);
}
