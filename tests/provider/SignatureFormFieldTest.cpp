// The visible-signature layout: keyword recognition, element defaults, ownership of copies and
// the cursor protocol that every consumer iterates with.

#include <veskapi/core/SignatureFormField.h>
#include <veskapi/core/SignatureFormFieldElement.h>

#include "support/HostLocale.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testutil::U;
using veskapi::core::CSignatureFormField;
using veskapi::core::CSignatureFormFieldElement;

namespace {

// The x position serves as a tag, so walks and lookups can check which element came back.
CSignatureFormFieldElement element(const char* content, int x = 0) {
  CSignatureFormFieldElement e;
  e.setContent(U(content));
  e.setXPosition(x);
  return e;
}

// The x positions of the listed elements, in the order of the cursor protocol.
std::vector<int> walk(const CSignatureFormField& layout) {
  std::vector<int> xs;
  // The starting value is irrelevant, because getFirstElement overwrites the cursor.
  int cursor = 0;
  for (auto* e = layout.getFirstElement(&cursor); e; e = layout.getNextElement(&cursor))
    xs.push_back(e->getXPosition());
  return xs;
}

struct KeywordCase {
  const char* name;
  const char* content;
  int id;
};

// CERT: keywords give ids 1 to 7 and SIG: keywords give 10 to 14; the match covers the whole
// string and ignores ASCII case only, so blanks, a trailing comma, a bare prefix, the two
// non-ASCII letter variants and plain text all give 0.
const KeywordCase kKeywords[] = {
    {"dn", "CERT:DN", 1},
    {"serial", "CERT:SERIAL", 2},
    {"issuer", "CERT:ISSUER", 3},
    {"org", "CERT:ORG", 4},
    {"ou", "CERT:OU", 5},
    {"email", "CERT:EMAIL", 6},
    {"fingerprint", "CERT:FINGERPRINT", 7},
    {"date", "SIG:DATE", 10},
    {"reason", "SIG:REASON", 11},
    {"location", "SIG:LOCATION", 12},
    {"datetz", "SIG:DATETZ", 13},
    {"dateutc", "SIG:DATEUTC", 14},
    {"lower_case", "cert:email", 6},
    {"mixed_case", "Sig:DateUtc", 14},
    // Words with an "i", which a Turkish locale folds to a dotted or dotless letter of its own.
    {"date_lower", "sig:date", 10},
    {"reason_mixed", "Sig:Reason", 11},
    {"location_mixed", "Sig:Location", 12},
    {"issuer_lower", "cert:issuer", 3},
    {"fingerprint_mixed", "Cert:Fingerprint", 7},
    {"serial_mixed", "Cert:Serial", 2},
    {"dotted_capital_i", "S\xC4\xB0G:DATE", 0},
    {"dotless_small_i", "s\xC4\xB1g:date", 0},
    {"trailing_blank", "CERT:DN ", 0},
    {"leading_blank", " SIG:DATE", 0},
    {"trailing_comma", "CERT:EMAIL,", 0},
    {"prefix_only", "SIG:DAT", 0},
    {"empty", "", 0},
    {"literal", "Signed by", 0},
};

class Keyword : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(Keyword, GivesItsContentId) { EXPECT_EQ(element(GetParam().content).getContentId(), GetParam().id); }

INSTANTIATE_TEST_SUITE_P(Layout, Keyword, ::testing::ValuesIn(kKeywords),
                         [](const ::testing::TestParamInfo<KeywordCase>& info) {
                           return std::string(info.param.name);
                         });

// The same keywords under each locale a host may have set.
class KeywordsUnderHostLocale : public testutil::HostLocaleTest {};

// Each keyword must give the same id under every host locale.
TEST_P(KeywordsUnderHostLocale, GiveTheirContentIds) {
  for (const KeywordCase& c : kKeywords) EXPECT_EQ(element(c.content).getContentId(), c.id) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Layout, KeywordsUnderHostLocale, ::testing::ValuesIn(testutil::kHostLocales),
                         testutil::LocaleName{});

// Every field of a new element is zero or empty except the text size, which is 8.
TEST(Layout, NewElementHasItsDefaults) {
  const CSignatureFormFieldElement e;
  EXPECT_EQ(e.getFieldId(), wxString());
  EXPECT_EQ(e.getContent(), wxString());
  EXPECT_EQ(e.getFormatStr(), wxString());
  for (int v : {e.getXPosition(), e.getYPosition(), e.getWidth(), e.getHeight(), e.getTextPos(),
                e.getFontName(), e.getFontStyle(), e.getBorder()})
    EXPECT_EQ(v, 0);
  EXPECT_EQ(e.getTextSize(), 8);
  EXPECT_EQ(e.getTimeOffset(), 0.0);
  EXPECT_EQ(e.getContentId(), 0);
}

// Elements to add, and the cursor values expected while walking them.
struct WalkCase {
  const char* name;
  int elements;
  std::vector<int> cursors;  // the cursor after getFirstElement and after each getNextElement
};

class CursorRun : public ::testing::TestWithParam<WalkCase> {};

// The cursor holds the index of the next element, or -1 once none is left; with three elements it
// reads 1, 2 and then -1, and background and signature are never part of the walk.
TEST_P(CursorRun, EndsWithMinusOneAndNull) {
  CSignatureFormField layout;
  auto background = element("bg");
  layout.setBackground(&background);
  layout.setSignature(&background);
  for (int i = 0; i < GetParam().elements; ++i) {
    auto e = element("x", i + 1);
    layout.addElement(&e);
  }
  EXPECT_EQ(layout.getElementCount(), GetParam().elements);
  std::vector<int> cursors;
  // 42 shows that getFirstElement overwrites the cursor, even when it returns null.
  int cursor = 42;
  const CSignatureFormFieldElement* e = layout.getFirstElement(&cursor);
  cursors.push_back(cursor);
  int seen = e ? 1 : 0;
  while (e) {
    e = layout.getNextElement(&cursor);
    if (e) {
      ++seen;
      cursors.push_back(cursor);
    }
  }
  EXPECT_EQ(cursors, GetParam().cursors);
  EXPECT_EQ(seen, GetParam().elements);
  // Calling past the end keeps returning null and keeps the cursor at -1.
  EXPECT_EQ(layout.getNextElement(&cursor), nullptr);
  EXPECT_EQ(cursor, -1);
}

INSTANTIATE_TEST_SUITE_P(Layout, CursorRun,
                         ::testing::Values(WalkCase{"none", 0, {-1}}, WalkCase{"one", 1, {-1}},
                                           WalkCase{"three", 3, {1, 2, -1}}),
                         [](const ::testing::TestParamInfo<WalkCase>& info) {
                           return std::string(info.param.name);
                         });

// A null cursor still yields the first element but makes getNextElement return null; out-of-range
// cursors (-5, the count 2, 99) return null and are reset to -1.
TEST(Layout, CursorEdges) {
  CSignatureFormField layout;
  for (int x : {1, 2}) {
    auto e = element("x", x);
    layout.addElement(&e);
  }
  EXPECT_EQ(layout.getFirstElement(nullptr)->getXPosition(), 1);
  EXPECT_EQ(layout.getNextElement(nullptr), nullptr);
  int cursor = 1;
  EXPECT_EQ(layout.getNextElement(&cursor)->getXPosition(), 2);
  EXPECT_EQ(cursor, -1);
  for (int bad : {-5, 2, 99}) {
    cursor = bad;
    EXPECT_EQ(layout.getNextElement(&cursor), nullptr) << bad;
    EXPECT_EQ(cursor, -1) << bad;
  }
}

// Indices outside 0 to count minus one give null.
TEST(Layout, GetElementBounds) {
  CSignatureFormField layout;
  for (int x : {10, 20, 30}) {
    auto e = element("x", x);
    layout.addElement(&e);
  }
  EXPECT_EQ(layout.getElement(-1), nullptr);
  EXPECT_EQ(layout.getElement(layout.getElementCount()), nullptr);
  EXPECT_EQ(layout.getElement(0)->getXPosition(), 10);
  EXPECT_EQ(layout.getElement(2)->getXPosition(), 30);
}

// setBackground and setSignature store copies: deleting the first element or changing the second
// later has no effect on them, and the signature shows "changed" because it was copied after the
// change.
TEST(Layout, HoldsCopiesAndReplacesThem) {
  CSignatureFormField layout;
  auto first = std::make_unique<CSignatureFormFieldElement>(element("first"));
  auto second = std::make_unique<CSignatureFormFieldElement>(element("second"));
  layout.setBackground(first.get());
  layout.setBackground(second.get());
  first.reset();
  second->setContent(wxS("changed"));
  ASSERT_NE(layout.getBackground(), nullptr);
  EXPECT_NE(layout.getBackground(), second.get());
  EXPECT_EQ(layout.getBackground()->getContent(), wxS("second"));
  // The held element given back replaces itself safely.
  layout.setBackground(layout.getBackground());
  layout.setSignature(second.get());
  layout.setSignature(layout.getSignature());
  EXPECT_EQ(layout.getBackground()->getContent(), wxS("second"));
  EXPECT_EQ(layout.getSignature()->getContent(), wxS("changed"));
}

// Null setters keep the held element, and addElement(nullptr) returns false without adding
// anything.
TEST(Layout, NullElementsAreIgnored) {
  CSignatureFormField layout;
  auto e = element("kept");
  layout.setBackground(&e);
  layout.setSignature(&e);
  layout.setBackground(nullptr);
  layout.setSignature(nullptr);
  EXPECT_FALSE(layout.addElement(nullptr));
  EXPECT_EQ(layout.getBackground()->getContent(), wxS("kept"));
  EXPECT_EQ(layout.getSignature()->getContent(), wxS("kept"));
  EXPECT_EQ(layout.getElementCount(), 0);
}

// Copies keep the order of insertion (3, 1, 2, not sorted) and do not follow later changes to the
// source; assignment drops the target's old element and signature, and self-assignment leaves
// everything in place.
TEST(Layout, CopiesAreDeepAndKeepTheOrder) {
  auto source = std::make_unique<CSignatureFormField>();
  auto bg = element("bg");
  source->setBackground(&bg);
  for (int x : {3, 1, 2}) {
    auto e = element("x", x);
    source->addElement(&e);
  }
  CSignatureFormField copy(*source);
  CSignatureFormField assigned;
  auto old = element("old", 9);
  assigned.addElement(&old);
  assigned.setSignature(&old);
  assigned = *source;
  source->getElement(0)->setXPosition(77);
  source->getBackground()->setContent(wxS("changed"));
  source.reset();
  for (const CSignatureFormField* layout : {&copy, &assigned}) {
    EXPECT_EQ(walk(*layout), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(layout->getBackground()->getContent(), wxS("bg"));
  }
  EXPECT_EQ(copy.getSignature(), nullptr);
  EXPECT_EQ(assigned.getSignature(), nullptr);

  CSignatureFormField& self = assigned;
  assigned = self;
  EXPECT_EQ(walk(assigned), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(assigned.getBackground()->getContent(), wxS("bg"));
}

}  // namespace
