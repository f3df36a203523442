// The provider's check of every embedded PDF signature, in both function families, on documents
// signed by pdfsig and openssl over the loopback peer's PKI, with revocation asked of the peer by
// OCSP; pdfsig gives its own verdict on each signature's integrity.

#include <veskapi/core/SignatureInfo.h>
#include <veskapi/core/SignatureInfoItem.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationResultItem.h>

#include "embedded/EmbeddedSupport.h"
#include "support/LogLines.h"
#include "support/RevocationPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

using embedded::Calls;
using embedded::EmbeddedFixture;
using embedded::hexCode;
using embedded::kIntegrityWrong;
using embedded::Outcome;
using embedded::outcomeOf;
using embedded::pdf;
using embedded::RecordingMonitor;
using embedded::Result;
using embedded::str;
using embedded::wx;
using testutil::revocationPeer;
using veskapi::core::CSignatureProvider;

namespace {

// ---- one document per kind of signer

struct SignerCase {
  // Printed by the operator<< below, which gtest uses when it shows a parameter value.
  const char* name;
  const char* file;
  // One entry per signature the document holds, so its size also sets the expected positions 0 to
  // n-1 and the number of verdicts pdfsig must give.
  std::vector<unsigned int> codes;  // of the items, in order
  const char* digest;               // digest name of the first item
  const char* status;               // of the report
};

std::ostream& operator<<(std::ostream& os, const SignerCase& c) { return os << c.name; }

// Each parameter pairs a signer case with the flag that `configure` takes as the SSL family.
class FullForm : public EmbeddedFixture, public ::testing::TestWithParam<std::tuple<SignerCase, bool>> {
 protected:
  // The tuple's bool selects the family, so every case is checked once in each.
  void SetUp() override { configure(std::get<1>(GetParam())); }
};

TEST_P(FullForm, CodesOfEachSignerAgreeWithPdfsig) {
  const SignerCase& c = std::get<0>(GetParam());
  const Result r = checkAll(c.file);
  const Outcome o = outcomeOf(*r);
  std::vector<std::string> expected;
  for (unsigned int code : c.codes) expected.push_back(hexCode(code));
  EXPECT_EQ(o.codes, expected);
  // Items are expected in document order, one per signature: for three signatures the positions
  // are 0, 1, 2.
  std::vector<int> positions(c.codes.size());
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<int>(i);
  EXPECT_EQ(o.positions, positions);
  // Stops here when no item came back, before items[0] is read for the digest name.
  ASSERT_FALSE(o.items.empty());
  EXPECT_EQ(str(o.items[0]->getDigestAlgoName()), c.digest);
  EXPECT_EQ(o.root.find("summary/status")->text, c.status);
  EXPECT_FALSE(r->isAppErrorOccured());

  std::string said;
  // One optional per signature in pdfsig's order; `said` keeps pdfsig's whole output for the
  // failure messages.
  const auto opinions = embedded::pdfsigIntegrity(pdf(c.file), &said);
  ASSERT_EQ(opinions.size(), c.codes.size()) << said;
  for (size_t i = 0; i < opinions.size(); ++i) {
    // A code counts as intact unless it holds every bit of kIntegrityWrong. 0x80000001 holds them
    // and matches pdfsig's false; 0x80010080 & 0x80000001 is 0x80000000, so the untrusted signer
    // is still intact and pdfsig must call it valid.
    if (!opinions[i]) continue;  // a kind pdfsig does not check
    EXPECT_EQ(*opinions[i], (c.codes[i] & kIntegrityWrong) != kIntegrityWrong) << "signature " << i << "\n"
                                                                               << said;
  }
}

// Combine with Bool runs each of the ten cases in both families, twenty instances in all.
INSTANTIATE_TEST_SUITE_P(
    Signers, FullForm,
    ::testing::Combine(
        ::testing::Values(
            SignerCase{"valid", "pdfsig1.pdf", {0}, "SHA256", "SUCCESS"},
            SignerCase{"three", "pdfsig3.pdf", {0, 0, 0}, "SHA256", "SUCCESS"},
            SignerCase{"flipped", "pdfsig-flipped.pdf", {0x80000001u}, "SHA256", "FAILURE"},
            SignerCase{"revoked", "revoked.pdf", {0x80000004u}, "SHA256", "FAILURE"},
            SignerCase{"revoked_after_signing", "revoked-early.pdf", {0x80040000u}, "SHA256", "WARNING"},
            SignerCase{"expired", "expired.pdf", {0x8000C000u}, "SHA256", "FAILURE"},
            SignerCase{"untrusted", "untrusted.pdf", {0x80010080u}, "SHA256", "FAILURE"},
            SignerCase{"pkcs1", "rsa-dated.pdf", {0}, "SHA1", "SUCCESS"},
            SignerCase{"encrypted_aes256", "encrypted-aes.pdf", {0}, "SHA256", "SUCCESS"},
            SignerCase{"encrypted_rc4", "encrypted-rc4.pdf", {0}, "SHA256", "SUCCESS"}),
        ::testing::Bool()),
    testutil::CaseAndFamilyName());

// ---- the walk: positions, progress, documents without or with unreadable signatures, exceptions

class FullFormWalk : public EmbeddedFixture, public ::testing::Test {
 protected:
  // Only the SSL family is walked here.
  void SetUp() override { configure(true); }
};

TEST_F(FullFormWalk, EverySignatureWithThreeStepsEach) {
  // Fixes the message language so the step text can be compared word for word.
  const embedded::LanguageGuard english(1);
  RecordingMonitor monitor;
  const Result r = checkAll("pdfsig3.pdf", &monitor);
  EXPECT_EQ(outcomeOf(*r).positions, (std::vector<int>{0, 1, 2}));
  // Three steps per signature give a total of 9. Signature k gets its text at step 3k and its last
  // step at 3k+2, with one update before the first.
  EXPECT_EQ(monitor.calls, (Calls{"total 9", "update", "text 0", "step 2", "text 3", "step 5", "text 6",
                                  "step 8", "finish"}));
  ASSERT_EQ(monitor.texts.size(), 3u);
  // The second text, at position 1, counts signatures from one: "2 of 3".
  EXPECT_EQ(monitor.texts[1],
            wxS("Check the signature 2 of 3 on the document.\nExtract the signature field."));
}

TEST_F(FullFormWalk, OnlyTheLastOfThree) {
  // With only the last signature checked, the total stays 9 and the steps keep the numbering of
  // position 2, starting at text 6.
  descriptor.setCheckOnlyLastSignature(true);
  RecordingMonitor monitor;
  const Result r = checkAll("pdfsig3.pdf", &monitor);
  const Outcome o = outcomeOf(*r);
  EXPECT_EQ(o.positions, (std::vector<int>{2}));
  EXPECT_EQ(o.codes, (std::vector<std::string>{"0x0"}));
  // The single signature element in the report carries id "1" although its item's position is 2.
  EXPECT_EQ(*o.root.find("signatures/signature")->attribute("id"), "1");
  EXPECT_EQ(monitor.calls, (Calls{"total 9", "update", "text 6", "step 8", "finish"}));
}

TEST_F(FullFormWalk, NoSignatures) {
  // Captures the provider's logger from info level up, so `logged` can look for exact lines.
  const testutil::LogLines log(CSignatureProvider::m_logger, log4cxx::Level::getInfo());
  RecordingMonitor monitor;
  const Result r = checkAll("base.pdf", &monitor);
  const Outcome o = outcomeOf(*r);
  EXPECT_TRUE(o.codes.empty());
  // The code a document without signatures gives; the unreadable-document test below requires a
  // different one.
  EXPECT_EQ(r->getErrorCode(), 8006);
  EXPECT_EQ(o.root.find("summary/status")->text, "FAILURE");
  // With no signature there are no text or step calls, only the frame of total, update and finish.
  EXPECT_EQ(monitor.calls, (Calls{"total 0", "update", "finish"}));
  EXPECT_TRUE(embedded::logged(log, "no signatures found in document "));
  EXPECT_TRUE(embedded::logged(log, "file " + pdf("base.pdf") + " contains 0 signatures"));
}

TEST_F(FullFormWalk, UnreadableDocumentGivesTheListsError) {
  const testutil::LogLines log(CSignatureProvider::m_logger, log4cxx::Level::getInfo());
  RecordingMonitor monitor;
  const Result r = checkAll("not-a-pdf.pdf", &monitor);
  // The expected error is whatever CSignatureInfo itself reports for this file, not a fixed
  // number; the two checks below require it to be a real error and not the no-signatures code.
  const int listError = veskapi::core::CSignatureInfo(wx(pdf("not-a-pdf.pdf")), wxString(), true,
                                                      wx(stores.caDir()), false, false, nullptr)
                            .getError();
  ASSERT_NE(listError, 0);
  ASSERT_NE(listError, 8006);
  EXPECT_EQ(r->getErrorCode(), listError);
  // The description is NamingResolver's text for the same code.
  EXPECT_EQ(r->getErrorDescription(), wxString::Format(wxS("text of %d"), listError));
  const Outcome o = outcomeOf(*r);
  EXPECT_TRUE(o.codes.empty());
  EXPECT_EQ(o.root.find("summary/status")->text, "FAILURE");
  EXPECT_EQ(monitor.calls, (Calls{"total 0", "update", "finish"}));
  EXPECT_TRUE(
      embedded::logged(log, "file " + pdf("not-a-pdf.pdf") + " caused Error " + std::to_string(listError)));
}

// A signature whose container is no CMS structure fails alone, without signer record; the one
// before it stays valid, as pdfsig also finds.
TEST_F(FullFormWalk, UnreadableSignatureFailsAlone) {
  const Result r = checkAll("half-broken.pdf");
  const Outcome o = outcomeOf(*r);
  // The second signature's code is only the integrity bits, and its item has no record (detailed
  // false).
  EXPECT_EQ(o.codes, (std::vector<std::string>{"0x0", hexCode(kIntegrityWrong)}));
  EXPECT_EQ(o.positions, (std::vector<int>{0, 1}));
  EXPECT_EQ(o.detailed, (std::vector<bool>{true, false}));
  EXPECT_EQ(o.root.find("summary/status")->text, "FAILURE");
  const auto opinions = embedded::pdfsigIntegrity(pdf("half-broken.pdf"));
  ASSERT_EQ(opinions.size(), 2u);
  EXPECT_EQ(opinions[0], std::optional<bool>(true));
  // pdfsig must not call the broken signature valid; false and no verdict both pass.
  EXPECT_NE(opinions[1], std::optional<bool>(true));
}

// Each item holds its signature's record as the signature list reads it, none with signed bytes.
TEST_F(FullFormWalk, ItemsHoldTheRecordsAsTheListReadsThem) {
  // A three-signature document and a PKCS#1 one, whose records differ in kind and digest.
  for (const char* file : {"pdfsig3.pdf", "rsa-dated.pdf"}) {
    SCOPED_TRACE(file);
    const Result r = checkAll(file);
    const Outcome o = outcomeOf(*r);
    // The list is read with the descriptor's own SSL flag and CA path, so both sides read the
    // records alike.
    veskapi::core::CSignatureInfo list(wx(pdf(file)), wxString(), descriptor.isSSLActive(),
                                       descriptor.getSslCaPath(), false, false, nullptr);
    // One item per signature the list finds.
    ASSERT_EQ(o.items.size(), static_cast<size_t>(list.getSignaturesNum()));
    for (size_t i = 0; i < o.items.size(); ++i) {
      veskapi::core::CSignatureInfoItem* held = o.items[i]->getSI();
      veskapi::core::CSignatureInfoItem* read = list.getSignature(static_cast<int>(i));
      ASSERT_NE(held, nullptr);
      EXPECT_EQ(held->getSigType(), read->getSigType());
      EXPECT_EQ(held->getContents(), read->getContents());
      EXPECT_EQ(held->getByteRange(), read->getByteRange());
      EXPECT_EQ(held->getSubFilter(), read->getSubFilter());
      EXPECT_EQ(held->getSignername(), read->getSignername());
      EXPECT_EQ(held->getDateString(), read->getDateString());
      EXPECT_EQ(held->getSignedHashStr(), read->getSignedHashStr());
      EXPECT_EQ(held->getCalculatedHashStr(), read->getCalculatedHashStr());
      EXPECT_EQ(held->getSignedHashSize(), read->getSignedHashSize());
      // The record keeps the signed hash size equal to the list's, but not the signed bytes
      // themselves.
      EXPECT_EQ(held->getSignedHash(), nullptr);
      EXPECT_EQ(held->sigCoversDoc(), read->sigCoversDoc());
      EXPECT_EQ(held->CheckIntegrity(), read->CheckIntegrity());
    }
  }
}

TEST_F(FullFormWalk, SignatureWithoutSignerCertificateGivesACodeOnlyItem) {
  // The Result dies at the end of this statement, so only the Outcome's copied codes, flags and
  // positions are used, never its item pointers.
  const Outcome o = outcomeOf(*checkAll("nocert.pdf"));
  EXPECT_EQ(o.codes, (std::vector<std::string>{hexCode(kIntegrityWrong)}));
  EXPECT_EQ(o.detailed, (std::vector<bool>{false}));
  EXPECT_EQ(o.positions, (std::vector<int>{0}));
}

TEST_F(FullFormWalk, StandardExceptionKeepsTheItemsSoFar) {
  // Throws a std::runtime_error from the second setStepText, the text of signature 2 at step 3.
  RecordingMonitor monitor(RecordingMonitor::Throw::Standard, 2);
  const Result r = checkAll("pdfsig3.pdf", &monitor);
  const Outcome o = outcomeOf(*r);
  // Only the first signature's item, finished before the throw, stays in the result.
  EXPECT_EQ(o.positions, (std::vector<int>{0}));
  EXPECT_TRUE(r->isAppErrorOccured());
  // The message is "Exception occured " followed by the exception's what().
  EXPECT_EQ(r->getAppErrorMessage(), wxS("Exception occured monitor gave up"));
  EXPECT_EQ(r->getErrorCode(), 2);
  EXPECT_EQ(o.root.find("summary/status")->text, "FAILURE");
  // finish is still called after the caught exception, with no step for the interrupted signature.
  EXPECT_EQ(monitor.calls, (Calls{"total 9", "update", "text 0", "step 2", "text 3", "finish"}));
}

TEST_F(FullFormWalk, OtherExceptionsPassToTheCaller) {
  // An int is no std::exception: the provider lets it through instead of turning it into an app
  // error.
  RecordingMonitor monitor(RecordingMonitor::Throw::Int, 2);
  EXPECT_THROW(checkAll("pdfsig3.pdf", &monitor), int);
  // No finish follows the throw, so the last call recorded is the text that threw.
  EXPECT_EQ(monitor.calls.back(), "text 3");
}

TEST_F(FullFormWalk, MissingInputOrDescriptor) {
  // A null input yields an app error with no signatures, not a crash.
  const Result noInput(provider.CheckEmbeddedSignatures(nullptr, &descriptor, nullptr));
  EXPECT_TRUE(noInput->isAppErrorOccured());
  EXPECT_FALSE(noInput->hasSignatures());
  RecordingMonitor monitor;
  const Result noDescriptor(provider.CheckEmbeddedSignatures(input(pdf("pdfsig1.pdf")), nullptr, &monitor));
  EXPECT_TRUE(noDescriptor->isAppErrorOccured());
  EXPECT_EQ(noDescriptor->getCheckStatus(), veskapi::core::CHECK_FAILURE);
  // Without a descriptor the monitor is never called, not even for the total.
  EXPECT_TRUE(monitor.calls.empty());
}

// pdfsig asks the peer about the signer by the GET form of OCSP and learns the revocation.
TEST(PdfsigOpinion, AsksThePeerByGet) {
  const std::string file = pdf("revoked.pdf");
  // Emptied first so that only pdfsig's requests are seen below.
  revocationPeer().clearRequests();
  std::string said;
  EXPECT_EQ(embedded::pdfsigIntegrity(file, &said), (std::vector<std::optional<bool>>{true}));
  EXPECT_NE(said.find("Certificate has been Revoked."), std::string::npos) << said;
  bool asked = false;
  for (const auto& request : revocationPeer().requests())
    asked = asked || (request.method == "GET" && request.path.rfind("/ocsp/", 0) == 0);
  EXPECT_TRUE(asked);
}

}  // namespace
