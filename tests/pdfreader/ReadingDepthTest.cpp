// How deep the readings of objects that need one another may nest (platform/src/pdf/ParseBounds.h):
// any chain a document makes, whatever relation links it, ends at the same bound, refuses the
// document there, and leaves the count as it was for the readings that follow.

#include "pdf/ParseBounds.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using vesk::pdf::kMaxReadingDepth;
using vesk::pdf::ParseBounds;

TEST(ReadingDepth, RefusesTheReadingBeyondTheBound) {
  ParseBounds bounds;
  {
    std::vector<std::unique_ptr<ParseBounds::Reading>> nested;
    for (int i = 0; i < kMaxReadingDepth; ++i)
      nested.push_back(std::make_unique<ParseBounds::Reading>(bounds));
    EXPECT_FALSE(bounds.refused());
    EXPECT_THROW(ParseBounds::Reading{bounds}, PoDoFo::PdfError);
    EXPECT_TRUE(bounds.refused());
  }
  // The readings that ended count no more: as many nest again, and no more.
  std::vector<std::unique_ptr<ParseBounds::Reading>> again;
  for (int i = 0; i < kMaxReadingDepth; ++i) again.push_back(std::make_unique<ParseBounds::Reading>(bounds));
  EXPECT_THROW(ParseBounds::Reading{bounds}, PoDoFo::PdfError);
}

}  // namespace
