// Checking a mailbox of signed De-Mail messages with CheckMailBox, beside a peer in the same run
// that does the least any such check must do per message.
//
// Ours: CSignatureProvider::CheckMailBox with every step bit in the SSL family, the test root as
// the CA file and a CA folder with the root, the issuing CA and its CRL: per part, as the listing
// finds it, the formal check (header and body hashes, the header signature with its chain), the
// steps on the signer (chain, validity, revocation by the CRL), the header map and a part result
// in the mailbox result.
// Peer: the file read once and split at its From_ lines, then per message gmime's parse, SHA-256
// of the body and OpenSSL's CMS_verify of the header signature over the integrity line against
// the same root.
//
// Mailboxes (tests/pki/make-demail.sh with DEMAIL_SET=bench: python3 and openssl cms): 100 and
// 1,000 copies of one signed message. Counters: us_per_message and peak_rss_MiB (this process's
// peak, which only grows: 100 runs before 1,000). The summary gives the ratio ours / peer at
// each size and the ratio at 1,000 against the ratio at 100 (linear: about 1, goal at most 1.2).
//
// Memory/<side>/<n>: the memory a part costs, on mailboxes of 10^5 and 10^6 parts of eight bytes
// each ("From x" and an empty line, no De-Mail), each side in a child process of its own (this
// program started again with --ours or --peer MAILBOX, forked and waited for with wait4, see
// BenchChild.h). Ours: CheckMailBox as above, its result kept to the end; the child reports the
// heap bytes that result holds (mallinfo2), which are the caller's. Peer: the file read once and
// split, then gmime's parse of each message, as above. Counters: peak_MiB (the child's peak
// resident set, its VmHWM), bytes_per_part (its peak less that of the same side on a mailbox of one part,
// over the parts), result_bytes_per_part and beyond_result_per_part (ours: what the result holds,
// and the rest of the peak per part), us_per_part. The run of 10^6 parts of ours is bounded to
// 1.5 GB of address space (RLIMIT_AS), the goal; a child that cannot finish in it counts as failed.
// VESKAPI_BENCH_CAP_MIB sets another bound for it (0: none).
// usage: bench_demail [google-benchmark flags]

#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/MailBoxVerificationResult.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationTypes.h>

#include "BenchChild.h"
#include "BenchFixtures.h"
#include "BenchMain.h"
#include "support/SettledFiles.h"
#include "support/TestUtil.h"

#include <benchmark/benchmark.h>
#include <gmime/gmime.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace veskapi::core;

namespace {

const int kSizes[] = {100, 1000};
const int kPartCounts[] = {100000, 1000000};
// 1.5 GB, the address space a check of 10^6 parts must do with; VESKAPI_BENCH_CAP_MIB sets
// another (0: none), to measure code that needs more.
size_t millionPartsMiB() {
  const char* set = std::getenv("VESKAPI_BENCH_CAP_MIB");
  return set && *set ? static_cast<size_t>(std::strtoul(set, nullptr, 10)) : 1430;
}

struct World {
  testutil::TempDir dir;
  std::string self;

  World() {
    benchmain::makeFixtures("make-pki.sh", dir.file("pki"));
    benchmain::makeFixtures("make-demail.sh", dir.file("demail"),
                            {{"DEMAIL_SET", "bench"}, {"DEMAIL_PKI_DIR", dir.file("pki")}});
    // The SSL family's anchors: the root and the issuing CA, with the issuing CA's CRL for the
    // revocation step.
    mkdir(caDir().c_str(), 0700);
    for (const char* name : {"root.pem", "inter.pem", "crl-keystore/inter.crl.pem"}) {
      const std::string from = dir.file("pki/") + name;
      testutil::writeFile(caDir() + "/" + from.substr(from.rfind('/') + 1), testutil::readFile(from));
    }
    // Until then every check would read the CA directory anew (files/FileStamp.h, settledBefore).
    testutil::waitUntilSettled(caDir());
    self = benchmain::selfPath();
  }
  std::string mailbox(int n) const { return dir.file("demail/signed") + std::to_string(n) + ".mbox"; }
  std::string minimal(int n) const { return dir.file("demail/minimal") + std::to_string(n) + ".mbox"; }
  std::string root() const { return dir.file("pki/root.pem"); }
  std::string caDir() const { return dir.file("ca"); }
};

World& world() {
  static World w;
  return w;
}

std::map<int, double> g_ours, g_peer;  // microseconds per message

double peakMiB() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void ours(benchmark::State& state, int n) {
  CSignatureProvider provider(wxS("bench"));
  provider.setSSLActive(true);
  CVerificationDescriptor descriptor;
  descriptor.setVerificationObject(VO_ALL_STEPS);
  descriptor.setSSLActive(true);
  descriptor.setSslCaFile(wxString::FromUTF8(world().root().c_str()));
  descriptor.setSslCaPath(wxString::FromUTF8(world().caDir().c_str()));
  CInputDescriptor input(wxString::FromUTF8(world().mailbox(n).c_str()));
  double us = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CMailBoxVerificationResult> result(provider.CheckMailBox(&input, &descriptor, nullptr));
    us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    if (result->getResultItemCount() != n || result->getCheckStatus() != 0) {
      state.SkipWithError("the mailbox did not check as valid");
      return;
    }
  }
  g_ours[n] = us / static_cast<double>(state.iterations()) / n;
  state.counters["us_per_message"] = g_ours[n];
  state.counters["peak_rss_MiB"] = peakMiB();
}

// ---- the peer

std::string readAll(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char block[1 << 16];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0) bytes.append(block, got);
    std::fclose(f);
  }
  return bytes;
}

// The messages of an mboxrd text: from after each From_ line (at the start or after an empty
// line, CRLF or LF) to the next one.
std::vector<std::string_view> split(const std::string& box) {
  std::vector<size_t> starts;
  if (box.compare(0, 5, "From ") == 0) starts.push_back(0);
  for (size_t at = box.find("\nFrom "); at != std::string::npos; at = box.find("\nFrom ", at + 1)) {
    const bool afterEmptyLine =
        (at >= 1 && box[at - 1] == '\n') || (at >= 2 && box[at - 1] == '\r' && box[at - 2] == '\n');
    if (afterEmptyLine) starts.push_back(at + 1);
  }
  std::vector<std::string_view> messages;
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : box.size();
    const size_t begin = std::min(box.find('\n', starts[i]) + 1, end);
    messages.emplace_back(box.data() + begin, end - begin);
  }
  return messages;
}

std::string relaxed(const char* value) {
  std::string out;
  bool blank = false;
  for (const char* c = value; *c; ++c) {
    if (*c == '\r' || *c == '\n') continue;
    if (*c == ' ' || *c == '\t') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += *c;
  }
  return out;
}

bool peerCheck(std::string_view message, X509_STORE* store) {
  GMimeStream* stream =
      g_mime_stream_mem_new_with_buffer(reinterpret_cast<const char*>(message.data()), message.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* parsed = g_mime_parser_construct_message(parser, nullptr);
  g_object_unref(parser);
  g_object_unref(stream);
  if (!parsed) return false;
  const char* integrity = g_mime_object_get_header(GMIME_OBJECT(parsed), "X-De-Mail-Integrity");
  const char* signature = g_mime_object_get_header(GMIME_OBJECT(parsed), "X-De-Mail-Signature");
  const std::string line = integrity ? "x-de-mail-integrity:" + relaxed(integrity) + "\r\n" : std::string();
  std::string b64 = signature ? relaxed(signature) : std::string();
  g_object_unref(parsed);

  const size_t bodyAt = message.find("\r\n\r\n");
  if (bodyAt == std::string_view::npos || line.empty() || b64.empty()) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  EVP_Digest(message.data() + bodyAt + 4, message.size() - bodyAt - 4, digest, &digestLength, EVP_sha256(),
             nullptr);

  b64.erase(std::remove(b64.begin(), b64.end(), ' '), b64.end());
  std::vector<unsigned char> der(b64.size());
  const int decoded = EVP_DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(b64.data()),
                                      static_cast<int>(b64.size()));
  if (decoded <= 0) return false;
  const unsigned char* p = der.data();
  // The block decoder counts the padding's zero bytes too; DER states its own length.
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, decoded);
  if (!cms) return false;
  BIO* data = BIO_new_mem_buf(line.data(), static_cast<int>(line.size()));
  const int ok = CMS_verify(cms, nullptr, store, data, nullptr, CMS_BINARY);
  BIO_free(data);
  CMS_ContentInfo_free(cms);
  return ok == 1;
}

void peer(benchmark::State& state, int n) {
  X509_STORE* store = X509_STORE_new();
  X509_STORE_load_file(store, world().root().c_str());
  const std::string path = world().mailbox(n);
  double us = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::string box = readAll(path);
    const auto messages = split(box);
    int valid = 0;
    for (const auto& message : messages) valid += peerCheck(message, store) ? 1 : 0;
    us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    if (valid != n) {
      state.SkipWithError("the peer did not verify every message");
      break;
    }
  }
  X509_STORE_free(store);
  g_peer[n] = us / static_cast<double>(state.iterations()) / n;
  state.counters["us_per_message"] = g_peer[n];
  state.counters["peak_rss_MiB"] = peakMiB();
}

// ---- memory per part, each side in a child

// The check the benchmark above runs, in a child: prints "parts result_bytes" and exits 0 when
// every part has its result.
int oursDriver(const char* path, int expected) {
  CSignatureProvider provider(wxS("bench"));
  CVerificationDescriptor descriptor;
  descriptor.setVerificationObject(VO_ALL_STEPS);
  CInputDescriptor input(wxString::FromUTF8(path));
  const size_t before = mallinfo2().uordblks;
  std::unique_ptr<CMailBoxVerificationResult> result(provider.CheckMailBox(&input, &descriptor, nullptr));
  const size_t held = mallinfo2().uordblks - before;
  std::printf("%d %zu %ld\n", result->getResultItemCount(), held, testutil::procStatusKiB("VmHWM:"));
  return result->getResultItemCount() == expected && !result->isAppErrorOccured() ? 0 : 3;
}

// The peer in a child: every message parsed; exits 0 when there were `expected`.
int peerDriver(const char* path, int expected) {
  g_mime_init();
  X509_STORE* store = X509_STORE_new();
  const std::string box = readAll(path);
  const auto messages = split(box);
  int valid = 0;
  for (const auto& message : messages) valid += peerCheck(message, store) ? 1 : 0;
  X509_STORE_free(store);
  std::printf("%zu 0 %ld\n", messages.size(), testutil::procStatusKiB("VmHWM:"));
  return static_cast<int>(messages.size()) == expected && valid == 0 ? 0 : 3;
}

struct ChildFigures {
  bool ok = false;
  double peakMiB = 0;
  double ms = 0;
  double resultBytes = 0;
};

ChildFigures runSide(bool isOurs, int n, size_t addressSpaceMiB) {
  const std::string out = world().dir.file("child.out");
  benchmain::ChildBounds bounds;
  bounds.output = out;
  bounds.addressSpaceMiB = addressSpaceMiB;
  benchmain::ChildRun run;
  ChildFigures figures;
  if (!benchmain::runChild(
          {world().self, isOurs ? "--ours" : "--peer", world().minimal(n), std::to_string(n)}, &run, bounds))
    return figures;
  long parts = 0;
  double held = 0;
  double peakKiB = 0;
  const bool read = std::sscanf(testutil::readFile(out).c_str(), "%ld %lf %lf", &parts, &held, &peakKiB) == 3;
  figures.ok = run.exitCode == 0 && read;
  // The program's own peak (VmHWM): wait4's would also count the pages the fork shared with this
  // process before the program was started in it, tens of MiB once the signed runs above are done.
  figures.peakMiB = peakKiB / 1024;
  figures.ms = run.ms;
  figures.resultBytes = held;
  return figures;
}

struct MemoryFigures {
  double peakMiB = 0;
  double bytesPerPart = 0;
  double resultBytesPerPart = 0;
  double usPerPart = 0;
};
std::map<std::pair<bool, int>, MemoryFigures> g_memory;

void memory(benchmark::State& state, bool isOurs, int n) {
  static std::map<bool, double> startMiB;
  if (!startMiB.count(isOurs)) {
    const ChildFigures one = runSide(isOurs, 1, 0);
    startMiB[isOurs] = one.peakMiB;
  }
  const size_t bound = isOurs && n == 1000000 ? millionPartsMiB() : 0;
  ChildFigures figures;
  for (auto _ : state) {
    figures = runSide(isOurs, n, bound);
    state.SetIterationTime(figures.ms / 1e3);
  }
  if (!figures.ok) {
    state.SkipWithError("the child did not answer for every part");
    return;
  }
  MemoryFigures& m = g_memory[{isOurs, n}];
  m.peakMiB = figures.peakMiB;
  m.bytesPerPart = (figures.peakMiB - startMiB[isOurs]) * 1048576.0 / n;
  m.resultBytesPerPart = figures.resultBytes / n;
  m.usPerPart = figures.ms * 1e3 / n;
  state.counters["peak_MiB"] = m.peakMiB;
  state.counters["bytes_per_part"] = m.bytesPerPart;
  if (isOurs) {
    state.counters["result_bytes_per_part"] = m.resultBytesPerPart;
    state.counters["beyond_result_per_part"] = m.bytesPerPart - m.resultBytesPerPart;
  }
  state.counters["us_per_part"] = m.usPerPart;
}

void summary() {
  std::printf("\n%-10s %16s %16s %8s\n", "messages", "ours us/msg", "peer us/msg", "ratio");
  std::map<int, double> ratio;
  for (const int n : kSizes) {
    if (g_ours[n] <= 0 || g_peer[n] <= 0) continue;
    ratio[n] = g_ours[n] / g_peer[n];
    std::printf("%-10d %16.1f %16.1f %8.2f\n", n, g_ours[n], g_peer[n], ratio[n]);
  }
  if (ratio[100] > 0 && ratio[1000] > 0)
    std::printf("ratio at 1000 against ratio at 100: %.2f (goal: at most 1.2, linear)\n",
                ratio[1000] / ratio[100]);

  std::printf("\n%-9s %10s %10s %10s %10s %12s %10s %10s\n", "parts", "ours MiB", "B/part", "result",
              "beyond", "ours us/part", "peer MiB", "B/part");
  for (const int n : kPartCounts) {
    const MemoryFigures& o = g_memory[{true, n}];
    const MemoryFigures& p = g_memory[{false, n}];
    if (o.peakMiB <= 0) continue;
    std::printf("%-9d %10.1f %10.0f %10.0f %10.0f %12.1f %10.1f %10.0f\n", n, o.peakMiB, o.bytesPerPart,
                o.resultBytesPerPart, o.bytesPerPart - o.resultBytesPerPart, o.usPerPart, p.peakMiB,
                p.bytesPerPart);
  }
  std::printf(
      "goal: 10^5 parts within 96 MiB, 10^6 within 1.5 GB of address space; beyond the result\n"
      "a few hundred bytes per part at most\n");
}

}  // namespace

int main(int argc, char** argv) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  if (argc == 4 && std::strcmp(argv[1], "--ours") == 0) return oursDriver(argv[2], std::atoi(argv[3]));
  if (argc == 4 && std::strcmp(argv[1], "--peer") == 0) return peerDriver(argv[2], std::atoi(argv[3]));
  g_mime_init();
  for (const int n : kSizes) {
    // Several seconds each, so that one load peak of a shared machine weighs less.
    benchmark::RegisterBenchmark(("Peer/" + std::to_string(n)).c_str(), peer, n)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(5.0);
    benchmark::RegisterBenchmark(("CheckMailBox/" + std::to_string(n)).c_str(), ours, n)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(5.0);
  }
  for (const int n : kPartCounts) {
    for (const bool isOurs : {false, true}) {
      // The children's time is not this process's: one run each, timed by the clock.
      benchmark::RegisterBenchmark(
          ((isOurs ? "Memory/CheckMailBox/" : "Memory/Peer/") + std::to_string(n)).c_str(), memory, isOurs, n)
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return benchmain::run(argc, argv, summary);
}
