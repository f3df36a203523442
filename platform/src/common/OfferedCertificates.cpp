#include "common/OfferedCertificates.h"

#include <unordered_map>

namespace vesk {
namespace {

// Freed when the thread ends, which for the main thread is before OpenSSL's own clean-up at exit.
thread_local std::unordered_map<std::string, X509Ptr> t_offered;

}  // namespace

void offerCertificates(std::vector<std::pair<std::string, X509Ptr>> certificates) {
  t_offered.clear();
  t_offered.reserve(certificates.size());
  for (auto& [der, x509] : certificates) t_offered.emplace(std::move(der), std::move(x509));
}

X509Ptr takeOfferedCertificate(std::string_view der) {
  if (t_offered.empty()) return nullptr;
  const auto it = t_offered.find(std::string(der));
  if (it == t_offered.end()) return nullptr;
  X509Ptr taken = std::move(it->second);
  t_offered.erase(it);
  return taken;
}

}  // namespace vesk
