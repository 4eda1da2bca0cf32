// The likelihood method on data it cannot grow: without any death the run
// ends at its start with the fatal message and status 1.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"

namespace oxlan::e2e {
namespace {

TEST(LikelihoodMethod, AllCensoredDataStopsAtTheStart) {
  // Method 1 runs first in the run of all five as well.
  std::string data = "o r c\n";
  for (int i = 1; i <= 20; ++i) data += std::to_string(i % 4) + " " + std::to_string(i) + " 0\n";
  for (const char* choice : {"1", "\n"}) {
    const RunResult r = run_oxlan(std::string("cens.dat\n") + choice, {{"cens.dat", data}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("210.000000 0.000000\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err,
              "Numerical Recipes run-time error ...\nerror in initialization\n...now exiting to system...\n"
              "Press Enter to end this program!");
    EXPECT_EQ(r.files.at("cens.inf"), "");
  }
}

}  // namespace
}  // namespace oxlan::e2e
