// The reader takes the file in large blocks: what it reports must not depend
// on where a block ends. Tokens of several megabytes lie across blocks; a
// message quotes the token as the file spells it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"

namespace oxlan::e2e {
namespace {

const std::string kPrompt = "\nPlease enter data file name: ";
const std::string kPress = "Press Enter to end this program!";

TEST(ReaderBlocks, MessagesQuoteTheTokenAsWritten) {
  // Records of about 1 KB, so that the file spans several blocks.
  std::string records;
  for (int i = 0; i < 3000; ++i) records += std::string(1000, '0') + std::to_string(i % 7) + " 5 1\n";
  const std::string long_last = std::string(3'000'000, '8');
  const std::string long_two = "2." + std::string(3'000'000, '0');
  std::string codes = "n r c\n";
  for (int code = 0; code < 25; ++code) codes += std::to_string(code) + " 5 1\n";
  const struct {
    const char* what;
    std::string data;
    std::string message;
  } cases[] = {
      {"a partial last record whose token spans blocks", "o r c\n" + records + "1 " + long_last,
       "Data file not complete error at line 3001 variable number 2 value = " + long_last + " !!!\n"},
      {"a bad indicator after megabytes of records", "o r c\n" + records + "1 5 " + long_two,
       "Censoring indicator must be 0 or 1 at line 3001 variable number 3 value = " + long_two + " !!!\n"},
      {"a 26th code spelled as a decimal", codes + "2.5e1 5 1\n",
       "Nominal covariate has more than 25 distinct codes (missing counted) at line 26 variable number 1 value = "
       "2.5e1 !!!\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run_oxlan("t.dat\n", {{"t.dat", c.data}});
    EXPECT_EQ(r.status, 255) << c.what;
    EXPECT_EQ(from(r.out, kPrompt), kPrompt + c.message + kPress) << c.what;
  }
}

}  // namespace
}  // namespace oxlan::e2e
