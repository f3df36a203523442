// Judgements of the checker on the catalogue shipped in data/, against the built-in dates alone.
#include <veskapi/AlgoSuitabilityChecker.h>
#include <veskapi/core/AlgorithmSuitability.h>

#include "suitability/KeyOids.h"
#include "suitability/SuitabilityTestUtil.h"
#include "support/HostLocale.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using suitabilitytest::day;
using suitabilitytest::show;
using suitabilitytest::str;
using veskapi::core::CAlgorithmSuitability;

namespace {

using testoids::kEcKey;
using testoids::kPss;
using testoids::kRsa;

// The day the shipped catalogue was issued; "suitable" below means suitable on that day.
wxDateTime pinnedNow() { return day(12, 12, 2026); }

// One question asked of a checker and the date it must answer, as formatted by show: withCatalogue
// when the checker holds the shipped catalogue, builtIn when it holds none.
struct Judgement {
  const char* what;
  // Takes the checker by const reference, so each row can call any of its getters, in plain or
  // info form.
  std::function<wxDateTime(const AlgoSuitabilityChecker&)> ask;
  const char* withCatalogue;  // the same for both models, for signing and for verification
  const char* builtIn;
};

// Rows worth noting: RSA 3000 is not a listed length and gets 2008-07-01 even with the catalogue,
// while 4097 and 8192 answer as 4096 does. RSA-PSS is asked both through the PSS flag with kRsa
// and through kPss. Under built-in dates, the info form of RSA-PSS 3072 gives 2022-12-31 where the
// plain form gives 2025-12-31.
const Judgement kJudgements[] = {
    {"SHA-256", [](auto& c) { return c.getDigestAlgoSuitability(4); }, "9999-12-31 00:00",
     "2023-12-31 00:00"},
    {"SHA-384", [](auto& c) { return c.getDigestAlgoSuitability(wxS("SHA384")); }, "9999-12-31 00:00",
     "2023-12-31 00:00"},
    {"SHA-512", [](auto& c) { return c.getDigestAlgoSuitability(6); }, "9999-12-31 00:00",
     "2023-12-31 00:00"},
    {"SHA-1", [](auto& c) { return c.getDigestAlgoSuitability(1); }, "2008-07-01 00:00", "2008-07-01 00:00"},
    {"RIPEMD-160", [](auto& c) { return c.getDigestAlgoSuitability(2); }, "2010-12-31 00:00",
     "2010-12-31 00:00"},
    {"MD5", [](auto& c) { return c.getDigestAlgoSuitability(3); }, "2008-07-01 00:00", "2008-07-01 00:00"},
    {"RSA 1024", [](auto& c) { return c.getCipherAlgoSuitability(1024, kRsa, false); }, "2008-04-01 00:00",
     "2008-04-01 00:00"},
    {"RSA 2048", [](auto& c) { return c.getCipherAlgoSuitability(2048, kRsa, false); }, "2025-12-31 00:00",
     "2022-12-31 00:00"},
    {"RSA 3072", [](auto& c) { return c.getCipherAlgoSuitability(3072, kRsa, false); }, "9999-12-31 00:00",
     "2023-12-31 00:00"},
    {"RSA 3000", [](auto& c) { return c.getCipherAlgoSuitability(3000, kRsa, false); }, "2008-07-01 00:00",
     "2008-07-01 00:00"},
    {"RSA 4096", [](auto& c) { return c.getCipherAlgoSuitability(4096, kRsa, false); }, "9999-12-31 00:00",
     "2023-12-31 00:00"},
    {"RSA 4097", [](auto& c) { return c.getCipherAlgoSuitability(4097, kRsa, false); }, "9999-12-31 00:00",
     "2023-12-31 00:00"},
    {"RSA 8192", [](auto& c) { return c.getCipherAlgoSuitability(8192, kRsa, false); }, "9999-12-31 00:00",
     "2023-12-31 00:00"},
    {"RSA-PSS 2048 by flag", [](auto& c) { return c.getCipherAlgoSuitability(2048, kRsa, true); },
     "2025-12-31 00:00", "2025-12-31 00:00"},
    {"RSA-PSS 3072 by flag", [](auto& c) { return c.getCipherAlgoSuitability(3072, kRsa, true); },
     "9999-12-31 00:00", "2025-12-31 00:00"},
    {"RSA-PSS 4096 by OID", [](auto& c) { return c.getCipherAlgoSuitability(4096, kPss, false); },
     "9999-12-31 00:00", "2025-12-31 00:00"},
    {"RSA-PSS 3072 info",
     [](auto& c) { return c.getCipherAlgoSuitabilityInfo(3072, kRsa, true).endOfValidity; },
     "9999-12-31 00:00", "2022-12-31 00:00"},
    {"RSA-PSS 6144 info",
     [](auto& c) { return c.getCipherAlgoSuitabilityInfo(6144, kPss, false).endOfValidity; },
     "9999-12-31 00:00", "2022-12-31 00:00"},
    {"EC 224", [](auto& c) { return c.getCipherAlgoSuitability(224, kEcKey, false); }, "2015-12-31 00:00",
     "2015-12-31 00:00"},
    {"EC 256", [](auto& c) { return c.getCipherAlgoSuitability(256, kEcKey, false); }, "9999-12-31 00:00",
     "2023-12-31 00:00"},
    {"EC 384", [](auto& c) { return c.getCipherAlgoSuitability(384, kEcKey, false); }, "9999-12-31 00:00",
     "2023-12-31 00:00"},
    {"EC 512", [](auto& c) { return c.getCipherAlgoSuitability(512, kEcKey, false); }, "9999-12-31 00:00",
     "2023-12-31 00:00"},
    {"EC 521", [](auto& c) { return c.getCipherAlgoSuitability(521, kEcKey, false); }, "9999-12-31 00:00",
     "2023-12-31 00:00"},
    {"ECDSA-SHA256 on 256 bits", [](auto& c) { return c.getSignAlgoSuitability(256, "1.2.840.10045.4.3.2"); },
     "9999-12-31 00:00", "2023-12-31 00:00"},
    {"ECDSA-SHA512 on 521 bits", [](auto& c) { return c.getSignAlgoSuitability(521, "1.2.840.10045.4.3.4"); },
     "9999-12-31 00:00", "2023-12-31 00:00"},
    {"ECDSA-SHA1 on 256 bits", [](auto& c) { return c.getSignAlgoSuitability(256, "1.2.840.10045.4.1"); },
     "2023-12-31 00:00", "2023-12-31 00:00"},
    {"RSASSA-PSS signature 3072", [](auto& c) { return c.getSignAlgoSuitability(3072, kPss); },
     "9999-12-31 00:00", "2025-12-31 00:00"},
    {"RSASSA-PSS signature 2048", [](auto& c) { return c.getSignAlgoSuitability(2048, kPss); },
     "2025-12-31 00:00", "2025-12-31 00:00"},
};

// Loads the shipped catalogue once per process and never frees it, so every ShippedCatalogue test
// shares one object, including its model. Tests that change the model set it back to -1 at their
// end so the next test sees the default.
CAlgorithmSuitability& shipped() {
  static CAlgorithmSuitability* catalogue = [] {
    auto* c = new CAlgorithmSuitability();
    const bool ok = c->Initialize(wxString::FromUTF8(VESKAPI_SOURCE_DIR "/data/algorithm-catalogue.xml"));
    // A failed load is reported in whichever test first calls shipped, and the catalogue is handed
    // back either way.
    EXPECT_TRUE(ok);
    return c;
  }();
  return *catalogue;
}

// The shipped catalogue with the words of its types, models and ends in lower case, as a
// catalogue may be written ("cipher", "signature", "verification", "sog-is", "none"); python3
// writes it once per process.
const std::string& lowerCaseCatalogue() {
  // Static, so the directory and the file in it last until the process ends and every
  // parameterised run reads the same file.
  static const testutil::TempDir dir;
  static const std::string path = [] {
    const std::string out = dir.file("lower-case.xml");
    // The script reads and writes latin-1, so each byte passes through unchanged except the text
    // inside Type, Model and End elements, which is lowered: a value such as SOG-IS becomes
    // sog-is.
    const int rc = testutil::run(
        {"python3", "-c",
         "import re, sys\n"
         "text = open(sys.argv[1], encoding='latin-1').read()\n"
         "text = re.sub(r'<(Type|Model|End)>([^<]*)<', lambda m: '<%s>%s<' % (m[1], m[2].lower()), text)\n"
         "open(sys.argv[2], 'w', encoding='latin-1').write(text)\n",
         VESKAPI_SOURCE_DIR "/data/algorithm-catalogue.xml", out});
    // A failing script is reported here, and the path is still returned for the caller's own
    // content check.
    EXPECT_EQ(rc, 0);
    return out;
  }();
  return path;
}

// Read under each locale a host may have set, it judges as the shipped one does under C.
class LowerCaseCatalogue : public ::testing::TestWithParam<testutil::HostLocale> {};

TEST_P(LowerCaseCatalogue, JudgesAsTheShippedOne) {
  const std::string& path = lowerCaseCatalogue();
  // Confirms the rewrite took effect before any judgement depends on it.
  ASSERT_NE(testutil::readFile(path).find("<Model>sog-is</Model>"), std::string::npos);
  // The host locale is set only within this scope, around both reading and judging. A locale the
  // machine lacks skips the run and gives the reason.
  const testutil::ScopedHostLocale locale(GetParam());
  if (!locale.active()) GTEST_SKIP() << locale.why();
  CAlgorithmSuitability catalogue;
  // A catalogue of its own, so setting its model here leaves the shared shipped one untouched.
  ASSERT_TRUE(catalogue.Initialize(wxString::FromUTF8(path)));
  for (int model : {0, 1}) {
    catalogue.setModel(model);
    for (int type : {0, 1}) {
      // Types 0 and 1 are the two uses the table comment names, signing and verification. Every
      // row must give the same withCatalogue date for each.
      const AlgoSuitabilityChecker checker(&catalogue, type);
      for (const Judgement& j : kJudgements)
        EXPECT_EQ(show(j.ask(checker)), j.withCatalogue) << j.what << " model " << model << " type " << type;
    }
  }
  // Names are found whatever their letter case: the entry is "ECDSA with SHA256".
  const auto* entry = catalogue.findAlgorithmDescByName(wxS("ECDSA WITH SHA256"), 2, 1, 1, 256, 0, 0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(str(entry->getName()), "ECDSA with SHA256");
}

INSTANTIATE_TEST_SUITE_P(Locales, LowerCaseCatalogue, ::testing::ValuesIn(testutil::kHostLocales),
                         testutil::LocaleName{});

TEST(ShippedCatalogue, JudgementsForBothModelsAndBothTypes) {
  CAlgorithmSuitability& catalogue = shipped();
  for (int model : {0, 1}) {
    catalogue.setModel(model);
    for (int type : {0, 1}) {
      const AlgoSuitabilityChecker withCatalogue(&catalogue, type);
      // A null catalogue leaves the checker with its built-in dates, which must come out the same
      // for every model and type.
      const AlgoSuitabilityChecker builtIn(nullptr, type);
      for (const Judgement& j : kJudgements) {
        const std::string where =
            std::string(j.what) + " model " + std::to_string(model) + " type " + std::to_string(type);
        EXPECT_EQ(show(j.ask(withCatalogue)), j.withCatalogue) << where;
        EXPECT_EQ(show(j.ask(builtIn)), j.builtIn) << where;
      }
    }
  }
  // Puts the shared catalogue back to its default model for the tests that follow.
  catalogue.setModel(-1);
}

// What a signature made today needs: strong digests, keys and signature algorithms are suitable on
// the catalogue, and unsuitable on the built-in dates alone.
TEST(ShippedCatalogue, PresentDayAlgorithmsAreSuitable) {
  CAlgorithmSuitability& catalogue = shipped();
  // Model -1 is included here, so the default model must also rate these algorithms suitable.
  for (int model : {-1, 0, 1}) {
    catalogue.setModel(model);
    for (int type : {0, 1}) {
      const AlgoSuitabilityChecker checker(&catalogue, type);
      const AlgoSuitabilityChecker builtIn(nullptr, type);
      const wxDateTime now = pinnedNow();
      // Digest ids as used in kJudgements, where 4 is SHA-256 and 6 is SHA-512. The info form must
      // also report that the answer came from the catalogue, with no end of validity.
      for (int id : {4, 5, 6}) {
        EXPECT_TRUE(checker.getDigestAlgoSuitability(id).IsLaterThan(now)) << id;
        EXPECT_FALSE(builtIn.getDigestAlgoSuitability(id).IsLaterThan(now)) << id;
        const AlgoSuitabilityInfo info = checker.getDigestAlgoSuitabilityInfo(id);
        EXPECT_TRUE(info.fromCatalogue);
        EXPECT_TRUE(info.noEndOfValidity);
      }
      for (int bits : {3072, 4096, 8192}) {
        EXPECT_TRUE(checker.getCipherAlgoSuitability(bits, kRsa, false).IsLaterThan(now)) << bits;
        // These lengths must stay suitable with the PSS flag set too.
        EXPECT_TRUE(checker.getCipherAlgoSuitability(bits, kRsa, true).IsLaterThan(now)) << bits;
      }
      for (int bits : {256, 384, 521}) {
        EXPECT_TRUE(checker.getCipherAlgoSuitability(bits, kEcKey, false).IsLaterThan(now)) << bits;
        EXPECT_TRUE(checker.getSignAlgoSuitability(bits, "1.2.840.10045.4.3.3").IsLaterThan(now)) << bits;
      }
      // RSA 2048 ends on 2025-12-31 in the catalogue, before the pinned 2026-12-12, so it is no
      // longer suitable; likewise SHA-1, id 1, which ended on 2008-07-01.
      EXPECT_FALSE(checker.getCipherAlgoSuitability(2048, kRsa, false).IsLaterThan(now));
      EXPECT_FALSE(checker.getDigestAlgoSuitability(1).IsLaterThan(now));
    }
  }
  catalogue.setModel(-1);
}

TEST(ShippedCatalogue, InfoFormTakesTheEntryNames) {
  CAlgorithmSuitability& catalogue = shipped();
  const AlgoSuitabilityChecker checker(&catalogue, 0);
  const AlgoSuitabilityInfo digest = checker.getDigestAlgoSuitabilityInfo(4);
  EXPECT_EQ(str(digest.name), "SHA-256");
  EXPECT_EQ(str(digest.oid), "2.16.840.1.101.3.4.2.1");
  const AlgoSuitabilityInfo rsa = checker.getCipherAlgoSuitabilityInfo(3072, kRsa, false);
  EXPECT_TRUE(rsa.fromCatalogue);
  // The name comes from the catalogue entry that matched, here RSA3072 for a 3072-bit RSA key.
  EXPECT_EQ(str(rsa.name), "RSA3072");
  EXPECT_EQ(str(rsa.oid), kRsa);
  // Asking with kRsa and the PSS flag returns the PSS entry, whose OID is kPss rather than the OID
  // given in the query.
  const AlgoSuitabilityInfo pss = checker.getCipherAlgoSuitabilityInfo(2048, kRsa, true);
  EXPECT_EQ(str(pss.name), "RSASSA-PSS2048");
  EXPECT_EQ(str(pss.oid), kPss);
  EXPECT_EQ(show(pss.endOfValidity), "2025-12-31 00:00");
  // A finite end date such as 2025-12-31 leaves noEndOfValidity false.
  EXPECT_FALSE(pss.noEndOfValidity);
  const AlgoSuitabilityInfo ec = checker.getCipherAlgoSuitabilityInfo(384, kEcKey, false);
  EXPECT_EQ(str(ec.name), "ECDSA384");
  // The signature name is found from the key length and the signature OID.
  EXPECT_EQ(str(checker.getSignAlgoName(384, "1.2.840.10045.4.3.3")), "ECDSA with SHA384");
  // An unlisted length keeps the built-in answer.
  EXPECT_FALSE(checker.getCipherAlgoSuitabilityInfo(3000, kRsa, false).fromCatalogue);
}

}  // namespace
