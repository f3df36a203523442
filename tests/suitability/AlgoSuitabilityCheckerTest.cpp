/*
 * Tests AlgoSuitabilityChecker, which names digest, public-key and signature algorithms and
 * returns the date until which each counts as suitable. Without a catalogue it answers from
 * built-in tables. With a CAlgorithmSuitability, an entry overrides a date when its OID, key
 * length, algorithm type (0 digest, 1 cipher, 2 signature), validity type and model all match. The
 * checker's type picks SIGNATURE or VERIFICATION entries, and the catalogue's model wins over the
 * checker's own when it is 0 or 1. Dates are compared through show, which prints "invalid" for an
 * invalid wxDateTime.
 */
#include <veskapi/AlgoSuitabilityChecker.h>
#include <veskapi/core/AlgorithmSuitability.h>

#include "suitability/KeyOids.h"
#include "suitability/SuitabilityTestUtil.h"
#include "support/HostLocale.h"

#include <gtest/gtest.h>

#include <string>

using suitabilitytest::day;
using suitabilitytest::show;
using suitabilitytest::str;
using veskapi::core::CAlgorithmDescriptor;
using veskapi::core::CAlgorithmSuitability;

namespace {

// This is the same text as the id 4 row of the digest table, so catalogue entries under it
// override what getDigestAlgoSuitability(4) returns.
const char kSha256[] = "2.16.840.1.101.3.4.2.1";
using testoids::kEcKey;
using testoids::kPss;
using testoids::kRsa;
// Key lengths of kEcPlain and any OID that extends it are named "ECC" plus the length by the
// cipher operations, while kEcKey keys are named "ECDSA". The signature operations name only the
// exact kEcPlain text.
const char kEcPlain[] = "0.4.0.127.0.7.1.1.4.1";
const char kEcdsaSha256[] = "1.2.840.10045.4.3.2";

// Adds one entry: validity type 0 ALL / 1 SIGNATURE / 2 VERIFICATION, model 0 ALL / 1 BNETZA / 2 SOG-IS.
void add(CAlgorithmSuitability& c, const char* name, const char* oid, int algorithmType, int modulus,
         int validityType, int validityModel, const wxDateTime& end) {
  // The descriptor takes the end date before the modulus and the algorithm type last, so this
  // helper reorders its arguments. The two zero arguments are the same in every entry made here.
  c.addAlgorithmDesc(new CAlgorithmDescriptor(wxString::FromUTF8(name), wxString::FromUTF8(oid), end, modulus,
                                              0, 0, validityType, validityModel, algorithmType));
}

// ---------------------------------------------------------------- set-up

TEST(AlgoSuitabilityChecker, TypeAndModel) {
  // A default checker has type 0, model 1, which is named SOG-IS, and no catalogue.
  AlgoSuitabilityChecker plain;
  EXPECT_EQ(plain.getType(), 0);
  EXPECT_EQ(plain.getModel(), 1);
  EXPECT_EQ(plain.getSuitabilityModel(), 1);
  EXPECT_EQ(str(plain.getSuitabilityModelName()), "SOG-IS");
  EXPECT_EQ(plain.getAlgorithmSuitability(), nullptr);

  // setType keeps only 0 and 1. Both 2 and -1 are dropped, so the type is still 0 afterwards.
  plain.setType(2);
  plain.setType(-1);
  EXPECT_EQ(plain.getType(), 0);
  plain.setType(1);
  // getSuitabilityType returns the same stored value as getType.
  EXPECT_EQ(plain.getSuitabilityType(), 1);
  // setModel drops 5 in the same way. Model 0 is named BNetzA and 1 is named SOG-IS.
  plain.setModel(5);
  EXPECT_EQ(plain.getModel(), 1);
  plain.setModel(0);
  EXPECT_EQ(str(plain.getSuitabilityModelName()), "BNetzA");

  CAlgorithmSuitability catalogue;
  catalogue.setModel(0);
  // Unlike setType, the constructor keeps type 2. The later digest test shows that such a type
  // looks up SIGNATURE entries.
  AlgoSuitabilityChecker onCatalogue(&catalogue, 2);  // stored unchecked
  EXPECT_EQ(onCatalogue.getType(), 2);
  EXPECT_EQ(onCatalogue.getModel(), 1);
  // The catalogue's model 0 is returned instead of the checker's own 1.
  EXPECT_EQ(onCatalogue.getSuitabilityModel(), 0);
  // The catalogue's model is read at every query.
  catalogue.setModel(-1);
  // With the catalogue's model at -1, the checker's model 1 is returned.
  EXPECT_EQ(onCatalogue.getSuitabilityModel(), 1);
  catalogue.setModel(7);
  // A catalogue model of 7 is not taken either, so the checker's newly set 0 answers.
  onCatalogue.setModel(0);
  EXPECT_EQ(onCatalogue.getSuitabilityModel(), 0);

  // Checker types map to validity types: 0 to 1 (SIGNATURE), 1 to 2 (VERIFICATION), any other to
  // 1. Models map 0 to 1 (BNETZA), 1 to 2 (SOG-IS), and -1 to 1.
  EXPECT_EQ(plain.translateSuitabilityType(1), 2);
  EXPECT_EQ(plain.translateSuitabilityType(0), 1);
  EXPECT_EQ(plain.translateSuitabilityType(2), 1);
  EXPECT_EQ(plain.translateSuitabilityModel(1), 2);
  EXPECT_EQ(plain.translateSuitabilityModel(0), 1);
  EXPECT_EQ(plain.translateSuitabilityModel(-1), 1);
}

// ---------------------------------------------------------------- digests

TEST(AlgoSuitabilityChecker, DigestTableWithoutCatalogue) {
  struct Case {
    int id;
    const char* name;
    const char* nameEx;
    const char* oid;
    bool valid;
    const char* date;
  };
  // Ids 0, 7, -1 and -5 all fall back to "unknown" with the 2008-07-01 date. MD5 (id 3) keeps its
  // name and OID, but isValidDigestAlgo is false for it.
  const Case cases[] = {
      {0, "unknown", "unknown", "unknown", false, "2008-07-01 00:00"},
      {1, "SHA1", "SHA-1", "1.3.14.3.2.26", true, "2008-07-01 00:00"},
      {2, "RIPEMD160", "RIPEMD-160", "1.3.36.3.2.1", true, "2010-12-31 00:00"},
      {3, "MD5", "MD5", "1.2.840.113549.2.5", false, "2008-07-01 00:00"},
      {4, "SHA256", "SHA-256", "2.16.840.1.101.3.4.2.1", true, "2023-12-31 00:00"},
      {5, "SHA384", "SHA-384", "2.16.840.1.101.3.4.2.2", true, "2023-12-31 00:00"},
      {6, "SHA512", "SHA-512", "2.16.840.1.101.3.4.2.3", true, "2023-12-31 00:00"},
      {7, "unknown", "unknown", "unknown", false, "2008-07-01 00:00"},
      {-1, "unknown", "unknown", "unknown", false, "2008-07-01 00:00"},
      {-5, "unknown", "unknown", "unknown", false, "2008-07-01 00:00"},
  };
  // Without a catalogue the type does not change any digest date, so both checker types expect the
  // same rows.
  for (int type = 0; type < 2; ++type) {
    const AlgoSuitabilityChecker checker(nullptr, type);
    for (const auto& c : cases) {
      EXPECT_EQ(str(checker.getDigestAlgoName(c.id)), c.name) << c.id;
      EXPECT_EQ(str(checker.getDigestAlgoNameEx(c.id)), c.nameEx) << c.id;
      EXPECT_EQ(str(checker.getDigestAlgoOID(c.id)), c.oid) << c.id;
      EXPECT_EQ(checker.isValidDigestAlgo(c.id), c.valid) << c.id;
      EXPECT_EQ(show(checker.getDigestAlgoSuitability(c.id)), c.date) << c.id << " type " << type;
    }
  }
}

struct DigestIdCase {
  const char* name;
  int id;
};
// Names resolve case-insensitively in ASCII: "md5" gives 3 and "Ripemd160" gives 2. The hyphenated
// long forms, "unknown", the empty name and the two rows with non-ASCII bytes all give 0.
const DigestIdCase kDigestIds[] = {
    {"", 0},
    {"md5", 3},
    {"SHA1", 1},
    {"sha256", 4},
    {"SHA-256", 0},
    {"RIPEMD-160", 0},
    {"ripemd160", 2},
    {"SHA512", 6},
    {"unknown", 0},
    {"RIPEMD160", 2},
    {"Ripemd160", 2},
    {"R\xC4\xB0PEMD160", 0},
    {"r\xC4\xB1pemd160", 0},
};

// The plain test and the locale-parameterised test share this table, so the lookup is checked
// under C and under each host locale.
void expectDigestIds() {
  const AlgoSuitabilityChecker checker;
  for (const DigestIdCase& c : kDigestIds)
    EXPECT_EQ(checker.getDigestAlgoID(wxString::FromUTF8(c.name)), c.id) << c.name;
}

// The digests' names under each locale a host may have set.
class DigestIdsUnderHostLocale : public testutil::HostLocaleTest {};

TEST_P(DigestIdsUnderHostLocale, AsUnderC) { expectDigestIds(); }

INSTANTIATE_TEST_SUITE_P(AlgoSuitabilityChecker, DigestIdsUnderHostLocale,
                         ::testing::ValuesIn(testutil::kHostLocales), testutil::LocaleName{});

// The date and info overloads that take a name resolve it through the same id lookup. "SHA512"
// gives id 6's date, and "sha384" gives id 5's long name.
TEST(AlgoSuitabilityChecker, DigestIdsByShortName) {
  const AlgoSuitabilityChecker checker;
  expectDigestIds();
  EXPECT_EQ(checker.getDigestAlgoSuitability(wxS("SHA512")), checker.getDigestAlgoSuitability(6));
  EXPECT_EQ(str(checker.getDigestAlgoSuitabilityInfo(wxS("sha384")).name), "SHA-384");
}

// getDigestSuitability(id, type, model) returns an invalid date for ids and indices inside the
// table too, so only its bounds handling tells these calls apart.
TEST(AlgoSuitabilityChecker, DigestDateTableIsNeverFilled) {
  const AlgoSuitabilityChecker checker;
  EXPECT_FALSE(checker.getDigestSuitability(4, 0, 1).IsValid());
  EXPECT_FALSE(checker.getDigestSuitability(3, 1, 0).IsValid());
  // Types and models outside the table answer the invalid date instead of reading past it.
  const int outside[][2] = {{2, 0}, {0, 2}, {-1, 0}, {0, -1}, {1000000, 1000000}, {-1000000, 3}};
  // Large, negative and mixed type/model pairs are each tried with a valid id and with the
  // negative id -9.
  for (const auto& tm : outside) {
    EXPECT_FALSE(checker.getDigestSuitability(6, tm[0], tm[1]).IsValid()) << tm[0] << "/" << tm[1];
    EXPECT_FALSE(checker.getDigestSuitability(-9, tm[0], tm[1]).IsValid()) << tm[0] << "/" << tm[1];
  }
}

TEST(AlgoSuitabilityChecker, DigestInfoWithoutCatalogue) {
  // A default info has the 9999-12-31 date with noEndOfValidity set, validity type 1 (SIGNATURE),
  // model 2 (SOG-IS), and is not from a catalogue.
  const AlgoSuitabilityInfo defaults;
  EXPECT_EQ(show(defaults.endOfValidity), "9999-12-31 00:00");
  EXPECT_TRUE(defaults.noEndOfValidity);
  EXPECT_EQ(defaults.validityType, 1);
  EXPECT_EQ(defaults.validityModel, 2);
  EXPECT_FALSE(defaults.fromCatalogue);

  const AlgoSuitabilityChecker checker;
  // Without a catalogue, the info takes the long name and OID from the built-in table. keyLength
  // and algorithmType are 0 for a digest, and noEndOfValidity is false because a real date is set.
  const AlgoSuitabilityInfo info = checker.getDigestAlgoSuitabilityInfo(4);
  EXPECT_EQ(str(info.name), "SHA-256");
  EXPECT_EQ(str(info.oid), kSha256);
  EXPECT_EQ(info.keyLength, 0);
  EXPECT_EQ(info.algorithmType, 0);
  EXPECT_EQ(show(info.endOfValidity), "2023-12-31 00:00");
  EXPECT_FALSE(info.noEndOfValidity);
  EXPECT_EQ(info.validityType, 1);
  EXPECT_EQ(info.validityModel, 2);
  EXPECT_FALSE(info.fromCatalogue);
}

TEST(AlgoSuitabilityChecker, DigestCatalogueOverrideByTypeAndModel) {
  CAlgorithmSuitability catalogue;
  catalogue.setModel(0);
  // This entry is a digest with no modulus, SIGNATURE validity, BNETZA model, and ends 2030-12-31.
  // The catalogue's model 0 translates to BNETZA, so the type 0 checker matches it.
  add(catalogue, "SHA-256 (catalogue)", kSha256, 0, 0, 1, 1, day(31, 12, 2030));

  const AlgoSuitabilityChecker signing(&catalogue, 0);
  EXPECT_EQ(show(signing.getDigestAlgoSuitability(4)), "2030-12-31 00:00");
  const AlgoSuitabilityInfo info = signing.getDigestAlgoSuitabilityInfo(4);
  EXPECT_TRUE(info.fromCatalogue);
  EXPECT_EQ(str(info.name), "SHA-256 (catalogue)");
  EXPECT_EQ(str(info.oid), kSha256);
  EXPECT_EQ(show(info.endOfValidity), "2030-12-31 00:00");
  EXPECT_FALSE(info.noEndOfValidity);
  EXPECT_EQ(info.validityModel, 1);

  // Type 1 asks for VERIFICATION entries, so nothing matches and the built-in 2023 date answers.
  const AlgoSuitabilityChecker verifying(&catalogue, 1);
  EXPECT_EQ(show(verifying.getDigestAlgoSuitability(4)), "2023-12-31 00:00");
  EXPECT_FALSE(verifying.getDigestAlgoSuitabilityInfo(4).fromCatalogue);

  // The checker's own model counts only while the catalogue's is unset.
  catalogue.setModel(-1);
  // With the catalogue's model unset, the checker's default SOG-IS model misses the BNETZA entry.
  EXPECT_EQ(show(signing.getDigestAlgoSuitability(4)), "2023-12-31 00:00");
  AlgoSuitabilityChecker bnetza(&catalogue, 0);
  bnetza.setModel(0);
  // Setting the checker's model to 0 turns the lookup back to BNETZA, and the entry matches again.
  EXPECT_EQ(show(bnetza.getDigestAlgoSuitability(4)), "2030-12-31 00:00");

  // A type that is neither 0 nor 1 looks up SIGNATURE validities.
  catalogue.setModel(0);
  // Type 2 translates to SIGNATURE, so it finds the same entry as type 0.
  const AlgoSuitabilityChecker odd(&catalogue, 2);
  EXPECT_EQ(show(odd.getDigestAlgoSuitability(4)), "2030-12-31 00:00");
}

TEST(AlgoSuitabilityChecker, DigestWildcardEntryAndNoEnd) {
  CAlgorithmSuitability catalogue;
  add(catalogue, "SHA-384", "2.16.840.1.101.3.4.2.2", 0, 0, 0, 0,
      CAlgorithmDescriptor::getNoEndofvalidityDate());
  // A digest entry that declares a modulus length never matches.
  add(catalogue, "SHA-512", "2.16.840.1.101.3.4.2.3", 0, 512, 0, 0, day(1, 1, 2099));
  // The text "unknown" is looked up like any OID.
  add(catalogue, "nothing", "unknown", 0, 0, 0, 0, day(2, 2, 2002));
  // Validity type 0 and model 0 match every combination here, including catalogue model -1, where
  // the checker's model 1 is used.
  for (int model = -1; model < 2; ++model) {
    catalogue.setModel(model);
    for (int type = 0; type < 2; ++type) {
      const AlgoSuitabilityChecker checker(&catalogue, type);
      // The entry's end date is the catalogue's no-end date, which prints as 9999-12-31, and the
      // info reports noEndOfValidity.
      EXPECT_EQ(show(checker.getDigestAlgoSuitability(5)), "9999-12-31 00:00");
      const AlgoSuitabilityInfo info = checker.getDigestAlgoSuitabilityInfo(5);
      EXPECT_TRUE(info.noEndOfValidity);
      EXPECT_TRUE(info.fromCatalogue);
      EXPECT_EQ(show(checker.getDigestAlgoSuitability(6)), "2023-12-31 00:00");
      // Id 0 looks up the OID text "unknown" and so meets the "unknown" entry. So does a name that
      // resolves to no id.
      EXPECT_EQ(show(checker.getDigestAlgoSuitability(0)), "2002-02-02 00:00");
      EXPECT_EQ(show(checker.getDigestAlgoSuitability(wxS("nonsense"))), "2002-02-02 00:00");
    }
  }
}

// ---------------------------------------------------------------- public-key algorithms

struct CipherCase {
  // keyLength and oid go straight to the getCipherAlgo calls. When pss is true, the PSS branch is
  // taken whatever the OID is.
  int keyLength;
  const char* oid;
  bool pss;
  const char* name;
  const char* date;      // getCipherAlgoSuitability
  const char* infoDate;  // getCipherAlgoSuitabilityInfo
};

TEST(AlgoSuitabilityChecker, CipherTableWithoutCatalogue) {
  // RSA lengths up to 4096 match only exactly, and a miss gives "unknown" with 2008-07-01. Longer
  // keys take 4096's date. A key whose OID has no family gets an invalid date from
  // getCipherAlgoSuitability, but the info form keeps the default 9999-12-31 date with
  // noEndOfValidity false. For PSS the two forms answer 2025 and 2022. EC dates follow bands of
  // key length alone: below 224, 224 to 249, and 250 and up.
  const CipherCase cases[] = {
      // RSA: the exact table at and below 4096 bits
      {1024, kRsa, false, "RSA1024", "2008-04-01 00:00", "2008-04-01 00:00"},
      {1023, kRsa, false, "unknown", "2008-07-01 00:00", "2008-07-01 00:00"},
      {1280, kRsa, false, "RSA1280", "2008-12-31 00:00", "2008-12-31 00:00"},
      {1536, kRsa, false, "RSA1536", "2009-12-31 00:00", "2009-12-31 00:00"},
      {1728, kRsa, false, "RSA1728", "2010-12-31 00:00", "2010-12-31 00:00"},
      {1976, kRsa, false, "RSA1976", "2022-12-31 00:00", "2022-12-31 00:00"},
      {2047, kRsa, false, "unknown", "2008-07-01 00:00", "2008-07-01 00:00"},
      {2048, kRsa, false, "RSA2048", "2022-12-31 00:00", "2022-12-31 00:00"},
      {2049, kRsa, false, "unknown", "2008-07-01 00:00", "2008-07-01 00:00"},
      {3072, kRsa, false, "RSA3072", "2023-12-31 00:00", "2023-12-31 00:00"},
      {4095, kRsa, false, "unknown", "2008-07-01 00:00", "2008-07-01 00:00"},
      {4096, kRsa, false, "RSA4096", "2023-12-31 00:00", "2023-12-31 00:00"},
      // longer keys are judged as 4096 bits and named by their length
      {4097, kRsa, false, "RSA4097", "2023-12-31 00:00", "2023-12-31 00:00"},
      {8192, kRsa, false, "RSA8192", "2023-12-31 00:00", "2023-12-31 00:00"},
      {0, kRsa, false, "unknown", "2008-07-01 00:00", "2008-07-01 00:00"},
      {-1, kRsa, false, "unknown", "2008-07-01 00:00", "2008-07-01 00:00"},
      // RSA OID is compared whole
      {2048, "1.2.840.113549.1.1.1.5", false, "unknown", "invalid", "9999-12-31 00:00"},
      // PSS by flag (whatever the OID) and by OID; the info form answers another date
      {2048, kRsa, true, "RSASSA-PSS2048", "2025-12-31 00:00", "2022-12-31 00:00"},
      {3072, "9.9", true, "RSASSA-PSS3072", "2025-12-31 00:00", "2022-12-31 00:00"},
      {2048, kPss, false, "RSASSA-PSS2048", "2025-12-31 00:00", "2022-12-31 00:00"},
      // an OID that only starts with the PSS OID has the PSS dates, but not its name
      {2048, "1.2.840.113549.1.1.10.1", false, "unknown", "2025-12-31 00:00", "2022-12-31 00:00"},
      // EC bands
      {223, kEcKey, false, "ECDSA", "2008-07-01 00:00", "2008-07-01 00:00"},
      {-5, kEcKey, false, "ECDSA", "2008-07-01 00:00", "2008-07-01 00:00"},
      {224, kEcKey, false, "ECDSA", "2015-12-31 00:00", "2015-12-31 00:00"},
      {249, kEcKey, false, "ECDSA", "2015-12-31 00:00", "2015-12-31 00:00"},
      {250, kEcKey, false, "ECDSA", "2023-12-31 00:00", "2023-12-31 00:00"},
      {521, "1.2.840.10045.2.1.7", false, "ECDSA", "2023-12-31 00:00", "2023-12-31 00:00"},
      {256, kEcdsaSha256, false, "ECDSA", "2023-12-31 00:00", "2023-12-31 00:00"},
      {256, kEcPlain, false, "ECC256", "2023-12-31 00:00", "2023-12-31 00:00"},
      {224, "0.4.0.127.0.7.1.1.4.1.3", false, "ECC224", "2015-12-31 00:00", "2015-12-31 00:00"},
      // no family
      {2048, "1.2.3.4", false, "unknown", "invalid", "9999-12-31 00:00"},
      {2048, "", false, "unknown", "invalid", "9999-12-31 00:00"},
      {256, "1.2.840.10045", false, "unknown", "invalid", "9999-12-31 00:00"},
  };
  // Both checker types give the same names and dates. Only info.validityType follows the type.
  for (int type = 0; type < 2; ++type) {
    const AlgoSuitabilityChecker checker(nullptr, type);
    for (const auto& c : cases) {
      const std::string where =
          std::string(c.oid) + " " + std::to_string(c.keyLength) + (c.pss ? " pss" : "");
      EXPECT_EQ(str(checker.getCipherAlgoName(c.keyLength, c.oid, c.pss)), c.name) << where;
      EXPECT_EQ(show(checker.getCipherAlgoSuitability(c.keyLength, c.oid, c.pss)), c.date) << where;
      const AlgoSuitabilityInfo info = checker.getCipherAlgoSuitabilityInfo(c.keyLength, c.oid, c.pss);
      EXPECT_EQ(show(info.endOfValidity), c.infoDate) << where;
      EXPECT_EQ(str(info.name), c.name) << where;
      // The info keeps the length that was passed, so 8192 stays 8192 even though it is judged as
      // 4096.
      EXPECT_EQ(info.keyLength, c.keyLength) << where;
      EXPECT_EQ(info.algorithmType, 1) << where;
      EXPECT_FALSE(info.noEndOfValidity) << where;
      EXPECT_FALSE(info.fromCatalogue) << where;
      // Built-in answers carry no OID text in the info, even for a known family.
      EXPECT_EQ(str(info.oid), "") << where;
      // This is translateSuitabilityType applied to the checker's type: 0 gives 1 and 1 gives 2.
      EXPECT_EQ(info.validityType, type + 1) << where;
      EXPECT_EQ(info.validityModel, 2) << where;
    }
  }
}

TEST(AlgoSuitabilityChecker, CipherCatalogueOverride) {
  CAlgorithmSuitability catalogue;
  // Model 0 means BNETZA. The RSA and EC entries are SIGNATURE-only; the PSS entry matches every
  // type and model.
  catalogue.setModel(0);
  add(catalogue, "RSA-2048 (catalogue)", kRsa, 1, 2048, 1, 1, day(31, 12, 2027));
  add(catalogue, "PSS-3072 (catalogue)", kPss, 1, 3072, 0, 0, day(31, 12, 2029));
  add(catalogue, "EC-256 (catalogue)", kEcKey, 1, 256, 1, 0, CAlgorithmDescriptor::getNoEndofvalidityDate());
  // A signature entry is no cipher entry.
  add(catalogue, "RSA-3072 signature", kRsa, 2, 3072, 0, 0, day(31, 12, 2040));

  const AlgoSuitabilityChecker signing(&catalogue, 0);
  const AlgoSuitabilityChecker verifying(&catalogue, 1);

  EXPECT_EQ(show(signing.getCipherAlgoSuitability(2048, kRsa, false)), "2027-12-31 00:00");
  // The only 3072-bit RSA entry has algorithm type 2, so the cipher lookup falls back to the
  // built-in 2023 date.
  EXPECT_EQ(show(signing.getCipherAlgoSuitability(3072, kRsa, false)), "2023-12-31 00:00");
  // The verifying checker misses the SIGNATURE-only entry and gets the built-in 2022 date.
  EXPECT_EQ(show(verifying.getCipherAlgoSuitability(2048, kRsa, false)), "2022-12-31 00:00");
  // The name operation never asks the catalogue; the info form takes the entry's name and OID.
  EXPECT_EQ(str(signing.getCipherAlgoName(2048, kRsa, false)), "RSA2048");
  AlgoSuitabilityInfo info = signing.getCipherAlgoSuitabilityInfo(2048, kRsa, false);
  EXPECT_TRUE(info.fromCatalogue);
  EXPECT_EQ(str(info.name), "RSA-2048 (catalogue)");
  EXPECT_EQ(str(info.oid), kRsa);
  EXPECT_EQ(show(info.endOfValidity), "2027-12-31 00:00");
  EXPECT_FALSE(info.noEndOfValidity);

  // With the PSS flag the catalogue is asked for the PSS OID whatever OID was passed.
  EXPECT_EQ(show(signing.getCipherAlgoSuitability(3072, kRsa, true)), "2029-12-31 00:00");
  EXPECT_EQ(show(verifying.getCipherAlgoSuitability(3072, "1.2.3", true)), "2029-12-31 00:00");
  EXPECT_EQ(show(signing.getCipherAlgoSuitabilityInfo(3072, kEcKey, true).endOfValidity), "2029-12-31 00:00");
  // There is no PSS entry at 2048 bits, so the built-in PSS date of 2025 answers.
  EXPECT_EQ(show(signing.getCipherAlgoSuitability(2048, kRsa, true)), "2025-12-31 00:00");

  // The EC entry is SIGNATURE-only. The verifying checker therefore gets the built-in answer,
  // while the signing checker gets the catalogue entry with no end.
  info = verifying.getCipherAlgoSuitabilityInfo(256, kEcKey, false);
  EXPECT_FALSE(info.fromCatalogue);
  info = signing.getCipherAlgoSuitabilityInfo(256, kEcKey, false);
  EXPECT_TRUE(info.fromCatalogue);
  EXPECT_TRUE(info.noEndOfValidity);
  // There is no EC entry at 384 bits, so the built-in band of 250 bits and up answers.
  EXPECT_EQ(show(signing.getCipherAlgoSuitability(384, kEcKey, false)), "2023-12-31 00:00");

  // An entry matches any OID text, also one of no known family.
  add(catalogue, "odd", "1.2.3.4", 1, 100, 0, 0, day(1, 1, 2050));
  // This entry was added after the checker was built and still matches, because the checker reads
  // the catalogue at each query. Without the entry this OID would get an invalid date.
  EXPECT_EQ(show(signing.getCipherAlgoSuitability(100, "1.2.3.4", false)), "2050-01-01 00:00");
}

// The catalogue's model is never set, and every entry is ALL/ALL, so any checker model matches.
TEST(AlgoSuitabilityChecker, LongRsaKeysUseTheLongestEntry) {
  CAlgorithmSuitability catalogue;
  add(catalogue, "RSA4096", kRsa, 1, 4096, 0, 0, CAlgorithmDescriptor::getNoEndofvalidityDate());
  add(catalogue, "RSASSA-PSS4096", kPss, 1, 4096, 0, 0, day(31, 12, 2031));
  add(catalogue, "RSA15360", kRsa, 1, 15360, 0, 0, day(31, 12, 2060));
  add(catalogue, "EC4096", kEcKey, 1, 4096, 0, 0, day(31, 12, 2061));
  const AlgoSuitabilityChecker checker(&catalogue, 0);

  EXPECT_EQ(show(checker.getCipherAlgoSuitability(4096, kRsa, false)), "9999-12-31 00:00");
  EXPECT_EQ(show(checker.getCipherAlgoSuitability(8192, kRsa, false)), "9999-12-31 00:00");
  // 4097 and 8192 bits have no exact entry and take the 4096 entry's no-end date. The info still
  // reports the length that was passed.
  EXPECT_EQ(show(checker.getCipherAlgoSuitability(4097, kRsa, false)), "9999-12-31 00:00");
  // An entry for the exact length wins over the stand-in.
  EXPECT_EQ(show(checker.getCipherAlgoSuitability(15360, kRsa, false)), "2060-12-31 00:00");
  // Lengths at or below 4096 match exactly.
  EXPECT_EQ(show(checker.getCipherAlgoSuitability(4095, kRsa, false)), "2008-07-01 00:00");
  // With the PSS flag, 6144 bits is judged by the 4096-bit PSS entry.
  EXPECT_EQ(show(checker.getCipherAlgoSuitability(6144, kRsa, true)), "2031-12-31 00:00");
  const AlgoSuitabilityInfo info = checker.getCipherAlgoSuitabilityInfo(8192, kRsa, false);
  EXPECT_TRUE(info.fromCatalogue);
  EXPECT_TRUE(info.noEndOfValidity);
  EXPECT_EQ(info.keyLength, 8192);
  // Only RSA keys stand in: an EC key of an impossible length finds nothing.
  EXPECT_EQ(show(checker.getCipherAlgoSuitability(8192, kEcKey, false)), "2023-12-31 00:00");
}

// ---------------------------------------------------------------- signature algorithms

TEST(AlgoSuitabilityChecker, SignatureTableWithoutCatalogue) {
  struct Case {
    int keyLength;
    const char* oid;
    const char* name;
    const char* date;
  };
  // ECDSA-with-SHA OIDs have built-in names, but their dates come from the key-length band, which
  // is why SHA1 at 256 bits gets 2023. RSA signature OIDs, and OIDs that only extend the PSS or EC
  // plain OID, are named by their own text and get an invalid date.
  const Case cases[] = {
      {2048, kPss, "RSASSA-PSS2048", "2025-12-31 00:00"},
      {2048, "1.2.840.113549.1.1.10.1", "1.2.840.113549.1.1.10.1", "invalid"},
      {2048, kRsa, "1.2.840.113549.1.1.1", "invalid"},
      {2048, "1.2.840.113549.1.1.11", "1.2.840.113549.1.1.11", "invalid"},
      {256, "1.2.840.10045.4.1", "ECDSA with SHA1", "2023-12-31 00:00"},
      {224, "1.2.840.10045.4.3.1", "ECDSA with SHA224", "2015-12-31 00:00"},
      {256, kEcdsaSha256, "ECDSA with SHA256", "2023-12-31 00:00"},
      {384, "1.2.840.10045.4.3.3", "ECDSA with SHA384", "2023-12-31 00:00"},
      {521, "1.2.840.10045.4.3.4", "ECDSA with SHA512", "2023-12-31 00:00"},
      {192, "1.2.840.10045.4.3.9", "ECDSA", "2008-07-01 00:00"},
      {256, kEcKey, "ECDSA", "2023-12-31 00:00"},
      {256, kEcPlain, "ECC256", "2023-12-31 00:00"},
      // only starts with the EC plain OID: the OID text and no date
      {256, "0.4.0.127.0.7.1.1.4.1.3", "0.4.0.127.0.7.1.1.4.1.3", "invalid"},
      {256, "1.2.3", "1.2.3", "invalid"},
  };
  const AlgoSuitabilityChecker checker;
  for (const auto& c : cases) {
    EXPECT_EQ(str(checker.getSignAlgoName(c.keyLength, c.oid)), c.name) << c.oid;
    EXPECT_EQ(show(checker.getSignAlgoSuitability(c.keyLength, c.oid)), c.date) << c.oid;
  }
  // The cipher name takes any OID that starts with kEcPlain, unlike the signature name above.
  EXPECT_EQ(str(checker.getCipherAlgoName(256, "0.4.0.127.0.7.1.1.4.1.3", false)), "ECC256");
}

TEST(AlgoSuitabilityChecker, SignatureCatalogueEntryNamesAndDates) {
  CAlgorithmSuitability catalogue;
  // Model 1 translates to SOG-IS (2). The ECDSA entry is SIGNATURE/SOG-IS at 256 bits, and the RSA
  // entry matches any type and model at 3072 bits.
  catalogue.setModel(1);
  add(catalogue, "ecdsa-with-SHA256 on 256 bits", kEcdsaSha256, 2, 256, 1, 2, day(31, 12, 2032));
  add(catalogue, "sha256WithRSAEncryption", "1.2.840.113549.1.1.11", 2, 3072, 0, 0, day(31, 12, 2033));
  const AlgoSuitabilityChecker signing(&catalogue, 0);
  const AlgoSuitabilityChecker verifying(&catalogue, 1);

  // A matching signature entry replaces the built-in name as well as the date, which
  // getCipherAlgoName never does.
  EXPECT_EQ(str(signing.getSignAlgoName(256, kEcdsaSha256)), "ecdsa-with-SHA256 on 256 bits");
  EXPECT_EQ(show(signing.getSignAlgoSuitability(256, kEcdsaSha256)), "2032-12-31 00:00");
  // The entry's key length must match exactly, so 384 bits falls back to the built-in name and
  // date.
  EXPECT_EQ(str(signing.getSignAlgoName(384, kEcdsaSha256)), "ECDSA with SHA256");
  EXPECT_EQ(show(signing.getSignAlgoSuitability(384, kEcdsaSha256)), "2023-12-31 00:00");
  // VERIFICATION does not match the SIGNATURE-only entry, so the built-in name answers.
  EXPECT_EQ(str(verifying.getSignAlgoName(256, kEcdsaSha256)), "ECDSA with SHA256");
  // A catalogue entry gives an RSA signature algorithm a name and date the built-in table lacks.
  EXPECT_EQ(str(verifying.getSignAlgoName(3072, "1.2.840.113549.1.1.11")), "sha256WithRSAEncryption");
  EXPECT_EQ(show(verifying.getSignAlgoSuitability(3072, "1.2.840.113549.1.1.11")), "2033-12-31 00:00");
  // The cipher operations do not see signature entries.
  EXPECT_EQ(show(signing.getCipherAlgoSuitability(256, kEcdsaSha256, false)), "2023-12-31 00:00");
}

}  // namespace
