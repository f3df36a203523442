// What converting a TIFF file into a PDF costs as its directories (its images, a page each) grow:
// Image2Pdf beside tiff2pdf on the same file, alternating.
//
//   ours      image2pdf_host (bench/host), a program linked against the platform alone that calls
//             Image2Pdf, as a host program of the platform would; it also tells the time of the
//             call itself, without its start (loading the platform's libraries).
//   tiff2pdf  `tiff2pdf -z -o PDF TIFF`: image data deflated, as ours writes it (without -z,
//             tiff2pdf copies uncompressed samples as they are, an output as large as the images).
// Every iteration runs both, tiff2pdf first in even iterations and ours first in odd ones, each a
// child waited for with wait4 (see BenchChild.h): time, processor time and peak resident set.
// After the last iteration qpdf counts the pages of each output, which must be the file's
// directories.
//
// VESKAPI_BENCH_CAP_SECONDS and VESKAPI_BENCH_CAP_MIB bound each child of ours in time (killed
// then) and address space; unset or empty: 60 s and 2,048 MiB; 0: no bound. tiff2pdf is bound by
// the same time, not in memory: its time grows with the square of the directories (some 280 s for
// 65,534 on the development machine), and a stopped run's time is a lower bound.
//
// Files (tests/pki/many-directory-tiff.py, uncompressed, strips of about 8 KiB): `small-N`, N
// directories of 8 x 8 gray pixels, N from 1 to 100,000 (tiff2pdf takes 65,534 at most and
// refuses more); `rgb-5000x4000`, one RGB image of 60 MB of samples; `gray-a4-10`, ten gray images
// of 2480 x 3508 pixels (A4 at 300 dpi, 87 MB of samples). Each is made when a benchmark first
// needs it, into a temporary folder, or taken from VESKAPI_BENCH_TIFFS (a folder; files missing
// there are made into it). Both outputs go to the temporary folder: ours is synced to the disk
// before it takes its name, as every output of the platform is; tiff2pdf's is not.
//
// usage: bench_tiff_pdf [google-benchmark flags]

#include "BenchChild.h"
#include "BenchMain.h"
#include "BenchStats.h"
#include "support/TestUtil.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

struct TiffFile {
  const char* name;
  int directories;
  int width, height;
  const char* colour;  // "gray" or "rgb"
  int iterations;
};

constexpr TiffFile kFiles[] = {
    {"small-1", 1, 8, 8, "gray", 15},           {"small-100", 100, 8, 8, "gray", 15},
    {"small-1k", 1000, 8, 8, "gray", 15},       {"small-10k", 10000, 8, 8, "gray", 5},
    {"small-65534", 65534, 8, 8, "gray", 3},    {"small-100k", 100000, 8, 8, "gray", 3},
    {"rgb-5000x4000", 1, 5000, 4000, "rgb", 5}, {"gray-a4-10", 10, 2480, 3508, "gray", 5},
};

size_t fromEnvironment(const char* name, size_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? static_cast<size_t>(std::strtoull(value, nullptr, 10)) : fallback;
}

benchmain::ChildBounds g_caps;

struct World {
  testutil::TempDir dir;
  std::string tiffs;

  World() {
    const char* kept = std::getenv("VESKAPI_BENCH_TIFFS");
    tiffs = kept && *kept ? std::string(kept) : dir.file("tiffs");
    testutil::run({"mkdir", "-p", tiffs});
  }

  // The file's path, made first when it is missing.
  std::string file(const TiffFile& f) const {
    const std::string path = tiffs + "/" + f.name + ".tif";
    if (testutil::fileExists(path)) return path;
    std::string out;
    const std::string partial = path + ".part";
    if (testutil::run(
            {"/usr/bin/python3", std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/many-directory-tiff.py",
             partial, std::to_string(f.directories), std::to_string(f.width), std::to_string(f.height),
             f.colour},
            &out) != 0 ||
        std::rename(partial.c_str(), path.c_str()) != 0) {
      std::fprintf(stderr, "many-directory-tiff.py cannot make %s:\n%s\n", f.name, out.c_str());
      std::exit(1);
    }
    return path;
  }
};

World& world() {
  static World w;
  return w;
}

struct Side {
  std::vector<double> ms, cpuMs;
  std::vector<double> callMs;  // ours: the call alone, as the host tells it
  double peakMiB = 0;
  bool completed = true;
  bool stopped = false;
  std::string answer;
};

struct Figures {
  Side ours, peer;
};
std::map<std::string, Figures> g_figures;

using benchmain::median;

int pagesOf(const std::string& pdf) {
  std::string out;
  if (!testutil::fileExists(pdf) || testutil::run({"qpdf", "--show-npages", pdf}, &out) != 0) return -1;
  return std::atoi(out.c_str());
}

void measure(benchmark::State& state, const TiffFile* f) {
  World& w = world();
  const std::string tif = w.file(*f);
  const std::string oursOut = w.dir.file("ours.pdf"), peerOut = w.dir.file("tiff2pdf.pdf"),
                    told = w.dir.file("told.txt");
  Figures figures;
  long iteration = 0;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const bool isOurs = (k == 0) == (iteration % 2 == 1);
      Side& side = isOurs ? figures.ours : figures.peer;
      const std::string& out = isOurs ? oursOut : peerOut;
      std::remove(out.c_str());
      std::remove(told.c_str());
      benchmain::ChildBounds bounds = g_caps;
      if (isOurs)
        bounds.output = told;
      else
        bounds.addressSpaceMiB = 0;
      benchmain::ChildRun run;
      const bool started = isOurs ? benchmain::runChild({VESKAPI_IMAGE2PDF_HOST, tif, oursOut}, &run, bounds)
                                  : benchmain::runChild({"tiff2pdf", "-z", "-o", peerOut, tif}, &run, bounds);
      if (!started) {
        state.SkipWithError("a child cannot be started");
        return;
      }
      side.ms.push_back(run.ms);
      side.cpuMs.push_back(run.cpuMs);
      side.peakMiB = std::max(side.peakMiB, run.peakMiB);
      side.stopped = side.stopped || run.timedOut;
      side.completed = side.completed && !run.timedOut && run.exitCode == 0;
      int code = 0;
      double callMs = 0, callCpuMs = 0;
      if (isOurs && testutil::fileExists(told) &&
          std::sscanf(testutil::readFile(told).c_str(), "%d %lf %lf", &code, &callMs, &callCpuMs) == 3)
        side.callMs.push_back(callMs);
      if (run.timedOut)
        side.answer = "stopped@" + std::to_string(static_cast<int>(g_caps.seconds)) + "s";
      else if (run.exitCode == 0)
        side.answer = "converted";
      else if (run.exitCode < 0)
        side.answer = "signal";
      else
        side.answer = isOurs ? "failed:" + std::to_string(code) : "refused";
    }
    ++iteration;
  }
  for (Side* side : {&figures.ours, &figures.peer}) {
    const std::string& out = side == &figures.ours ? oursOut : peerOut;
    if (side->completed) {
      const int pages = pagesOf(out);
      if (pages != f->directories) {
        side->completed = false;
        side->answer = "pages:" + std::to_string(pages);
      }
    }
    std::remove(out.c_str());
  }
  const double oursMs = median(figures.ours.ms), peerMs = median(figures.peer.ms);
  state.counters["ours_ms"] = oursMs;
  state.counters["call_ms"] = median(figures.ours.callMs);
  state.counters["tiff2pdf_ms"] = peerMs;
  // No ratio beside a tiff2pdf that refused the file.
  state.counters["ratio"] =
      peerMs > 0 && (figures.peer.completed || figures.peer.stopped) ? oursMs / peerMs : 0;
  state.counters["ours_peak_MiB"] = figures.ours.peakMiB;
  state.counters["tiff2pdf_peak_MiB"] = figures.peer.peakMiB;
  if (!figures.ours.completed || !figures.peer.completed)
    state.SetLabel("ours " + figures.ours.answer + ", tiff2pdf " + figures.peer.answer);
  g_figures[f->name] = figures;
}

const char* mark(bool met) { return met ? "met" : "NOT met"; }

void summary() {
  if (g_figures.empty()) return;
  std::printf("\n%-14s %7s %9s %9s %9s %6s %6s %8s %8s %-10s %-9s %s\n", "file", "dirs", "ours ms", "call ms",
              "t2p ms", "ratio", "cpu", "ours MiB", "t2p MiB", "ours", "tiff2pdf", "goal: time <= 2");
  for (const TiffFile& f : kFiles) {
    const auto it = g_figures.find(f.name);
    if (it == g_figures.end()) continue;
    const Side &ours = it->second.ours, &peer = it->second.peer;
    const double oursMs = median(ours.ms), peerMs = median(peer.ms);
    const double cpu = median(peer.cpuMs) > 0 ? median(ours.cpuMs) / median(peer.cpuMs) : 0;
    // A tiff2pdf stopped at the cap took longer than its time here.
    const bool peerAnswered = peer.completed || peer.stopped;
    const std::string goal =
        peerAnswered ? mark(ours.completed && oursMs <= 2 * peerMs) : "no peer: tiff2pdf " + peer.answer;
    char ratio[16] = "-";
    if (peerAnswered && peerMs > 0)
      std::snprintf(ratio, sizeof ratio, "%.2f%s", oursMs / peerMs,
                    ours.stopped   ? ">"
                    : peer.stopped ? "<"
                                   : "");
    std::printf("%-14s %7d %9.1f %9.1f %9.1f %6s %6.2f %8.1f %8.1f %-10s %-9s %s\n", f.name, f.directories,
                oursMs, median(ours.callMs), peerMs, ratio, peerAnswered ? cpu : 0, ours.peakMiB,
                peer.peakMiB, ours.answer.c_str(), peer.answer.c_str(), goal.c_str());
  }
  std::printf(
      "(ratio: ours / tiff2pdf, median times of the programs; call ms: the median time of Image2Pdf\n"
      " itself in ours, without the program's start; cpu: the ratio of processor times; MiB: the highest\n"
      " peak; '>': ours stopped at the cap, a lower bound; '<': tiff2pdf stopped, an upper bound)\n");
  // From each count of small directories to the next: the time should grow as the count does.
  for (size_t i = 1; i < std::size(kFiles); ++i) {
    const TiffFile &small = kFiles[i - 1], &large = kFiles[i];
    if (std::strncmp(small.name, "small-", 6) != 0 || std::strncmp(large.name, "small-", 6) != 0 ||
        small.directories < 100 || !g_figures.count(small.name) || !g_figures.count(large.name))
      continue;
    const Figures &s = g_figures[small.name], &l = g_figures[large.name];
    std::printf("%d / %d directories (%.1f times): ", large.directories, small.directories,
                static_cast<double>(large.directories) / small.directories);
    if (l.ours.completed && s.ours.completed)
      std::printf("ours %.1f times the call's time, %.1f the program's (peak %.0f / %.0f MiB); ",
                  median(l.ours.callMs) / median(s.ours.callMs), median(l.ours.ms) / median(s.ours.ms),
                  l.ours.peakMiB, s.ours.peakMiB);
    else
      std::printf("ours %s / %s; ", l.ours.answer.c_str(), s.ours.answer.c_str());
    if ((l.peer.completed || l.peer.stopped) && s.peer.completed)
      std::printf("tiff2pdf %s%.1f\n", l.peer.stopped ? ">" : "", median(l.peer.ms) / median(s.peer.ms));
    else
      std::printf("tiff2pdf %s / %s\n", l.peer.answer.c_str(), s.peer.answer.c_str());
  }
  std::printf("caps: %.0f s (ours and tiff2pdf), %zu MiB of address space (ours) (0: none)\n", g_caps.seconds,
              g_caps.addressSpaceMiB);
}

}  // namespace

int main(int argc, char** argv) {
  g_caps.seconds = static_cast<double>(fromEnvironment("VESKAPI_BENCH_CAP_SECONDS", 60));
  g_caps.addressSpaceMiB = fromEnvironment("VESKAPI_BENCH_CAP_MIB", 2048);
  for (const TiffFile& f : kFiles) {
    // The children's time is not this process's: iterations are counted by the clock.
    benchmark::RegisterBenchmark((std::string("convert/") + f.name).c_str(), measure, &f)
        ->UseRealTime()
        ->Iterations(f.iterations)
        ->Unit(benchmark::kMillisecond);
  }
  return benchmain::run(argc, argv, summary);
}
