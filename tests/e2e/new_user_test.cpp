// What a new user meets on the command line: numbers as the data file wrote
// them, R's own file flavours, honest messages, and runs that survive a closed
// standard output.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"

namespace oxlan::e2e {
namespace {

// Times in months with four decimals, two groups by x.
std::string monthly_table() {
  std::string csv = "time,status,x\n";
  const char* times[] = {"4.3039", "1.2071", "7.5513", "2.9107", "9.8812", "3.3301", "6.0417", "5.1129",
                         "8.2203", "0.7741", "4.9937", "6.6602", "2.2209", "7.9901", "3.7713", "5.5503"};
  for (int k = 0; k < 16; ++k)
    csv += std::string(times[k]) + "," + (k % 5 == 4 ? "0" : "1") + "," + std::to_string(k % 2) + "\n";
  return csv;
}

TEST(NewUser, KaplanMeierMediansAreTheTimesAsWritten) {
  const RunResult grown = run_oxlan_args({"-m", "2", "--json", "--time", "time", "--status", "status", "m.csv"},
                                         {{"m.csv", monthly_table()}});
  ASSERT_EQ(grown.status, 0) << grown.err;
  const std::string& json = grown.files.at("m.json");
  EXPECT_NE(json.find("\"median\":5.5503}"), std::string::npos) << json;  // the curve's
  EXPECT_EQ(json.find("5.5503001"), std::string::npos) << json;  // not 5.550300121307373

  const RunResult predicted =
      run_oxlan_args({"predict", "m.json", "m.csv"}, {{"m.json", json}, {"m.csv", monthly_table()}});
  ASSERT_EQ(predicted.status, 0) << predicted.err;
  EXPECT_NE(predicted.out.find(",5.5503,16,13,"), std::string::npos) << predicted.out;
  EXPECT_EQ(predicted.out.find("99999"), std::string::npos) << predicted.out;
}

}  // namespace
}  // namespace oxlan::e2e
