// The provider's De-Mail and mailbox checks on messages and mailboxes made by an independent
// generator (tests/pki/make-demail.sh: python3 email and hashlib, openssl cms with the test PKI):
// both codes, verdict and report of every variant in either function family, the progress
// numbering of one message and across a mailbox, mailbox listing, saving and checking, and the
// behaviour when the De-Mail family or the client's monitor throws.

#include <vesk/demail.h>
#include <veskapi/core/DeMailVerificationResult.h>
#include <veskapi/core/IProgressMonitor.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/MailBoxItem.h>
#include <veskapi/core/MailBoxVerificationResult.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationTypes.h>

#include "demail/GMimeLibrary.h"
#include "provider/ProviderTestUtil.h"
#include "support/NextSymbol.h"
#include "support/TestCms.h"
#include "support/TestDeMails.h"
#include "support/TestKeyStore.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace veskapi::core;
using testutil::B;
using testutil::deMailPath;
using testutil::readFile;
using testutil::TempDir;

using testutil::U;
namespace {
bool endsWith(const char* path, const std::string& tail) {
  const std::string name = path ? path : "";
  return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

// Stand-ins in front of the De-Mail family, for files of these names only (every other call goes
// on to the family unchanged): "throw.eml" makes the whole-file check throw, as a failure inside a
// library would; "wild.eml" makes it answer with texts that fill their buffers without a NUL and
// a hash length beyond the buffers, and gives a header map with untrimmed values.
extern "C" __attribute__((visibility("default"))) int checkDeMailWithInfosSSL(
    const char* path, int a2, int a3, int a4, char* version, bool* mustBeSigned, char* date, char* hashName,
    unsigned char* bh, unsigned char* cbh, unsigned char* hh, unsigned char* chh, int* length, char* info,
    int* signatureCode, const char* caFile, const char* caDir) {
  using Check =
      int (*)(const char*, int, int, int, char*, bool*, char*, char*, unsigned char*, unsigned char*,
              unsigned char*, unsigned char*, int*, char*, int*, const char*, const char*);
  static const auto platform = testutil::nextSymbol<Check>("checkDeMailWithInfosSSL");
  if (endsWith(path, "throw.eml")) throw std::runtime_error("De-Mail family failed");
  const int code = platform(path, a2, a3, a4, version, mustBeSigned, date, hashName, bh, cbh, hh, chh, length,
                            info, signatureCode, caFile, caDir);
  if (endsWith(path, "wild.eml")) {
    std::memset(version, 'v', VESK_DEMAIL_VERSION_CAPACITY);
    std::memset(date, 'd', VESK_DEMAIL_TEXT_CAPACITY);
    std::memset(hashName, 'h', VESK_DEMAIL_TEXT_CAPACITY);
    *length = 100000;
  }
  return code;
}

// Allocations that fail on request: the program's operator new, which, once a test armed it (in a
// child process), throws std::bad_alloc for every allocation of at least kLargeAllocation bytes.
// Reading a file for its hash takes a block of 64 KiB, which the checks here are the first to ask
// for. Not under a sanitizer, which brings an allocator of its own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VESKAPI_TEST_FAILING_NEW 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VESKAPI_TEST_FAILING_NEW 0
#endif
#endif
#ifndef VESKAPI_TEST_FAILING_NEW
#define VESKAPI_TEST_FAILING_NEW 1
#endif

namespace {
constexpr std::size_t kLargeAllocation = 32 * 1024;
std::atomic<bool> g_newArmed{false};
std::atomic<long> g_largeFailed{0};
std::atomic<bool> g_starveAfterPart{false};

void failLargeAllocations() {
  g_largeFailed = 0;
  g_newArmed = true;
}
}  // namespace

#if VESKAPI_TEST_FAILING_NEW
__attribute__((visibility("default"))) void* operator new(std::size_t size) {
  if (size >= kLargeAllocation && g_newArmed.load(std::memory_order_relaxed)) {
    ++g_largeFailed;
    throw std::bad_alloc();
  }
  for (;;) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    const std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}
#endif

// "nomem.mbox": the check of every part runs out of memory inside the family, and with
// g_starveAfterPart set every large allocation after it fails too.
extern "C" __attribute__((visibility("default"))) int checkDeMailInBoxWithInfosSSL(
    const char* path, int64_t begin, int64_t end, int a4, int a5, int a6, char* version, bool* mustBeSigned,
    char* date, char* hashName, unsigned char* bh, unsigned char* cbh, unsigned char* hh, unsigned char* chh,
    int* length, char* info, int* signatureCode, const char* caFile, const char* caDir) {
  using Check =
      int (*)(const char*, int64_t, int64_t, int, int, int, char*, bool*, char*, char*, unsigned char*,
              unsigned char*, unsigned char*, unsigned char*, int*, char*, int*, const char*, const char*);
  static const auto platform = testutil::nextSymbol<Check>("checkDeMailInBoxWithInfosSSL");
  if (endsWith(path, "nomem.mbox")) {
    if (g_starveAfterPart) failLargeAllocations();
    return VESK_E_MEMORY;
  }
  return platform(path, begin, end, a4, a5, a6, version, mustBeSigned, date, hashName, bh, cbh, hh, chh,
                  length, info, signatureCode, caFile, caDir);
}

__attribute__((visibility("default"))) std::map<std::string, std::string>* getDeMailHeaderMap(
    const std::string& path) {
  using Map = std::map<std::string, std::string>* (*)(const std::string&);
  static const auto platform = testutil::nextSymbol<Map>(
      "_Z18getDeMailHeaderMapRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
  if (!endsWith(path.c_str(), "wild.eml")) return platform(path);
  return new std::map<std::string, std::string>{{"Subject", "Subject: Hello\r\n"},
                                                {"To", "To:  two blanks"},
                                                {"x-de-mail-private", "no colon at all"},
                                                {"X-Unreported", "X-Unreported: x"}};
}

namespace {

// Every monitor call as a line: "total 5", "text 1 Integrity is checked", "update", "step 2",
// "finish". Throws from the text of step `throwAt` when that is set.
class RecordingMonitor : public IProgressMonitor {
 public:
  std::vector<std::string> calls;
  int throwAt = -1;

  void setTotalSteps(int total) override { calls.push_back("total " + std::to_string(total)); }
  void update() override { calls.push_back("update"); }
  void finish() override { calls.push_back("finish"); }
  void setStepText(int step, wxString text) override {
    if (step == throwAt) throw std::runtime_error("monitor failed");
    calls.push_back("text " + std::to_string(step) + " " + std::string(text.utf8_str()));
  }
  void setStep(int step) override { calls.push_back("step " + std::to_string(step)); }

  int count(const std::string& call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }
};

// The anchors of the header signatures while a test runs: the test PKI's root and issuing CA in
// the key store's ca/ folder (the plain family's), and in a CA directory beside the root as CA
// file (the SSL family's); the issuing CA's CRL beside them, for the revocation step's default
// method, the key-store CRL.
class Anchors {
 public:
  Anchors() {
    for (const char* name : {"root", "inter"}) {
      m_keyStore.addFile("ca", std::string(name) + ".pem", testutil::pkiPem(name));
      testutil::writeFile(m_caDir.file(std::string(name) + ".pem"), testutil::pkiPem(name));
    }
    const std::string crl = readFile(testutil::pkiPath("crl-keystore/inter.crl.pem"));
    m_keyStore.addFile("crl", "inter.crl.pem", crl);
    testutil::writeFile(m_caDir.file("inter.crl.pem"), crl);
  }
  std::string caDir() const { return m_caDir.path(); }

 private:
  testutil::TestKeyStore m_keyStore;
  TempDir m_caDir;
  testutil::ScopedEnv m_env{"VESKAPI_KEYSTORE", m_keyStore.root().c_str()};
};

const Anchors* g_anchors = nullptr;

// Every test of this file runs with the anchors in place.
class WithAnchors {
 protected:
  WithAnchors() { g_anchors = &m_anchors; }
  ~WithAnchors() { g_anchors = nullptr; }

 private:
  Anchors m_anchors;
};

// A descriptor of the plain family (the key store's anchors) or of the SSL family.
std::unique_ptr<CVerificationDescriptor> descriptor(int steps = VO_ALL_STEPS, bool ssl = false) {
  auto d = std::make_unique<CVerificationDescriptor>();
  d->setVerificationObject(steps);
  d->setSSLActive(ssl);
  d->setSslCaFile(wxString::FromUTF8(testutil::pkiPath("root.pem").c_str()));
  if (g_anchors) d->setSslCaPath(wxString::FromUTF8(g_anchors->caDir().c_str()));
  return d;
}

// A provider of the plain family (SSL switch clear) or of the SSL family.
std::unique_ptr<CSignatureProvider> provider(bool ssl) {
  auto p = std::make_unique<CSignatureProvider>(wxS("test"));
  p->setSSLActive(ssl);
  return p;
}

std::unique_ptr<CDeMailVerificationResult> checkFile(CSignatureProvider& p, CInputDescriptor& input,
                                                     IProgressMonitor* monitor = nullptr,
                                                     CMailBoxItem* item = nullptr, bool ssl = false) {
  const auto d = descriptor(VO_ALL_STEPS, ssl);
  return std::unique_ptr<CDeMailVerificationResult>(p.CheckDeMail(&input, d.get(), monitor, item));
}

class DeMailCheck : public testing::Test, public WithAnchors {};
class MailBox : public testing::Test, public WithAnchors {};

struct Variant {
  const char* name;
  unsigned deMailCode;
  unsigned checkCode;
  int status;  // 0 SUCCESS, 1 WARNING, 2 FAILURE
  bool mustBeSigned;
  bool signature = false;  // carries a header signature, whose signer the result shows
};

std::string nameOf(const testing::TestParamInfo<Variant>& info) {
  return testutil::caseName(info.param.name);
}

class DeMailVariants : public testing::TestWithParam<Variant>, public WithAnchors {};

TEST_P(DeMailVariants, CodesVerdictAndReportAlikeInBothFamilies) {
  const Variant& v = GetParam();
  providertest::Language english(1);
  CInputDescriptor input(U(deMailPath(std::string(v.name) + ".eml")));
  std::unique_ptr<CDeMailVerificationResult> results[2];
  for (const bool ssl : {false, true}) {
    const auto p = provider(ssl);
    auto r = checkFile(*p, input, nullptr, nullptr, ssl);
    SCOPED_TRACE(ssl ? "SSL family" : "plain family");
    EXPECT_EQ(static_cast<unsigned>(r->getDeMailErrorCode()), v.deMailCode);
    EXPECT_EQ(static_cast<unsigned>(r->getErrorCode()), v.checkCode);
    EXPECT_EQ(r->getResult(), v.status) << r->getAllDescription();
    EXPECT_EQ(r->getDeMailMustBeSigned(), v.mustBeSigned);
    EXPECT_FALSE(r->isAppErrorOccured());
    // The header signature's signer, taken from its CMS, is the result's certificate.
    ASSERT_EQ(r->getCertificate() != nullptr, v.signature);
    if (v.signature) {
      EXPECT_EQ(r->getCertificate()->getSSLActive(), ssl);
      EXPECT_FALSE(r->getCertificate()->getSubject().empty());
    }
    EXPECT_EQ(r->getPKCS1() != nullptr, v.mustBeSigned);

    const std::string report(r->toXML().utf8_str());
    EXPECT_NE(report.find("<checkresult>" + std::string(r->decodeResult(r->getDeMailResult()).utf8_str()) +
                          "</checkresult>"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("<signatures>") != std::string::npos, v.mustBeSigned) << report;
    // The formal check alone is reported for a message that need not be signed.
    EXPECT_NE(report.find(v.mustBeSigned ? "<certchain>true</certchain>" : "<certchain>false</certchain>"),
              std::string::npos);
    results[ssl] = std::move(r);
  }
  EXPECT_EQ(results[0]->getAllDescription(), results[1]->getAllDescription());
  EXPECT_EQ(results[0]->getCalculatedBodyHash(), results[1]->getCalculatedBodyHash());
  EXPECT_EQ(results[0]->getDeMailHeader(wxS("Subject")), results[1]->getDeMailHeader(wxS("Subject")));
}

constexpr unsigned F = VESK_DEMAIL_FINDING;
constexpr unsigned kNotADeMail = 0x40002000;
INSTANTIATE_TEST_SUITE_P(
    Messages, DeMailVariants,
    testing::Values(Variant{"base", 0, 0, 0, false}, Variant{"sha512", 0, 0, 0, false},
                    Variant{"body-changed", F | VESK_DEMAIL_BODY_CHANGED, 0, 2, false},
                    Variant{"subject-changed", F | VESK_DEMAIL_HEADER_CHANGED, 0, 2, false},
                    Variant{"version-9", F | VESK_DEMAIL_VERSION_UNSUPPORTED, 0, 2, false},
                    Variant{"unknown-hash", F | VESK_DEMAIL_HASH_UNKNOWN, 0, 2, false},
                    Variant{"no-v", kNotADeMail | VESK_DEMAIL_VERSION_INVALID, 0, 2, false},
                    Variant{"no-c", F | VESK_DEMAIL_CANON_UNKNOWN, 0, 2, false},
                    Variant{"no-h", F | VESK_DEMAIL_HEADERS_INVALID, 0, 2, false},
                    Variant{"no-integrity", kNotADeMail, 0, 2, false},
                    // The line-end warning alone counts as success.
                    Variant{"lf", 0, 0, 0, false}, Variant{"plain", kNotADeMail, 0, 2, false},
                    Variant{"missing", kNotADeMail | VESK_DEMAIL_UNREADABLE, 0, 2, false},
                    Variant{"signed", 0, 0, 0, true, true},
                    Variant{"forged-signature", 0, 0x80000001u, 2, true, true},
                    // No anchor for the foreign root, and no CRL of its issuer to check the
                    // signer against.
                    Variant{"untrusted-signer", 0, 0x80010080u, 2, true, true},
                    // The broken issuing CA the signature carries is not needed: the anchors'
                    // folder holds the sound one, which the family takes first (as `openssl
                    // verify -untrusted bad-inter.pem` does) and the chain step alone walks.
                    Variant{"bad-link", 0, 0, 0, true, true},
                    // Outside the signer's validity, for the validity step and, as for every
                    // signature dated outside it, the chain step.
                    Variant{"date-outside", 0, 0x8000C000u, 2, true, true},
                    // Not examined: the formal check failed.
                    Variant{"signed-type-unsigned", F | VESK_DEMAIL_UNSIGNED, 0x80001000u, 2, true}),
    nameOf);

TEST_F(DeMailCheck, OutputsAreReadAsUtf8WithTheStatedAndCalculatedHashes) {
  // The test process runs in the C locale: a locale-bound reading would lose the umlauts.
  const auto p = provider(false);
  CInputDescriptor input(U(deMailPath("base.eml")));
  const auto r = checkFile(*p, input);
  EXPECT_EQ(r->getDeMailHeader(wxS("subject")), wxString::FromUTF8("Prüfung der Größe"));
  EXPECT_EQ(r->getDeMailHeader(wxS("To")), wxS("Max Mustermann <max@example.de-mail.de>"));
  EXPECT_EQ(r->getDeMailHeader(wxS("X-DE-MAIL-MESSAGE-ID")), wxS("<dm0@provider.example>"));
  // Headers outside the reported set are not kept.
  EXPECT_EQ(r->getDeMailHeader(wxS("Content-Transfer-Encoding")), wxString());
  EXPECT_EQ(r->getDeMailVersion(), wxS("1.0"));
  EXPECT_EQ(r->getDeMailDate(), wxS("Sat, 12 Dec 2026 10:00:00 +0100"));
  EXPECT_EQ(r->getHashAlgo(), wxS("SHA256"));
  const auto stated = testutil::deMailHashes().at("base");
  EXPECT_EQ(r->getBodyHash(), U(stated.first));
  EXPECT_EQ(r->getCalculatedBodyHash(), U(stated.first));
  EXPECT_EQ(r->getHeaderHash(), U(stated.second));
  EXPECT_EQ(r->getCalculatedHeaderHash(), U(stated.second));
  EXPECT_EQ(r->getMailBoxItem(), nullptr);
  EXPECT_EQ(r->getSigtype(), wxS("DeMail"));
}

TEST_F(DeMailCheck, TextsAreReadWithinTheirBuffersAndHeaderValuesTrimmed) {
  TempDir dir;
  testutil::writeFile(dir.file("wild.eml"), readFile(deMailPath("base.eml")));
  const auto p = provider(true);
  CInputDescriptor input(U(dir.file("wild.eml")));
  const auto r = checkFile(*p, input);
  EXPECT_EQ(r->getDeMailVersion(), wxString(VESK_DEMAIL_VERSION_CAPACITY, 'v'));
  EXPECT_EQ(r->getDeMailDate(), wxString(VESK_DEMAIL_TEXT_CAPACITY, 'd'));
  EXPECT_EQ(r->getHashAlgo(), wxString(VESK_DEMAIL_TEXT_CAPACITY, 'h').Upper());
  // The hash length is held to the buffers' size.
  EXPECT_EQ(r->getBodyHash().size(), 2u * VESK_DEMAIL_TEXT_CAPACITY);
  EXPECT_EQ(r->getCalculatedHeaderHash().size(), 2u * VESK_DEMAIL_TEXT_CAPACITY);
  EXPECT_EQ(r->getDeMailHeader(wxS("Subject")), wxS("Hello"));
  EXPECT_EQ(r->getDeMailHeader(wxS("To")), wxS(" two blanks"));
  EXPECT_EQ(r->getDeMailHeader(wxS("X-De-Mail-Private")), wxS("no colon at all"));
  EXPECT_EQ(r->getDeMailHeader(wxS("X-Unreported")), wxString());
}

TEST_F(DeMailCheck, ProgressOfASignedMessageWithEveryStep) {
  providertest::Language english(1);
  const auto p = provider(true);
  CInputDescriptor input(U(deMailPath("signed.eml")));
  RecordingMonitor monitor;
  const auto r = checkFile(*p, input, &monitor);
  EXPECT_EQ(r->getResult(), 0);
  const std::vector<std::string> expected = {"total 5", "text 1 Integrity is checked",
                                             "update",  "text 1 Integrity is checked",
                                             "step 2",  "text 2 Name is checked",
                                             "step 3",  "text 3 Certificate chain is checked",
                                             "step 4",  "text 4 Time is checked",
                                             "step 5",  "text 5 Blacklist is checked",
                                             "step 6",  "finish"};
  EXPECT_EQ(monitor.calls, expected);
}

TEST_F(DeMailCheck, ProgressOfAMessageThatNeedNotBeSignedAndWithoutMonitor) {
  providertest::Language english(1);
  const auto p = provider(true);
  CInputDescriptor input(U(deMailPath("base.eml")));
  RecordingMonitor monitor;
  checkFile(*p, input, &monitor);
  EXPECT_EQ(monitor.calls,
            (std::vector<std::string>{"total 5", "text 1 Integrity is checked", "update", "finish"}));
  EXPECT_EQ(checkFile(*p, input)->getResult(), 0);
}

TEST_F(DeMailCheck, FailureInsideTheFamilyIsAnApplicationError) {
  TempDir dir;
  testutil::writeFile(dir.file("throw.eml"), readFile(deMailPath("signed.eml")));
  const auto p = provider(true);
  CInputDescriptor input(U(dir.file("throw.eml")));
  RecordingMonitor monitor;
  const auto r = checkFile(*p, input, &monitor);
  EXPECT_TRUE(r->isAppErrorOccured());
  EXPECT_EQ(r->getResult(), 2);
  // Nothing was learnt about the message: no bogus findings.
  EXPECT_EQ(static_cast<unsigned>(r->getDeMailErrorCode()), kNotADeMail);
  EXPECT_EQ(monitor.count("finish"), 1);
}

TEST_F(DeMailCheck, UnusableItemRangeChecksTheWholeFile) {
  const auto p = provider(true);
  CInputDescriptor input(U(deMailPath("signed.eml")));
  for (auto range : {std::pair{5, 5}, std::pair{-1, 10}, std::pair{10, 5}}) {
    CMailBoxItem item(range.first, range.second, wxS("From x"));
    RecordingMonitor monitor;
    const auto r = checkFile(*p, input, &monitor, &item);
    EXPECT_EQ(r->getResult(), 0);
    EXPECT_EQ(r->getMailBoxItem(), nullptr);
    EXPECT_EQ(monitor.count("finish"), 1);
  }
}

TEST_F(DeMailCheck, NullArgumentsGiveAnApplicationError) {
  const auto p = provider(true);
  CInputDescriptor input(U(deMailPath("base.eml")));
  const auto d = descriptor();
  std::unique_ptr<CDeMailVerificationResult> r(p->CheckDeMail(&input, nullptr, nullptr, nullptr));
  EXPECT_TRUE(r->isAppErrorOccured());
  std::unique_ptr<CMailBoxVerificationResult> m(p->CheckMailBox(nullptr, d.get(), nullptr));
  EXPECT_TRUE(m->isAppErrorOccured());
}

std::vector<std::unique_ptr<CMailBoxItem>> itemsOf(CSignatureProvider& p, const std::string& mbox) {
  std::unique_ptr<std::vector<CMailBoxItem*>> listed(p.GetMailBoxItemVector(U(mbox)));
  std::vector<std::unique_ptr<CMailBoxItem>> items;
  for (CMailBoxItem* item : *listed) items.emplace_back(item);
  return items;
}

// CheckMailBox of a file with every step, the test root as CA file and a recording monitor; the
// descriptor stays for inspection.
struct MailBoxRun {
  std::unique_ptr<CVerificationDescriptor> descriptor = ::descriptor();
  RecordingMonitor monitor;
  CInputDescriptor input;  // the results keep a pointer to it
  std::unique_ptr<CMailBoxVerificationResult> result;

  explicit MailBoxRun(const std::string& file, int throwAt = -1) : input(U(file)) {
    const auto p = provider(true);
    monitor.throwAt = throwAt;
    result.reset(p->CheckMailBox(&input, descriptor.get(), &monitor));
  }
};

TEST_F(MailBox, ListingInFileOrderNumberedFromZero) {
  const auto p = provider(false);
  const std::string mbox = deMailPath("mbox4.mbox");
  const auto items = itemsOf(*p, mbox);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(p->GetMailBoxItemCount(U(mbox)), 4);
  EXPECT_EQ(items[0]->getPartBegin(), 0);
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i]->getIndex(), static_cast<int>(i));
    if (i > 0) {
      EXPECT_EQ(items[i]->getPartBegin(), items[i - 1]->getPartEnd());
    }
    EXPECT_TRUE(items[i]->getFrom().StartsWith(wxString::Format("From sender%zu@example.org ", i)));
  }
  std::unique_ptr<wxList> list(p->GetMailBoxItemList(U(mbox)));
  EXPECT_EQ(list->GetCount(), 4u);
  for (wxList::compatibility_iterator node = list->GetFirst(); node; node = node->GetNext())
    delete static_cast<CMailBoxItem*>(node->GetData());

  EXPECT_TRUE(itemsOf(*p, deMailPath("plain.eml")).empty());
  EXPECT_TRUE(itemsOf(*p, "/nonexistent/box.mbox").empty());
  EXPECT_EQ(p->GetMailBoxItemCount(wxS("/nonexistent/box.mbox")), VESK_DEMAIL_E_FILE);
}

TEST_F(MailBox, SavedPartChecksAsAWholeFileLikeThePart) {
  const auto p = provider(true);
  const std::string mbox = deMailPath("mbox3.mbox");
  const auto items = itemsOf(*p, mbox);
  ASSERT_EQ(items.size(), 3u);
  TempDir dir;
  const std::string target = dir.file("saved.eml");
  EXPECT_FALSE(p->SaveDeMailFromMailBox(U(mbox), U(target), nullptr));
  EXPECT_FALSE(p->SaveDeMailFromMailBox(U(mbox), U(mbox), items[0].get()));
  ASSERT_TRUE(p->SaveDeMailFromMailBox(U(mbox), U(target), items[0].get()));
  // ">From" lines of the mailbox are the message's "From" lines again.
  EXPECT_NE(readFile(mbox).find("\n>From here"), std::string::npos);
  EXPECT_EQ(readFile(target), readFile(deMailPath("base.eml")));

  CInputDescriptor box(U(mbox));
  CInputDescriptor saved(U(target));
  const auto inBox = checkFile(*p, box, nullptr, items[0].get());
  const auto whole = checkFile(*p, saved);
  EXPECT_EQ(inBox->getResult(), 0);
  EXPECT_EQ(whole->getResult(), 0);
  EXPECT_EQ(inBox->getCalculatedBodyHash(), whole->getCalculatedBodyHash());
  EXPECT_EQ(inBox->getCalculatedHeaderHash(), whole->getCalculatedHeaderHash());
  EXPECT_EQ(inBox->getDeMailHeader(wxS("Subject")), whole->getDeMailHeader(wxS("Subject")));
  ASSERT_NE(inBox->getMailBoxItem(), nullptr);
  EXPECT_EQ(inBox->getMailBoxItem()->getPartEnd(), items[0]->getPartEnd());
  EXPECT_EQ(inBox->getSigtype(), wxS("DeMail.MailBox"));
}

TEST_F(MailBox, ValidTamperedValid) {
  MailBoxRun run(deMailPath("mbox3.mbox"));
  const auto& r = run.result;
  const auto& d = run.descriptor;
  const RecordingMonitor& monitor = run.monitor;
  ASSERT_EQ(r->getResultItemCount(), 3);
  EXPECT_EQ(d->getItemsCount(), 3);
  EXPECT_EQ(r->getResultItem(0)->getResult(), 0);
  EXPECT_EQ(static_cast<unsigned>(r->getResultItem(1)->getDeMailErrorCode()), F | VESK_DEMAIL_BODY_CHANGED);
  EXPECT_EQ(r->getResultItem(1)->getResult(), 2);
  EXPECT_EQ(r->getResultItem(2)->getResult(), 0);
  EXPECT_TRUE(r->getResultItem(2)->getDeMailMustBeSigned());
  EXPECT_FALSE(r->isValid());
  EXPECT_EQ(r->getCheckStatus(), 2);
  int previousBegin = -1;
  for (int i = 0; i < 3; ++i) {
    const CMailBoxItem* item = r->getResultItem(i)->getMailBoxItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getIndex(), i);
    EXPECT_GT(item->getPartBegin(), previousBegin);
    previousBegin = item->getPartBegin();
    // The parts carry the mailbox file's facts without reading it again.
    EXPECT_EQ(r->getResultItem(i)->getHashvalue(),
              static_cast<CVerificationResultBase*>(r.get())->getHashvalue());
    EXPECT_FALSE(r->getResultItem(i)->getHashvalue().empty());
  }
  EXPECT_EQ(monitor.count("finish"), 1);
  EXPECT_EQ(monitor.calls.back(), "finish");
  EXPECT_EQ(monitor.count("total 15"), 1);
  const std::string report(r->toXML().utf8_str());
  EXPECT_NE(report.find("<partheader>From sender1@example.org"), std::string::npos);
}

TEST_F(MailBox, ProgressIsNumberedAcrossTheParts) {
  providertest::Language english(1);
  MailBoxRun run(deMailPath("mbox4.mbox"));
  const auto& r = run.result;
  const RecordingMonitor& monitor = run.monitor;
  ASSERT_EQ(r->getResultItemCount(), 4);
  EXPECT_EQ(monitor.calls.front(), "total 20");
  EXPECT_EQ(monitor.count("total 20"), 1);
  // Each part opens with its first step's text and an update.
  std::vector<std::string> starts;
  for (size_t i = 1; i < monitor.calls.size(); ++i)
    if (monitor.calls[i] == "update") starts.push_back(monitor.calls[i - 1]);
  EXPECT_EQ(starts,
            (std::vector<std::string>{"text 1 Integrity is checked", "text 6 Integrity is checked",
                                      "text 11 Integrity is checked", "text 16 Integrity is checked"}));
  // The signed third part runs its five steps from 11.
  EXPECT_EQ(monitor.count("text 15 Blacklist is checked"), 1);
  EXPECT_EQ(monitor.count("finish"), 1);
}

TEST_F(MailBox, WithoutPartsTheAggregateFailsAndTheMonitorFinishes) {
  for (const std::string& file : {deMailPath("plain.eml"), std::string("/nonexistent/box.mbox")}) {
    MailBoxRun run(file);
    const auto& r = run.result;
    const auto& d = run.descriptor;
    const RecordingMonitor& monitor = run.monitor;
    EXPECT_EQ(r->getResultItemCount(), 0);
    EXPECT_EQ(r->getErrorCode(), 8006);
    EXPECT_EQ(r->getCheckStatus(), 2);
    EXPECT_EQ(monitor.calls, std::vector<std::string>{"finish"});
    EXPECT_EQ(d->getItemsCount(), 0);
  }
}

// A mailbox written by python3: `blocks` times the given mailbox file followed by `minimal`
// parts of eight bytes ("From x", an empty line), each no De-Mail.
std::string interleavedMailBox(const TempDir& dir, const std::string& messages, int blocks, int minimal) {
  const std::string path = dir.file("box.mbox");
  const std::string script =
      "import sys\n"
      "real = open(sys.argv[1], 'rb').read() if sys.argv[1] else b''\n"
      "with open(sys.argv[2], 'wb') as f:\n"
      "    for _ in range(int(sys.argv[3])): f.write(real + b'From x\\n\\n' * int(sys.argv[4]))\n";
  std::string out;
  EXPECT_EQ(testutil::run({"/usr/bin/python3", "-c", script, messages, path, std::to_string(blocks),
                           std::to_string(minimal)},
                          &out),
            0)
      << out;
  return path;
}

// A monitor that holds nothing per step: it counts the finishes and the calls after the first.
class FinishCounter : public IProgressMonitor {
 public:
  int finishes = 0;
  int callsAfterFinish = 0;
  void setTotalSteps(int) override { afterFinish(); }
  void update() override { afterFinish(); }
  void finish() override {
    afterFinish();
    ++finishes;
  }
  void setStepText(int, wxString) override { afterFinish(); }
  void setStep(int) override { afterFinish(); }

 private:
  void afterFinish() { callsAfterFinish += finishes > 0 ? 1 : 0; }
};

// CheckMailBox in a child process whose address space may grow by `extraMiB` beyond what it has at
// the call: 0 when the result has no parts and carries the application error `message`.
long boundedCheck(const std::string& mailbox, long extraMiB, const std::string& message) {
  const long vmKiB = testutil::procStatusKiB("VmSize:");
  if (vmKiB <= 0) return -1;
  const rlim_t bytes = static_cast<rlim_t>(vmKiB + extraMiB * 1024) * 1024;
  const rlimit limit{bytes, bytes};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return -2;
  const auto d = descriptor();
  FinishCounter monitor;
  CInputDescriptor input(U(mailbox));
  const auto p = provider(true);
  const std::unique_ptr<CMailBoxVerificationResult> r(p->CheckMailBox(&input, d.get(), &monitor));
  if (!r->isAppErrorOccured()) return 1;
  if (B(r->getAppErrorMessage()) != message) return 2;
  if (r->getResultItemCount() != 0 || r->getErrorCode() != 2 || r->getCheckStatus() != 2) return 3;
  if (d->getItemsCount() != 0) return 4;
  if (monitor.finishes != 1 || monitor.callsAfterFinish != 0) return 5;
  return 0;
}

// Past the documented count of parts the check answers at once, before its parts take any
// memory: the address space left to it would not hold the results of a tenth of them.
TEST_F(MailBox, PastOneMillionPartsTheCheckIsRefusedBeforeItHoldsAnything) {
  if (testutil::kAddressSanitizer)
    GTEST_SKIP() << "the sanitizer's shadow memory needs an unbounded address space";
  TempDir dir;
  const std::string mailbox = interleavedMailBox(dir, "", 1, 1000001);
  const testutil::ChildRun run = testutil::runInChild(
      [&] { return boundedCheck(mailbox, 32, "the mailbox has more than 1000000 parts"); });
  EXPECT_TRUE(run.ended) << "signal " << run.signal;
  EXPECT_EQ(run.result, 0);
}

// However little memory is left, a check answers: an allocation that fails, in the library, the
// De-Mail family or in gmime (whose allocator would end the process), ends the check with an
// application error and without the parts, which gave their memory back.
TEST_F(MailBox, RunningOutOfMemoryIsAnApplicationError) {
  if (testutil::kAddressSanitizer)
    GTEST_SKIP() << "the sanitizer's shadow memory needs an unbounded address space";
  TempDir dir;
  const std::string mailbox = interleavedMailBox(dir, deMailPath("mbox3.mbox"), 300, 1000);
  for (const long extraMiB : {16L, 48L}) {
    const testutil::ChildRun run = testutil::runInChild(
        [&] { return boundedCheck(mailbox, extraMiB, "out of memory"); }, 0, testutil::ChildStack::Main);
    EXPECT_TRUE(run.ended) << extraMiB << " MiB: signal " << run.signal;
    EXPECT_EQ(run.result, 0) << extraMiB << " MiB";
  }
}

// Without the MIME library no message can be read: the check says so with an application error
// that names it and gives no verdict on the file (its De-Mail code the family's, a processing
// error, not "not a De-Mail"); a mailbox is answered without parts. With the library back, the same
// file verifies.
TEST_F(DeMailCheck, WithoutTheMimeLibraryNothingIsJudged) {
  struct Restore {
    ~Restore() { vesk::demail::setGMimeLibraryForTesting(""); }
  } restore;
  vesk::demail::setGMimeLibraryForTesting("libveskapi-test-absent.so.0");
  providertest::Language english(1);
  const auto p = provider(true);
  CInputDescriptor input(U(deMailPath("signed.eml")));
  RecordingMonitor monitor;
  const auto r = checkFile(*p, input, &monitor);
  EXPECT_TRUE(r->isAppErrorOccured());
  EXPECT_EQ(B(r->getAppErrorMessage()), "the MIME library (gmime) cannot be loaded");
  EXPECT_EQ(r->getDeMailErrorCode(), VESK_DEMAIL_E_MIME);
  EXPECT_EQ(B(r->getAllDescription()), "Processing error (code -1107)");
  EXPECT_EQ(r->getResult(), 2);
  EXPECT_FALSE(r->getDeMailMustBeSigned());
  EXPECT_EQ(r->getPKCS1(), nullptr);
  EXPECT_EQ(monitor.count("finish"), 1);

  MailBoxRun run(deMailPath("mbox4.mbox"));
  EXPECT_TRUE(run.result->isAppErrorOccured());
  EXPECT_EQ(B(run.result->getAppErrorMessage()), "the MIME library (gmime) cannot be loaded");
  EXPECT_EQ(run.result->getResultItemCount(), 0);
  EXPECT_EQ(run.descriptor->getItemsCount(), 0);
  EXPECT_EQ(run.monitor.count("finish"), 1);

  vesk::demail::setGMimeLibraryForTesting("");
  const auto again = checkFile(*p, input);
  EXPECT_FALSE(again->isAppErrorOccured());
  EXPECT_EQ(again->getResult(), 0);
}

// When memory runs out while the result's constructor reads the file for its hash, the check
// answers with a result flagged "out of memory", without the file's facts, and no std::bad_alloc
// leaves it; so does a mailbox whose part runs out of memory while the file's hash could not be
// taken again: its parts are dropped from the result it made, which keeps its input. Each call in
// a child process: 0, or the first expectation that failed.
long outOfMemoryAnswer(CVerificationResultBase& r, CInputDescriptor* input, int parts) {
  if (!r.isAppErrorOccured()) return 1;
  if (B(r.getAppErrorMessage()) != "out of memory") return 2;
  if (r.getErrorCode() != 2 || r.getCheckStatus() != 2) return 3;
  if (r.getInputDescriptor() != input) return 4;
  if (r.getSignatureCount() != parts) return 5;
  return g_largeFailed > 0 ? 0 : 6;
}

TEST_F(MailBox, OutOfMemoryReadingTheFileIsAnAnswer) {
  if (!VESKAPI_TEST_FAILING_NEW) GTEST_SKIP() << "the sanitizer's allocator stands in for operator new";
  const auto p = provider(true);
  CInputDescriptor message(U(deMailPath("base.eml")));
  EXPECT_EQ(testutil::resultInChild([&]() -> long {
              const auto d = descriptor();
              RecordingMonitor monitor;
              failLargeAllocations();
              std::unique_ptr<CDeMailVerificationResult> r;
              try {
                r.reset(p->CheckDeMail(&message, d.get(), &monitor, nullptr));
              } catch (const std::bad_alloc&) {
                return 10;
              }
              g_newArmed = false;
              if (r->getDeMailErrorCode() != 0 || !r->getAllDescription().empty()) return 11;
              if (monitor.count("finish") != 1) return 12;
              return outOfMemoryAnswer(*r, nullptr, 0);
            }),
            std::optional<long>(0));

  CInputDescriptor mailbox(U(deMailPath("mbox3.mbox")));
  EXPECT_EQ(testutil::resultInChild([&]() -> long {
              const auto d = descriptor();
              RecordingMonitor monitor;
              failLargeAllocations();
              std::unique_ptr<CMailBoxVerificationResult> r;
              try {
                r.reset(p->CheckMailBox(&mailbox, d.get(), &monitor));
              } catch (const std::bad_alloc&) {
                return 10;
              }
              g_newArmed = false;
              if (d->getItemsCount() != 0 || monitor.count("finish") != 1) return 12;
              return outOfMemoryAnswer(*r, nullptr, 0);
            }),
            std::optional<long>(0));

  // The mailbox's hash is taken; then its first part runs out of memory, and from then on the file
  // could not be read for its hash again.
  TempDir dir;
  testutil::writeFile(dir.file("nomem.mbox"), readFile(deMailPath("mbox3.mbox")));
  CInputDescriptor starved(U(dir.file("nomem.mbox")));
  EXPECT_EQ(testutil::resultInChild([&]() -> long {
              const auto d = descriptor();
              RecordingMonitor monitor;
              g_starveAfterPart = true;
              std::unique_ptr<CMailBoxVerificationResult> r;
              try {
                r.reset(p->CheckMailBox(&starved, d.get(), &monitor));
              } catch (const std::bad_alloc&) {
                return 10;
              }
              g_newArmed = false;
              if (d->getItemsCount() != 0 || monitor.count("finish") != 1) return 12;
              if (r->getResultItemCount() != 0) return 13;
              const long answer = outOfMemoryAnswer(*r, &starved, 0);
              // Nothing failed: the answer came without reading the file again.
              return answer == 6 ? 0 : answer == 0 ? 14 : answer;
            }),
            std::optional<long>(0));
}

TEST_F(MailBox, ExceptionOfAPartCheckLeavesNothingBehind) {
  // The sanitizer build's leak check sees listing items or part results left behind.
  EXPECT_THROW({ MailBoxRun run(deMailPath("mbox4.mbox"), 11); }, std::runtime_error);
}

}  // namespace
