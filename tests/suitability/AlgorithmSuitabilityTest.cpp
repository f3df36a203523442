/*
 * Unit tests of the catalogue on its own, with no checker: its defaults, model names, how added
 * descriptors are stored, indexed and cleared, which entry the OID and name lookups return, the
 * copies it hands out as a vector, and what init resets. Each test builds its own catalogue from
 * descriptors made by entry.
 */
#include <veskapi/core/AlgorithmSuitability.h>

#include "suitability/SuitabilityTestUtil.h"

#include <gtest/gtest.h>

#include <memory>

using suitabilitytest::day;
using suitabilitytest::show;
using suitabilitytest::str;
using veskapi::core::CAlgorithmDescriptor;
using veskapi::core::CAlgorithmSuitability;

namespace {

// Makes a heap descriptor that the caller owns until it is passed to addAlgorithmDesc. The two
// arguments after modulus are always 0, and the last three default to 1, 1 and 0.
CAlgorithmDescriptor* entry(const char* name, const char* oid, const wxDateTime& end, int modulus = 0,
                            int validityType = 1, int validityModel = 1, int algorithmType = 0) {
  return new CAlgorithmDescriptor(wxString::FromUTF8(name), wxString::FromUTF8(oid), end, modulus, 0, 0,
                                  validityType, validityModel, algorithmType);
}

TEST(AlgorithmSuitability, NewCatalogue) {
  CAlgorithmSuitability c;
  EXPECT_EQ(c.getAlgorithmDescCount(), 0u);
  EXPECT_EQ(c.getModel(), -1);
  EXPECT_EQ(str(c.getModelName()), "Default");
  EXPECT_EQ(str(c.getParseMsg()), "");
  EXPECT_EQ(str(c.getPolicyname() + c.getPolicyversion() + c.getPolicyurl() + c.getPublischer() +
                c.getPolicyissuedate() + c.getUsage()),
            "");
  EXPECT_NE(c.getAlgorithmDescList(), nullptr);
}

TEST(AlgorithmSuitability, ModelNames) {
  const struct {
    int model;
    const char* name;
  } cases[] = {{0, "BNetzA"}, {1, "SOG-IS"}, {2, "Default"}, {-1, "Default"}, {-7, "Default"}};
  for (const auto& c : cases) {
    CAlgorithmSuitability catalogue;
    catalogue.setModel(c.model);
    EXPECT_EQ(catalogue.getModel(), c.model);
    EXPECT_EQ(str(catalogue.getModelName()), c.name) << c.model;
  }
}

TEST(AlgorithmSuitability, ListAndOwnership) {
  CAlgorithmSuitability c;
  EXPECT_FALSE(c.addAlgorithmDesc(nullptr));
  EXPECT_EQ(c.getAlgorithmDescCount(), 0u);

  CAlgorithmDescriptor* first = entry("SHA-256", "2.16.840.1.101.3.4.2.1", day(31, 12, 2030));
  // A copy of first. Both are accepted, so duplicates are kept in the order they were added. The
  // test deletes neither and leaves them to the catalogue.
  CAlgorithmDescriptor* twin = new CAlgorithmDescriptor(first);
  EXPECT_TRUE(c.addAlgorithmDesc(first));
  EXPECT_TRUE(c.addAlgorithmDesc(twin));
  EXPECT_EQ(c.getAlgorithmDescCount(), 2u);
  EXPECT_EQ(c.getAlgorithmDesc(0), first);
  EXPECT_EQ(c.getAlgorithmDesc(1), twin);
  // An index equal to the count, one past the end, gives nullptr.
  EXPECT_EQ(c.getAlgorithmDesc(c.getAlgorithmDescCount()), nullptr);
  EXPECT_EQ(c.getAlgorithmDescList()->GetCount(), 2u);

  c.clearList();
  EXPECT_EQ(c.getAlgorithmDescCount(), 0u);
  EXPECT_TRUE(c.addAlgorithmDesc(entry("SHA-384", "2.16.840.1.101.3.4.2.2", day(31, 12, 2030))));
  EXPECT_EQ(c.getAlgorithmDescCount(), 1u);
}

TEST(AlgorithmSuitability, FirstMatchWins) {
  CAlgorithmSuitability c;
  c.addAlgorithmDesc(entry("RSA-A", "1.2.840.113549.1.1.1", day(31, 12, 2025), 2048, 1, 1, 1));
  c.addAlgorithmDesc(entry("RSA-B", "1.2.840.113549.1.1.1", day(31, 12, 2030), 2048, 1, 1, 1));
  c.addAlgorithmDesc(entry("RSA-C", "1.2.840.113549.1.1.1", day(31, 12, 2031), 2048, 0, 0, 1));
  c.addAlgorithmDesc(entry("", "", day(31, 12, 2032)));

  // RSA-A and RSA-B both fit this query, and the one added first, RSA-A, is returned.
  CAlgorithmDescriptor* byOid = c.findAlgorithmDescByOID(wxS("1.2.840.113549.1.1.1"), 1, 1, 1, 2048, 0, 0);
  ASSERT_NE(byOid, nullptr);
  EXPECT_EQ(str(byOid->getName()), "RSA-A");
  // A query that only the wildcard entry fits passes over the earlier ones.
  CAlgorithmDescriptor* wildcard = c.findAlgorithmDescByOID(wxS("1.2.840.113549.1.1.1"), 1, 2, 2, 2048, 0, 0);
  ASSERT_NE(wildcard, nullptr);
  EXPECT_EQ(str(wildcard->getName()), "RSA-C");
  // Lower-case rsa-b finds RSA-B, so names are compared without regard to letter case; the end
  // date confirms which entry came back.
  CAlgorithmDescriptor* byName = c.findAlgorithmDescByName(wxS("rsa-b"), 1, 1, 1, 2048, 0, 0);
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(show(byName->getEndofvalidity()), "2030-12-31 00:00");

  // No entry has modulus 3072, so the key length must match as well as the OID.
  EXPECT_EQ(c.findAlgorithmDescByOID(wxS("1.2.840.113549.1.1.1"), 1, 1, 1, 3072, 0, 0), nullptr);
  // An empty OID or name finds nothing, even though the last entry has an empty OID and name.
  EXPECT_EQ(c.findAlgorithmDescByOID(wxString(), 0, 1, 1, 0, 0, 0), nullptr);
  EXPECT_EQ(c.findAlgorithmDescByName(wxString(), 0, 1, 1, 0, 0, 0), nullptr);

  CAlgorithmSuitability empty;
  EXPECT_EQ(empty.findAlgorithmDescByOID(wxS("1.2.840.113549.1.1.1"), 1, 1, 1, 2048, 0, 0), nullptr);
}

TEST(AlgorithmSuitability, VectorHoldsIndependentCopies) {
  CAlgorithmSuitability c;
  // The vector is newly allocated even when empty, and the caller owns it and every descriptor in
  // it.
  std::unique_ptr<std::vector<CAlgorithmDescriptor*>> none(c.getAlgorithmDescVector());
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->empty());

  c.addAlgorithmDesc(entry("SHA-256", "2.16.840.1.101.3.4.2.1", day(31, 12, 2030)));
  c.addAlgorithmDesc(entry("SHA-512", "2.16.840.1.101.3.4.2.3", day(31, 12, 2031)));
  std::vector<CAlgorithmDescriptor*>* copies = c.getAlgorithmDescVector();
  ASSERT_EQ(copies->size(), 2u);
  // These are copies, not the stored pointers: renaming a copy and moving its end date below
  // leaves the catalogue's entry as it was.
  EXPECT_NE((*copies)[0], c.getAlgorithmDesc(0));
  EXPECT_EQ(str((*copies)[1]->getName()), "SHA-512");
  (*copies)[0]->setName(wxS("changed"));
  (*copies)[0]->setEndofvalidity(day(1, 1, 2001));
  EXPECT_EQ(str(c.getAlgorithmDesc(0)->getName()), "SHA-256");
  EXPECT_EQ(show(c.getAlgorithmDesc(0)->getEndofvalidity()), "2030-12-31 00:00");
  for (CAlgorithmDescriptor* d : *copies) delete d;
  delete copies;
}

TEST(AlgorithmSuitability, InitKeepsEntries) {
  CAlgorithmSuitability c;
  c.setPolicyname(wxS("p"));
  c.setUsage(wxS("u"));
  c.setModel(0);
  c.addAlgorithmDesc(entry("SHA-256", "2.16.840.1.101.3.4.2.1", day(31, 12, 2030)));
  // init clears the policy fields and puts the model back to -1, but leaves the descriptor list in
  // place.
  c.init();
  EXPECT_EQ(str(c.getPolicyname()), "");
  EXPECT_EQ(str(c.getUsage()), "");
  EXPECT_EQ(c.getModel(), -1);
  EXPECT_EQ(c.getAlgorithmDescCount(), 1u);
}

}  // namespace
