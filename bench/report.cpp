// Rendering the verification report of a PDF with many signatures, in the text form (toXML) and
// the writer form (appendToXMLWriter into a fresh CXMLWriter). The peer is the same rendering of
// a document with fewer signatures in the same run: the cost per signature at 100 signatures
// against that at 10, and at 1000 against that at 100, shows whether rendering stays linear in the
// signature count. From 10 to 100 the report outgrows the processor's caches (about 25 KB against
// 1 MB of text), which costs per signature without being a growth in the work done.
//
// Each benchmark reports us_per_signature; the summary gives the ratios.
// usage: bench_report [google-benchmark flags]

#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationResultItem.h>
#include <veskapi/core/XMLWriter.h>

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

using veskapi::core::CVerificationResult;
using veskapi::core::CVerificationResultItem;
using veskapi::core::CXMLWriter;

namespace {

std::unique_ptr<CVerificationResult> document(int signatures) {
  auto result = std::make_unique<CVerificationResult>(nullptr, false);
  wxDateTime until(31, wxDateTime::Dec, 2030);
  for (int i = 0; i < signatures; ++i) {
    auto* item =
        new CVerificationResultItem(i % 3 == 0 ? 0u : 0x80040000u, wxS("Erika Mustermann"), wxS("Vertrag"),
                                    wxS("Berlin"), wxS("D:20240305101500+01'00'"), wxString());
    item->setDigestAlgoName(wxS("SHA-256"));
    item->setCipherAlgoName(wxS("RSA"));
    item->setDigestAlgoSuitability(&until);
    item->setCipherAlgoSuitabilityVerify(&until);
    result->appendResultItem(item);
  }
  return result;
}

std::map<std::string, double> g_us;

template <typename F>
void measure(benchmark::State& state, const std::string& name, F&& render) {
  const int signatures = static_cast<int>(state.range(0));
  std::unique_ptr<CVerificationResult> result = document(signatures);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(render(*result));
  const double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations()) / signatures;
  state.counters["us_per_signature"] = us;
  g_us[name + "/" + std::to_string(signatures)] = us;
}

void BM_TextForm(benchmark::State& state) {
  measure(state, "text", [](CVerificationResult& r) { return r.toXML().length(); });
}

void BM_WriterForm(benchmark::State& state) {
  measure(state, "writer", [](CVerificationResult& r) {
    CXMLWriter writer{wxString()};
    r.appendToXMLWriter(&writer);
    return writer.getXML().length();
  });
}

BENCHMARK(BM_TextForm)->Arg(10)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriterForm)->Arg(10)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void printSummary() {
  std::printf("\nSummary: cost per signature against that of a tenth of the signatures (linear: near 1)\n");
  for (const char* form : {"text", "writer"}) {
    const auto us = [form](int n) { return g_us[std::string(form) + "/" + std::to_string(n)]; };
    if (us(10) <= 0 || us(100) <= 0 || us(1000) <= 0) continue;
    std::printf("  %-6s form  %7.2f us at 10, %7.2f at 100, %7.2f at 1000: 100/10 %.2f, 1000/100 %.2f\n",
                form, us(10), us(100), us(1000), us(100) / us(10), us(1000) / us(100));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Log statements stay off, as in a host that sets no logging up: the whole report is then never
  // built for the log.
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  return benchmain::run(argc, argv, printSummary);
}
