// Checking a mailbox of signed De-Mail messages with CheckMailBox, beside a peer in the same run
// that does the least any such check must do per message.
//
// Ours: CSignatureProvider::CheckMailBox with every step bit, the test root as the CA file: the
// listing, then per part the formal check (header and body hashes, the header signature with its
// chain), the header map and a part result in the mailbox result.
// Peer: the file read once and split at its From_ lines, then per message gmime's parse, SHA-256
// of the body and OpenSSL's CMS_verify of the header signature over the integrity line against
// the same root.
//
// Mailboxes (tests/pki/make-demail.sh with DEMAIL_SET=bench: python3 and openssl cms): 100 and
// 1,000 copies of one signed message. Counters: us_per_message and peak_rss_MiB (this process's
// peak, which only grows: 100 runs before 1,000). The summary gives the ratio ours / peer at
// each size and the ratio at 1,000 against the ratio at 100 (linear: about 1, goal at most 1.2).
// usage: bench_demail [google-benchmark flags]

#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/MailBoxVerificationResult.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationTypes.h>

#include "BenchFixtures.h"
#include "BenchMain.h"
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

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace veskapi::core;

namespace {

const int kSizes[] = {100, 1000};

struct World {
  testutil::TempDir dir;

  World() {
    benchmain::makeFixtures("make-pki.sh", dir.file("pki"));
    benchmain::makeFixtures("make-demail.sh", dir.file("demail"),
                            {{"DEMAIL_SET", "bench"}, {"DEMAIL_PKI_DIR", dir.file("pki")}});
  }
  std::string mailbox(int n) const { return dir.file("demail/signed") + std::to_string(n) + ".mbox"; }
  std::string root() const { return dir.file("pki/root.pem"); }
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
  CVerificationDescriptor descriptor;
  descriptor.setVerificationObject(VO_ALL_STEPS);
  descriptor.setSslCaFile(wxString::FromUTF8(world().root().c_str()));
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

// The messages of an mboxrd text: from after each From_ line to the next one.
std::vector<std::string_view> split(const std::string& box) {
  std::vector<size_t> starts;
  for (size_t at = 0; at != std::string::npos; at = box.find("\r\n\r\nFrom ", at + 1)) {
    starts.push_back(at == 0 ? 0 : at + 4);
  }
  std::vector<std::string_view> messages;
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t begin = box.find("\r\n", starts[i]) + 2;
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : box.size();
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
}

}  // namespace

int main(int argc, char** argv) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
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
  return benchmain::run(argc, argv, summary);
}
