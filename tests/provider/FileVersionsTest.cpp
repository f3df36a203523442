// One version of a file per call. Every call that reads a file several times (the signature list,
// the fields, the CMS, the signed bytes, the hash of the result's file facts) judges the version it
// opened first: a file replaced by rename() between two of its reads gets the whole verdict of that
// version, and one rewritten in place gets the application error "the file changed while it was
// read" instead of a verdict. A hook sees every read of the platform and the library
// (files/FileVersions.h), so each case swaps the file at each read of the call in turn: the
// outcome does not rest on timing.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/CertificateVerificationResult.h>
#include <veskapi/core/DeMailVerificationResult.h>
#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/MailBoxVerificationResult.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationTypes.h>

#include <vesk/platform.h>

#include "files/FileVersions.h"
#include "support/ReportCompare.h"
#include "support/TestCms.h"
#include "support/TestDeMails.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestTiffs.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace fileversions_test {

using namespace veskapi::core;
using testutil::U;

// The same bytes with the byte after the first `marker` changed: a twin of the same size whose
// signature no longer holds.
std::string twinOf(const std::string& bytes, const std::string& marker, char replacement = 'x') {
  std::string twin = bytes;
  const size_t at = twin.find(marker);
  if (at == std::string::npos || at + marker.size() >= twin.size()) return std::string();
  char& c = twin[at + marker.size()];
  if (c == replacement) return std::string();
  c = replacement;
  return twin;
}

// What a call answered: its report and its application error. A result borrows its input
// descriptor, so it is read before the descriptor ends.
struct Answer {
  wxString report;
  bool appError = false;
  wxString message;
  int status = -1;
};

template <typename Result>
Answer answerOf(Result* held) {
  const std::unique_ptr<Result> result(held);
  return Answer{result->toXML(), result->isAppErrorOccured(), result->getAppErrorMessage(),
                result->getCheckStatus()};
}

using Call = std::function<Answer(CSignatureProvider&, CVerificationDescriptor&, const std::string& path)>;

struct VersionCase {
  const char* name;
  std::function<std::string()> a;  // the version in place when the call starts
  std::function<std::string()> b;  // the version that replaces it
  Call call;                       // the call on the file under test
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

std::string fileBytes(const std::string& path) { return testutil::readFile(path); }

const VersionCase kCases[] = {
    {"pdf", [] { return fileBytes(testutil::pdfPath("cades.pdf")); },
     [] { return fileBytes(testutil::pdfPath("flipped.pdf")); },
     [](CSignatureProvider& p, CVerificationDescriptor& d, const std::string& path) {
       CInputDescriptor input(U(path));
       return answerOf(p.CheckEmbeddedSignatures(&input, &d, nullptr));
     }},
    // The twin's reason text with the first document's integrity would read as valid.
    {"pdf_reason", [] { return fileBytes(testutil::pdfPath("pdfsig1.pdf")); },
     [] { return twinOf(fileBytes(testutil::pdfPath("pdfsig1.pdf")), "/Reason <feff00", '6'); },
     [](CSignatureProvider& p, CVerificationDescriptor& d, const std::string& path) {
       CInputDescriptor input(U(path));
       return answerOf(p.CheckEmbeddedSignature(&input, 0, &d, nullptr));
     }},
    {"tiff", [] { return fileBytes(testutil::tiffPath("signed2.tif")); },
     [] { return fileBytes(testutil::tiffPath("pixel.tif")); },
     [](CSignatureProvider& p, CVerificationDescriptor& d, const std::string& path) {
       CInputDescriptor input(U(path));
       return answerOf(p.CheckTiffSignatures(&input, &d));
     }},
    {"detached_document", [] { return fileBytes(testutil::cmsPath("data.txt")); },
     [] { return twinOf(fileBytes(testutil::cmsPath("data.txt")), "\n"); },
     [](CSignatureProvider& p, CVerificationDescriptor& d, const std::string& path) {
       CInputDescriptor input(U(path), U(testutil::cmsPath("detached.p7s")));
       return answerOf(p.CheckDetachedSignature(&input, &d));
     }},
    {"detached_signature", [] { return fileBytes(testutil::cmsPath("detached.p7s")); },
     [] { return fileBytes(testutil::cmsPath("ec.p7s")); },
     [](CSignatureProvider& p, CVerificationDescriptor& d, const std::string& path) {
       CInputDescriptor input(U(testutil::cmsPath("data.txt")), U(path));
       return answerOf(p.CheckDetachedSignature(&input, &d));
     }},
    {"enveloping", [] { return fileBytes(testutil::cmsPath("attached.p7m")); },
     [] { return fileBytes(testutil::cmsPath("ber.p7m")); },
     [](CSignatureProvider& p, CVerificationDescriptor& d, const std::string& path) {
       CInputDescriptor input(U(path));
       return answerOf(p.CheckEnvelopedSignature(&input, &d));
     }},
    {"timestamp_response", [] { return fileBytes(testutil::cmsPath("data.txt")); },
     [] { return twinOf(fileBytes(testutil::cmsPath("data.txt")), "\n"); },
     [](CSignatureProvider& p, CVerificationDescriptor& d, const std::string& path) {
       CInputDescriptor input(U(path), U(testutil::cmsPath("resp.tsr")));
       return answerOf(p.CheckTSR(&input, &d, nullptr));
     }},
    {"demail", [] { return fileBytes(testutil::deMailPath("signed.eml")); },
     [] { return twinOf(fileBytes(testutil::deMailPath("signed.eml")), "\r\n\r\n"); },
     [](CSignatureProvider& p, CVerificationDescriptor& d, const std::string& path) {
       CInputDescriptor input(U(path));
       return answerOf(p.CheckDeMail(&input, &d, nullptr, nullptr));
     }},
    {"mailbox", [] { return fileBytes(testutil::deMailPath("mbox3.mbox")); },
     [] { return twinOf(fileBytes(testutil::deMailPath("mbox3.mbox")), "\r\n\r\n"); },
     [](CSignatureProvider& p, CVerificationDescriptor& d, const std::string& path) {
       CInputDescriptor input(U(path));
       return answerOf(p.CheckMailBox(&input, &d, nullptr));
     }},
    {"certificate_file", [] { return testutil::pkiDer("signer"); }, [] { return testutil::pkiDer("inter"); },
     [](CSignatureProvider& p, CVerificationDescriptor& d, const std::string& path) {
       CInputDescriptor input(U(path));
       return answerOf(p.CheckCertificateFileAt(&input, &d, testutil::utcInstant(2030, 1, 1)));
     }},
};

enum class Swap { Rename, InPlace, InPlaceTimesKept };

// Swaps the file at `path` for `b` when its `at`-th read begins.
struct SwapAt {
  std::string path;
  std::string b;
  Swap how;
  int at = 0;
  int reads = 0;
  bool done = false;

  static void onRead(const char* name, void* context) {
    auto* self = static_cast<SwapAt*>(context);
    if (self->path != name || ++self->reads != self->at) return;
    self->done = true;
    if (self->how == Swap::Rename) {
      testutil::writeFile(self->path + ".next", self->b);
      ::rename((self->path + ".next").c_str(), self->path.c_str());
      return;
    }
    struct stat before {};
    ::stat(self->path.c_str(), &before);
    const int fd = ::open(self->path.c_str(), O_WRONLY);
    if (fd < 0) return;
    if (::pwrite(fd, self->b.data(), self->b.size(), 0) != static_cast<ssize_t>(self->b.size()) ||
        ::ftruncate(fd, static_cast<off_t>(self->b.size())) != 0)
      self->done = false;
    if (self->how == Swap::InPlaceTimesKept) {
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      ::futimens(fd, times);
    }
    ::close(fd);
  }
};

class HookScope {
 public:
  explicit HookScope(SwapAt* swap) { vesk::setReadHookForTesting(&SwapAt::onRead, swap); }
  ~HookScope() { vesk::setReadHookForTesting(nullptr, nullptr); }
};

class FileVersions : public ::testing::TestWithParam<VersionCase> {
 protected:
  void SetUp() override {
    m_store.addFile("ca", "root.pem", testutil::pkiPem("root"));
    m_store.addFile("ca", "inter.pem", testutil::pkiPem("inter"));
    m_descriptor.setVerificationObject(VO_INTEGRITY | VO_CERT_CHAIN | VO_CERT_VALIDITY);
    m_a = GetParam().a();
    m_b = GetParam().b();
    ASSERT_FALSE(m_a.empty());
    ASSERT_FALSE(m_b.empty());
  }

  // The file under test holds `bytes`, and its times lie behind the clock.
  void place(const std::string& bytes) {
    ::unlink(path().c_str());
    testutil::writeFile(path(), bytes);
    testutil::waitPastTimesOf(path());
  }

  Answer run(SwapAt* swap = nullptr) {
    const std::unique_ptr<HookScope> hook(swap ? new HookScope(swap) : nullptr);
    return GetParam().call(m_provider, m_descriptor, path());
  }

  std::string path() const { return m_dir.file(GetParam().name); }

  testutil::ActiveKeyStore m_store;
  testutil::TempDir m_dir;
  CSignatureProvider m_provider{wxS("tests")};
  CVerificationDescriptor m_descriptor;
  std::string m_a, m_b;
};

// What two runs over one version may differ in: the time of the check, and the change time the
// report gives as the file's creation, which removing the file's name moves.
testutil::FormDifferences sameVersion() {
  testutil::FormDifferences allowed;
  allowed.anyText("/verification/summary/checktime");
  allowed.anyText("/verification/document/created");
  allowed.anyText("/verification/document/lastmodified");
  return allowed;
}

TEST_P(FileVersions, EveryReadSeesTheVersionTheCallOpened) {
  place(m_a);
  SwapAt count{path(), m_b, Swap::Rename, 0};
  const wxString reportA = run(&count).report;
  ASSERT_GT(count.reads, 0) << "no read of the file passed the hook";
  place(m_b);
  const wxString reportB = run().report;
  ASSERT_FALSE(testutil::ReportFormsAgree(reportA, reportB, sameVersion()))
      << "the two versions read alike:\n"
      << reportA;

  for (int at = 1; at <= count.reads; ++at) {
    SCOPED_TRACE("replaced at read " + std::to_string(at) + " of " + std::to_string(count.reads));
    place(m_a);
    SwapAt swap{path(), m_b, Swap::Rename, at};
    const Answer swapped = run(&swap);
    ASSERT_TRUE(swap.done);
    EXPECT_FALSE(swapped.appError) << swapped.message;
    EXPECT_TRUE(testutil::ReportFormsAgree(reportA, swapped.report, sameVersion()));
    // The next call reads what the name holds now.
    EXPECT_TRUE(testutil::ReportFormsAgree(reportB, run().report, sameVersion()));
  }
}

TEST_P(FileVersions, AFileRewrittenInPlaceGetsNoVerdict) {
  place(m_a);
  SwapAt count{path(), m_b, Swap::Rename, 0};
  run(&count);
  ASSERT_GT(count.reads, 0);
  place(m_b);
  const wxString reportB = run().report;

  for (const Swap how : {Swap::InPlace, Swap::InPlaceTimesKept}) {
    for (const int at : {1, (count.reads + 1) / 2, count.reads}) {
      SCOPED_TRACE(std::string(how == Swap::InPlace ? "rewritten" : "rewritten, times set back") +
                   " at read " + std::to_string(at) + " of " + std::to_string(count.reads));
      place(m_a);
      SwapAt swap{path(), m_b, how, at};
      const Answer changed = run(&swap);
      ASSERT_TRUE(swap.done);
      EXPECT_TRUE(changed.appError);
      EXPECT_EQ(changed.message, wxS("the file changed while it was read"));
      EXPECT_EQ(changed.status, CHECK_FAILURE);
      // After the write, the next call follows the new bytes.
      EXPECT_TRUE(testutil::ReportFormsAgree(reportB, run().report, sameVersion()));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, FileVersions, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A signature over the file it reads, while a writer that keeps no lock puts another version in its
// place: that version is neither signed nor overwritten, and the call says so.
TEST(SigningInPlace, AVersionPutInPlaceMeanwhileIsKept) {
  testutil::ActiveKeyStore store;
  store.addKeyFile("signer.p12", testutil::keyFileOf("signer"));
  std::string der = testutil::pkiDer("signer");
  CCertRaw signer(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()), CCertRaw::CERT,
                  -1, -1, wxEmptyString, false, 0);
  CSignatureProvider provider(wxS("tests"));
  const testutil::TempDir dir;
  const std::string path = dir.file("doc.pdf");
  const std::string original = fileBytes(testutil::pdfPath("base.pdf"));
  const std::string foreign = fileBytes(testutil::pdfPath("pdfsig1.pdf"));
  const auto sign = [&](SwapAt* swap) {
    ::unlink(path.c_str());
    testutil::writeFile(path, original);
    testutil::waitPastTimesOf(path);
    const std::unique_ptr<HookScope> hook(swap ? new HookScope(swap) : nullptr);
    CSignatureDescriptor d;
    d.setProperties(SP_EMBEDDED);
    d.setSignatureHashAlgo(SIG_HASH_SHA256);
    return provider.SignDocument(U(path), U(path), &d, &signer, nullptr).getErrorCode();
  };
  SwapAt count{path, foreign, Swap::Rename, 0};
  ASSERT_EQ(sign(&count), 0);
  ASSERT_GT(count.reads, 0);
  for (const Swap how : {Swap::Rename, Swap::InPlace}) {
    for (int at = 1; at <= count.reads; ++at) {
      SCOPED_TRACE(std::string(how == Swap::Rename ? "replaced" : "rewritten") + " at read " +
                   std::to_string(at) + " of " + std::to_string(count.reads));
      SwapAt swap{path, foreign, how, at};
      EXPECT_EQ(sign(&swap), VESK_E_CHANGED);
      EXPECT_TRUE(swap.done);
      EXPECT_TRUE(testutil::readFile(path) == foreign);
    }
  }
}

}  // namespace fileversions_test
