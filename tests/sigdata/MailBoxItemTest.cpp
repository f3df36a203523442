// CMailBoxItem: range texts, copies and the index.

#include <veskapi/core/MailBoxItem.h>

#include <gtest/gtest.h>

using veskapi::core::CMailBoxItem;

namespace {

// One range text for the constructor and the begin and end it must yield; name becomes the case's
// test name suffix.
struct RangeCase {
  const char* name;
  const char* range;
  int begin, end;
};

// Prints the range text, so a failing case shows its input instead of the struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const RangeCase& c) { return os << c.range; }

class Range : public ::testing::TestWithParam<RangeCase> {};

TEST_P(Range, GivesBeginAndEnd) {
  CMailBoxItem item(wxString::FromUTF8(GetParam().range), wxS("From: a@example.org"));
  EXPECT_EQ(item.getPartBegin(), GetParam().begin);
  EXPECT_EQ(item.getPartEnd(), GetParam().end);
  EXPECT_EQ(item.getFrom(), wxS("From: a@example.org"));
  // An item built from range text starts with index -1, whatever the text holds.
  EXPECT_EQ(item.getIndex(), -1);
}

// The cases pin the parse. Two pieces split at the colon, and one trailing colon is allowed
// ("100:200:" gives 100 and 200); any other piece count gives 0 and 0. An empty or non-numeric
// piece reads 0 ("12x" reads 12). Leading blanks and signs are accepted. A value outside int makes
// both ends -1.
INSTANTIATE_TEST_SUITE_P(
    MailBoxItem, Range,
    ::testing::Values(
        RangeCase{"plain", "100:200", 100, 200}, RangeCase{"colon_at_the_end", "100:200:", 100, 200},
        RangeCase{"one_piece", "100", 0, 0}, RangeCase{"three_pieces", "1:2:3", 0, 0},
        RangeCase{"colons_at_the_end_only", "100::", 0, 0}, RangeCase{"empty_begin", ":200", 0, 200},
        RangeCase{"empty_middle_piece", "100::200", 0, 0}, RangeCase{"digits_then_letters", "12x:34", 12, 34},
        RangeCase{"blanks_and_signs", " +5: -7", 5, -7}, RangeCase{"no_digits", "ab:cd", 0, 0},
        RangeCase{"empty", "", 0, 0}, RangeCase{"colon_only", ":", 0, 0},
        RangeCase{"int_limits", "2147483647:-2147483648", 2147483647, -2147483648},
        RangeCase{"begin_beyond_int", "2147483648:200", -1, -1},
        RangeCase{"end_beyond_int", "100:-2147483649", -1, -1},
        RangeCase{"far_beyond_long", "100:99999999999999999999999", -1, -1}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

TEST(MailBoxItem, CopiesAndIndex) {
  CMailBoxItem item(10, 20, wxS("From: b@example.org"));
  EXPECT_EQ(item.getIndex(), -1);
  item.setIndex(3);
  // A copy through a pointer also carries the index set beforehand.
  CMailBoxItem copy(&item);
  EXPECT_EQ(copy.getPartBegin(), 10);
  EXPECT_EQ(copy.getPartEnd(), 20);
  EXPECT_EQ(copy.getFrom(), wxS("From: b@example.org"));
  EXPECT_EQ(copy.getIndex(), 3);
  // The cast makes the pointer constructor the one chosen; a null source gives begin 0, end 0,
  // index -1 and an empty sender.
  CMailBoxItem none(static_cast<CMailBoxItem*>(nullptr));
  EXPECT_EQ(none.getPartBegin(), 0);
  EXPECT_EQ(none.getPartEnd(), 0);
  EXPECT_EQ(none.getIndex(), -1);
  EXPECT_EQ(none.getFrom(), wxString());
}

}  // namespace
