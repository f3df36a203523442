// The key files of the key store's my/ folder: listing it beside a file that asks for key
// derivations no one can wait for, and signing with a key file that carries 10,000 further
// certificates, each in a process of its own as a client program would, beside its peer.
//
// Driver: this program started again with --driver list STORE lists STORE's my/ the way a
// certificate chooser does (CSignatureProvider::GetCertificates, then GetCertificateAtIndex of
// every entry), twice; with --driver sign STORE CONTENT it lists, opens a silent session on the
// first certificate and signs CONTENT (detached CMS, SHA-256), twice. Each prints the milliseconds
// of its first and second round.
//
// Stores, made by the openssl tool (and tests/pki/p12-counts.py):
//   small     my/1-good.p12, the test signer as `openssl pkcs12 -export` writes it (certificates
//             encrypted, MAC and encryption at 2048 iterations, empty password)
//   hostile   the same beside 2-mac.p12, whose MAC asks for 2^31-1 iterations (about twelve
//             minutes per listing when both empty passwords are tried), and 3-pbe.p12, whose
//             encrypted certificates ask for as many
//   crowded   my/1-crowded.p12: the test signer with 10,000 further certificates (python3's
//             cryptography), as `openssl pkcs12 -export -certfile` writes it
// Peers: listing the small store (ratio hostile / small, goal about 1); for signing, `openssl
// pkcs12 -info -noout -passin pass:` on the crowded file (checks the MAC, decrypts every safe and
// the key; goal at most 2), and, for information, `openssl pkcs12 -nodes -out /dev/null`, which
// also parses and writes every certificate. Each iteration runs both sides, ours first; ratios
// are medians of the iterations' ratios.
// usage: bench_key_files [google-benchmark flags]

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/SignSession.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureProvider.h>

#include "BenchChild.h"
#include "BenchFixtures.h"
#include "BenchMain.h"
#include "support/TestUtil.h"

#include <benchmark/benchmark.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using veskapi::core::CCertRaw;
using veskapi::core::CSignatureDescriptor;
using veskapi::core::CSignatureProvider;
using veskapi::core::CSignSession;

namespace {

constexpr int kDriverFailed = 3;
constexpr int kIterations = 5;
constexpr int kFillers = 10000;

wxString wx(const std::string& s) { return wxString::FromUTF8(s.c_str()); }

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Every certificate of my/ as a chooser reads them; false when none was listed.
bool listOnce(CSignatureProvider& provider) {
  std::unique_ptr<wxList> list(provider.GetCertificates(false));
  const bool listed = !list->IsEmpty();
  for (wxList::compatibility_iterator node = list->GetFirst(); node; node = node->GetNext())
    delete static_cast<CCertRaw*>(node->GetData());
  for (int i = 0; i < provider.GetCertificateCount(); ++i) delete provider.GetCertificateAtIndex(i);
  return listed;
}

bool signOnce(CSignatureProvider& provider, const std::string& content, const std::string& out) {
  if (!listOnce(provider)) return false;
  std::unique_ptr<CCertRaw> cert(provider.GetCertificateAtIndex(0));
  if (!cert) return false;
  CSignatureDescriptor descriptor;
  descriptor.setProperties(0);
  descriptor.setSignatureHashAlgo(veskapi::core::SIG_HASH_SHA256);
  CSignSession* session = provider.OpenSignSessionSilent(cert.get(), wxString());
  const int code =
      provider.SignDocument(wx(content), wx(out), &descriptor, cert.get(), session).getErrorCode();
  provider.CloseSignSession(session);
  return code == 0;
}

int driver(int argc, char** argv) {
  const std::string mode = argv[2];
  setenv("VESKAPI_KEYSTORE", argv[3], 1);
  CSignatureProvider provider(wxS("bench"));
  double ms[2] = {0, 0};
  for (double& round : ms) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = mode == "list" ? listOnce(provider)
                                   : argc == 5 && signOnce(provider, argv[4], std::string(argv[4]) + ".p7s");
    if (!ok) return kDriverFailed;
    round = msSince(start);
  }
  std::printf("%.3f %.3f\n", ms[0], ms[1]);
  return 0;
}

struct World {
  testutil::TempDir dir;
  std::string self, pki;

  World() {
    pki = dir.file("pki");
    benchmain::makeFixtures("make-pki.sh", pki);
    std::string fillers;
    if (testutil::run({"/usr/bin/python3", "-c", kFillerScript, std::to_string(kFillers)}, &fillers) != 0)
      fail("the further certificates", fillers);
    testutil::writeFile(dir.file("fillers.pem"), fillers);
    keyFile("small", "1-good.p12", {});
    keyFile("hostile", "1-good.p12", {});
    keyFile("hostile", "2-mac.p12", {"--mac", "2147483647"});
    keyFile("hostile", "3-pbe.p12", {"--pbe", "2147483647"});
    keyFile("crowded", "1-crowded.p12", {}, {"-certfile", dir.file("fillers.pem")});
    testutil::writeFile(dir.file("content.txt"), "Vertrag mit vielen Zertifikaten\r\n");
    self = benchmain::selfPath();
  }

  std::string store(const std::string& name) const { return dir.file(name); }

  void keyFile(const std::string& store, const std::string& name, const std::vector<std::string>& counts,
               const std::vector<std::string>& options = {}) {
    mkdir(dir.file(store).c_str(), 0700);
    mkdir(dir.file(store + "/my").c_str(), 0700);
    const std::string out = dir.file(store + "/my/" + name);
    std::vector<std::string> args{
        "openssl",  "pkcs12", "-export", "-in", pki + "/signer.pem", "-inkey", pki + "/signer.key",
        "-passout", "pass:",  "-out",    out};
    args.insert(args.end(), options.begin(), options.end());
    std::string said;
    if (testutil::run(args, &said) != 0) fail(name, said);
    if (!counts.empty()) {
      std::vector<std::string> edit{"/usr/bin/python3",
                                    std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/p12-counts.py", out, out};
      edit.insert(edit.end(), counts.begin(), counts.end());
      if (testutil::run(edit, &said) != 0) fail(name, said);
    }
    chmod(out.c_str(), 0600);
  }

  [[noreturn]] static void fail(const std::string& what, const std::string& said) {
    std::fprintf(stderr, "%s cannot be made:\n%s\n", what.c_str(), said.c_str());
    std::exit(1);
  }

  static constexpr const char* kFillerScript = R"(
import datetime, sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID
key = ec.generate_private_key(ec.SECP256R1())
issuer = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Filler CA")])
for n in range(int(sys.argv[1])):
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Filler %d" % n)]))
            .issuer_name(issuer).public_key(key.public_key()).serial_number(0x10000 + n)
            .not_valid_before(datetime.datetime(2024, 1, 1)).not_valid_after(datetime.datetime(2034, 1, 1))
            .sign(key, hashes.SHA256()))
    sys.stdout.buffer.write(cert.public_bytes(serialization.Encoding.PEM))
)";
};

World& world() {
  static World w;
  return w;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// A child run of ours: its wall time and the two rounds it printed.
struct OurRun {
  benchmain::ChildRun child;
  double first = 0, second = 0;
};

bool runOurs(const std::vector<std::string>& args, OurRun* run) {
  const World& w = world();
  benchmain::ChildBounds bounds;
  bounds.seconds = 600;  // a listing that derived at 2^31-1 would take minutes: it is cut off
  bounds.output = w.dir.file("driver.out");
  if (!benchmain::runChild(args, &run->child, bounds) || run->child.exitCode != 0) return false;
  return std::sscanf(testutil::readFile(bounds.output).c_str(), "%lf %lf", &run->first, &run->second) == 2;
}

struct Row {
  std::string name, peer;
  double oursMs = 0, peerMs = 0, ratio = 0, firstMs = 0, secondMs = 0, secondRatio = 0, oursPeakMiB = 0,
         peerPeakMiB = 0;
  std::string goal;
};
std::map<int, Row> g_rows;

void listing(benchmark::State& state) {
  const World& w = world();
  std::vector<double> ours, peer, ratios, firsts, seconds, secondRatios;
  Row row{"listing my/ beside 2^31-1 iterations", "the same store without them"};
  for (auto _ : state) {
    OurRun hostile, small;
    if (!runOurs({w.self, "--driver", "list", w.store("hostile")}, &hostile) ||
        !runOurs({w.self, "--driver", "list", w.store("small")}, &small)) {
      state.SkipWithError("a listing failed or was cut off");
      return;
    }
    state.SetIterationTime(hostile.child.ms / 1000.0);
    ours.push_back(hostile.child.ms);
    peer.push_back(small.child.ms);
    ratios.push_back(hostile.child.ms / small.child.ms);
    firsts.push_back(hostile.first);
    seconds.push_back(hostile.second);
    secondRatios.push_back(hostile.first / small.first);
    row.oursPeakMiB = std::max(row.oursPeakMiB, hostile.child.peakMiB);
    row.peerPeakMiB = std::max(row.peerPeakMiB, small.child.peakMiB);
  }
  row.oursMs = median(ours);
  row.peerMs = median(peer);
  row.ratio = median(ratios);
  row.firstMs = median(firsts);
  row.secondMs = median(seconds);
  row.secondRatio = median(secondRatios);
  row.goal = "about 1";
  state.counters["ratio"] = row.ratio;
  state.counters["in_process_ratio"] = row.secondRatio;
  g_rows[0] = row;
}

void signing(benchmark::State& state, bool parsingPeer) {
  const World& w = world();
  const std::string file = w.store("crowded") + "/my/1-crowded.p12";
  std::vector<std::string> peerArgs{"openssl", "pkcs12", "-in", file, "-passin", "pass:"};
  if (parsingPeer) {
    peerArgs.insert(peerArgs.end(), {"-nodes", "-out", "/dev/null"});
  } else {
    peerArgs.insert(peerArgs.end(), {"-info", "-noout"});
  }
  std::vector<double> ours, peer, ratios, firsts, seconds, secondRatios;
  Row row{"signing with a key file of 10,000 certificates",
          parsingPeer ? "openssl pkcs12 -nodes" : "openssl pkcs12 -info -noout"};
  for (auto _ : state) {
    OurRun run;
    benchmain::ChildRun openssl;
    if (!runOurs({w.self, "--driver", "sign", w.store("crowded"), w.dir.file("content.txt")}, &run) ||
        !benchmain::runChild(peerArgs, &openssl) || openssl.exitCode != 0) {
      state.SkipWithError("a signature or the peer failed");
      return;
    }
    state.SetIterationTime(run.child.ms / 1000.0);
    ours.push_back(run.child.ms);
    peer.push_back(openssl.ms);
    ratios.push_back(run.child.ms / openssl.ms);
    firsts.push_back(run.first);
    seconds.push_back(run.second);
    secondRatios.push_back(run.second / openssl.ms);
    row.oursPeakMiB = std::max(row.oursPeakMiB, run.child.peakMiB);
    row.peerPeakMiB = std::max(row.peerPeakMiB, openssl.peakMiB);
  }
  row.oursMs = median(ours);
  row.peerMs = median(peer);
  row.ratio = median(ratios);
  row.firstMs = median(firsts);
  row.secondMs = median(seconds);
  row.secondRatio = median(secondRatios);
  row.goal = parsingPeer ? "-" : "at most 2";
  state.counters["peer_ms"] = row.peerMs;
  state.counters["ratio"] = row.ratio;
  state.counters["second_call_ratio"] = row.secondRatio;
  g_rows[parsingPeer ? 2 : 1] = row;
}

void summary() {
  std::printf("\n%-48s %-29s %9s %9s %7s %9s %9s %7s %9s %9s %s\n", "measure", "peer", "ours ms", "peer ms",
              "ratio", "1st ms", "2nd ms", "ratio2", "ours MiB", "peer MiB", "goal");
  for (const auto& [key, r] : g_rows)
    std::printf("%-48s %-29s %9.0f %9.0f %7.2f %9.1f %9.1f %7.2f %9.1f %9.1f %s\n", r.name.c_str(),
                r.peer.c_str(), r.oursMs, r.peerMs, r.ratio, r.firstMs, r.secondMs, r.secondRatio,
                r.oursPeakMiB, r.peerPeakMiB, r.goal.c_str());
  std::printf(
      "(ours and peer ms: whole processes; 1st and 2nd ms: our first and second round inside the process;\n"
      " ratio2: listing, our first round beside the small store's first round; signing, our second round\n"
      " beside the peer's whole process)\n");
}

}  // namespace

int main(int argc, char** argv) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  if (argc >= 4 && std::strcmp(argv[1], "--driver") == 0) return driver(argc, argv);
  world();
  benchmark::RegisterBenchmark("Listing/hostile", listing)
      ->Iterations(kIterations)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Signing/10000/info", signing, false)
      ->Iterations(kIterations)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Signing/10000/nodes", signing, true)
      ->Iterations(kIterations)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  return benchmain::run(argc, argv, summary);
}
