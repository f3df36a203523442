// Throughput of the library's digests beside OpenSSL's EVP digests of the same bytes, measured in
// the same iterations (the two alternate, so a load that comes and goes on a shared machine
// touches both alike), and of CFileHash over a file on disk beside the in-memory rate.
//
// Each benchmark reports ours_MBps, peer_MBps and ratio = ours / peer; the summary at the end
// repeats the ratios with the goals, each the median of the ratios of single iterations (in each
// iteration both sides run one after the other), which a load passing over the shared machine moves
// less than it moves a ratio of totals. usage: bench_digest [google-benchmark flags]

#include <veskapi/IMessageDigest.h>
#include <veskapi/hash/FileHash.h>
#include <veskapi/hash/MD5.h>
#include <veskapi/hash/RIPEMD.h>
#include <veskapi/hash/SHA.h>

#include "digest/ShaKernels.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using veskapi::hash::CFileHash;
using veskapi::hash::CMD5;
using veskapi::hash::CRIPEMD;
using veskapi::hash::CSHA;
using veskapi::hash::detail::ShaPath;
using Clock = std::chrono::steady_clock;

// In cache (the level below the last one is a few MiB on current processors), so that the
// comparison with OpenSSL is one of code, not of memory bandwidth.
constexpr size_t kBufferSize = size_t{4} << 20;
constexpr size_t kLargeBufferSize = size_t{64} << 20;
constexpr std::uint64_t kFileSize = std::uint64_t{384} << 20;

struct Algo {
  const char* name;
  int fileHashId;
  const char* opensslName;  // null: OpenSSL has no such digest
  double goal;              // in memory; 0: no goal
  double fileGoal;          // DigestFile beside OpenSSL over the same file; 0: no goal
};

const Algo kAlgos[] = {
    {"MD5", 0, "MD5", 0.9, 0},
    {"SHA1", 1, "SHA1", 0.9, 0},
    {"SHA256", 2, "SHA2-256", 0.9, 0},
    {"SHA384", 3, "SHA2-384", 0.95, 0.95},
    {"SHA512", 4, "SHA2-512", 0.95, 0.95},
    {"RIPEMD128", 5, nullptr, 0, 0},
    {"RIPEMD160", 6, "RIPEMD-160", 0.85, 0},
};

std::unique_ptr<IMessageDigest> makeDigest(int id) {
  switch (id) {
    case 0:
      return std::make_unique<CMD5>();
    case 5:
    case 6:
      return std::make_unique<CRIPEMD>(id - 5);
    default:
      return std::make_unique<CSHA>(id - 1);
  }
}

const std::string& buffer() {
  static const std::string data = [] {
    std::string s(kBufferSize, '\0');
    std::mt19937_64 rng(1);
    for (size_t i = 0; i + 8 <= s.size(); i += 8) {
      const std::uint64_t v = rng();
      std::memcpy(&s[i], &v, 8);
    }
    return s;
  }();
  return data;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double timeOurs(IMessageDigest& d, const std::string& data, char* out) {
  const auto t0 = Clock::now();
  d.AddData(data.data(), static_cast<int>(data.size()));
  d.FinalDigest(out);
  return seconds(Clock::now() - t0);
}

double timeOpenssl(EVP_MD_CTX* ctx, const EVP_MD* md, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  const auto t0 = Clock::now();
  EVP_DigestInit_ex2(ctx, md, nullptr);
  EVP_DigestUpdate(ctx, data.data(), data.size());
  EVP_DigestFinal_ex(ctx, out, &len);
  return seconds(Clock::now() - t0);
}

// OpenSSL's digest of a file as OpenSSL's own command-line digest reads one: read(2) in pieces of
// 8 KiB, each handed to EVP_DigestUpdate.
double timeOpensslFile(EVP_MD_CTX* ctx, const EVP_MD* md, const std::string& path) {
  static std::vector<char> piece(8 * 1024);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  const auto t0 = Clock::now();
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  EVP_DigestInit_ex2(ctx, md, nullptr);
  for (ssize_t n; (n = read(fd, piece.data(), piece.size())) > 0;)
    EVP_DigestUpdate(ctx, piece.data(), static_cast<size_t>(n));
  EVP_DigestFinal_ex(ctx, out, &len);
  close(fd);
  return seconds(Clock::now() - t0);
}

// Totals over every run of a benchmark, for the summary.
struct Totals {
  double oursSeconds = 0, peerSeconds = 0, oursBytes = 0, peerBytes = 0, goal = 0;
  std::string name, peer;
  std::vector<double> ratios;  // ours / peer throughput of each iteration

  double medianRatio() const {
    std::vector<double> r = ratios;
    std::sort(r.begin(), r.end());
    return r.empty() ? 0 : r.size() % 2 ? r[r.size() / 2] : (r[r.size() / 2 - 1] + r[r.size() / 2]) / 2;
  }
};
std::map<std::string, Totals>& totals() {
  static std::map<std::string, Totals> t;
  return t;
}
std::vector<std::string>& order() {
  static std::vector<std::string> o;
  return o;
}
Totals& totalsFor(const std::string& name, const std::string& peer, double goal) {
  const std::string key = name + '\n' + peer;
  auto it = totals().find(key);
  if (it == totals().end()) {
    order().push_back(key);
    it = totals().emplace(key, Totals{}).first;
    it->second.name = name;
    it->second.peer = peer;
    it->second.goal = goal;
  }
  return it->second;
}

void report(benchmark::State& state, double oursSeconds, double oursBytes, double peerSeconds,
            double peerBytes) {
  const double ours = oursBytes / oursSeconds / 1e6;
  state.counters["ours_MBps"] = ours;
  if (peerSeconds > 0) {
    const double peer = peerBytes / peerSeconds / 1e6;
    state.counters["peer_MBps"] = peer;
    state.counters["ratio"] = ours / peer;
  }
}

// One digest over the in-memory buffer beside OpenSSL's. Where `forced` names it, the SHA code runs
// on `path` instead of the processor's best.
void BM_Memory(benchmark::State& state, Algo algo, ShaPath path, const char* forced) {
  const std::string& data = buffer();
  const ShaPath saved = veskapi::hash::detail::activeShaPath();
  if (forced) veskapi::hash::detail::selectShaPath(path);
  auto d = makeDigest(algo.fileHashId);
  EVP_MD* md = algo.opensslName ? EVP_MD_fetch(nullptr, algo.opensslName, nullptr) : nullptr;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  char out[64];
  std::string name = std::string(algo.name) + (forced ? std::string("/") + forced : std::string());
  Totals& t = totalsFor(name, md ? "OpenSSL" : "", forced ? 0 : algo.goal);
  double ours = 0, peer = 0, bytes = 0;
  bool oursFirst = true;
  for (auto _ : state) {
    double o = 0, p = 0;
    if (oursFirst) o = timeOurs(*d, data, out);
    if (md) p = timeOpenssl(ctx, md, data);
    if (!oursFirst) o = timeOurs(*d, data, out);
    oursFirst = !oursFirst;
    state.SetIterationTime(o);
    if (md) t.ratios.push_back(p / o);
    ours += o;
    peer += p;
    bytes += static_cast<double>(data.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  report(state, ours, bytes, peer, bytes);
  t.oursSeconds += ours;
  t.oursBytes += bytes;
  t.peerSeconds += peer;
  t.peerBytes += bytes;
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  if (forced) veskapi::hash::detail::selectShaPath(saved);
}

// A file of kFileSize bytes in a fresh temporary directory, removed at exit.
const std::string& largeFile() {
  static const std::string path = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "veskapi-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) throw std::runtime_error("mkdtemp failed");
    const std::string file = dir + "/large.bin";
    std::ofstream out(file, std::ios::binary);
    const std::string& data = buffer();
    for (std::uint64_t written = 0; written < kFileSize; written += data.size())
      out.write(data.data(),
                static_cast<std::streamsize>(std::min<std::uint64_t>(data.size(), kFileSize - written)));
    if (!out) throw std::runtime_error("cannot write " + file);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::path(largeFile()).parent_path(), ec);
    });
    return file;
  }();
  return path;
}

long peakRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A buffer larger than the processor's caches: hashing it is bound by memory bandwidth, as
// hashing a large file from the page cache is.
const std::string& largeBuffer() {
  static const std::string data = [] {
    std::string s;
    while (s.size() < kLargeBufferSize) s += buffer();
    return s;
  }();
  return data;
}

// CFileHash over the large file (warm in the page cache after the first pass) beside OpenSSL's
// digest of the same file, and beside the same digest of ours over the in-memory buffer, in
// cache, and over a buffer beyond the caches.
void BM_File(benchmark::State& state, Algo algo) {
  const std::string& data = buffer();
  const std::string& large = largeBuffer();
  const wxString file = wxString::FromUTF8(largeFile().c_str());
  CFileHash hasher;
  int len = 0;
  delete[] hasher.getRawHash(file, algo.fileHashId, len);  // warms the page cache
  auto d = makeDigest(algo.fileHashId);
  char out[64];
  const std::string name = std::string("DigestFile/") + algo.name;
  EVP_MD* md = algo.opensslName ? EVP_MD_fetch(nullptr, algo.opensslName, nullptr) : nullptr;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (md) timeOpensslFile(ctx, md, largeFile());
  Totals& openssl = totalsFor(name, "OpenSSL file", algo.fileGoal);
  Totals& cached = totalsFor(name, "in cache", 0.8);
  Totals& uncached = totalsFor(name, "beyond cache", 0);
  const long rssBefore = peakRssKiB();
  double fileSeconds = 0, fileBytes = 0, memSeconds = 0, memBytes = 0, largeSeconds = 0, largeBytes = 0;
  double peerSeconds = 0;
  bool oursFirst = true;
  for (auto _ : state) {
    double p = 0;
    if (md && !oursFirst) p = timeOpensslFile(ctx, md, largeFile());
    const auto t0 = Clock::now();
    unsigned char* raw = hasher.getRawHash(file, algo.fileHashId, len);
    const double f = seconds(Clock::now() - t0);
    if (!raw) throw std::runtime_error("no hash of " + largeFile());
    delete[] raw;
    if (md && oursFirst) p = timeOpensslFile(ctx, md, largeFile());
    oursFirst = !oursFirst;
    peerSeconds += p;
    // The file has just pushed the buffer out of the caches: two passes bring it back (one is not
    // enough for the last level's replacement policy), the next is timed, as the in-memory
    // benchmarks run on a buffer in cache.
    timeOurs(*d, data, out);
    timeOurs(*d, data, out);
    const double m = timeOurs(*d, data, out);
    const double l = timeOurs(*d, large, out);
    state.SetIterationTime(f);
    const double fileRate = static_cast<double>(kFileSize) / f;
    if (md) openssl.ratios.push_back(fileRate / (static_cast<double>(kFileSize) / p));
    cached.ratios.push_back(fileRate / (static_cast<double>(data.size()) / m));
    uncached.ratios.push_back(fileRate / (static_cast<double>(large.size()) / l));
    fileSeconds += f;
    fileBytes += static_cast<double>(kFileSize);
    memSeconds += m;
    memBytes += static_cast<double>(data.size());
    largeSeconds += l;
    largeBytes += static_cast<double>(large.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(fileBytes));
  report(state, fileSeconds, fileBytes, peerSeconds, fileBytes);
  state.counters["in_cache_MBps"] = memBytes / memSeconds / 1e6;
  state.counters["beyond_cache_MBps"] = largeBytes / largeSeconds / 1e6;
  // The file is streamed: hashing it must not raise the peak memory of the process.
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peakRssKiB() - rssBefore) / 1024.0;
  for (Totals* t : {&openssl, &cached, &uncached}) {
    t->oursSeconds += fileSeconds;
    t->oursBytes += fileBytes;
  }
  openssl.peerSeconds += peerSeconds;
  openssl.peerBytes += md ? fileBytes : 0;
  cached.peerSeconds += memSeconds;
  cached.peerBytes += memBytes;
  uncached.peerSeconds += largeSeconds;
  uncached.peerBytes += largeBytes;
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
}

void registerBenchmarks() {
  for (const Algo& a : kAlgos) {
    benchmark::RegisterBenchmark((std::string("Memory/") + a.name).c_str(), BM_Memory, a, ShaPath::Portable,
                                 nullptr)
        ->UseManualTime()
        ->MinTime(1.5)
        ->Unit(benchmark::kMillisecond);
  }
  // The code other processors run: SHA-384/512 with the schedule in AVX2 registers (no AVX-512),
  // the portable code built for BMI2 (no SHA extensions, no AVX2) and the baseline build (no BMI2
  // either).
  const struct {
    const Algo& algo;
    ShaPath path;
    const char* label;
  } forced[] = {{kAlgos[4], ShaPath::Avx2, "avx2"},         {kAlgos[1], ShaPath::Bmi2, "bmi2"},
                {kAlgos[2], ShaPath::Bmi2, "bmi2"},         {kAlgos[4], ShaPath::Bmi2, "bmi2"},
                {kAlgos[1], ShaPath::Portable, "baseline"}, {kAlgos[2], ShaPath::Portable, "baseline"},
                {kAlgos[4], ShaPath::Portable, "baseline"}};
  for (const auto& f : forced) {
    if (veskapi::hash::detail::selectShaPath(f.path) != f.path) continue;
    benchmark::RegisterBenchmark((std::string("Memory/") + f.algo.name + "/" + f.label).c_str(), BM_Memory,
                                 f.algo, f.path, f.label)
        ->UseManualTime()
        ->MinTime(1.0)
        ->Unit(benchmark::kMillisecond);
  }
  veskapi::hash::detail::selectShaPath(ShaPath::ShaExtensions);
  for (const Algo& a : {kAlgos[2], kAlgos[1], kAlgos[0], kAlgos[3], kAlgos[4], kAlgos[6]}) {
    benchmark::RegisterBenchmark((std::string("DigestFile/") + a.name).c_str(), BM_File, a)
        ->UseManualTime()
        ->MinTime(5.0)
        ->Unit(benchmark::kMillisecond);
  }
}

void printSummary() {
  std::printf("\nSummary (ratio = ours / peer throughput; SHA path chosen for this processor: %s)\n",
              veskapi::hash::detail::shaPathName(veskapi::hash::detail::activeShaPath()));
  std::printf("%-22s %10s %10s  %-12s %6s  %5s\n", "digest", "ours MB/s", "peer MB/s", "peer", "ratio",
              "goal");
  for (const auto& key : order()) {
    const Totals& t = totals()[key];
    const char* name = t.name.c_str();
    const double ours = t.oursBytes / t.oursSeconds / 1e6;
    if (t.peerSeconds <= 0) {
      std::printf("%-22s %10.0f %10s  %-12s %6s  %5s\n", name, ours, "-", "-", "-", "-");
      continue;
    }
    const double peer = t.peerBytes / t.peerSeconds / 1e6;
    const double ratio = t.medianRatio();
    if (t.goal > 0)
      std::printf("%-22s %10.0f %10.0f  %-12s %6.2f  %5.2f %s\n", name, ours, peer, t.peer.c_str(), ratio,
                  t.goal, ratio >= t.goal ? "met" : "MISSED");
    else
      std::printf("%-22s %10.0f %10.0f  %-12s %6.2f  %5s\n", name, ours, peer, t.peer.c_str(), ratio, "-");
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerBenchmarks();
  return benchmain::run(argc, argv, printSummary);
}
