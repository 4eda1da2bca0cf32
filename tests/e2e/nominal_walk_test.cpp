// A nominal covariate of many categories: the command line warns once on
// standard error that its search is long, and the dialogue's texts stay as
// they were.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "e2e/harness.h"

namespace oxlan::e2e {
namespace {

// 22 codes: the root's walk scores 2^21 - 1 subsets, more than 2^20.
std::string twenty_two_codes() {
  std::mt19937 rng(22);
  std::string text = "o n r c\n";
  for (int i = 0; i < 900; ++i) {
    const int code = static_cast<int>(rng() % 22);
    text += std::to_string(rng() % 50) + " " + std::to_string(code) + " " + std::to_string(5 + rng() % 400 + 30 * (code % 4)) +
            " " + std::to_string(rng() % 3 != 0 ? 1 : 0) + "\n";
  }
  return text;
}

TEST(NominalWalk, TheCommandLineWarnsOfALongWalkOnce) {
  const std::string warning =
      "oxlan: warning: nominal covariate \"x2\" has 22 categories in node 0, so its split search there scores "
      "2097151 subsets of them; this may take minutes (--nominal-order scores 21 cuts instead)\n";
  for (const char* method : {"1", "1,4,5"}) {
    const RunResult r = run_oxlan_args({"-m", method, "many.dat"}, {{"many.dat", twenty_two_codes()}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, warning) << method;
  }
  // Fewer codes walk fewer subsets: no warning.
  std::string few = "o n r c\n";
  for (int i = 0; i < 300; ++i) few += std::to_string(i % 17) + " " + std::to_string(i % 20) + " " + std::to_string(1 + i % 97) + " 1\n";
  const RunResult r = run_oxlan_args({"-m", "1", "few.dat"}, {{"few.dat", few}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// Cross-validation warns as growing does, once for all its fits.
TEST(NominalWalk, CrossValidationWarnsOnceToo) {
  const RunResult r = run_oxlan_args({"cv", "-q", "-m", "1", "--folds", "2", "many.dat"}, {{"many.dat", twenty_two_codes()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "oxlan: warning: nominal covariate \"x2\" has 22 categories in node 0, so its split search there scores "
            "2097151 subsets of them; this may take minutes (--nominal-order scores 21 cuts instead)\n");
}

TEST(NominalWalk, TheDialogueSaysNothingMore) {
  const RunResult r = run_oxlan("many.dat\n1\n", {{"many.dat", twenty_two_codes()}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace oxlan::e2e
