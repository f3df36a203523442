// Whatever the bytes of an algorithm catalogue file, loading it either fails with its message or
// yields a catalogue the checker can be asked about; it never crashes, hangs or leaks.
#include <veskapi/AlgoSuitabilityChecker.h>
#include <veskapi/core/AlgorithmSuitability.h>

#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <wx/string.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The reader takes a file name: each input is written to one file of this process.
std::string g_path;

void removeFile() {
  if (!g_path.empty()) std::remove(g_path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  const char* dir = std::getenv("TMPDIR");
  std::string templ = std::string(dir && *dir ? dir : "/tmp") + "/fuzz-algorithm-catalogue-XXXXXX";
  const int fd = mkstemp(templ.data());
  if (fd < 0) std::abort();
  close(fd);
  g_path = templ;
  std::atexit(removeFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(g_path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  veskapi::core::CAlgorithmSuitability catalogue;
  const bool loaded = catalogue.Initialize(wxString::FromUTF8(g_path.c_str()));
  const wxString message = catalogue.getParseMsg();
  if (message != wxS("AlgorithmSuitability parsing succeeded") && message != wxS("XML parse error")) std::abort();
  if (loaded != (catalogue.getAlgorithmDescCount() > 0)) std::abort();

  for (int model : {0, 1}) {
    catalogue.setModel(model);
    for (int type : {0, 1}) {
      const AlgoSuitabilityChecker checker(&catalogue, type);
      for (int id = 0; id < 7; ++id) (void)checker.getDigestAlgoSuitabilityInfo(id);
      for (size_t i = 0; i < catalogue.getAlgorithmDescCount() && i < 64; ++i) {
        const veskapi::core::CAlgorithmDescriptor* d = catalogue.getAlgorithmDesc(i);
        const std::string oid(d->getOid().utf8_str().data());
        (void)checker.getCipherAlgoSuitabilityInfo(d->getModuluslength(), oid, false);
        (void)checker.getCipherAlgoSuitability(d->getModuluslength(), oid, true);
        (void)checker.getSignAlgoName(d->getModuluslength(), oid);
        (void)d->isNoEndofvalidity();
      }
    }
  }
  return 0;
}
