// Files as users get them from spreadsheets, exports and other programs, and
// data at the edges of what can be grown. Whatever the file, the run ends with
// its defined message and status, or with its tree; never with a crash, a hang
// or a report presented as complete when it is not. (Values the reader rejects
// one by one are in reader_messages_test.cpp.)
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace oxlan::e2e {
namespace {

const std::string kPrompt = "\nPlease enter data file name: ";
const std::string kPress = "Press Enter to end this program!";
const std::string kNoCovariate = "ERROR: No covariate!" + kPress;

// 16 records that one split separates perfectly: covariate 1 is 0 for the
// long survivors and 1 for the short ones; covariate 2 is constant. Every
// method splits the root into 8 and 8 at cut 0 and no further.
std::string separable(int records = 16, const std::string& line_end = "\n") {
  std::string text = "o o r c" + line_end;
  for (int i = 0; i < records; ++i)
    text += std::to_string(i % 2) + " 5 " + std::to_string(i % 2 ? 1 + 3 * i : 100 + i) + " 1" + line_end;
  return text;
}

// The rows of the first tree table of a report (the grown tree of its first method).
std::vector<std::string> grown_rows(const std::string& report) {
  const std::string head = " value    \n";
  std::vector<std::string> rows;
  size_t at = report.find(head);
  if (at == std::string::npos) return rows;
  std::istringstream in(report.substr(at + head.size()));
  for (std::string line; std::getline(in, line) && !line.empty();) rows.push_back(line);
  return rows;
}

// The root row of a split at cut 0 on covariate `var` into two nodes of 8.
std::string split_root(int var) { return "0 \t 16 \t 1 \t 2 \t " + std::to_string(var) + " \t       0.00"; }

struct Rejected {
  const char* what;
  std::string data;
  int status;
  std::string out;  // standard output after the prompt
  std::string err;
};

TEST(HostileFiles, EndWithTheirMessageAndStatus) {
  const std::string digits(10'000'000, '1');
  const std::string frame = "Numerical Recipes run-time error ...\n";
  const std::vector<Rejected> cases = {
      // A byte-order mark is part of the first token, which is then no column code.
      {"UTF-8 byte-order mark", "\xEF\xBB\xBFo r c\n1 5 1\n", 255, kNoCovariate, ""},
      {"NUL byte in the header", std::string("o\0 r c\n1 5 1\n", 13), 255, kNoCovariate, ""},
      {"UTF-16 text", std::string("o\0 \0r\0 \0c\0\n\0", 12), 255, kNoCovariate, ""},
      {"binary garbage (a PNG image)", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20), 255, kNoCovariate, ""},
      {"a header token of 10 MB", std::string(10'000'000, 'o') + " r c\n1 5 1\n", 255, kNoCovariate, ""},
      {"a value of 10 MB digits", "o r c\n" + digits + " 5 1\n", 255,
       "Value is not a finite number at line 1 variable number 1 value = " + digits + " !!!\n" + kPress, ""},
      {"a record cut short in the middle of a line", "o r c\n1 5 1\n2 6 0\n3 7", 255,
       "Data file not complete error at line 3 variable number 2 value = 7 !!!\n" + kPress, ""},
      {"header only, with CRLF", "o r c\r\n", 1, "",
       frame + "error in matrix\n...now exiting to system...\n" + kPress},
      {"an indicator of -1 in a kept record", "o r c\n1 5 1\n2 6 -1\n", 255,
       "Censoring indicator must be 0 or 1 at line 2 variable number 3 value = -1 !!!\n" + kPress, ""},
  };
  for (const Rejected& c : cases) {
    const RunResult r = run_oxlan("t.dat\n\n", {{"t.dat", c.data}});
    EXPECT_FALSE(r.timed_out) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(from(r.out, kPrompt), kPrompt + c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.files.count("t.inf"), 0u) << c.what;
    EXPECT_EQ(r.files.count("t.ps"), 0u) << c.what;
  }
}

// A "file" that never ends: its one token grows until memory runs out, and
// the run ends with a fatal error instead of an abort.
TEST(HostileFiles, ATokenWithoutEndRunsOutOfMemoryAsAFatalError) {
#ifdef OXLAN_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit this test sets";
#endif
  RunOptions options;
  options.memory_limit_bytes = 512ul << 20;
  const RunResult r = run_oxlan_with("/dev/zero\n", options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(from(r.out, kPrompt), kPrompt);
  EXPECT_EQ(r.err, "Numerical Recipes run-time error ...\nallocation failure: out of memory\n"
                   "...now exiting to system...\n" + kPress);
}

// Line ends, blanks and bytes after a number carry no meaning: the run gives
// the report, drawing and console output of the plain file.
TEST(HostileFiles, LineEndsAndStrayBytesReadLikeThePlainFile) {
  const std::string plain = separable(20);
  std::string nul_after_values = plain;  // "5\0junk" reads as 5, like "12abc" as 12
  for (size_t at = nul_after_values.find(" 5 "); at != std::string::npos; at = nul_after_values.find(" 5 ", at + 3))
    nul_after_values.insert(at + 2, std::string("\0junk", 5));
  // An ignored first column whose value in the first record is 10 MB long.
  std::string long_ignored = "d ";
  std::istringstream lines(plain);
  int line_number = 0;
  for (std::string line; std::getline(lines, line); ++line_number) {
    if (line_number == 1) long_ignored += std::string(10'000'000, 'x') + " ";
    if (line_number > 1) long_ignored += "x ";
    long_ignored += line + "\n";
  }
  const struct {
    const char* what;
    std::string data;
  } cases[] = {
      {"CRLF line ends", separable(20, "\r\n")},
      {"lone-CR line ends", separable(20, "\r")},
      {"tabs, vertical tabs and form feeds", separable(20, "\t\v\f")},
      {"no line end after the last record", plain.substr(0, plain.size() - 1)},
      {"NUL bytes after values", nul_after_values},
      {"an ignored column with a token of 10 MB", long_ignored},
  };
  const RunResult expected = run_oxlan("t.dat\n\n", {{"t.dat", plain}});
  ASSERT_EQ(expected.status, 0);
  ASSERT_EQ(grown_rows(expected.files.at("t.inf")).size(), 3u);
  for (const auto& c : cases) {
    RunResult r = run_oxlan("t.dat\n\n", {{"t.dat", c.data}});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(from(r.out, kPrompt), from(expected.out, kPrompt)) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.files["t.inf"], expected.files.at("t.inf")) << c.what;
    EXPECT_EQ(r.files["t.ps"], expected.files.at("t.ps")) << c.what;
  }
}

TEST(HostileFiles, AHeaderOfOneHundredThousandColumns) {
  // 99,998 covariates, all constant but the last, which separates the cases.
  const int covariates = 99'998;
  std::string data;
  for (int j = 0; j < covariates; ++j) data += "o ";
  data += "r c\n";
  const std::string plain = separable();
  for (size_t at = plain.find('\n') + 1; at < plain.size();) {
    const size_t end = plain.find('\n', at);
    const std::string record = plain.substr(at, end - at);  // "x 5 time 1"
    for (int j = 1; j < covariates; ++j) data += "7 ";
    data += record.substr(0, 1) + record.substr(3) + "\n";
    at = end + 1;
  }
  const RunResult r = run_oxlan("t.dat\n\n", {{"t.dat", data}});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string& report = r.files.at("t.inf");
  EXPECT_EQ(grown_rows(report).size(), 3u);
  EXPECT_EQ(grown_rows(report).at(0).rfind(split_root(covariates), 0), 0u) << grown_rows(report).at(0);
}

// Degenerate data, method by method: nodes of the grown tree (nullopt: any
// tree), or the fatal ending.
struct Degenerate {
  const char* what;
  std::string data;
  std::optional<int> nodes[5];  // methods 1..5; 0 marks the fatal ending of the row
  std::string fatal = "";       // message of the fatal ending
};

TEST(DegenerateData, GrowTheTreeTheStoppingRulesGiveOrEndAsDefined) {
  auto make = [](int n, auto line) {
    std::string text = "o o r c\n";
    for (int i = 0; i < n; ++i) text += line(i);
    return text;
  };
  auto num = [](int v) { return std::to_string(v); };
  const std::string all_censored =
      make(40, [&](int i) { return num(i % 7) + " " + num(i % 3) + " " + num(1 + i) + " 0\n"; });
  const std::string same_time_mixed =
      make(40, [&](int i) { return num(i % 7) + " " + num(i % 3) + " 7 " + num(i % 2) + "\n"; });
  const std::string same_time_deaths =
      make(40, [&](int i) { return num(i % 7) + " " + num(i % 3) + " 7 1\n"; });
  const std::string constant_covariates =
      make(40, [&](int i) { return "3 4 " + num(1 + (i * 7) % 40) + " " + num(i % 2) + "\n"; });
  const std::optional<int> any;
  const std::vector<Degenerate> cases = {
      {"1 record", "o r c\n2 5 1\n", {1, 1, 1, 1, 1}},
      {"15 records", separable(15), {1, 1, 1, 1, 1}},
      {"16 records", separable(16), {3, 3, 3, 3, 3}},
      {"every covariate constant", constant_covariates, {1, 1, 1, 1, 1}},
      {"every time equal, every case a death", same_time_deaths, {1, 1, 1, 1, 1}},
      // One event time: the log-rank and Kaplan-Meier rules see no difference
      // between any two groups; the hazard and the impurity still can.
      {"every time equal, deaths and censored cases", same_time_mixed, {any, 1, 1, any, any}},
      // No death: method 1 has no hazard to start from, methods 2 and 3 no event
      // to compare, while methods 4 and 5 still split on the times.
      {"every case censored", all_censored, {0, 1, 1, any, any}, "error in initialization"},
  };
  for (const Degenerate& c : cases) {
    for (int m = 1; m <= 5; ++m) {
      RunResult r = run_oxlan("t.dat\n" + std::to_string(m) + "\n", {{"t.dat", c.data}});
      const std::optional<int>& nodes = c.nodes[m - 1];
      const std::string what = std::string(c.what) + ", method " + std::to_string(m);
      if (nodes == 0) {
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err, "Numerical Recipes run-time error ...\n" + c.fatal +
                             "\n...now exiting to system...\n" + kPress)
            << what;
        continue;
      }
      EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
      EXPECT_EQ(r.err, "") << what;
      const std::string& report = r.files["t.inf"];
      EXPECT_NE(report.find("After Prune\n"), std::string::npos) << what;
      const std::vector<std::string> rows = grown_rows(report);
      if (nodes) {
        EXPECT_EQ(static_cast<int>(rows.size()), *nodes) << what << "\n" << report;
      } else {
        EXPECT_GE(rows.size(), 1u) << what;
      }
      if (nodes == 3) {
        EXPECT_EQ(rows.at(0).rfind(split_root(1), 0), 0u) << what << "\n" << rows.at(0);
      }
    }
  }
}

// Standard input that ends at any of the program's questions: the run goes on
// with the defined answer (no file name, the overwrite confirmed, all methods).
TEST(ClosedInput, EveryQuestionHasAnAnswerAtTheEndOfInput) {
  const RunResult at_name = run_oxlan("");
  EXPECT_EQ(at_name.status, 255);
  EXPECT_EQ(from(at_name.out, kPrompt), kPrompt + " Data file does not exist!\n" + kPress + "\n");

  // The name is the last thing typed, without a line end: the overwrite
  // warning and the menu both meet the end of input.
  const RunResult at_warning = run_oxlan("t.dat", {{"t.dat", separable()}, {"t.inf", "old report"}});
  EXPECT_EQ(at_warning.status, 0);
  EXPECT_NE(at_warning.out.find(kPrompt + "t.inf Exist, program will overwrite it!!! (Use control-C to break)\n"
                                "-----"),
            std::string::npos)
      << at_warning.out;
  EXPECT_NE(at_warning.out.find("Your choose ALL methods\n"), std::string::npos);
  EXPECT_EQ(at_warning.files.at("t.inf").rfind("constant hazard method\n", 0), 0u);
}

}  // namespace
}  // namespace oxlan::e2e
