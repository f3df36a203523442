// What opening a PDF costs when its cross-reference data, page tree or form is large: each document
// verified and signed in a child process, beside pdfsig on the same file, the two alternating.
//
//   verify/<doc>  ours: this program started again with --verify PDF CADIR CODEFILE, which runs
//                 CheckEmbeddedSignatures as bench_verify's driver does (integrity, signer name,
//                 chain and validity; SSL family on the CA directory; no revocation) and writes
//                 the text report to its output. pdfsig: `pdfsig -no-ocsp` with the NSS database
//                 that trusts the test PKI; its output must call a signature valid.
//   sign/<doc>    ours: this program started again with --sign IN OUT CODEFILE, which runs
//                 SignPDFDocument2008 (invisible, SHA-256) with the key store's unprotected key, as
//                 bench_signing does, but in a process whose peak is its own. pdfsig:
//                 `pdfsig -add-signature` with the same key from the NSS database.
// Every iteration runs both, pdfsig first in even iterations and ours first in odd ones, each a
// forked child waited for with wait4 (see BenchChild.h): time, processor time and peak resident
// set. A child of ours answers with its exit code: 0 passed or signed, 3 a signature did not pass,
// 5 the platform's code in a file it was given. A refusal of a damaged document counts as an
// answer: VESK_PDF_E_DAMAGED (-1003) from the verification, VESK_SIGN_E_INPUT (-103) from the
// signing call. An allocation that fails gives VESK_E_MEMORY (-4) in either.
//
// VESKAPI_BENCH_CAP_SECONDS and VESKAPI_BENCH_CAP_MIB bound each child of ours in time (killed
// then) and address space (RLIMIT_AS: an allocation beyond it fails inside the child), for the
// documents that cost minutes and gigabytes: such a run is "stopped", and its figures are lower
// bounds. Unset or empty: 60 s and 2,048 MiB, so that a run of every benchmark on a shared machine
// takes neither hours nor its memory; 0: no bound. pdfsig runs unbounded.
//
// Documents (tests/pki/open-bench-pdfs.py, see there and bench/README.md): the entry-listing
// family (a small signed PDF and an update whose cross-reference data lists 10k to 8m entries in
// use, in six shapes, and one stream whose /Index names the same 1m numbers eight times), 200,000
// pages in four forms, forms of 100,000 to 700,000 fields in one object stream (100,000 with right
// and wrong indices) and of 100,000 fields each in an object stream of its own, a /Contents of
// 100 MiB of hex. Made at start, each when a benchmark first
// needs it, or taken from VESKAPI_BENCH_OPEN_PDFS (a folder of make-pdfs.sh with PDF_SET=open;
// documents missing there are made into it).
//
// usage: bench_pdf_open [google-benchmark flags]

#include <vesk/pdf.h>
#include <vesk/signing.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationTypes.h>

#include "BenchChild.h"
#include "BenchFixtures.h"
#include "BenchMain.h"
#include "BenchStats.h"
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
#include <new>
#include <string>
#include <vector>

using veskapi::core::CInputDescriptor;
using veskapi::core::CSignatureProvider;
using veskapi::core::CVerificationDescriptor;
using veskapi::core::CVerificationResult;

namespace {

// Reference: signed.pdf, the entry-listing documents without their update, for what start-up and
// the signature cost alone.
enum class Group { Reference, Listing, Pages, Fields, Contents };

struct Document {
  std::string name;
  Group group;
  std::string shape;  // a listing's shape and count ("stream", "1m"); empty for the others
  std::string count;
};

std::vector<Document> documents() {
  std::vector<Document> all = {{"signed", Group::Reference, "", ""}};
  for (const char* count : {"10k", "100k", "1m", "8m"}) {
    for (const char* shape : {"stream", "sections40", "hybrid", "type2-missing", "type2-short"})
      all.push_back({std::string("list-") + shape + "-" + count, Group::Listing, shape, count});
    if (std::strcmp(count, "10k") == 0)
      all.push_back({"list-sections1000-10k", Group::Listing, "sections1000", count});
    if (std::strcmp(count, "1m") == 0) all.push_back({"list-index8-1m", Group::Listing, "index8", count});
  }
  for (const char* pages : {"pages-flat", "pages-tree", "pages-flat-objstm", "pages-tree-objstm"})
    all.push_back({pages, Group::Pages, "", ""});
  for (const char* fields : {"fields-right", "fields-wrong", "fields-300k", "fields-700k", "fields-streams"})
    all.push_back({fields, Group::Fields, "", ""});
  all.push_back({"contents-100mb", Group::Contents, "", ""});
  return all;
}

// ---- the children of ours

// Exit codes of a child of ours; with kCode the platform's code stands in the file the child was
// given, as decimal text.
constexpr int kNotPassed = 3;
constexpr int kCode = 5;

int exitWithCode(int code, const char* codeFile) {
  FILE* out = std::fopen(codeFile, "w");
  if (!out) return kCode;
  std::fprintf(out, "%d\n", code);
  std::fclose(out);
  return kCode;
}

wxString wx(const std::string& s) { return wxString::FromUTF8(s.c_str()); }

// The report as UTF-8 to `out`, a slice at a time, as bench_verify's driver writes it.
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

int verifyDriver(const char* pdf, const char* caDir, const char* codeFile) {
  try {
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
    if (!result) return exitWithCode(VESK_E_INTERNAL, codeFile);
    const wxString report = result->toXML();
    if (!writeUtf8(report, stdout)) return exitWithCode(VESK_E_INTERNAL, codeFile);
    // A negative code is the reader's for a document it cannot examine.
    if (result->getErrorCode() < 0) return exitWithCode(result->getErrorCode(), codeFile);
    return result->getCheckStatus() == veskapi::core::CHECK_SUCCESS && result->getSignatureCount() > 0
               ? 0
               : kNotPassed;
  } catch (const std::bad_alloc&) {
    return exitWithCode(VESK_E_MEMORY, codeFile);
  }
}

int signDriver(const char* in, const char* out, const char* codeFile) {
  unsigned char token[VESK_TOKEN_CAPACITY];
  uint32_t length = 0;
  const int code =
      SignPDFDocument2008(in, out, 0, "bench", "", "", nullptr, nullptr, 1, nullptr, 0, token, &length, 0);
  return code == 0 ? 0 : exitWithCode(code, codeFile);
}

// ---- the benchmark's process

// A count from the environment, `fallback` when it is unset or empty.
size_t fromEnvironment(const char* name, size_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? static_cast<size_t>(std::strtoull(value, nullptr, 10)) : fallback;
}

// The bounds of every child of ours, from the environment.
benchmain::ChildBounds g_caps;

struct World {
  testutil::TempDir dir;
  std::string pdfs;
  std::string self;

  World() {
    const char* kept = std::getenv("VESKAPI_BENCH_OPEN_PDFS");
    if (kept && *kept) {
      pdfs = kept;
    } else {
      benchmain::makeFixtures("make-pki.sh", dir.file("pki"));
      // The NSS database and signed.pdf; every other document is made when it is first needed.
      benchmain::makeFixtures(
          "make-pdfs.sh", dir.file("pdfs"),
          {{"PDF_SET", "open"}, {"PDF_PKI_DIR", dir.file("pki")}, {"PDF_OPEN_NAMES", "signed"}});
      pdfs = dir.file("pdfs");
    }
    mkdir(caDir().c_str(), 0700);
    for (const char* name : {"root.pem", "inter.pem"})
      testutil::writeFile(caDir() + "/" + name, testutil::readFile(pdfs + "/" + name));
    // The key store of our signing: the signer of the documents, its PKCS#12 file unprotected.
    const std::string store = dir.file("store");
    mkdir(store.c_str(), 0700);
    mkdir((store + "/my").c_str(), 0700);
    if (testutil::run({"openssl", "pkcs12", "-export", "-in", pdfs + "/signer.pem", "-inkey",
                       pdfs + "/signer.key", "-out", store + "/my/signer.p12", "-passout", "pass:"}) != 0) {
      std::fprintf(stderr, "the key store cannot be made\n");
      std::exit(1);
    }
    chmod((store + "/my/signer.p12").c_str(), 0600);
    setenv("VESKAPI_KEYSTORE", store.c_str(), 1);
    self = benchmain::selfPath();
  }

  std::string caDir() const { return dir.file("ca"); }
  std::string nss() const { return "sql:" + pdfs + "/nssdb"; }

  // The document's path, made first when it is missing.
  std::string document(const std::string& name) const {
    const std::string path = pdfs + "/" + name + ".pdf";
    if (testutil::fileExists(path)) return path;
    std::string out;
    if (testutil::run({"/usr/bin/python3", std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/open-bench-pdfs.py",
                       pdfs, name},
                      &out) != 0 ||
        !testutil::fileExists(path)) {
      std::fprintf(stderr, "open-bench-pdfs.py cannot make %s:\n%s\n", name.c_str(), out.c_str());
      std::exit(1);
    }
    return path;
  }
};

World& world() {
  static World w;
  return w;
}

// One side's runs of one case.
struct Side {
  std::vector<double> ms, cpuMs;
  double peakMiB = 0;
  int exitCode = 0;       // of the last run; ours': the platform's code in place of kCode
  bool stopped = false;   // a run of ours ended at a cap: its figures are lower bounds
  bool completed = true;  // every run passed (pdfsig: called a signature valid) or signed
  bool answered = true;   // every run completed or refused the document as damaged
  std::string verdict;    // of the last run
};

struct Figures {
  Side ours, pdfsig;
};
std::map<std::string, Figures> g_figures;

using benchmain::median;

// Ours' answer as one word: passed, signed, refused:<code>, stopped@<s>s, memory@<MiB>MiB (out of
// memory under the address-space cap), not-passed, failed:<code>, signal.
// The code of a refusal of a damaged document: the reader's, or the signing calls' for an input
// they cannot use.
int refusal(bool signing) { return signing ? VESK_SIGN_E_INPUT : VESK_PDF_E_DAMAGED; }

// The platform's code a child of ours wrote before it ended with kCode, or 0.
int codeOf(const benchmain::ChildRun& run, const std::string& codeFile) {
  if (run.exitCode != kCode || !testutil::fileExists(codeFile)) return 0;
  return std::atoi(testutil::readFile(codeFile).c_str());
}

std::string oursVerdict(const benchmain::ChildRun& run, int code, bool signing,
                        const benchmain::ChildBounds& caps) {
  char text[64];
  if (run.timedOut) {
    std::snprintf(text, sizeof text, "stopped@%.0fs", caps.seconds);
    return text;
  }
  if (run.exitCode == 0) return signing ? "signed" : "passed";
  if (run.exitCode < 0) return "signal";
  if (run.exitCode == kNotPassed) return "not-passed";
  if (run.exitCode != kCode) return "exit:" + std::to_string(run.exitCode);
  if (code == VESK_E_MEMORY && caps.addressSpaceMiB > 0) {
    std::snprintf(text, sizeof text, "memory@%zuMiB", caps.addressSpaceMiB);
    return text;
  }
  std::snprintf(text, sizeof text, "%s:%d", code == refusal(signing) ? "refused" : "failed", code);
  return text;
}

// Whether pdfsig's output calls at least one signature valid and none otherwise.
bool pdfsigValid(const std::string& output) {
  const std::string text = testutil::readFile(output);
  return text.find("Signature Validation: Signature is Valid.") != std::string::npos &&
         text.find("Signature Validation: Signature is Invalid") == std::string::npos &&
         text.find("Digest Mismatch") == std::string::npos;
}

void measure(benchmark::State& state, const Document* document, bool signing) {
  World& w = world();
  const std::string pdf = w.document(document->name);
  const std::string oursOut = w.dir.file("ours.pdf"), peerOut = w.dir.file("pdfsig.pdf"),
                    peerText = w.dir.file("pdfsig.txt"), codeFile = w.dir.file("code.txt");
  const std::vector<std::string> ours =
      signing ? std::vector<std::string>{w.self, "--sign", pdf, oursOut, codeFile}
              : std::vector<std::string>{w.self, "--verify", pdf, w.caDir(), codeFile};
  const std::vector<std::string> peer =
      signing ? std::vector<std::string>{"pdfsig",
                                         "-nssdir",
                                         w.nss(),
                                         "-add-signature",
                                         "-nick",
                                         "signer",
                                         "-new-signature-field-name",
                                         "Peer",
                                         pdf,
                                         peerOut}
              : std::vector<std::string>{"pdfsig", "-nssdir", w.nss(), "-no-ocsp", pdf};
  Figures f;
  long iteration = 0;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const bool isOurs = (k == 0) == (iteration % 2 == 1);
      benchmain::ChildBounds bounds = isOurs ? g_caps : benchmain::ChildBounds{};
      if (!isOurs && !signing) bounds.output = peerText;
      benchmain::ChildRun run;
      if (!benchmain::runChild(isOurs ? ours : peer, &run, bounds)) {
        state.SkipWithError("a child cannot be started");
        return;
      }
      Side& side = isOurs ? f.ours : f.pdfsig;
      side.ms.push_back(run.ms);
      side.cpuMs.push_back(run.cpuMs);
      side.peakMiB = std::max(side.peakMiB, run.peakMiB);
      side.exitCode = run.exitCode;
      if (isOurs) {
        const int code = codeOf(run, codeFile);
        side.verdict = oursVerdict(run, code, signing, g_caps);
        side.stopped = side.stopped || run.timedOut || (code == VESK_E_MEMORY && g_caps.addressSpaceMiB > 0);
        side.completed = side.completed && !run.timedOut && run.exitCode == 0;
        side.answered = side.answered && !run.timedOut && (run.exitCode == 0 || code == refusal(signing));
        side.exitCode = run.exitCode == kCode ? code : run.exitCode;
      } else {
        struct stat written {};
        const bool good =
            run.exitCode == 0 &&
            (signing ? stat(peerOut.c_str(), &written) == 0 && written.st_size > 0 : pdfsigValid(peerText));
        side.verdict = good ? (signing ? "signed" : "valid") : "failed";
        side.completed = side.completed && good;
        side.answered = side.completed;
      }
      std::remove(oursOut.c_str());
      std::remove(peerOut.c_str());
      std::remove(codeFile.c_str());
    }
    ++iteration;
  }
  const double oursMs = median(f.ours.ms), peerMs = median(f.pdfsig.ms);
  state.counters["ours_ms"] = oursMs;
  state.counters["pdfsig_ms"] = peerMs;
  state.counters["ratio"] = peerMs > 0 ? oursMs / peerMs : 0;
  state.counters["ours_cpu_ms"] = median(f.ours.cpuMs);
  state.counters["pdfsig_cpu_ms"] = median(f.pdfsig.cpuMs);
  state.counters["ours_peak_MiB"] = f.ours.peakMiB;
  state.counters["pdfsig_peak_MiB"] = f.pdfsig.peakMiB;
  state.counters["ours_code"] = f.ours.exitCode;
  if (!f.ours.completed || !f.pdfsig.completed)
    state.SetLabel("ours " + f.ours.verdict + ", pdfsig " + f.pdfsig.verdict);
  g_figures[std::string(signing ? "sign" : "verify") + " " + document->name] = f;
}

// ---- the summary

const char* mark(bool met) { return met ? "met" : "NOT met"; }

void summary() {
  if (g_figures.empty()) return;
  const std::vector<Document> all = documents();
  std::printf("\n%-6s %-26s %10s %10s %6s %6s %9s %9s %-16s %-7s %s\n", "op", "document", "ours ms",
              "pdfsig ms", "ratio", "cpu", "ours MiB", "pdfsig", "ours answer", "pdfsig", "goal");
  for (const char* op : {"verify", "sign"}) {
    for (const Document& d : all) {
      const auto it = g_figures.find(std::string(op) + " " + d.name);
      if (it == g_figures.end()) continue;
      const Side &o = it->second.ours, &p = it->second.pdfsig;
      const double oursMs = median(o.ms), peerMs = median(p.ms);
      const double cpu = median(p.cpuMs) > 0 ? median(o.cpuMs) / median(p.cpuMs) : 0;
      const bool signing = std::strcmp(op, "sign") == 0;
      std::string goal = "-";
      bool met = true;
      switch (d.group) {
        case Group::Listing:
          met = o.answered && oursMs <= peerMs && o.peakMiB <= p.peakMiB + 8;
          goal = std::string("time<=1 peak<=+8MiB: ") + mark(met);
          break;
        case Group::Pages:
          met = o.completed && oursMs <= peerMs && o.peakMiB <= p.peakMiB;
          goal = std::string("time<=1 peak<=1: ") + mark(met);
          break;
        case Group::Contents:
          met = signing ? o.completed && oursMs <= 0.2 * peerMs && o.peakMiB <= 40
                        : o.completed && o.peakMiB <= p.peakMiB;
          goal = std::string(signing ? "time<=0.2 peak<=40MiB: " : "peak<=1: ") + mark(met);
          break;
        case Group::Fields:
          // Wrong indices have a goal of their own, against the right ones (below): pdfsig reads
          // nulls there.
          if (d.name == "fields-wrong") break;
          met = o.completed && oursMs <= peerMs && o.peakMiB <= p.peakMiB + 8;
          goal = std::string("time<=1 peak<=+8MiB: ") + mark(met);
          break;
        case Group::Reference:
          break;
      }
      std::printf("%-6s %-26s %10.1f %10.1f %5.2f%s %6.2f %9.1f %9.1f %-16s %-7s %s\n", op, d.name.c_str(),
                  oursMs, peerMs, peerMs > 0 ? oursMs / peerMs : 0, o.stopped ? ">" : " ", cpu, o.peakMiB,
                  p.peakMiB, o.verdict.c_str(), p.verdict.c_str(), goal.c_str());
    }
  }
  std::printf(
      "(ratio: ours / pdfsig, median times; cpu: the same of processor time; MiB: the highest peak; '>': "
      "ours stopped at a cap, a lower bound)\n");

  // The cost of 10^6 entries against 10^5, each shape and operation: at most 10 times.
  for (const char* op : {"verify", "sign"}) {
    for (const Document& d : all) {
      if (d.count != "1m") continue;
      const std::string small = std::string(op) + " list-" + d.shape + "-100k",
                        large = std::string(op) + " " + d.name;
      if (!g_figures.count(small) || !g_figures.count(large)) continue;
      const Figures &s = g_figures[small], &l = g_figures[large];
      const double ours = median(l.ours.ms) / median(s.ours.ms),
                   peer = median(l.pdfsig.ms) / median(s.pdfsig.ms);
      const bool met = l.ours.answered && s.ours.answered && ours <= 10;
      std::printf("%s %s: 10^6 / 10^5 entries, ours %s%.1f in time (peak %.0f / %.0f MiB), pdfsig %.1f: %s\n",
                  op, d.shape.c_str(), l.ours.stopped ? ">" : "", ours, l.ours.peakMiB, s.ours.peakMiB, peer,
                  mark(met));
    }
  }
  // Fields whose entries' indices do not name their place: at most 1.5 times the right ones.
  for (const char* op : {"verify", "sign"}) {
    const std::string right = std::string(op) + " fields-right", wrong = std::string(op) + " fields-wrong";
    if (!g_figures.count(right) || !g_figures.count(wrong)) continue;
    const Figures &r = g_figures[right], &x = g_figures[wrong];
    const double ours = median(x.ours.ms) / median(r.ours.ms),
                 peer = median(x.pdfsig.ms) / median(r.pdfsig.ms);
    std::printf(
        "%s fields: wrong / right indices, ours %s%.2f in time (peak %.0f / %.0f MiB), pdfsig %.2f: %s\n", op,
        x.ours.stopped ? ">" : "", ours, x.ours.peakMiB, r.ours.peakMiB, peer,
        mark(x.ours.completed && r.ours.completed && ours <= 1.5));
  }
  std::printf("caps of ours: %.0f s, %zu MiB of address space (0: none)\n", g_caps.seconds,
              g_caps.addressSpaceMiB);
}

}  // namespace

int main(int argc, char** argv) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  if (argc == 5 && std::strcmp(argv[1], "--verify") == 0) return verifyDriver(argv[2], argv[3], argv[4]);
  if (argc == 5 && std::strcmp(argv[1], "--sign") == 0) return signDriver(argv[2], argv[3], argv[4]);
  g_caps.seconds = static_cast<double>(fromEnvironment("VESKAPI_BENCH_CAP_SECONDS", 60));
  g_caps.addressSpaceMiB = fromEnvironment("VESKAPI_BENCH_CAP_MIB", 2048);
  static const std::vector<Document> all = documents();
  for (const char* op : {"verify", "sign"}) {
    for (const Document& d : all) {
      // The children's time is not this process's: iterations are counted by the clock.
      benchmark::RegisterBenchmark((std::string(op) + "/" + d.name).c_str(), measure, &d,
                                   std::strcmp(op, "sign") == 0)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  return benchmain::run(argc, argv, summary);
}
