// Document signing beside the peers of the same run:
//   Pdf/<size>/ours    SignPDFDocument2008 (invisible, SHA-256) of a one-page PDF, of a PDF with a
//                      200 MB stream, of the one-page PDF signed once by pdfsig (its signature
//                      appearance carries a font of some 1.1 MB) and of two documents whose objects
//                      lie in object streams, signed once by pdfsig (objstm-manual: R's reference
//                      manual, 565 object streams; objstm-pages: 4,000 generated pages, 201), with
//                      the key store's unprotected key
//   Pdf/<size>/pdfsig  `pdfsig -add-signature` of the same files with the same key from an NSS
//                      database (a child process; its peak memory from wait4)
//   Detached/ours      SignDocumentDetached2008 of a 1 GiB file (SHA-256)
//   Detached/openssl   OpenSSL's SHA-256 of the same file, read in 1 MiB blocks
//   Pdf/1page-ec/ours  the one-page PDF signed with the key store's EC P-256 key
//   Box/<case>/first   SignPDFDocumentVisible2008 of the one-page PDF with a visible box as the first
//                      signature of a fresh process, which finds and loads the box's fonts, beside
//                      the same box in Latin-1 lines of about the same length, drawn in a Base-14
//                      font with nothing embedded: a child process per signature (this program
//                      with --first-box), the box and its peer alternately. Cases: latin2 (a Polish
//                      name), cjk (a Chinese line), scripts (the thirteen lines of the table of
//                      scripts of tests/provider/VisibleScriptsTest.cpp, one a line); and latin1,
//                      those lines in Latin-1 beside a box without text: what opening the text
//                      engine's module and drawing in a Base-14 font add to a signature
//   Box/<case>/later   the same two signatures in this process once it has drawn both boxes,
//                      alternately, each timed alone, with their processor time and file size
//   Check/<key>/openssl  what the check of every signature value adds to a signature: OpenSSL's
//                      verification of one signature over 200 bytes (signed attributes are about
//                      as long) with the RSA-2048 or EC P-256 certificate's key, beside which the
//                      summary sets the PDF signature of the same key
// Files live in a temporary folder, made when a benchmark first needs them, and stay in the page
// cache after the first pass. The object stream documents are make-pdfs.sh's (PDF_SET=objstm), read
// from $VESKAPI_BENCH_PDFS when it names a folder of them, else made once into the fixture cache.
// Counters: MB_per_s; peak_MB (ours: growth of this process's peak while it signs the file, from
// what it held before; pdfsig: the child's peak); process_peak_MB (ours: this process's whole peak
// while it signs); cpu_ms (ours: this process's processor time per signature; pdfsig: the
// child's). The summary gives the ratios; a box's ratios and differences to its Latin-1 peer are
// medians of those of the alternating pairs.
// usage: bench_signing [google-benchmark flags]
//        bench_signing --first-box CASE ours|latin1 IN OUT FIGURE   (the child of Box/<case>/first)

#include <vesk/signing.h>
#include <vesk/signsession.h>

#include "support/TestPki.h"
#include "support/TestUtil.h"

#include "BenchChild.h"
#include "BenchMain.h"
#include "BenchStats.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr unsigned long long kLargePdf = 200ull << 20;
constexpr unsigned long long kLargeFile = 1ull << 30;
// Pairs of a visible box and its Latin-1 peer: first signatures of a process (a child each) and
// later ones.
constexpr int kFirstPairs = 15;
constexpr int kLaterPairs = 100;

long peakKiB() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Hands what earlier benchmarks freed back to the system and lowers the process's peak to what it
// holds now (Linux resets it on "5" to clear_refs), so that a benchmark's peak is its own whatever
// ran before it in the same process; returns the resident size in KiB.
long resetPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return peakKiB();
}

double cpuMs(const struct rusage& ru) {
  return (static_cast<double>(ru.ru_utime.tv_sec) + static_cast<double>(ru.ru_stime.tv_sec)) * 1e3 +
         (static_cast<double>(ru.ru_utime.tv_usec) + static_cast<double>(ru.ru_stime.tv_usec)) / 1e3;
}

double selfCpuMs() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return cpuMs(ru);
}

struct World {
  testutil::TempDir dir;
  std::string db = "sql:" + dir.file("nss");
  std::string nick;
  std::map<std::string, std::string> pdfs;

  World() {
    const std::string store = dir.file("store");
    std::system(("mkdir -p " + store + "/my " + dir.file("nss")).c_str());
    testutil::openssl({"pkcs12", "-export", "-in", testutil::pkiPath("signer.pem"), "-inkey",
                       testutil::pkiPath("signer.key"), "-out", store + "/my/signer.p12", "-passout",
                       "pass:"});
    chmod((store + "/my/signer.p12").c_str(), 0600);
    // Entry 1 of my/ (files in name order): the EC key.
    testutil::openssl({"pkcs12", "-export", "-in", testutil::pkiPath("signer-ec.pem"), "-inkey",
                       testutil::pkiPath("signer-ec.key"), "-out", store + "/my/signer_ec.p12", "-passout",
                       "pass:"});
    chmod((store + "/my/signer_ec.p12").c_str(), 0600);
    setenv("VESKAPI_KEYSTORE", store.c_str(), 1);
    testutil::openssl({"pkcs12", "-export", "-in", testutil::pkiPath("signer.pem"), "-inkey",
                       testutil::pkiPath("signer.key"), "-out", dir.file("nss.p12"), "-passout", "pass:x"});
    testutil::run({"certutil", "-N", "-d", db, "--empty-password"});
    testutil::run({"pk12util", "-i", dir.file("nss.p12"), "-d", db, "-W", "x"});
    std::string list;
    testutil::run({"certutil", "-L", "-d", db}, &list);
    std::smatch m;
    if (std::regex_search(list, m, std::regex(R"(\n(.+?)\s+u,u,u)"))) nick = m[1].str();
  }

  // The input PDF of a size ("1page", "200MB", "pdfsig1", "objstm-manual", "objstm-pages").
  const std::string& input(const std::string& size) {
    std::string& path = pdfs[size];
    if (!path.empty()) return path;
    if (size.rfind("objstm-", 0) == 0) {
      path = objstmDocuments() + "/" + size + ".pdf";
    } else if (size == "200MB") {
      path = pdf("large", kLargePdf);
    } else if (size == "pdfsig1") {
      path = dir.file("pdfsig1.pdf");
      if (testutil::run({"pdfsig", "-nssdir", db, "-add-signature", "-nick", nick,
                         "-new-signature-field-name", "First", input("1page"), path}) != 0) {
        std::fprintf(stderr, "pdfsig cannot sign %s\n", input("1page").c_str());
        std::exit(1);
      }
    } else {
      path = pdf("small", 0);
    }
    return path;
  }

  // The folder holding objstm-manual.pdf and objstm-pages.pdf.
  static std::string objstmDocuments() {
    const char* kept = std::getenv("VESKAPI_BENCH_PDFS");
    if (kept && *kept) return kept;
    const testutil::ScopedEnv set("PDF_SET", "objstm");
    const testutil::ScopedEnv pki("PDF_PKI_DIR", testutil::pkiDir().c_str());
    return testutil::cachedScriptOutput("make-pdfs.sh", "objstm");
  }

  // The 1 GiB file of the detached signatures.
  const std::string& big() {
    if (!bigFile.empty()) return bigFile;
    bigFile = dir.file("big.bin");
    std::ofstream out(bigFile, std::ios::binary);
    std::vector<char> block(1 << 20, 'x');
    for (unsigned long long n = 0; n < kLargeFile; n += block.size()) out.write(block.data(), block.size());
    out.close();
    // Written back before anything is measured, so no run pays for the write-back of another's
    // input.
    const int fd = open(bigFile.c_str(), O_RDONLY);
    fsync(fd);
    close(fd);
    ::sync();
    return bigFile;
  }

  // A one-page PDF, rebuilt by qpdf, with an unused stream of `streamBytes` bytes.
  std::string pdf(const std::string& name, unsigned long long streamBytes) {
    const std::string rough = dir.file(name + ".rough"), made = dir.file(name + ".pdf");
    std::ofstream out(rough, std::ios::binary);
    out << "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
           "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /PieceInfo 4 0 R >> endobj\n"
        << "4 0 obj << /Length " << streamBytes << " >> stream\n";
    std::vector<char> block(1 << 20, 'y');
    for (unsigned long long n = 0; n < streamBytes; n += block.size())
      out.write(block.data(),
                static_cast<std::streamsize>(std::min<unsigned long long>(block.size(), streamBytes - n)));
    out << "\nendstream endobj\ntrailer << /Root 1 0 R /Size 5 >>\n%%EOF\n";
    out.close();
    testutil::run({"qpdf", "--stream-data=preserve", rough, made});
    return made;
  }

 private:
  std::string bigFile;
};

World& world() {
  static World* w = new World;
  return *w;
}

// Seconds per iteration, by benchmark name.
std::map<std::string, double> g_seconds;

struct Clock {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  void stop(const std::string& name, const benchmark::State& state) {
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    if (state.iterations() > 0) g_seconds[name] = d.count() / static_cast<double>(state.iterations());
  }
};
std::map<std::string, double> g_peak;

void pdfOurs(benchmark::State& state, const std::string& size, int signer = 0) {
  World& w = world();
  const std::string name = signer == 0 ? size : size + "-ec";
  const std::string in = w.input(size), out = w.dir.file("ours-" + name + ".pdf");
  const long before = resetPeak();
  unsigned char token[VESK_TOKEN_CAPACITY];
  const double cpuBefore = selfCpuMs();
  Clock clock;
  for (auto _ : state) {
    uint32_t len = 0;
    if (SignPDFDocument2008(in.c_str(), out.c_str(), signer, "bench", "", "", nullptr, nullptr, 1, nullptr, 0,
                            token, &len, 0) != 0)
      state.SkipWithError("signing failed");
  }
  clock.stop("ours " + name, state);
  // The signature is made on this thread alone: the process's processor time is the signing's.
  state.counters["cpu_ms"] = (selfCpuMs() - cpuBefore) / static_cast<double>(state.iterations());
  const double bytes = static_cast<double>(state.iterations()) * std::ifstream(in, std::ios::ate).tellg();
  state.counters["MB_per_s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
  g_peak["ours " + name] = (peakKiB() - before) / 1024.0;
  state.counters["peak_MB"] = g_peak["ours " + name];
  // The whole process's while it signs, for a comparison with pdfsig's whole process: the
  // libraries and the benchmark's own memory are in it.
  state.counters["process_peak_MB"] = peakKiB() / 1024.0;
}

void pdfPeer(benchmark::State& state, const std::string& size) {
  World& w = world();
  const std::string in = w.input(size), out = w.dir.file("pdfsig-" + size + ".pdf");
  long peak = 0;
  double cpu = 0;
  // A forked child's peak starts from its copy of this process's heap.
  resetPeak();
  Clock clock;
  for (auto _ : state) {
    std::remove(out.c_str());
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("pdfsig", "pdfsig", "-nssdir", w.db.c_str(), "-add-signature", "-nick", w.nick.c_str(),
             "-new-signature-field-name", "Peer", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("pdfsig failed");
    peak = std::max(peak, ru.ru_maxrss);
    cpu += cpuMs(ru);
  }
  clock.stop("pdfsig " + size, state);
  state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations());
  const double bytes = static_cast<double>(state.iterations()) * std::ifstream(in, std::ios::ate).tellg();
  state.counters["MB_per_s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
  g_peak["pdfsig " + size] = peak / 1024.0;
  state.counters["peak_MB"] = g_peak["pdfsig " + size];
}

// Reads the file once, so both detached runs start with it in the page cache.
void warm(const std::string& path) {
  std::vector<char> block(1 << 20);
  const int fd = open(path.c_str(), O_RDONLY);
  while (read(fd, block.data(), block.size()) > 0) {
  }
  close(fd);
}

void detachedOurs(benchmark::State& state) {
  World& w = world();
  warm(w.big());
  const long before = resetPeak();
  Clock clock;
  for (auto _ : state)
    if (SignDocumentDetached2008(w.big().c_str(), w.dir.file("big.p7s").c_str(), 0, nullptr, 1, nullptr, 0) !=
        0)
      state.SkipWithError("signing failed");
  clock.stop("ours detached", state);
  state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kLargeFile / 1e6,
                                                  benchmark::Counter::kIsRate);
  state.counters["peak_MB"] = (peakKiB() - before) / 1024.0;
}

void detachedPeer(benchmark::State& state) {
  World& w = world();
  warm(w.big());
  std::vector<unsigned char> block(1 << 20);
  Clock clock;
  for (auto _ : state) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    const int fd = open(w.big().c_str(), O_RDONLY);
    for (ssize_t n; (n = read(fd, block.data(), block.size())) > 0;) EVP_DigestUpdate(ctx, block.data(), n);
    close(fd);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    benchmark::DoNotOptimize(md);
  }
  clock.stop("openssl detached", state);
  state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kLargeFile / 1e6,
                                                  benchmark::Counter::kIsRate);
}

// ---- visible boxes

// A visible signature's box, one element a line, and its peer: the same box in Latin-1 lines of
// about the same length, which the Base-14 fonts draw with nothing embedded.
struct BoxCase {
  const char* name;
  std::vector<const char*> lines;
  std::vector<const char*> latin1;
};

// The thirteen lines are the reasons of the table of scripts in
// tests/provider/VisibleScriptsTest.cpp (a copy: keep the two alike); its German line is Latin-1
// already and stands in both boxes. The Latin-1 box's own peer is a box of the same size without
// text, which draws nothing and opens no text engine.
const std::vector<BoxCase>& boxCases() {
  static const std::vector<BoxCase> cases = {
      {"latin2", {"Zbigniew Brzęczyszczykiewicz"}, {"Zbigniew Brzeczyszczykiewicz"}},
      {"cjk", {"王小明，合同审批第3号，北京市"}, {"Wang Xiaoming, hetong 3, Beijing"}},
      {"scripts",
       {"Smlouva č. 7 — schváleno", "Árvíztűrő tükörfúrógép", "Umowa — Łódź, Ελλάδα, Москва",
        "Σύμβαση παροχής υπηρεσιών", "Договор поставки № 15", "Угода: ґанок, їжак, єдність",
        "Sözleşme onayı — ığüşöç İI", "合同审批第3号", "契約書の承認（第5号）", "계약 승인 제7호",
        "عقد رقم 42 مع ACME GmbH", "חוזה 17 עם ACME GmbH (ברלין)", "Vertrag über 12,50 € — geprüft"},
       {"Smlouva c. 7 - schvaleno", "Árvíztûrô tükörfúrógép", "Umowa - Lodz, Ellada, Moskva",
        "Symvasi parochis ypiresion", "Dogovor postavki No 15", "Uhoda: ganok, yizhak, yednist",
        "Sözlesme onayi - igüsöç II", "Hetong shenpi di 3 hao", "Keiyakusho no shonin (dai 5 go)",
        "Gyeyak seungin je 7 ho", "Aqd raqm 42 ma ACME GmbH", "Choze 17 im ACME GmbH (Berlin)",
        "Vertrag über 12,50 € — geprüft"}},
      {"latin1",
       {"Smlouva c. 7 - schvaleno", "Árvíztûrô tükörfúrógép", "Umowa - Lodz, Ellada, Moskva",
        "Symvasi parochis ypiresion", "Dogovor postavki No 15", "Uhoda: ganok, yizhak, yednist",
        "Sözlesme onayi - igüsöç II", "Hetong shenpi di 3 hao", "Keiyakusho no shonin (dai 5 go)",
        "Gyeyak seungin je 7 ho", "Aqd raqm 42 ma ACME GmbH", "Choze 17 im ACME GmbH (Berlin)",
        "Vertrag über 12,50 € — geprüft"},
       {}},
  };
  return cases;
}

const BoxCase* boxCase(const std::string& name) {
  for (const BoxCase& c : boxCases())
    if (name == c.name) return &c;
  return nullptr;
}

// The element records of `lines`, each 14 points below the one before, in Helvetica of 10 points.
std::vector<unsigned char> boxRecords(const std::vector<const char*>& lines) {
  std::vector<unsigned char> out(lines.size() * VESK_ELEMENT_RECORD_SIZE, 0);
  for (size_t i = 0; i < lines.size(); ++i) {
    unsigned char* r = out.data() + i * VESK_ELEMENT_RECORD_SIZE;
    std::memcpy(r + 260, lines[i], std::min<size_t>(std::strlen(lines[i]), 255));
    // Page, anchor (upper left), x, y, width, height, text position, size, font, style, reserved.
    const int32_t ints[] = {0, 1, 4, 4 + 14 * static_cast<int32_t>(i), 300, 14, 0, 10, 0, 0, 0};
    std::memcpy(r + 516, ints, sizeof ints);
  }
  return out;
}

// One visible signature whose box, 320 points wide and as high as the case's lines, holds
// `records`.
int signBox(const std::string& in, const std::string& out, const BoxCase& c,
            const std::vector<unsigned char>& records) {
  const int lines = static_cast<int>(records.size() / VESK_ELEMENT_RECORD_SIZE);
  const int height = 8 + 14 * static_cast<int>(c.lines.size());
  unsigned char token[VESK_TOKEN_CAPACITY];
  uint32_t len = 0;
  return SignPDFDocumentVisible2008(in.c_str(), out.c_str(), 0, 1, 40, 40, 320, height, 0, 0, "bench", "", "",
                                    nullptr, nullptr, 0, 0, nullptr, records.data(), lines, 1, nullptr, 0,
                                    token, &len, 0, 0);
}

double processCpuMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

constexpr int kChildFailed = 3;
constexpr const char* kFirstBoxFlag = "--first-box";

// This program started again with --first-box CASE SIDE IN OUT FIGURE: the process's first
// signature, of IN into OUT, with the box of CASE (SIDE "ours") or its Latin-1 peer ("latin1");
// writes the call's milliseconds to FIGURE.
int firstBoxChild(const std::string& name, const std::string& side, const std::string& in,
                  const std::string& out, const std::string& figure) {
  const BoxCase* c = boxCase(name);
  if (!c || (side != "ours" && side != "latin1")) return kChildFailed;
  const std::vector<unsigned char> records = boxRecords(side == "ours" ? c->lines : c->latin1);
  const auto start = std::chrono::steady_clock::now();
  if (signBox(in, out, *c, records) != 0) return kChildFailed;
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  FILE* f = std::fopen(figure.c_str(), "w");
  if (!f) return kChildFailed;
  std::fprintf(f, "%.3f\n", ms);
  return std::fclose(f) == 0 ? 0 : kChildFailed;
}

// Medians of one case beside its Latin-1 peer; ratios and differences are medians of those of
// the alternating pairs, which a load passing over the machine moves less than the times.
struct BoxFigures {
  double firstMs = 0, firstLatin1Ms = 0, firstRatio = 0, firstAddedMs = 0;
  double laterMs = 0, laterLatin1Ms = 0, laterRatio = 0, laterAddedMs = 0;
  double cpuMs = 0, cpuLatin1Ms = 0, cpuAddedMs = 0;
  double fileKB = 0, fileLatin1KB = 0;
};
std::map<std::string, BoxFigures> g_boxes;

constexpr const char* kSides[] = {"ours", "latin1"};

// Times of a case (side 0) and its peer (side 1), measured in pairs whose first side alternates,
// so that a load passing over the machine falls on both alike.
struct PairRuns {
  std::vector<double> ms[2], ratios, added;
};

// measure(side, &ms) makes one measurement; false stops the run, and alternatePairs returns false.
template <class Measure>
bool alternatePairs(benchmark::State& state, Measure measure, PairRuns* runs) {
  int i = 0;
  for (auto _ : state) {
    double pair[2] = {};
    for (int k = 0; k < 2; ++k) {
      const int side = (i + k) % 2;
      if (!measure(side, &pair[side])) return false;
      runs->ms[side].push_back(pair[side]);
    }
    runs->ratios.push_back(pair[0] / pair[1]);
    runs->added.push_back(pair[0] - pair[1]);
    state.SetIterationTime(pair[0] / 1e3);
    ++i;
  }
  return true;
}

// Box/<case>/first: the first signature of a fresh process (its fonts found and loaded), a child
// per signature, the case and its peer alternately, after one pair that warms the page cache.
void boxFirst(benchmark::State& state, const BoxCase& c) {
  World& w = world();
  static const std::string self = benchmain::selfPath();
  const std::string in = w.input("1page");
  auto firstMs = [&](const char* side, double* ms) {
    const std::string figure = w.dir.file("first-" + std::string(c.name) + "-" + side + ".txt");
    std::remove(figure.c_str());
    benchmain::ChildRun run;
    if (!benchmain::runChild({self, kFirstBoxFlag, c.name, side, in,
                              w.dir.file("first-" + std::string(c.name) + "-" + side + ".pdf"), figure},
                             &run) ||
        run.exitCode != 0)
      return false;
    std::ifstream read(figure);
    return static_cast<bool>(read >> *ms);
  };
  double warm = 0;
  if (!firstMs(kSides[0], &warm) || !firstMs(kSides[1], &warm)) {
    state.SkipWithError("a child did not sign");
    return;
  }
  PairRuns runs;
  if (!alternatePairs(
          state, [&](int side, double* ms) { return firstMs(kSides[side], ms); }, &runs)) {
    state.SkipWithError("a child did not sign");
    return;
  }
  BoxFigures& f = g_boxes[c.name];
  f.firstMs = benchmain::median(runs.ms[0]);
  f.firstLatin1Ms = benchmain::median(runs.ms[1]);
  f.firstRatio = benchmain::median(runs.ratios);
  f.firstAddedMs = benchmain::median(runs.added);
  state.counters["first_ms"] = f.firstMs;
  state.counters["latin1_first_ms"] = f.firstLatin1Ms;
  state.counters["ratio"] = f.firstRatio;
}

// Box/<case>/later: signatures of a process that has drawn both boxes once, the case and its
// peer alternately, each timed alone.
void boxLater(benchmark::State& state, const BoxCase& c) {
  World& w = world();
  const std::string in = w.input("1page");
  const std::vector<unsigned char> records[2] = {boxRecords(c.lines), boxRecords(c.latin1)};
  const std::string out[2] = {w.dir.file("box-" + std::string(c.name) + ".pdf"),
                              w.dir.file("box-" + std::string(c.name) + "-latin1.pdf")};
  if (signBox(in, out[0], c, records[0]) != 0 || signBox(in, out[1], c, records[1]) != 0) {
    state.SkipWithError("signing failed");
    return;
  }
  std::vector<double> cpu[2];
  PairRuns runs;
  auto signOnce = [&](int side, double* ms) {
    const double cpuBefore = processCpuMs();
    const auto start = std::chrono::steady_clock::now();
    if (signBox(in, out[side], c, records[side]) != 0) return false;
    *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The signature is made on this thread alone: the process's processor time is the signing's.
    cpu[side].push_back(processCpuMs() - cpuBefore);
    return true;
  };
  if (!alternatePairs(state, signOnce, &runs)) {
    state.SkipWithError("signing failed");
    return;
  }
  std::vector<double> cpuAdded;
  for (size_t k = 0; k < cpu[0].size(); ++k) cpuAdded.push_back(cpu[0][k] - cpu[1][k]);
  BoxFigures& f = g_boxes[c.name];
  f.laterMs = benchmain::median(runs.ms[0]);
  f.laterLatin1Ms = benchmain::median(runs.ms[1]);
  f.laterRatio = benchmain::median(runs.ratios);
  f.laterAddedMs = benchmain::median(runs.added);
  f.cpuMs = benchmain::median(cpu[0]);
  f.cpuLatin1Ms = benchmain::median(cpu[1]);
  f.cpuAddedMs = benchmain::median(cpuAdded);
  f.fileKB = static_cast<double>(std::ifstream(out[0], std::ios::ate).tellg()) / 1024;
  f.fileLatin1KB = static_cast<double>(std::ifstream(out[1], std::ios::ate).tellg()) / 1024;
  state.counters["later_ms"] = f.laterMs;
  state.counters["latin1_ms"] = f.laterLatin1Ms;
  state.counters["ratio"] = f.laterRatio;
  state.counters["cpu_ms"] = f.cpuMs;
  state.counters["latin1_cpu_ms"] = f.cpuLatin1Ms;
  state.counters["file_KB"] = f.fileKB;
  state.counters["latin1_file_KB"] = f.fileLatin1KB;
}

// OpenSSL's verification of one signature by the key of the PKI's certificate `name`, over 200
// bytes, with SHA-256: the work the check of a signature value adds to each signature.
void checkPeer(benchmark::State& state, const std::string& name) {
  const std::string keyPem = testutil::readFile(testutil::pkiPath(name + ".key"));
  const std::string certPem = testutil::readFile(testutil::pkiPath(name + ".pem"));
  BIO* keyBio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
  BIO* certBio = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
  X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
  const std::string message(200, 'a');
  std::vector<unsigned char> signature(EVP_PKEY_get_size(key));
  size_t length = signature.size();
  EVP_MD_CTX* sign = EVP_MD_CTX_new();
  if (!key || !cert || EVP_DigestSignInit(sign, nullptr, EVP_sha256(), nullptr, key) != 1 ||
      EVP_DigestSign(sign, signature.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1)
    state.SkipWithError("no signature to verify");
  Clock clock;
  for (auto _ : state) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, X509_get0_pubkey(cert)) != 1 ||
        EVP_DigestVerify(ctx, signature.data(), length,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
      state.SkipWithError("the signature does not verify");
    EVP_MD_CTX_free(ctx);
  }
  clock.stop("check " + name, state);
  EVP_MD_CTX_free(sign);
  X509_free(cert);
  EVP_PKEY_free(key);
  BIO_free(certBio);
  BIO_free(keyBio);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], kFirstBoxFlag) == 0)
    return firstBoxChild(argv[2], argv[3], argv[4], argv[5], argv[6]);
  // pdfsig runs before ours on each size: a forked child's peak starts from its copy of this
  // process's heap, which ours leaves larger.
  for (const char* size : {"1page", "pdfsig1", "objstm-pages", "objstm-manual", "200MB"}) {
    const std::string name = size;
    const int iterations = name == "200MB" ? 3 : name.rfind("objstm-", 0) == 0 ? 10 : 50;
    benchmark::RegisterBenchmark((std::string("Pdf/") + size + "/pdfsig").c_str(),
                                 [size](benchmark::State& s) { pdfPeer(s, size); })
        ->Iterations(iterations)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Pdf/") + size + "/ours").c_str(),
                                 [size](benchmark::State& s) { pdfOurs(s, size); })
        ->Iterations(iterations)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Pdf/1page-ec/ours", [](benchmark::State& s) { pdfOurs(s, "1page", 1); })
      ->Iterations(50)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  for (const BoxCase& c : boxCases()) {
    benchmark::RegisterBenchmark((std::string("Box/") + c.name + "/first").c_str(),
                                 [&c](benchmark::State& s) { boxFirst(s, c); })
        ->Iterations(kFirstPairs)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Box/") + c.name + "/later").c_str(),
                                 [&c](benchmark::State& s) { boxLater(s, c); })
        ->Iterations(kLaterPairs)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Check/rsa-2048/openssl", [](benchmark::State& s) { checkPeer(s, "signer"); })
      ->Iterations(2000)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Check/ec-p256/openssl",
                               [](benchmark::State& s) { checkPeer(s, "signer-ec"); })
      ->Iterations(2000)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Detached/1GiB/ours", detachedOurs)
      ->Iterations(3)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Detached/1GiB/openssl", detachedPeer)
      ->Iterations(3)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  return benchmain::run(argc, argv, [] {
    auto ratio = [](const char* label, const std::string& a, const std::string& b) {
      if (g_seconds.count(a) && g_seconds.count(b) && g_seconds[a] > 0)
        std::printf("%s: %.2f\n", label, g_seconds[b] / g_seconds[a]);
    };
    std::printf("\nspeed ratios (above 1: ours faster)\n");
    ratio("PDF 1 page, ours against pdfsig", "ours 1page", "pdfsig 1page");
    ratio("PDF signed by pdfsig, ours against pdfsig", "ours pdfsig1", "pdfsig pdfsig1");
    ratio("manual in object streams, ours against pdfsig (goal: at least 1)", "ours objstm-manual",
          "pdfsig objstm-manual");
    ratio("4,000 pages in object streams, ours against pdfsig (goal: at least 1)", "ours objstm-pages",
          "pdfsig objstm-pages");
    ratio("PDF 200 MB, ours against pdfsig", "ours 200MB", "pdfsig 200MB");
    ratio("detached 1 GiB, ours against OpenSSL SHA-256 (goal 0.8)", "ours detached", "openssl detached");
    // Each signature's value is verified once: that share of a signature is the check's cost.
    auto share = [](const char* label, const std::string& check, const std::string& signature) {
      if (g_seconds.count(check) && g_seconds.count(signature) && g_seconds[signature] > 0)
        std::printf("%s: %.3f ms of %.2f ms (%.2f %%)\n", label, g_seconds[check] * 1e3,
                    g_seconds[signature] * 1e3, 100 * g_seconds[check] / g_seconds[signature]);
    };
    share("check of an RSA-2048 signature, of a PDF signature with it", "check signer", "ours 1page");
    share("check of an ECDSA P-256 signature, of a PDF signature with it", "check signer-ec",
          "ours 1page-ec");
    if (!g_boxes.empty()) {
      std::printf(
          "\nvisible boxes beside the same box in Latin-1 (ms, KB: medians; ratio, more: medians of the "
          "alternating pairs' box / Latin-1 and box - Latin-1)\n"
          "%-8s %29s | %29s | %22s | %13s\n%-8s %7s %7s %6s %7s | %7s %7s %6s %7s | %7s %7s %6s | %6s %6s\n",
          "", "first signature of a process", "later signatures", "their processor time", "file KB", "box",
          "box", "Latin-1", "ratio", "more", "box", "Latin-1", "ratio", "more", "box", "Latin-1", "more",
          "box", "Latin-1");
      for (const BoxCase& c : boxCases()) {
        if (!g_boxes.count(c.name)) continue;
        const BoxFigures& f = g_boxes[c.name];
        std::printf(
            "%-8s %7.1f %7.1f %6.2f %+7.1f | %7.2f %7.2f %6.2f %+7.2f | %7.2f %7.2f %+6.2f | %6.1f %6.1f\n",
            c.name, f.firstMs, f.firstLatin1Ms, f.firstRatio, f.firstAddedMs, f.laterMs, f.laterLatin1Ms,
            f.laterRatio, f.laterAddedMs, f.cpuMs, f.cpuLatin1Ms, f.cpuAddedMs, f.fileKB, f.fileLatin1KB);
      }
      // Which fonts drew each box, and among how many: the figures of a host are those of its fonts.
      std::string listed;
      testutil::run({"sh", "-c", "fc-list | wc -l"}, &listed);
      const char* conf = std::getenv("FONTCONFIG_FILE");
      std::printf("the latin1 box's peer is a box without text; fonts fontconfig lists: %s (%s)\n",
                  listed.substr(0, listed.find('\n')).c_str(),
                  conf && *conf ? conf : "the system's configuration");
      for (const BoxCase& c : boxCases()) {
        if (!g_boxes.count(c.name)) continue;
        std::string fonts, signedBox = world().dir.file("box-" + std::string(c.name) + ".pdf");
        if (!std::ifstream(signedBox))
          signedBox = world().dir.file("first-" + std::string(c.name) + "-ours.pdf");
        testutil::run({"sh", "-c",
                       "pdffonts '" + signedBox +
                           "' | awk 'NR > 2 && $(NF-4) == \"yes\" {sub(/^[A-Z]+\\+/, \"\", $1); print $1}' | "
                           "sort -u | tr '\\n' ' '"},
                      &fonts);
        std::printf("%-8s embeds %s\n", c.name, fonts.empty() ? "none" : fonts.c_str());
      }
    }
    std::printf("peak memory (MB): ");
    for (const auto& [name, mb] : g_peak) std::printf("%s %.1f  ", name.c_str(), mb);
    std::printf("\n");
  });
}
