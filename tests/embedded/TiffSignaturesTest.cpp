// The provider's check of the signatures of TIFF documents made by make-tiffs.sh (tiff-sign.py and
// openssl over the test PKI), in both function families: signed once and twice, a changed pixel,
// only the last, an unreadable file, and an input that names a signature file.

#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/SignatureInfoItem.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationResultItem.h>
#include <veskapi/core/VerificationTypes.h>

#include "embedded/EmbeddedSupport.h"
#include "support/TestCms.h"
#include "support/TestPki.h"
#include "support/TestTiffs.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

using embedded::hexCode;
using embedded::kIntegrityWrong;
using embedded::Outcome;
using embedded::outcomeOf;
using embedded::Result;
using embedded::str;
using embedded::wx;
using veskapi::core::CInputDescriptor;

namespace {

// Integrity, chain and validity: a TIFF signature names no signer to compare, and the test PKI's
// revocation addresses lead nowhere.
constexpr int kTiffSteps = 0x0D;

class TiffFixture {
 protected:
  void configure(bool ssl) {
    for (const char* name : {"root", "inter"}) {
      store.addFile("ca", std::string(name) + ".der", testutil::pkiDer(name));
      testutil::writeFile(caDir.file(name) + ".pem",
                          testutil::readFile(testutil::pkiPath(std::string(name) + ".pem")));
    }
    descriptor.setSSLActive(ssl);
    descriptor.setSslCaPath(wx(caDir.path()));
    descriptor.setVerificationModel(veskapi::core::SHELL_MODEL);
    descriptor.setVerificationMethod(veskapi::core::NO_CHECK);
    descriptor.setVerificationObject(kTiffSteps);
    provider.AttachErrorCodeResolver(&resolver);
  }
  Result check(const std::string& file, const std::string& signatureFile = "") {
    input = std::make_unique<CInputDescriptor>(
        wx(testutil::tiffPath(file)),
        signatureFile.empty() ? wxString() : wx(testutil::tiffPath(signatureFile)));
    return Result(provider.CheckTiffSignatures(input.get(), &descriptor));
  }

  testutil::ActiveKeyStore store;
  testutil::TempDir caDir;
  embedded::NamingResolver resolver;
  veskapi::core::CSignatureProvider provider{wxS("tests")};
  veskapi::core::CVerificationDescriptor descriptor;
  std::unique_ptr<CInputDescriptor> input;
};

struct TiffCase {
  const char* name;
  const char* file;
  const char* signatureFile;
  bool onlyLast;
  std::vector<unsigned int> codes;
  std::vector<int> positions;
  std::vector<std::string> digests;  // the built-in short names
  int kind;                          // of the first item's record
};

std::ostream& operator<<(std::ostream& os, const TiffCase& c) { return os << c.name; }

class TiffCheck : public TiffFixture, public ::testing::TestWithParam<std::tuple<TiffCase, bool>> {
 protected:
  void SetUp() override { configure(std::get<1>(GetParam())); }
};

TEST_P(TiffCheck, ItemsOfTheDocument) {
  const TiffCase& c = std::get<0>(GetParam());
  descriptor.setCheckOnlyLastSignature(c.onlyLast);
  const Result r = check(c.file, c.signatureFile);
  EXPECT_EQ(r->getSigtype(), wxS("TIFF"));
  EXPECT_EQ(r->getErrorDescription(), wxString());
  const Outcome o = outcomeOf(*r);
  std::vector<std::string> codes;
  for (unsigned int code : c.codes) codes.push_back(hexCode(code));
  EXPECT_EQ(o.codes, codes);
  EXPECT_EQ(o.positions, c.positions);
  std::vector<std::string> digests;
  for (const auto* item : o.items)
    digests.push_back(str(const_cast<veskapi::core::CVerificationResultItem*>(item)->getDigestAlgoName()));
  EXPECT_EQ(digests, c.digests);
  ASSERT_FALSE(o.items.empty());
  ASSERT_NE(o.items[0]->getSI(), nullptr);
  EXPECT_EQ(o.items[0]->getSI()->getSigType(), c.kind);
  EXPECT_EQ(o.items[0]->getSI()->getSignedHash(), nullptr);  // a detached document's bytes stay behind
}

INSTANTIATE_TEST_SUITE_P(
    Documents, TiffCheck,
    ::testing::Combine(
        ::testing::Values(
            TiffCase{"once", "signed1.tif", "", false, {0}, {0}, {"SHA256"}, veskapi::core::SIGKIND_TIFF},
            TiffCase{"twice",
                     "signed2.tif",
                     "",
                     false,
                     {0, 0},
                     {0, 1},
                     {"SHA256", "SHA384"},
                     veskapi::core::SIGKIND_TIFF},
            TiffCase{"only_last", "signed2.tif", "", true, {0}, {1}, {"SHA384"}, veskapi::core::SIGKIND_TIFF},
            TiffCase{"pixel",
                     "pixel.tif",
                     "",
                     false,
                     {kIntegrityWrong, kIntegrityWrong},
                     {0, 1},
                     {"SHA256", "SHA384"},
                     veskapi::core::SIGKIND_TIFF},
            // A named signature file is checked as a detached signature of the named document.
            TiffCase{"signature_file",
                     "signed1.content",
                     "signed1.sig-0.der",
                     false,
                     {0},
                     {0},
                     {"SHA256"},
                     veskapi::core::SIGKIND_DETACHED}),
        ::testing::Bool()),
    testutil::CaseAndFamilyName());

class TiffUnreadable : public TiffFixture, public ::testing::Test {
 protected:
  void SetUp() override { configure(true); }
};

// Not read as a document without signatures: the reader's error is the result's.
TEST_F(TiffUnreadable, GivesTheListsErrorNotNoSignatures) {
  const Result r = check("not-a-tiff.tif");
  EXPECT_FALSE(r->hasSignatures());
  EXPECT_NE(r->getErrorCode(), 0);
  EXPECT_NE(r->getErrorCode(), 8006);
  EXPECT_EQ(r->getErrorDescription(), wxString::Format(wxS("text of %d"), r->getErrorCode()));
  EXPECT_FALSE(r->isAppErrorOccured());
  EXPECT_EQ(outcomeOf(*r).root.find("summary/status")->text, "FAILURE");
}

}  // namespace
