// Reading and checking every signature of a PDF with the library, beside pdfsig on the same file.
//
// Ours: GetNumSignature, then one CSignatureInfoItem per signature (dictionary texts, signed
// bytes, digest, CMS check) and its integrity, time and signer checks. Before every run the
// file's modification time moves on, so the platform parses the document again rather than
// answering from what it kept of it. pdfsig: one process per run, without OCSP and certificate
// checks (-no-ocsp -nocert), so that both judge the signatures over their byte ranges.
//
// Documents (tests/pki/make-pdfs.sh with PDF_SET=bench, openssl over byte ranges): 1, 10 and 50
// CAdES signatures by incremental update, and one signature over some 200 MB.
//
// Counters: ms_per_signature; peak_rss_MiB (pdfsig: the child's peak, at least what this process
// held when it started it; ours: this process's peak, which only grows, so the 200 MB document
// runs last). The summary gives the ratio ours / pdfsig
// per document and the time per signature at 10 and 50 signatures against 1 (linear: about 1).
// usage: bench_pdf_signatures [google-benchmark flags]

#include <veskapi/core/SignatureInfoItem.h>

#include <vesk/pdf.h>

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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using veskapi::core::CSignatureInfoItem;

namespace {

const char* const kFiles[] = {"sig1.pdf", "sig10.pdf", "sig50.pdf", "big.pdf"};

struct World {
  testutil::TempDir dir;

  World() {
    benchmain::makeFixtures("make-pki.sh", dir.file("pki"));
    benchmain::makeFixtures("make-pdfs.sh", dir.file("pdfs"),
                            {{"PDF_SET", "bench"}, {"PDF_PKI_DIR", dir.file("pki")}});
  }
  std::string pdf(const char* name) const { return dir.file("pdfs/") + name; }
};

World& world() {
  static World w;
  return w;
}

struct Figures {
  double msPerRun = 0;
  double peakMiB = 0;
  int signatures = 0;
};
std::map<std::string, Figures> g_ours, g_pdfsig;

double peakMiB(int who) {
  struct rusage ru {};
  getrusage(who, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void ours(benchmark::State& state, const char* file) {
  const std::string path = world().pdf(file);
  const wxString wxPath = wxString::FromUTF8(path.c_str());
  int count = 0;
  long tick = 0;
  double ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000 + ++tick, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    count = GetNumSignature(path.c_str());
    for (int n = 0; n < count; ++n) {
      CSignatureInfoItem item(wxPath, n, false, wxString(), false, false, nullptr);
      if (item.getError() != 0 || !item.CheckIntegrity() || !item.CheckTime(0, nullptr) ||
          !item.CheckPerson()) {
        state.SkipWithError("a signature did not pass");
        return;
      }
    }
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  Figures& f = g_ours[file];
  f.msPerRun = ms / static_cast<double>(state.iterations());
  f.signatures = count;
  f.peakMiB = peakMiB(RUSAGE_SELF);
  state.counters["ms_per_signature"] = f.msPerRun / std::max(1, count);
  state.counters["peak_rss_MiB"] = f.peakMiB;
}

void pdfsig(benchmark::State& state, const char* file) {
  std::vector<std::string> args{"pdfsig",   "-nssdir", "sql:" + world().pdf("nssdb"),
                                "-no-ocsp", "-nocert", world().pdf(file)};
  double ms = 0, peak = 0;
  for (auto _ : state) {
    benchmain::ChildRun run;
    if (!benchmain::runChild(args, &run)) {
      state.SkipWithError("pdfsig cannot be started");
      return;
    }
    ms += run.ms;
    peak = std::max(peak, run.peakMiB);
  }
  Figures& f = g_pdfsig[file];
  f.msPerRun = ms / static_cast<double>(state.iterations());
  f.peakMiB = peak;
  const int count = std::max(1, GetNumSignature(world().pdf(file).c_str()));
  state.counters["ms_per_signature"] = f.msPerRun / count;
  state.counters["peak_rss_MiB"] = peak;
}

void summary() {
  std::printf("\n%-10s %6s %12s %12s %8s %14s %14s\n", "document", "sigs", "ours ms", "pdfsig ms", "ratio",
              "ours peak MiB", "pdfsig peak");
  for (const char* file : kFiles) {
    const Figures& o = g_ours[file];
    const Figures& p = g_pdfsig[file];
    if (o.msPerRun <= 0 || p.msPerRun <= 0) continue;
    std::printf("%-10s %6d %12.2f %12.2f %8.2f %14.1f %14.1f\n", file, o.signatures, o.msPerRun, p.msPerRun,
                o.msPerRun / p.msPerRun, o.peakMiB, p.peakMiB);
  }
  const Figures& one = g_ours["sig1.pdf"];
  for (const char* file : {"sig10.pdf", "sig50.pdf"}) {
    const Figures& f = g_ours[file];
    if (one.msPerRun > 0 && f.signatures > 0)
      std::printf("time per signature, %s against sig1.pdf: %.2f (goal: about 1, linear)\n", file,
                  (f.msPerRun / f.signatures) / one.msPerRun);
  }
}

}  // namespace

int main(int argc, char** argv) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  // pdfsig first for each document: Linux keeps a process's peak from before its exec, so a child
  // started after ours has held a large document would inherit that peak.
  for (const char* file : kFiles) {
    benchmark::RegisterBenchmark((std::string("pdfsig/") + file).c_str(), pdfsig, file)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Library/") + file).c_str(), ours, file)
        ->Unit(benchmark::kMillisecond);
  }
  return benchmain::run(argc, argv, summary);
}
