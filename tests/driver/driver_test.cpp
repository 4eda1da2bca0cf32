// The run as the user meets it: the banner and prompt, the menu and its
// choice rules, the order of the report's blocks, the overwrite warning, and
// output files that cannot be created or written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "output/postscript.h"

namespace oxlan::e2e {
namespace {

namespace fs = std::filesystem;

// Each test runs the program on scripted standard input, then checks its exit status, its printed
// text and the files it leaves. The input is used up in order: the file name line, one character
// if an overwrite warning appears, then the menu answer. Most checks compare the output from the
// prompt onward, so the banner is tested only once. Reports are judged by their title blocks,
// which block_head builds and has_blocks looks for in sequence.
const std::string kPrompt = "\nPlease enter data file name: ";
const std::string kPress = "Press Enter to end this program!";
const std::string kRule(58, '=');

// A final newline adds no extra element, but an empty line counts: "a\n\n" gives "a" and "".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Banner, ThenThePromptThenTheMissingFileMessage) {
  const RunResult r = run_oxlan("nosuch.dat\n");
  // A process that exits with -1 is seen by its parent as 255, since only the low eight bits are
  // kept.
  EXPECT_EQ(r.status, 255);
  const size_t prompt = r.out.find(kPrompt);
  ASSERT_NE(prompt, std::string::npos);
  // The comparison runs to the end of the output, so nothing may follow. Here a newline comes
  // after kPress; the failures of output files below end without one.
  EXPECT_EQ(r.out.substr(prompt), kPrompt + " Data file does not exist!\n" + kPress + "\n");
  const std::vector<std::string> banner = lines_of(r.out.substr(0, prompt));
  // This must stop the test on a mismatch, because the checks below index up to banner[13].
  ASSERT_EQ(banner.size(), 14u);
  EXPECT_EQ(banner[0], kRule);
  EXPECT_EQ(banner[1], "This OXLAN program grows survival trees using 4 splitting");
  for (int i = 2; i <= 5; ++i) EXPECT_FALSE(banner[i].empty()) << "attribution line " << i;
  EXPECT_EQ(banner[6], "");
  EXPECT_EQ(banner[7], "Warning: the users of this program bear all responsibilities");
  EXPECT_EQ(banner[8], "for their own use. Feel free to inform me the errors or ");
  EXPECT_EQ(banner[9], "submit suggestions.");
  EXPECT_EQ(banner[10], "");
  EXPECT_FALSE(banner[11].empty()) << "date line";
  EXPECT_EQ(banner[12], kRule);
  // The banner closes with an empty line of its own; the newline that opens kPrompt comes after it
  // and is not counted among the 14.
  EXPECT_EQ(banner[13], "");
  EXPECT_EQ(r.err, "");
}

const char* const kMenu =
    "-----------------------------------------------------------------------\n"
    "Choose splitting method \n [enter for all splitting method(default)] or\n"
    " 1 for Likelihood or\n"
    " 2 for Log-Rank or\n"
    " 3 for Kaplan-Meiser Distance or\n"
    " 4 for Adaptive Normalization or\n"
    " 5 for Global Normalization\n";

// The title block of method m before (grown) or after pruning.
std::string block_head(int m, bool after) {
  // Both tables are indexed by m - 1, so m must be from 1 to 5.
  static const char* const titles[] = {"constant hazard method\n", "log rank method\n", "Gordon-Olshen method\n",
                                       "adaptive normalization\n", "global normalization\n"};
  static const char* const underlines[] = {"----------------------\n", "---------------\n", "--------------------\n",
                                           "----------------\n", "----------------\n"};
  std::string head = std::string(titles[m - 1]) + underlines[m - 1];
  if (after) return head + "After Prune\n";
  // Method 3's grown block has only its title and underline, which makes it a prefix of its pruned
  // block.
  return m == 3 ? head : head + "Before Prune\n";
}

// True when the report is made of the blocks of `methods` in order: the first
// at the very start, every later title block preceded by an empty line pair.
::testing::AssertionResult has_blocks(const std::string& report, const std::vector<int>& methods) {
  // The search resumes after the last head found, which enforces the order. It also keeps method 3
  // honest: if its grown block were missing, the shorter head would match the pruned block, and
  // the next search would then find nothing.
  size_t at = 0;
  bool first = true;
  for (int m : methods) {
    for (bool after : {false, true}) {
      const std::string head = (first ? "" : "\n\n") + block_head(m, after);
      const size_t found = report.find(head, at);
      // The first head must stand at position 0; a later one may be any distance on, since the
      // tables lie between.
      if (found == std::string::npos || (first && found != 0))
        return ::testing::AssertionFailure() << "method " << m << (after ? " after" : " before") << " block missing";
      at = found + head.size();
      first = false;
    }
  }
  // Both "Before Prune" and "After Prune" end this way, so a block of a method that was not asked
  // for shows up here, even one of method 3 through its second title.
  if (report.find("Prune\n", at) != std::string::npos) return ::testing::AssertionFailure() << "extra blocks";
  return ::testing::AssertionSuccess();
}

TEST(Menu, OneDigitFromOneToFiveRunsThatMethodAnythingElseRunsAll) {
  const std::vector<int> all = {1, 2, 3, 4, 5};
  // Only the first character counts: "12\n" runs method 1. The answer "3" has no newline, so a
  // choice cut off by the end of input still holds.
  const struct {
    const char* answer;  // what follows the file name's line
    const char* choice_line;
    std::vector<int> methods;
  } cases[] = {
      {"\n", "Your choose ALL methods\n", all},
      {"", "Your choose ALL methods\n", all},  // end of input
      {"7\n", "Your choose ALL methods\n", all},
      {"x\n", "Your choose ALL methods\n", all},
      {"0\n", "Your choose ALL methods\n", all},
      {"12\n", "Your choice is Method 1\n", {1}},
      {"3", "Your choice is Method 3\n", {3}},
      {"5\n", "Your choice is Method 5\n", {5}},
  };
  const std::string data = source_file("examples/veteran.dat");
  for (const auto& c : cases) {
    const RunResult r = run_oxlan(std::string("veteran.dat\n") + c.answer, {{"veteran.dat", data}});
    EXPECT_EQ(r.status, 0) << c.answer;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the rest of the output free.
    EXPECT_EQ(from(r.out, kPrompt).rfind(kPrompt + kMenu + c.choice_line +
                                             "\n\nThe initial and prune tree output are in veteran.inf\n",
                                         0),
              0u)
        << c.answer << r.out;
    // The report must exist before at() reads it, or the lookup would throw.
    ASSERT_EQ(r.files.count("veteran.inf"), 1u);
    EXPECT_TRUE(has_blocks(r.files.at("veteran.inf"), c.methods)) << c.answer;
    EXPECT_EQ(r.files.count("veteran.ps"), 1u);
    // Neither output was there beforehand, so no overwrite warning may appear.
    EXPECT_EQ(r.out.find("Exist"), std::string::npos);
  }
}

TEST(OutputFiles, AnExistingReportIsAnnouncedThenOverwritten) {
  // The warning waits for one character ("X"); the menu then reads "2".
  const RunResult r = run_oxlan("t.dat\nX2\n", {{"t.dat", source_file("examples/veteran.dat")},
                                                {"t.inf", "old report\n"},
                                                {"t.ps", "old drawing\n"}});
  EXPECT_EQ(r.status, 0);
  // The menu follows the t.inf warning directly, so the existing t.ps gets no warning of its own
  // and takes no character from the input.
  EXPECT_EQ(from(r.out, kPrompt).rfind(kPrompt + "t.inf Exist, program will overwrite it!!! (Use control-C to break)\n" +
                                           kMenu + "Your choice is Method 2\n",
                                       0),
            0u)
      << r.out;
  EXPECT_TRUE(has_blocks(r.files.at("t.inf"), {2}));
  EXPECT_EQ(r.files.at("t.ps").find("old drawing"), std::string::npos);
}

// A symlink in place of an output file.
RunOptions with_link(const std::string& name, const std::string& target) {
  RunOptions options;
  options.files = {{"t.dat", source_file("examples/veteran.dat")}};
  // The lambda runs after this function has returned, so it holds copies of both strings;
  // references would dangle.
  options.prepare = [name, target](const fs::path& dir) { fs::create_symlink(target, dir / name); };
  return options;
}

TEST(OutputFiles, AReportThatCannotBeCreatedEndsTheRunBeforeTheDrawing) {
  // The link's folder does not exist, so opening it for reading fails and gives no warning, and
  // creating the file fails too.
  const RunResult r = run_oxlan_with("t.dat\n\n", with_link("t.inf", "/nonexistent-dir/t.inf"));
  EXPECT_EQ(r.status, 255);
  // Full equality, not a prefix: the run stops without showing the menu.
  EXPECT_EQ(from(r.out, kPrompt), kPrompt + "Cannot over-write to file t.inf. It seems protected.\n" + kPress);
  EXPECT_EQ(r.files.count("t.ps"), 0u);
}

TEST(OutputFiles, ADrawingThatCannotBeCreatedLeavesAnEmptyReport) {
  const RunResult r = run_oxlan_with("t.dat\n\n", with_link("t.ps", "/nonexistent-dir/t.ps"));
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(from(r.out, kPrompt), kPrompt + "Cannot over-write to file t.ps. It seems protected.\n" + kPress);
  // The report is opened before the drawing, so it already exists when the drawing fails, but no
  // method has written to it.
  ASSERT_EQ(r.files.count("t.inf"), 1u);
  EXPECT_EQ(r.files.at("t.inf"), "");
}

TEST(OutputFiles, AReportOnAFullDiskIsAFailure) {
  // /dev/full opens for reading, so the warning comes first and eats "\n".
  const RunResult r = run_oxlan_with("t.dat\n\n2", with_link("t.inf", "/dev/full"));
  EXPECT_EQ(r.status, 255);
  // The menu was reached and answered, so the lost write comes to light only later in the run.
  EXPECT_NE(r.out.find("Your choice is Method 2\n"), std::string::npos);
  const std::string failure = "Cannot write to file t.inf. The disk may be full.\n" + kPress;
  // Taking the smaller size keeps the subtraction from wrapping below zero when the output is
  // shorter than the message; the whole output is then compared and shown.
  EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), failure.size())), failure) << r.out;
}

TEST(OutputFiles, ADrawingOnAFullDiskIsAFailure) {
  // The prolog goes to a scratch file, removed when closed, just to learn its length. With nothing
  // to write, a full disk would not fail at this point and the test would not apply.
  std::FILE* probe = std::tmpfile();
  ASSERT_NE(probe, nullptr);
  ps_format(probe);
  const long prolog = std::ftell(probe);
  std::fclose(probe);
  if (prolog <= 0) GTEST_SKIP() << "the drawing's prolog is not written yet";
  // The prolog cannot be written: the run ends before the menu.
  const RunResult r = run_oxlan_with("t.dat\n\n", with_link("t.ps", "/dev/full"));
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(from(r.out, kPrompt), kPrompt + "Cannot write to file t.ps. The disk may be full.\n" + kPress);
}

}  // namespace
}  // namespace oxlan::e2e
