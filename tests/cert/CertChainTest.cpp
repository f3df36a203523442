// Chains of the certificate object under the shell and the chain model, on certificates that
// openssl made: trust only through a trusted folder, loops, broken links, expired intermediates.
// Validation times are pinned.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/VerificationError.h>
#include <veskapi/core/VerificationTypes.h>

#include "support/CertObjects.h"
#include "support/ChainPki.h"
#include "support/LogLines.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using testutil::chainDer;
using testutil::fillTrustFolder;
using testutil::TempDir;
using testutil::U;
using veskapi::core::CCertRaw;
using veskapi::core::CHAIN_MODEL;
using veskapi::core::SHELL_MODEL;

namespace {

constexpr int kNotInCaTime = static_cast<int>(0x80008000u);
constexpr int kLinkSignature = static_cast<int>(0x80000008u);
constexpr int kCaNotFound = static_cast<int>(0x80010000u);

wxDateTime utc(int year, int month, int day, int millisecond = 0) {
  return testutil::utcInstant(year, month, day, 0, 0, 0, millisecond);
}

// The signing time of most cases: every certificate of the chain set but the expired ones is
// valid then.
const wxDateTime kSigningTime = utc(2025, 6, 1);

std::string withBrokenSignature(std::string der) {
  der.back() = static_cast<char>(der.back() ^ 0x01);
  return der;
}

enum class Family { Plain, Ssl };

// Each test runs for both families: the plain family trusts the key store's ca/ folder, the ssl
// family the CA directory of the certificate. The folder starts with the trusted set of most cases.
class Chains : public ::testing::TestWithParam<Family> {
 protected:
  void SetUp() override {
    m_folder = GetParam() == Family::Ssl ? m_dir.file("ca-directory") : m_dir.file("keystore") + "/ca";
    trust({"root-a", "inter-a", "inter2-a", "inter-old", "loop-x", "loop-y"});
  }

  // Makes the trusted folder hold exactly these certificates.
  void trust(const std::vector<std::string>& names) {
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
    fillTrustFolder(m_folder, names);
  }

  std::unique_ptr<CCertRaw> cert(const std::string& name) const { return certFromDer(chainDer(name)); }

  std::unique_ptr<CCertRaw> certFromDer(const std::string& der) const {
    std::unique_ptr<CCertRaw> c(testutil::certFromDer(der));
    if (GetParam() == Family::Ssl) {
      c->setSSLActive(true);
      c->setSSLCaPath(wxString::FromUTF8(m_folder.c_str()));
    }
    return c;
  }

  // The common names of a chain list, which the test then deletes.
  static std::vector<std::string> namesOf(wxList* list) {
    std::vector<std::string> names;
    for (wxList::compatibility_iterator node = list->GetFirst(); node; node = node->GetNext()) {
      CCertRaw* cert = static_cast<CCertRaw*>(node->GetData());
      names.push_back(testutil::B(cert->getDisplayname()));
      delete cert;
    }
    delete list;
    return names;
  }

  TempDir m_dir;
  testutil::ScopedEnv m_keystore{"VESKAPI_KEYSTORE", m_dir.file("keystore").c_str()};
  std::string m_folder;
};

INSTANTIATE_TEST_SUITE_P(Families, Chains, ::testing::Values(Family::Plain, Family::Ssl),
                         [](const ::testing::TestParamInfo<Family>& info) {
                           return std::string(info.param == Family::Ssl ? "Ssl" : "Plain");
                         });

struct ChainCheck {
  const char* certificate;
  int model;
  wxDateTime time;
  int expected;
};

TEST_P(Chains, CheckChainUnderBothModels) {
  const ChainCheck cases[] = {
      // Lengths one to three, and the anchor itself, tested at the time given under both models.
      {"root-a", SHELL_MODEL, kSigningTime, 0},
      {"root-a", SHELL_MODEL, utc(1990, 1, 1), kNotInCaTime},
      {"root-a", CHAIN_MODEL, utc(1990, 1, 1), kNotInCaTime},
      {"leaf1", SHELL_MODEL, kSigningTime, 0},
      {"leaf2", SHELL_MODEL, kSigningTime, 0},
      {"leaf3", SHELL_MODEL, kSigningTime, 0},
      {"leaf3", CHAIN_MODEL, kSigningTime, 0},
      // Both ends of the validity period belong to it.
      {"leaf1", SHELL_MODEL, utc(2024, 1, 1), 0},
      {"leaf1", SHELL_MODEL, utc(2030, 1, 1), 0},
      {"leaf1", SHELL_MODEL, utc(2030, 1, 1, 1), kNotInCaTime},
      {"leaf2", SHELL_MODEL, wxDefaultDateTime, kNotInCaTime},
      // An intermediate that expired in 2022: the shell model wants it valid at signing time,
      // the chain model when it issued the leaf.
      {"leaf-old-ok", SHELL_MODEL, kSigningTime, kNotInCaTime},
      {"leaf-old-ok", CHAIN_MODEL, kSigningTime, 0},
      {"leaf-old-ok", 5, kSigningTime, kNotInCaTime},  // any other model is the shell model
      {"leaf-old-late", CHAIN_MODEL, kSigningTime, kNotInCaTime},
      {"leaf-old-late", SHELL_MODEL, kSigningTime, kNotInCaTime},
      // The leaf itself is tested at the signing time under both models.
      {"leaf-old-ok", CHAIN_MODEL, utc(2032, 1, 1), kNotInCaTime},
      // Untrusted: a self-signed root not in the folder, an attacker's chain ending there, a
      // loop of CAs that certify each other.
      {"root-evil", SHELL_MODEL, kSigningTime, kCaNotFound},
      {"leaf-evil", SHELL_MODEL, kSigningTime, kCaNotFound},
      {"leaf-loop", SHELL_MODEL, kSigningTime, kCaNotFound},
      {"leaf-loop", CHAIN_MODEL, kSigningTime, kCaNotFound},
      // root-a's name on another key: with a key identifier no issuer is found; without one
      // root-a is found and the link's signature fails.
      {"leaf-twin-akid", SHELL_MODEL, kSigningTime, kCaNotFound},
      {"leaf-twin", SHELL_MODEL, kSigningTime, kLinkSignature},
  };
  for (const ChainCheck& c : cases) {
    std::unique_ptr<CCertRaw> cert(this->cert(c.certificate));
    EXPECT_EQ(cert->CheckChain(c.model, c.time), c.expected)
        << c.certificate << " model " << c.model << " at " << c.time.FormatISOCombined();
  }
}

TEST_P(Chains, BrokenLinkSignature) {
  std::unique_ptr<CCertRaw> cert(certFromDer(withBrokenSignature(chainDer("leaf2"))));
  EXPECT_EQ(cert->CheckChain(SHELL_MODEL, kSigningTime), kLinkSignature);
  const int both = cert->CheckChain(SHELL_MODEL, utc(2031, 1, 1));
  EXPECT_EQ(both, kLinkSignature | kNotInCaTime);
  EXPECT_TRUE(veskapi::core::CVerificationError::IscertChainFailed(both));
  EXPECT_TRUE(veskapi::core::CVerificationError::IssignNotInCATime(both));
  EXPECT_FALSE(cert->CheckChainSignatures());
  EXPECT_TRUE(cert->CheckChain());  // structure only
}

TEST_P(Chains, ARootWithABrokenSelfSignatureIsNoAnchor) {
  trust({});
  testutil::writeFile(m_folder + "/root.der", withBrokenSignature(chainDer("root-a")));
  std::unique_ptr<CCertRaw> leaf(cert("leaf1"));
  EXPECT_EQ(leaf->GetChainSize(), 1);
  EXPECT_EQ(leaf->CheckChain(SHELL_MODEL, kSigningTime), kCaNotFound);
  EXPECT_FALSE(leaf->CheckChain());
  EXPECT_EQ(namesOf(leaf->GetCertChain(false)), std::vector<std::string>{});
  // Not self-signed either: an issuer like any other, after which the walk breaks off.
  EXPECT_EQ(namesOf(leaf->GetCertChain(true)), std::vector<std::string>{"Chain Root A"});
}

TEST_P(Chains, IssuersCarryTheFamilyOfTheCertificate) {
  std::unique_ptr<CCertRaw> leaf(cert("leaf2"));
  EXPECT_EQ(leaf->GetCaCert(nullptr), nullptr);
  std::unique_ptr<CCertRaw> issuer(leaf->GetCaCert(leaf.get()));
  ASSERT_TRUE(issuer);
  EXPECT_EQ(issuer->getDisplayname(), U("Chain Issuing CA A"));
  EXPECT_EQ(issuer->getSSLActive(), leaf->getSSLActive());
  EXPECT_EQ(issuer->getSSLCaPath(), leaf->getSSLCaPath());
  EXPECT_EQ(issuer->getCryptoApiID(), -1);
  EXPECT_TRUE(leaf->CheckCertSignature(leaf.get(), issuer.get()));
  EXPECT_FALSE(leaf->CheckCertSignature(issuer.get(), leaf.get()));
  // The object called on plays no part.
  std::unique_ptr<CCertRaw> other(testutil::certFromDer(chainDer("root-evil")));
  std::unique_ptr<CCertRaw> again(other->GetCaCert(leaf.get()));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->getHashSHA256(), issuer->getHashSHA256());
}

TEST_P(Chains, EachFamilyTrustsOnlyItsOwnFolder) {
  // The same certificate in the other family finds nothing: the other folder is empty (for the
  // ssl family the key store has no ca/ folder at all).
  std::unique_ptr<CCertRaw> other(testutil::certFromDer(chainDer("leaf2")));
  if (GetParam() == Family::Plain) {
    other->setSSLActive(true);
    other->setSSLCaPath(wxString::FromUTF8(m_dir.file("empty-ca-directory").c_str()));
  }
  EXPECT_EQ(other->GetCaCert(other.get()), nullptr);
  EXPECT_EQ(other->GetChainSize(), 0);
  EXPECT_EQ(other->CheckChain(SHELL_MODEL, kSigningTime), kCaNotFound);
  EXPECT_FALSE(other->CheckChain());
  // And each counts its chain in its own folder, also for the structure and signature walks.
  std::unique_ptr<CCertRaw> leaf(cert("leaf3"));
  EXPECT_EQ(leaf->GetChainSize(), 3);
  EXPECT_TRUE(leaf->CheckChain());
  EXPECT_TRUE(leaf->CheckChainSignatures());
}

// Issuers longer than the library's fixed issuer buffer: big-ca (a long comment) and a root and
// issuing CA of ten thousand extensions each, over 1 MiB (tests/pki/make-large-stores.sh).
// openssl verify accepts both chains at the signing time; so does the library, which takes such
// an issuer from the platform's own copy.
TEST_P(Chains, IssuersLargerThanTheBufferAreWalkedAsOpensslWalksThem) {
  const std::string huge = testutil::largeStoresDir();
  const struct {
    const char* name;
    std::vector<std::string> anchorsFirst;  // PEM files of the store, the anchor first
    std::string leaf;                       // the certificate checked: its PEM and DER files without suffix
    int links;
  } cases[] = {
      {"big_ca", {testutil::chainPath("big-ca.pem")}, testutil::chainPath("big-leaf"), 1},
      {"huge_root_and_issuing_ca",
       {huge + "/huge-root.pem", huge + "/huge-inter.pem"},
       huge + "/huge-leaf",
       2},
  };
  const std::string at = std::to_string(static_cast<long long>(kSigningTime.GetTicks()));
  for (const auto& c : cases) {
    trust({});
    std::vector<std::string> verify{"verify", "-attime", at, "-CAfile", c.anchorsFirst.front()};
    for (size_t i = 0; i < c.anchorsFirst.size(); ++i) {
      testutil::writeFile(m_folder + "/" + std::to_string(i) + ".pem", testutil::readFile(c.anchorsFirst[i]));
      if (i > 0) verify.insert(verify.end(), {"-untrusted", c.anchorsFirst[i]});
    }
    verify.push_back(c.leaf + ".pem");
    EXPECT_NE(testutil::openssl(verify).find(": OK"), std::string::npos) << c.name;
    std::unique_ptr<CCertRaw> leaf(certFromDer(testutil::readFile(c.leaf + ".der")));
    EXPECT_EQ(leaf->GetChainSize(), c.links) << c.name;
    std::unique_ptr<CCertRaw> issuer(leaf->GetCaCert(leaf.get()));
    ASSERT_NE(issuer, nullptr) << c.name;
    EXPECT_GT(issuer->getCertsize(), 10000) << c.name;
    EXPECT_EQ(leaf->CheckChain(SHELL_MODEL, kSigningTime), 0) << c.name;
    EXPECT_EQ(leaf->CheckChain(CHAIN_MODEL, kSigningTime), 0) << c.name;
    EXPECT_TRUE(leaf->CheckChain()) << c.name;
    EXPECT_TRUE(leaf->CheckChainSignatures()) << c.name;
  }
}

TEST_P(Chains, StructureAndSignatures) {
  const struct {
    const char* certificate;
    bool structure;
    bool signatures;
  } cases[] = {
      {"leaf3", true, true},       {"leaf1", true, true},       {"root-a", true, true},
      {"root-evil", false, true},  // its self-signature is fine
      {"leaf-evil", false, false}, {"leaf-loop", false, false}, {"leaf-twin", true, false},
  };
  for (const auto& c : cases) {
    std::unique_ptr<CCertRaw> cert(this->cert(c.certificate));
    EXPECT_EQ(cert->CheckChain(), c.structure) << c.certificate;
    EXPECT_EQ(cert->CheckChainSignatures(), c.signatures) << c.certificate;
  }
}

TEST_P(Chains, CertificateChainLists) {
  using Names = std::vector<std::string>;
  const struct {
    const char* certificate;
    Names full;
    Names belowRoot;
  } cases[] = {
      {"leaf3",
       {"Chain Sub CA A", "Chain Issuing CA A", "Chain Root A"},
       {"Chain Sub CA A", "Chain Issuing CA A"}},
      {"leaf1", {"Chain Root A"}, {}},
      {"root-a", {}, {}},
      {"leaf-evil", {}, {}},
      // The loop is left when a certificate comes round again.
      {"leaf-loop", {}, {"Loop CA X", "Loop CA Y"}},
  };
  for (const auto& c : cases) {
    std::unique_ptr<CCertRaw> cert(this->cert(c.certificate));
    EXPECT_EQ(namesOf(cert->GetCertChain(false)), c.full) << c.certificate;
    EXPECT_EQ(namesOf(cert->GetCertChain(true)), c.belowRoot) << c.certificate;
    std::unique_ptr<std::vector<CCertRaw*>> vector(cert->GetCertChainVector(false));
    Names names;
    for (CCertRaw* element : *vector) {
      EXPECT_EQ(element->getSSLActive(), GetParam() == Family::Ssl);
      names.push_back(testutil::B(element->getDisplayname()));
      delete element;
    }
    EXPECT_EQ(names, c.full) << c.certificate;
  }
}

TEST_P(Chains, AChainThatBreaksOffAtItsThirdIssuer) {
  trust({"inter2-a", "inter-a"});
  std::unique_ptr<CCertRaw> leaf(cert("leaf3"));
  EXPECT_EQ(namesOf(leaf->GetCertChain(false)), std::vector<std::string>{});
  EXPECT_EQ(namesOf(leaf->GetCertChain(true)),
            (std::vector<std::string>{"Chain Sub CA A", "Chain Issuing CA A"}));
  EXPECT_EQ(leaf->CheckChain(SHELL_MODEL, kSigningTime), kCaNotFound);
}

TEST_P(Chains, BytesWithoutNamesAreNoAnchor) {
  // Equal (empty) subject and issuer texts, but no signature to verify; no store holds them.
  std::unique_ptr<CCertRaw> garbage(certFromDer("garbage"));
  std::unique_ptr<CCertRaw> none(new CCertRaw(static_cast<CCertRaw*>(nullptr)));
  for (CCertRaw* cert : {garbage.get(), none.get()}) {
    EXPECT_FALSE(cert->isSelfsigned());
    EXPECT_EQ(cert->CheckChain(SHELL_MODEL, kSigningTime), kCaNotFound);
    EXPECT_FALSE(cert->CheckChain());
    EXPECT_FALSE(cert->CheckChainSignatures());
    EXPECT_EQ(namesOf(cert->GetCertChain(false)), std::vector<std::string>{});
  }
}

TEST_P(Chains, SelfSignedByNamesAndItsOwnKey) {
  EXPECT_TRUE(cert("root-a")->isSelfsigned());
  EXPECT_TRUE(cert("root-evil")->isSelfsigned());  // trusted or not
  EXPECT_FALSE(cert("leaf1")->isSelfsigned());
  // Equal names, signed by the old key of its CA.
  EXPECT_FALSE(cert("roll-link")->isSelfsigned());
  EXPECT_FALSE(certFromDer(withBrokenSignature(chainDer("root-a")))->isSelfsigned());
}

// ---- structure of the path and the anchor's validity

// The CAs and anchors of the structure cases, all in one trusted folder.
const std::vector<std::string> kStructureStore = {
    "root-a",           "inter-a",    "inter2-a",    "ee-cafalse",   "ee-bare",
    "inter-cafalse-ku", "inter-nobc", "inter-pl0",   "sub-pl0",      "inter-pl0-si",
    "inter-crit",       "root-crit",  "inter-nc-ok", "inter-nc-bad", "root-v1",
    "root-cafalse",     "root-old",   "root-future", "root-roll",    "roll-link"};

struct StructureCase {
  const char* certificate;
  int expected;  // under both models at the signing time
};

TEST_P(Chains, StructureOfThePathUnderBothModels) {
  trust(kStructureStore);
  const StructureCase cases[] = {
      {"leaf3", 0},
      {"leaf-pl0", 0},
      {"leaf-pl0-si", 0},  // a self-issued CA below pathlen:0 does not count
      {"leaf-nc-ok", 0},
      {"leaf-v1", 0},  // a version 1 root has no basicConstraints and is still an anchor
      {"root-v1", 0},
      {"leaf-roll", 0},  // through the self-issued link of a key rollover to the old root
      // End entities that issue: CA:FALSE, and no extensions at all.
      {"leaf-by-ee-cafalse", kCaNotFound},
      {"leaf-by-ee-bare", kCaNotFound},
      // Intermediates: CA:FALSE with keyCertSign, keyCertSign without basicConstraints.
      {"leaf-cafalse-ku", kCaNotFound},
      {"leaf-nobc", kCaNotFound},
      {"leaf-pl0-deep", kCaNotFound},  // a second CA below pathlen:0
      // An unknown critical extension in the leaf, an intermediate, the anchor.
      {"leaf-crit", kCaNotFound},
      {"leaf-inter-crit", kCaNotFound},
      {"leaf-root-crit", kCaNotFound},
      {"root-crit", kCaNotFound},
      {"leaf-nc-bad", kCaNotFound},        // its name is excluded
      {"leaf-root-cafalse", kCaNotFound},  // an anchor that says CA:FALSE
  };
  for (const StructureCase& c : cases) {
    std::unique_ptr<CCertRaw> cert(this->cert(c.certificate));
    for (const int model : {SHELL_MODEL, CHAIN_MODEL})
      EXPECT_EQ(cert->CheckChain(model, kSigningTime), c.expected) << c.certificate << " model " << model;
    EXPECT_EQ(cert->CheckChain(), c.expected == 0) << c.certificate;
  }
}

TEST_P(Chains, ARefusedStructureIsLoggedWithOpensslsReason) {
  trust(kStructureStore);
  testutil::LogLines log(CCertRaw::m_logger, log4cxx::Level::getWarn());
  EXPECT_EQ(cert("leaf-pl0-deep")->CheckChain(SHELL_MODEL, kSigningTime), kCaNotFound);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].level, log4cxx::Level::WARN_INT);
  EXPECT_NE(log.lines()[0].text.find("Leaf PathLen Deep"), std::string::npos) << log.lines()[0].text;
  EXPECT_NE(log.lines()[0].text.find("path length constraint exceeded at depth 2"), std::string::npos)
      << log.lines()[0].text;
  log.clear();
  EXPECT_EQ(cert("leaf-pl0")->CheckChain(SHELL_MODEL, kSigningTime), 0);
  EXPECT_TRUE(log.lines().empty());
}

TEST_P(Chains, TheAnchorCountsLikeEveryLink) {
  trust(kStructureStore);
  const ChainCheck cases[] = {
      // root-old: 2010-01-01 .. 2024-06-01. leaf-root-old from 2020, leaf-root-old-late from
      // 2024-07-01, when the root had expired.
      {"root-old", SHELL_MODEL, kSigningTime, kNotInCaTime},
      {"root-old", CHAIN_MODEL, kSigningTime, kNotInCaTime},
      {"root-old", SHELL_MODEL, utc(2024, 6, 1), 0},
      {"leaf-root-old", SHELL_MODEL, kSigningTime, kNotInCaTime},
      {"leaf-root-old", CHAIN_MODEL, kSigningTime, 0},
      {"leaf-root-old-late", CHAIN_MODEL, kSigningTime, kNotInCaTime},
      {"leaf-root-old-late", SHELL_MODEL, kSigningTime, kNotInCaTime},
      // root-future becomes valid in 2030; its leaf is valid from 2024.
      {"root-future", SHELL_MODEL, kSigningTime, kNotInCaTime},
      {"leaf-root-future", SHELL_MODEL, kSigningTime, kNotInCaTime},
      {"leaf-root-future", CHAIN_MODEL, kSigningTime, kNotInCaTime},
      {"root-future", SHELL_MODEL, utc(2031, 1, 1), 0},
  };
  for (const ChainCheck& c : cases) {
    std::unique_ptr<CCertRaw> cert(this->cert(c.certificate));
    EXPECT_EQ(cert->CheckChain(c.model, c.time), c.expected)
        << c.certificate << " model " << c.model << " at " << c.time.FormatISOCombined();
  }
}

TEST_P(Chains, AKeyRolloverIsListedWhole) {
  trust({"root-roll", "roll-link"});
  std::unique_ptr<CCertRaw> leaf(cert("leaf-roll"));
  EXPECT_EQ(leaf->GetChainSize(), 2);
  std::unique_ptr<std::vector<CCertRaw*>> chain(leaf->GetCertChainVector(false));
  std::vector<std::string> hashes;
  for (CCertRaw* element : *chain) {
    hashes.push_back(testutil::B(element->getHashSHA256()));
    delete element;
  }
  std::unique_ptr<CCertRaw> link(cert("roll-link")), root(cert("root-roll"));
  EXPECT_EQ(hashes, (std::vector<std::string>{testutil::B(link->getHashSHA256()),
                                              testutil::B(root->getHashSHA256())}));
  EXPECT_EQ(namesOf(leaf->GetCertChain(true)), std::vector<std::string>{"Chain Rollover Root"});
  EXPECT_TRUE(leaf->CheckChainSignatures());
  EXPECT_EQ(leaf->CheckChain(CHAIN_MODEL, kSigningTime), 0);
}

// ---- self-issued links without key identifiers, judged like every other link

struct SelfIssuedCase {
  const char* name;
  const char* certificate;
  int expected;         // under both models at the signing time, and for CheckChain() (0: true)
  const char* openssl;  // `openssl verify -no_check_time -policy_check` with every CA of the path
                        // given as untrusted (tests/pki/make-chains.sh checks it)
};

// Where openssl differs, it never reached the rule at stake: it takes a self-issued certificate
// without key identifiers for self-signed and ends the path there, or it takes the old root,
// whose name the leaf bears, for the leaf's issuer, as a name alone cannot tell two keys apart.
// The walk here takes the candidate whose key verifies the link and judges the whole path. (The
// verifier of python3-cryptography, which also walks through the link, accepts the rollovers and
// refuses end_entity_issuer, no_basic_constraints, path_length_exceeded and
// unknown_critical_extension; it refuses link_not_counted_in_path_length, counting self-issued
// certificates against a path length, and accepts name_constraint_broken, applying no directory
// name constraints.)
const SelfIssuedCase kSelfIssued[] = {
    // Key rollovers: openssl "certificate signature failure" at depth 0; with -x509_strict it
    // wants the key identifiers RFC 5280 asks of a conforming CA ("Missing Authority Key
    // Identifier").
    {"rollover", "leaf-bare", 0, "certificate signature failure"},
    {"rollover_leaf_names_the_new_key", "leaf-bare-akid", 0, "certificate signature failure"},
    {"two_rollovers", "leaf-bare2", 0, "certificate signature failure"},
    {"rollover_link_itself", "bare-link", 0, "self-signed certificate"},
    // pathlen:0 above the link: a self-issued certificate does not count (RFC 5280 6.1.4).
    {"link_not_counted_in_path_length", "leaf-si-pl0", 0, "self-signed certificate in certificate chain"},
    // Above the link: refused like the same path with key identifiers (leaf-by-ee-cafalse,
    // leaf-nobc, leaf-pl0-deep, leaf-inter-crit, leaf-nc-bad, which openssl refuses for the rule).
    {"end_entity_issuer", "leaf-si-ee", kCaNotFound, "self-signed certificate in certificate chain"},
    {"end_entity_issuer_of_the_link_itself", "si-ee-link", kCaNotFound, "self-signed certificate"},
    {"no_basic_constraints", "leaf-si-nobc", kCaNotFound, "self-signed certificate in certificate chain"},
    {"path_length_exceeded", "leaf-si-pl0-deep", kCaNotFound, "self-signed certificate in certificate chain"},
    {"unknown_critical_extension", "leaf-si-crit", kCaNotFound,
     "self-signed certificate in certificate chain"},
    {"name_constraint_broken", "leaf-si-nc", kCaNotFound, "self-signed certificate in certificate chain"},
};

class SelfIssuedLinks : public ::testing::TestWithParam<std::tuple<SelfIssuedCase, Family>> {};

TEST_P(SelfIssuedLinks, AreJudgedLikeAnyLinkUnderBothModels) {
  const auto& [c, family] = GetParam();
  TempDir dir;
  const testutil::ScopedEnv keystore("VESKAPI_KEYSTORE", dir.file("keystore").c_str());
  const std::string folder = family == Family::Ssl ? dir.file("ca-directory") : dir.file("keystore") + "/ca";
  fillTrustFolder(folder, {"root-a", "inter-a", "root-bare", "bare-link", "bare-link2", "si-ee", "si-ee-link",
                           "si-nobc", "si-nobc-link", "si-pl0", "si-pl0-link", "si-pl0-sub", "si-crit",
                           "si-crit-link", "si-nc", "si-nc-link"});
  std::unique_ptr<CCertRaw> cert(testutil::certFromDer(chainDer(c.certificate)));
  if (family == Family::Ssl) {
    cert->setSSLActive(true);
    cert->setSSLCaPath(wxString::FromUTF8(folder.c_str()));
  }
  for (const int model : {SHELL_MODEL, CHAIN_MODEL})
    EXPECT_EQ(cert->CheckChain(model, kSigningTime), c.expected)
        << "model " << model << "; openssl: " << c.openssl;
  EXPECT_EQ(cert->CheckChain(), c.expected == 0);
  // Every link verifies: what is refused is the structure alone.
  EXPECT_TRUE(cert->CheckChainSignatures());
}

INSTANTIATE_TEST_SUITE_P(Chains, SelfIssuedLinks,
                         ::testing::Combine(::testing::ValuesIn(kSelfIssued),
                                            ::testing::Values(Family::Plain, Family::Ssl)),
                         [](const ::testing::TestParamInfo<SelfIssuedLinks::ParamType>& info) {
                           return std::string(std::get<1>(info.param) == Family::Ssl ? "Ssl_" : "Plain_") +
                                  std::get<0>(info.param).name;
                         });

}  // namespace
