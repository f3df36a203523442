// The certificates of the SoftHSM2 tokens read from several threads at once: each thread lists
// every token's certificates and takes each certificate with its id, and every answer is the one
// the same calls give alone. scripts/tsan.sh runs it under ThreadSanitizer.

#include <vesk/smartcard.h>
#include <vesk/x509handles.h>

#include "support/TestTokens.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Each token's certificate count and ids, as "reader: count id id ...".
std::string tokenCertificates(const std::vector<int>& readers) {
  std::string out;
  for (const int reader : readers) {
    const int count = GetNumCertSSL(reader);
    out += std::to_string(reader) + ": " + std::to_string(count);
    for (int i = 0; i < count; ++i) {
      char id[VESK_SC_ID_CAPACITY] = {};
      void* cert = GetCertX509(reader, i, id);
      out += std::string(" ") + (cert ? id : "none");
      if (cert) FreeCertX509(cert);
    }
    out += "\n";
  }
  return out;
}

class TokenThreads : public testutil::CardTest {};

TEST_F(TokenThreads, CertificateListsAnswerAsAlone) {
  const std::vector<int> readers{cardA, cardB, cardC};
  const std::string alone = tokenCertificates(readers);
  std::vector<std::string> together(8);
  std::vector<std::thread> threads;
  for (std::string& answer : together) threads.emplace_back([&] { answer = tokenCertificates(readers); });
  for (std::thread& t : threads) t.join();
  for (const std::string& answer : together) EXPECT_EQ(answer, alone);
}

}  // namespace
