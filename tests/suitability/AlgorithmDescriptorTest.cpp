/*
 * Exercises CAlgorithmDescriptor: its default field values, construction from a pointer (also a
 * null one) and from values, how independent a copy is, resetting with init(), the
 * no-end-of-validity date, and the three matchers isSameByName, isSameByOID and isSameByParams.
 * The matching rules are pinned down by a table of descriptor/query pairs, and each failure
 * reports the fields involved. The helpers str, show and day come from SuitabilityTestUtil. They
 * let texts and dates be compared as plain strings.
 */
#include <veskapi/core/AlgorithmDescriptor.h>

#include "suitability/SuitabilityTestUtil.h"

#include <gtest/gtest.h>

using suitabilitytest::day;
using suitabilitytest::show;
using suitabilitytest::str;
using veskapi::core::CAlgorithmDescriptor;

namespace {

TEST(AlgorithmDescriptor, DefaultsAndCopies) {
  // A default descriptor has empty texts and zero lengths. Its algorithm type is 0, its validity
  // type and model are 1, and its end date is 2000-01-01. That date is not the no-end date.
  CAlgorithmDescriptor d;
  EXPECT_EQ(str(d.getName()), "");
  EXPECT_EQ(str(d.getOid()), "");
  EXPECT_EQ(show(d.getEndofvalidity()), "2000-01-01 00:00");
  EXPECT_EQ(d.getModuluslength(), 0);
  EXPECT_EQ(d.getPlength(), 0);
  EXPECT_EQ(d.getQlength(), 0);
  EXPECT_EQ(d.getAlgorithmType(), 0);
  EXPECT_EQ(d.getValidityType(), 1);
  EXPECT_EQ(d.getValidityModel(), 1);
  EXPECT_FALSE(d.isNoEndofvalidity());

  // A null source pointer gives the same defaults as the default constructor.
  CAlgorithmDescriptor fromNull(static_cast<CAlgorithmDescriptor*>(nullptr));
  EXPECT_EQ(show(fromNull.getEndofvalidity()), "2000-01-01 00:00");
  EXPECT_EQ(fromNull.getValidityType(), 1);

  // The two validity codes come before the algorithm type.
  CAlgorithmDescriptor full(wxS("RSA2048"), wxS("1.2.840.113549.1.1.1"), day(31, 12, 2025), 2048, 7, 9, 2, 1,
                            1);
  EXPECT_EQ(full.getValidityType(), 2);
  EXPECT_EQ(full.getValidityModel(), 1);
  EXPECT_EQ(full.getAlgorithmType(), 1);

  // The copy is taken before full is renamed. Its name staying "RSA2048" shows that the two
  // descriptors do not share their fields.
  CAlgorithmDescriptor copy(&full);
  full.setName(wxS("changed"));
  EXPECT_EQ(str(copy.getName()), "RSA2048");
  EXPECT_EQ(str(copy.getOid()), "1.2.840.113549.1.1.1");
  EXPECT_EQ(show(copy.getEndofvalidity()), "2025-12-31 00:00");
  EXPECT_EQ(copy.getModuluslength(), 2048);
  EXPECT_EQ(copy.getPlength(), 7);
  EXPECT_EQ(copy.getQlength(), 9);
  EXPECT_EQ(copy.getValidityType(), 2);
  EXPECT_EQ(copy.getValidityModel(), 1);
  EXPECT_EQ(copy.getAlgorithmType(), 1);

  // init() brings a filled descriptor back to the defaults checked at the top of this test.
  copy.init();
  EXPECT_EQ(str(copy.getName()), "");
  EXPECT_EQ(copy.getModuluslength(), 0);
}

// The no-end test compares by calendar day only. A time of 23:59:59 on 31 Dec 9999 still counts as
// no end. A neighbouring day, an ordinary date and an invalid default wxDateTime do not.
TEST(AlgorithmDescriptor, NoEndIsTheLastDayOfYear9999ByCalendarDay) {
  EXPECT_EQ(show(CAlgorithmDescriptor::getNoEndofvalidityDate()), "9999-12-31 00:00");
  struct Case {
    wxDateTime end;
    bool noEnd;
  };
  const Case cases[] = {
      {CAlgorithmDescriptor::getNoEndofvalidityDate(), true},
      {wxDateTime(31, wxDateTime::Dec, 9999, 23, 59, 59), true},
      {day(30, 12, 9999), false},
      {day(31, 12, 9998), false},
      {day(31, 12, 2030), false},
      {wxDateTime(), false},
  };
  for (const auto& c : cases) {
    // A fresh descriptor for each case keeps one setting from carrying over to the next.
    CAlgorithmDescriptor d;
    d.setEndofvalidity(c.end);
    EXPECT_EQ(d.isNoEndofvalidity(), c.noEnd) << show(c.end);
  }
  CAlgorithmDescriptor d;
  d.setNoEndofvalidity();
  EXPECT_TRUE(d.isNoEndofvalidity());
}

// One descriptor against many queries: the wildcard 0 of validity type and model works only on the
// descriptor's side; algorithm type and lengths must be equal; texts ignore case.
TEST(AlgorithmDescriptor, MatchingTable) {
  // These are the descriptor-side values. The text compared against is always the descriptor's
  // name "SHA-256".
  struct Entry {
    int algorithmType, validityType, validityModel, modulus, p, q;
  };
  struct Query {
    const char* text;
    int algorithmType, validityType, validityModel, modulus, p, q;
  };
  struct Case {
    Entry entry;
    Query query;
    bool matches;
  };
  const Case cases[] = {
      // exact
      {{0, 1, 1, 0, 0, 0}, {"sha-256", 0, 1, 1, 0, 0, 0}, true},
      {{0, 1, 1, 0, 0, 0}, {"SHA-256", 0, 1, 1, 0, 0, 0}, true},
      // algorithm type must be equal
      {{1, 1, 1, 0, 0, 0}, {"SHA-256", 0, 1, 1, 0, 0, 0}, false},
      {{1, 1, 1, 0, 0, 0}, {"SHA-256", 2, 1, 1, 0, 0, 0}, false},
      // validity type: 0 on the entry matches every query, 0 in the query only an entry with 0
      {{0, 0, 1, 0, 0, 0}, {"SHA-256", 0, 1, 1, 0, 0, 0}, true},
      {{0, 0, 1, 0, 0, 0}, {"SHA-256", 0, 2, 1, 0, 0, 0}, true},
      {{0, 0, 1, 0, 0, 0}, {"SHA-256", 0, 0, 1, 0, 0, 0}, true},
      {{0, 1, 1, 0, 0, 0}, {"SHA-256", 0, 0, 1, 0, 0, 0}, false},
      {{0, 1, 1, 0, 0, 0}, {"SHA-256", 0, 2, 1, 0, 0, 0}, false},
      // validity model, the same way
      {{0, 1, 0, 0, 0, 0}, {"SHA-256", 0, 1, 2, 0, 0, 0}, true},
      {{0, 1, 2, 0, 0, 0}, {"SHA-256", 0, 1, 0, 0, 0, 0}, false},
      {{0, 1, 2, 0, 0, 0}, {"SHA-256", 0, 1, 1, 0, 0, 0}, false},
      // lengths: no wildcard, 0 matches only 0
      {{1, 1, 1, 2048, 0, 0}, {"SHA-256", 1, 1, 1, 2048, 0, 0}, true},
      {{1, 1, 1, 2048, 0, 0}, {"SHA-256", 1, 1, 1, 0, 0, 0}, false},
      {{1, 1, 1, 2048, 0, 0}, {"SHA-256", 1, 1, 1, 4096, 0, 0}, false},
      {{0, 1, 1, 0, 0, 0}, {"SHA-256", 0, 1, 1, 0, 1, 0}, false},
      {{0, 1, 1, 0, 0, 5}, {"SHA-256", 0, 1, 1, 0, 0, 0}, false},
      // texts
      {{0, 1, 1, 0, 0, 0}, {"SHA-2560", 0, 1, 1, 0, 0, 0}, false},
      {{0, 1, 1, 0, 0, 0}, {"", 0, 1, 1, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    const Entry& e = c.entry;
    const Query& q = c.query;
    // Only the numeric fields vary between cases. The query's algorithm type comes first in
    // isSameByName but last in the constructor.
    CAlgorithmDescriptor d(wxS("SHA-256"), wxS("2.16.840.1.101.3.4.2.1"), day(1, 1, 2030), e.modulus, e.p,
                           e.q, e.validityType, e.validityModel, e.algorithmType);
    const wxString text = wxString::FromUTF8(q.text);
    // The message shows descriptor/query pairs for validity type, model and modulus, so a failing
    // row can be found in the table.
    const std::string where = std::string(q.text) + " type " + std::to_string(e.validityType) + "/" +
                              std::to_string(q.validityType) + " model " + std::to_string(e.validityModel) +
                              "/" + std::to_string(q.validityModel) + " modulus " +
                              std::to_string(e.modulus) + "/" + std::to_string(q.modulus);
    EXPECT_EQ(d.isSameByName(text, q.algorithmType, q.validityType, q.validityModel, q.modulus, q.p, q.q),
              c.matches)
        << where;
  }
}

// An empty query text is rejected by name and OID matching even when the descriptor's own texts
// are empty. isSameByParams takes no text and matches the default values.
TEST(AlgorithmDescriptor, EmptyTextNeverMatchesEvenAnEmptyEntry) {
  CAlgorithmDescriptor d;
  EXPECT_FALSE(d.isSameByName(wxString(), 0, 1, 1, 0, 0, 0));
  EXPECT_FALSE(d.isSameByOID(wxString(), 0, 1, 1, 0, 0, 0));
  EXPECT_TRUE(d.isSameByParams(0, 1, 1, 0, 0, 0));
  d.setOid(wxS("1.2.840.10045.4.3.2"));
  // With validity type 0 the descriptor accepts query type 2. Its model stays 1, so query model 2
  // fails. The OID must match whole, not as a prefix, and an OID passed as a name does not match.
  d.setValidityType(0);
  EXPECT_TRUE(d.isSameByOID(wxS("1.2.840.10045.4.3.2"), 0, 2, 1, 0, 0, 0));
  EXPECT_FALSE(d.isSameByOID(wxS("1.2.840.10045.4.3.2"), 0, 2, 2, 0, 0, 0));
  EXPECT_FALSE(d.isSameByOID(wxS("1.2.840.10045.4.3"), 0, 1, 1, 0, 0, 0));
  EXPECT_FALSE(d.isSameByName(wxS("1.2.840.10045.4.3.2"), 0, 1, 1, 0, 0, 0));
}

}  // namespace
