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

// Growing writes its results to files: a closed pipe or a full disk on
// standard output loses none of them and leaves no temporary file, and the
// status (3) and one line on standard error say that the messages were lost.
TEST(NewUser, AClosedOrFullStandardOutputLosesNothingAndSaysSo) {
  RunOptions options;
  options.args = {"-m", "2", "--json", "--time", "time", "--status", "status", "--event", "2", "lung.csv"};
  options.files = {{"lung.csv", source_file("examples/lung.csv")}};
  const RunResult whole = run_oxlan_with("", options);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const struct {
    StdoutTarget target;
    const char* reason;
  } cases[] = {{StdoutTarget::closed_pipe, "Broken pipe"}, {StdoutTarget::full_device, "No space left on device"}};
  for (const auto& c : cases) {
    options.stdout_target = c.target;
    const RunResult r = run_oxlan_with("", options);
    EXPECT_EQ(r.status, 3) << c.reason;
    EXPECT_EQ(r.err, std::string("oxlan: the outputs are written, but standard output did not take the messages (") +
                         c.reason + ")\n");
    std::string names;
    for (const auto& [name, content] : r.files) names += name + " ";
    // The same outputs, and nothing else: no .lung.inf.XXXXXX.
    EXPECT_TRUE(r.files == whole.files) << c.reason << ": " << names;
  }
}

}  // namespace
}  // namespace oxlan::e2e
