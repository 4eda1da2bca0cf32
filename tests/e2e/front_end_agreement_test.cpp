// The growing call and `oxlan cv` take the same thread range, from the
// option and from OXLAN_THREADS, and the same method names in any case; the
// console dialogue never starts more threads than the range allows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/environment.h"

namespace oxlan::e2e {
namespace {

using oxlan::testing::ScopedVariable;

const InputFiles& veteran() {
  static const InputFiles files{{"veteran.dat", source_file("examples/veteran.dat")}};
  return files;
}

// The growing call, or cv with two folds, on veteran.dat with more arguments.
std::vector<std::string> command(bool cv, std::vector<std::string> more) {
  std::vector<std::string> args;
  if (cv) args = {"cv", "--folds", "2"};
  else args = {"-q"};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back("veteran.dat");
  return args;
}

TEST(FrontEndAgreement, ThreadCountsAboveTheCapAreRefusedByGrowAndCv) {
  for (const bool cv : {false, true}) {
    const RunResult given = run_oxlan_args(command(cv, {"--threads", "99999999"}), veteran());
    EXPECT_EQ(given.status, 2) << cv;
    EXPECT_NE(given.err.find("--threads: '99999999' is not a whole number from 1 to 1024"), std::string::npos)
        << given.err;
    const ScopedVariable threads("OXLAN_THREADS", "99999999");
    const RunResult environment = run_oxlan_args(command(cv, {}), veteran());
    EXPECT_EQ(environment.status, 2) << cv;
    EXPECT_NE(environment.err.find("OXLAN_THREADS: '99999999' is not a whole number from 1 to 1024"),
              std::string::npos)
        << environment.err;
    EXPECT_TRUE(environment.files.count("veteran.inf") == 0 && environment.files.count("veteran.ps") == 0);
  }
}

// The console dialogue has no message for it: a count above the cap is no
// setting there, as any other value out of range, and the run is the same.
TEST(FrontEndAgreement, TheDialogueLeavesAThreadCountAboveTheCapAside) {
  const RunResult plain = run_oxlan("veteran.dat\n2\n", veteran());
  ASSERT_EQ(plain.status, 0) << plain.err;
  const ScopedVariable threads("OXLAN_THREADS", "99999999");
  const RunResult capped = run_oxlan("veteran.dat\n2\n", veteran());
  EXPECT_EQ(capped.status, 0) << capped.err;
  EXPECT_EQ(capped.out, plain.out);
  EXPECT_EQ(capped.files, plain.files);
}

TEST(FrontEndAgreement, MethodNamesInAnyCaseInGrowAndCv) {
  for (const bool cv : {false, true}) {
    const RunResult lower = run_oxlan_args(command(cv, {"--threads", "2", "-m", "2,km"}), veteran());
    ASSERT_EQ(lower.status, 0) << lower.err;
    for (const char* method : {"LOGRANK,KM", "LogRank,3"}) {
      const RunResult other = run_oxlan_args(command(cv, {"--threads", "2", "-m", method}), veteran());
      ASSERT_EQ(other.status, 0) << other.err;
      EXPECT_EQ(other.out, lower.out) << method;
      EXPECT_EQ(other.files, lower.files) << method;
    }
    const RunResult all = run_oxlan_args(command(cv, {"--threads", "2", "-m", "ALL"}), veteran());
    EXPECT_EQ(all.status, 0) << all.err;
  }
}

}  // namespace
}  // namespace oxlan::e2e
