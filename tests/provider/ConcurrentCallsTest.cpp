// Calls on many threads while files change under them, as hosts make them: threads verify one
// document and more documents than the platform keeps scans of, in every format; one thread
// replaces files by rename(), rewrites them in place, with and without setting the modification
// time back, and verifies each right after its write; threads sign one PDF in place; threads open
// sessions on one token with right and wrong PINs while it is logged in, and sign. Every verdict
// is one version's whole verdict or the application error "the file changed while it was read",
// the call after a write follows the new bytes, every signature reported made is in the file, and
// no wrong PIN gets a session. The rounds are counted, not timed.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DeMailVerificationResult.h>
#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/SignHashInput.h>
#include <veskapi/core/SignHashResult.h>
#include <veskapi/core/SignSession.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationTypes.h>

#include <vesk/pdf.h>

#include "provider/ProviderTestUtil.h"
#include "support/ReportCompare.h"
#include "support/TestCms.h"
#include "support/TestDeMails.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestTiffs.h"
#include "support/TestTokens.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace concurrentcalls_test {

using namespace veskapi::core;
using testutil::U;

constexpr int kVerifiers = 8;
constexpr int kVerifierRounds = 24;
constexpr int kMutatorRounds = 6;
constexpr int kSigners = 3;
constexpr int kSignaturesEach = 4;
// More documents than the platform keeps the scans of.
constexpr int kStaticDocuments = 12;
constexpr int kPinThreads = 4;
constexpr int kPinRounds = 6;

const wxChar* const kChanged = wxS("the file changed while it was read");

struct Answer {
  wxString report;
  bool appError = false;
  wxString message;
};

template <typename Result>
Answer answerOf(Result* held) {
  const std::unique_ptr<Result> result(held);
  return Answer{result->toXML(), result->isAppErrorOccured(), result->getAppErrorMessage()};
}

using Check = std::function<Answer(CSignatureProvider&, CVerificationDescriptor&, const std::string&)>;

Answer checkPdf(CSignatureProvider& p, CVerificationDescriptor& d, const std::string& path) {
  CInputDescriptor input(U(path));
  return answerOf(p.CheckEmbeddedSignatures(&input, &d, nullptr));
}

Answer checkTiff(CSignatureProvider& p, CVerificationDescriptor& d, const std::string& path) {
  CInputDescriptor input(U(path));
  return answerOf(p.CheckTiffSignatures(&input, &d));
}

Answer checkDetached(CSignatureProvider& p, CVerificationDescriptor& d, const std::string& path) {
  CInputDescriptor input(U(path), U(testutil::cmsPath("detached.p7s")));
  return answerOf(p.CheckDetachedSignature(&input, &d));
}

Answer checkDeMail(CSignatureProvider& p, CVerificationDescriptor& d, const std::string& path) {
  CInputDescriptor input(U(path));
  return answerOf(p.CheckDeMail(&input, &d, nullptr, nullptr));
}

std::string changedByte(std::string bytes, const std::string& marker) {
  const size_t at = bytes.find(marker);
  if (at != std::string::npos && at + marker.size() < bytes.size()) bytes[at + marker.size()] ^= 0x01;
  return bytes;
}

// A file that changes between two versions of the same size while the threads run.
struct Churning {
  std::string path;
  std::string versions[2];
  Check check;
  // The verdicts of the versions alone, as UTF-8: a wxString keeps a converted copy of itself, which
  // threads reading one string at once would race on.
  std::string reports[2];
  int current = 0;  // the mutator's alone
};

// Whether `report` is the verdict `expected` (UTF-8) of the same version.
bool sameReport(const std::string& expected, const wxString& report);

testutil::FormDifferences sameVersion() {
  testutil::FormDifferences allowed;
  allowed.anyText("/verification/summary/checktime");
  allowed.anyText("/verification/document/created");
  allowed.anyText("/verification/document/lastmodified");
  return allowed;
}

bool sameReport(const std::string& expected, const wxString& report) {
  return testutil::ReportFormsAgree(U(expected), report, sameVersion());
}

class ConcurrentCalls : public testutil::CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    m_store.addFile("ca", "root.pem", testutil::pkiPem("root"));
    m_store.addFile("ca", "inter.pem", testutil::pkiPem("inter"));
    m_store.addKeyFile("signer.p12", testutil::keyFileOf("signer"));
    std::string der = testutil::pkiDer("signer");
    m_signer = std::make_unique<CCertRaw>(reinterpret_cast<unsigned char*>(der.data()),
                                          static_cast<long>(der.size()), CCertRaw::CERT, -1, -1,
                                          wxEmptyString, false, 0);
    const auto twoOf = [](const std::string& a, const std::string& b) {
      return std::array<std::string, 2>{testutil::readFile(a), testutil::readFile(b)};
    };
    const std::string data = testutil::readFile(testutil::cmsPath("data.txt"));
    const std::string mail = testutil::readFile(testutil::deMailPath("signed.eml"));
    const struct {
      const char* name;
      std::array<std::string, 2> versions;
      Check check;
    } churning[] = {
        {"churn.pdf", twoOf(testutil::pdfPath("cades.pdf"), testutil::pdfPath("flipped.pdf")), checkPdf},
        {"churn.tif", twoOf(testutil::tiffPath("signed2.tif"), testutil::tiffPath("pixel.tif")), checkTiff},
        {"churn.txt", {data, changedByte(data, "\n")}, checkDetached},
        {"churn.eml", {mail, changedByte(mail, "\r\n\r\n")}, checkDeMail},
    };
    for (const auto& c : churning) {
      Churning file;
      file.path = m_dir.file(c.name);
      file.check = c.check;
      for (int v = 0; v < 2; ++v) {
        file.versions[v] = c.versions[v];
        testutil::writeFile(file.path, file.versions[v]);
        file.reports[v] = testutil::B(c.check(m_provider, descriptor(), file.path).report);
      }
      ASSERT_FALSE(sameReport(file.reports[0], U(file.reports[1]))) << c.name;
      testutil::writeFile(file.path, file.versions[0]);
      m_churning.push_back(std::move(file));
    }
    for (int i = 0; i < kStaticDocuments; ++i) {
      const std::string path = m_dir.file("static" + std::to_string(i) + ".pdf");
      testutil::writeFile(path, testutil::readFile(testutil::pdfPath(i % 2 ? "pdfsig1.pdf" : "cades.pdf")));
      m_static.push_back(path);
      m_staticReports.push_back(testutil::B(checkPdf(m_provider, descriptor(), path).report));
    }
    m_shared = m_dir.file("shared.pdf");
    testutil::writeFile(m_shared, testutil::readFile(testutil::pdfPath("base.pdf")));
  }

  // One descriptor per thread: a descriptor is one caller's.
  static CVerificationDescriptor& descriptor() {
    thread_local CVerificationDescriptor d;
    d.setVerificationObject(VO_INTEGRITY | VO_CERT_CHAIN | VO_CERT_VALIDITY);
    return d;
  }

  void fail(const std::string& what) {
    std::lock_guard<std::mutex> lock(m_failuresMutex);
    if (m_failures.size() < 10) m_failures.push_back(what);
  }

  // A verdict on a churning file: one version's, whole, or the changed-file error.
  void judge(const Churning& file, const Answer& answer, const char* who) {
    if (answer.appError) {
      if (answer.message != kChanged)
        fail(std::string(who) + " " + file.path + ": " + testutil::B(answer.message));
      return;
    }
    if (!sameReport(file.reports[0], answer.report) && !sameReport(file.reports[1], answer.report))
      fail(std::string(who) + " " + file.path + ": a verdict of neither version:\n" +
           testutil::B(answer.report));
  }

  testutil::ActiveKeyStore m_store;
  testutil::TempDir m_dir;
  CSignatureProvider m_provider{wxS("tests")};
  std::unique_ptr<CCertRaw> m_signer;
  std::vector<Churning> m_churning;
  std::vector<std::string> m_static;
  std::vector<std::string> m_staticReports;
  std::string m_shared;
  std::mutex m_failuresMutex;
  std::vector<std::string> m_failures;
};

TEST_F(ConcurrentCalls, EveryVerdictIsOneVersionsAndNoSignatureIsLost) {
  std::atomic<int> signed_{0};
  std::vector<std::thread> threads;

  for (int t = 0; t < kVerifiers; ++t) {
    threads.emplace_back([&, t] {
      CSignatureProvider provider(wxS("tests"));
      const size_t files = m_churning.size() + m_static.size() + 1;
      for (int round = 0; round < kVerifierRounds; ++round) {
        const size_t pick = (static_cast<size_t>(t) * 5 + static_cast<size_t>(round) * 3) % files;
        if (pick < m_churning.size()) {
          const Churning& file = m_churning[pick];
          judge(file, file.check(provider, descriptor(), file.path), "verifier");
        } else if (pick < files - 1) {
          const size_t i = pick - m_churning.size();
          const Answer answer = checkPdf(provider, descriptor(), m_static[i]);
          if (!sameReport(m_staticReports[i], answer.report))
            fail("verifier " + m_static[i] + ": another verdict than alone");
        } else {
          // The document signed in place meanwhile: every signature it holds at a moment is good.
          CInputDescriptor input(U(m_shared));
          std::unique_ptr<CVerificationResult> result(
              provider.CheckEmbeddedSignatures(&input, &descriptor(), nullptr));
          if (result->isAppErrorOccured() || (result->getSignatureCount() > 0 && !result->isValid()))
            fail("verifier " + m_shared + ": " + testutil::B(result->toXML()));
        }
      }
    });
  }

  threads.emplace_back([&] {
    CSignatureProvider provider(wxS("tests"));
    for (int round = 0; round < kMutatorRounds; ++round) {
      for (Churning& file : m_churning) {
        const int next = 1 - file.current;
        const std::string& bytes = file.versions[next];
        // A change the calls can see: its times step past the file's (see waitPastTimesOf).
        testutil::waitPastTimesOf(file.path);
        struct stat before {};
        ::stat(file.path.c_str(), &before);
        if (round % 3 == 0) {
          testutil::writeFile(file.path + ".next", bytes);
          ::rename((file.path + ".next").c_str(), file.path.c_str());
        } else {
          // A call that opened the file while the write went on read a stamp the write had set
          // already; the times set once more after a clock step show it the change. (A change that
          // leaves every time as a reader saw it cannot be seen by anyone.)
          const int fd = ::open(file.path.c_str(), O_WRONLY);
          if (fd < 0 || ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
            fail("cannot rewrite " + file.path);
          } else {
            testutil::waitPastTimesOf(file.path);
            struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
            if (round % 3 == 2) {
              times[0] = before.st_atim;
              times[1] = before.st_mtim;
            }
            ::futimens(fd, times);
          }
          if (fd >= 0) ::close(fd);
        }
        file.current = next;
        // The write is complete: the next call reads the new bytes.
        const Answer after = file.check(provider, descriptor(), file.path);
        if (after.appError || !sameReport(file.reports[next], after.report))
          fail("after a write of " + file.path + ": not the new version's verdict");
      }
    }
  });

  for (int t = 0; t < kSigners; ++t) {
    threads.emplace_back([&] {
      CSignatureProvider provider(wxS("tests"));
      for (int i = 0; i < kSignaturesEach; ++i) {
        CSignatureDescriptor d;
        d.setProperties(SP_EMBEDDED);
        d.setSignatureHashAlgo(SIG_HASH_SHA256);
        const CSignatureStatus status =
            provider.SignDocument(U(m_shared), U(m_shared), &d, m_signer.get(), nullptr);
        if (status.getErrorCode() != 0)
          fail("signing in place answered " + std::to_string(status.getErrorCode()));
        else
          ++signed_;
      }
    });
  }
  // Card c stays logged in by a session of the test's own while the PIN threads run: each opens
  // sessions on its keys with the right or a wrong PIN, and signs.
  CSignatureProvider holder(wxS("tests"));
  holder.SetSignCSPMode_TalvoreCSP(cardC, 0, 0);
  const std::unique_ptr<CCertRaw> held(holder.GetCertificate(cardC, 2));
  CSignSession* login = holder.OpenSignSessionSilent(held.get(), U(testutil::kPinC));
  ASSERT_TRUE(login && login->isSessionOpen());
  std::string digest = testutil::sha256Digest("Zahlungsauftrag");
  for (int t = 0; t < kPinThreads; ++t) {
    threads.emplace_back([&, t] {
      const bool right = t % 2 == 0;
      CSignatureProvider provider(wxS("tests"));
      provider.SetSignCSPMode_TalvoreCSP(cardC, 0, 0);
      for (int round = 0; round < kPinRounds; ++round) {
        const testutil::CardCKey& key = testutil::kCardCKeys[(t + round) % std::size(testutil::kCardCKeys)];
        const std::unique_ptr<CCertRaw> cert(provider.GetCertificate(cardC, (t + round) % 3));
        CSignSession* session =
            provider.OpenSignSessionSilent(cert.get(), U(right ? testutil::kPinC : testutil::kWrongPin));
        std::string input = digest;
        CSignHashInput hash(providertest::rawBytes(input), static_cast<uint32_t>(input.size()),
                            SIG_HASH_SHA256, 0);
        CSignHashResult result;
        const int code = provider.SignHash(&hash, cert.get(), &result, session).getErrorCode();
        const std::string signature =
            providertest::heldBytes(result.GetSignatureData(), result.GetSignatureSize());
        if (session->isSessionOpen() != right)
          fail(std::string(right ? "a right PIN got no session on " : "a wrong PIN got a session on ") +
               key.label);
        if (right && (code != 0 || !testutil::rawSignatureVerifies(key.label, digest, signature)))
          fail(std::string("no good signature by ") + key.label + ": " + std::to_string(code));
        if (!right && (code == 0 || !signature.empty()))
          fail(std::string("a wrong PIN signed by ") + key.label);
        provider.CloseSignSession(session);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  holder.CloseSignSession(login);

  for (const std::string& failure : m_failures) ADD_FAILURE() << failure;
  EXPECT_EQ(signed_.load(), kSigners * kSignaturesEach);
  EXPECT_EQ(GetNumSignature(m_shared.c_str()), signed_.load());
  CInputDescriptor input(U(m_shared));
  std::unique_ptr<CVerificationResult> result(
      m_provider.CheckEmbeddedSignatures(&input, &descriptor(), nullptr));
  EXPECT_TRUE(result->isValid()) << testutil::B(result->toXML());
}

}  // namespace concurrentcalls_test
