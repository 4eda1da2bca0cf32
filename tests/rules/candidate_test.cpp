// The daughter-size rule that the split search hands the criteria.
#include "rules/candidate.h"

#include <gtest/gtest.h>

namespace oxlan {
namespace {

TEST(DaughterSizes, DefaultNeedsEightCasesOnEachSide) {
  const DaughterSizes sizes;
  EXPECT_FALSE(sizes.admits(7, 9));
  EXPECT_FALSE(sizes.admits(9, 7));
  EXPECT_TRUE(sizes.admits(8, 8));
}

// Ten ascending values in runs of 2, 1, 2, 3, 2: the cuts after runs 1..4
// leave 2, 3, 5 and 8 cases on the left.
TEST(DaughterSizes, AdmissibleCutsAreOneRange) {
  const int ends[] = {0, 2, 3, 5, 8, 10};
  struct Case {
    int min_leaf, first, last;
  } const cases[] = {
      {1, 1, 4},  // every cut
      {2, 1, 4},  // 2 left at the first cut, 2 right at the last
      {3, 2, 3},  // 3..7 on the left
      {5, 3, 3},  // exactly 5 and 5
      {6, 4, 3},  // none: 6 left needs the cut at 8, which leaves 2 right
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.min_leaf);
    const CutRange range = DaughterSizes{c.min_leaf}.cuts(ends, 5, 10);
    EXPECT_EQ(range.first, c.first);
    EXPECT_EQ(range.last, c.last);
  }
  // One run offers no cut.
  const int one[] = {0, 10};
  const CutRange none = DaughterSizes{1}.cuts(one, 1, 10);
  EXPECT_GT(none.first, none.last);
}

TEST(SplitCandidate, WithoutADivisionItBeatsNothing) {
  const SplitCandidate none;
  EXPECT_FALSE(none.admissible());
  EXPECT_FALSE(none.value < 0.0f || none.value > 0.0f || none.value == 0.0f);
}

}  // namespace
}  // namespace oxlan
