// The command line as a user meets it: the same report and drawing bytes as
// the console dialogue, statuses and messages of good and bad calls, the
// refusal to overwrite, and no partial output after a failed run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace oxlan::e2e {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

const char* const kExamples[] = {"examples/veteran.dat", "examples/lung.dat", "tests/golden/veteran-recoded.dat"};

std::string base_of(const std::string& path) { return fs::path(path).stem().string(); }

// The dialogue's outputs for one menu answer ("" for all five methods).
RunResult dialogue(const std::string& data, const std::string& answer) {
  const std::string name = fs::path(data).filename();
  return run_oxlan(name + "\n" + answer + "\n", {{name, source_file(data)}});
}

RunResult command_line(const std::string& data, Args args, InputFiles more = {}) {
  const std::string name = fs::path(data).filename();
  args.push_back(name);
  more.emplace_back(name, source_file(data));
  return run_oxlan_args(args, more);
}

// The drawing's pages, each from its "%%Page:" line to its "ep" line; the
// prolog before them in [0].
std::vector<std::string> pages_of(const std::string& drawing) {
  std::vector<std::string> parts;
  size_t at = 0;
  size_t next = drawing.find("%%Page: ");
  parts.push_back(drawing.substr(0, next));
  while (next != std::string::npos) {
    at = next;
    next = drawing.find("%%Page: ", at + 1);
    const size_t end = next == std::string::npos ? drawing.find("%%Trailer\n", at) : next;
    std::string page = drawing.substr(at, end - at);
    page.erase(0, page.find('\n') + 1);  // without its number
    parts.push_back(page);
  }
  return parts;
}

TEST(CommandLineOutputs, SameBytesAsTheDialogue) {
  for (const char* data : kExamples) {
    SCOPED_TRACE(data);
    const std::string base = base_of(data);
    std::vector<RunResult> single;
    for (int m = 1; m <= 5; ++m) {
      single.push_back(dialogue(data, std::to_string(m)));
      const RunResult cli = command_line(data, {"-q", "-m", std::to_string(m)});
      ASSERT_EQ(cli.status, 0) << cli.err;
      EXPECT_EQ(cli.out, "");
      EXPECT_EQ(cli.err, "");
      EXPECT_EQ(cli.files.at(base + ".inf"), single.back().files.at(base + ".inf")) << m;
      EXPECT_EQ(cli.files.at(base + ".ps"), single.back().files.at(base + ".ps")) << m;
    }
    const RunResult all = dialogue(data, "");
    const RunResult cli = command_line(data, {"-q", "--threads", "2"});
    ASSERT_EQ(cli.status, 0) << cli.err;
    EXPECT_EQ(cli.files.at(base + ".inf"), all.files.at(base + ".inf"));
    EXPECT_EQ(cli.files.at(base + ".ps"), all.files.at(base + ".ps"));

    // A list: the methods' blocks joined as in the run of all five, one page
    // per method in the order given.
    const RunResult list = command_line(data, {"-q", "-m", "5,2,4"});
    ASSERT_EQ(list.status, 0) << list.err;
    const auto block = [&](int m) { return single[m - 1].files.at(base + ".inf"); };
    EXPECT_EQ(list.files.at(base + ".inf"), block(5) + "\n\n" + block(2) + "\n\n" + block(4));
    const std::vector<std::string> got = pages_of(list.files.at(base + ".ps"));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], pages_of(all.files.at(base + ".ps"))[0]);
    const int order[] = {5, 2, 4};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(got[k + 1], pages_of(single[order[k] - 1].files.at(base + ".ps"))[1]) << k;
    const std::string drawing = list.files.at(base + ".ps");
    EXPECT_NE(drawing.find("%%Page: 3 3\n"), std::string::npos);
    EXPECT_TRUE(drawing.ends_with("%%Trailer\n%%Pages: 3\n%%EOF\n"));
  }
}

TEST(CommandLineOutputs, SaysWhatItDidAndWhereItWroteIt) {
  const RunResult r = command_line("examples/veteran.dat", {"-m", "2,km", "-o", "trial"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "method 2 (logrank): 23 nodes grown, 19 after pruning\n"
            "  importance: x3 55.76, x2 29.95, x5 18.17, x4 12.66\n"
            "method 3 (km): 27 nodes grown, 9 after pruning\n"
            "  importance: x3 47.62, x2 19.66, x4 4.06\n"
            "report:  trial.inf\n"
            "drawing: trial.ps\n");
  EXPECT_EQ(r.err, "");  // no banner, no drawing lines, no progress off a terminal
  EXPECT_EQ(r.files.count("trial.inf") + r.files.count("trial.ps"), 2u);
  EXPECT_EQ(r.files.size(), 3u);  // the data file and the two outputs, no temporary file left

  // A tree that reaches the node limit with nodes still splittable says so.
  const RunResult lung = command_line("examples/lung.dat", {"-m", "2"});
  ASSERT_EQ(lung.status, 0) << lung.err;
  EXPECT_NE(lung.out.find("method 2 (logrank): 39 nodes grown, "), std::string::npos) << lung.out;
  EXPECT_NE(lung.out.find("; growth stopped at the 39-node limit\n"), std::string::npos) << lung.out;
}

TEST(CommandLineOutputs, ProgressOnRequestIsErasedWhenDone) {
  const RunResult r = command_line("examples/veteran.dat", {"-m", "2", "--progress"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("\roxlan: method 2, node 0: "), std::string::npos) << r.err;
  // The last thing on standard error blanks the line and returns to its start.
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.back(), '\r');
  EXPECT_EQ(r.err.find_first_not_of(" \r", r.err.rfind("%") + 1), std::string::npos);
  EXPECT_EQ(r.out.find("oxlan: method"), std::string::npos);
}

// Good and bad calls: status, standard output, the start of standard error.
TEST(CommandLineCalls, StatusesAndMessages) {
  struct Case {
    Args args;
    int status;
    std::string err;  // the first line of standard error
  };
  const std::string dat = source_file("examples/veteran.dat");
  const Case cases[] = {
      {{"--version"}, 0, ""},
      {{"--help"}, 0, ""},
      {{"-x", "veteran.dat"}, 2, "oxlan: unknown option -x"},
      {{"-m", "0", "veteran.dat"}, 2,
       "oxlan: --method: '0' is not a method (1 to 5, likelihood, logrank, km, adaptive, global, or all)"},
      {{"-q"}, 2, "oxlan: missing DATAFILE"},
      {{"missing.dat"}, 255, "oxlan: missing.dat: Data file does not exist!"},
      {{"-o", "nowhere/trial", "veteran.dat"}, 2, "oxlan: --output: the folder 'nowhere' does not exist"},
      {{"--time", "t", "--status", "s", "veteran.csv"}, 2, "oxlan: --time t: veteran.csv has no column of that name"},
      {{"bad.dat"}, 255, "oxlan: bad.dat: Data file not complete error at line 2 variable number 2 value = 1 !!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult r = run_oxlan_args(c.args, {{"veteran.dat", dat},
                                                {"veteran.csv", source_file("examples/veteran.csv")},
                                                {"bad.dat", "r c o\n1 1 2\n3 1\n"}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    if (c.status == 2) {
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("Run 'oxlan --help' for every option.\n"), std::string::npos) << r.err;
    }
    if (c.status != 0) {
      EXPECT_EQ(r.files.count("veteran.inf") + r.files.count("veteran.ps"), 0u);  // nothing written
      EXPECT_EQ(r.out.find("Press Enter"), std::string::npos);
      EXPECT_EQ(r.err.find("Press Enter"), std::string::npos);
    }
  }
  EXPECT_EQ(run_oxlan_args({"--version"}).out, "oxlan 1.1.0\n");
  EXPECT_TRUE(run_oxlan_args({"--help"}).out.starts_with("Usage: oxlan [OPTIONS] DATAFILE\n"));
}

TEST(CommandLineCalls, ExistingOutputsAreKeptWithoutForce) {
  const std::string dat = source_file("examples/veteran.dat");
  for (const char* existing : {"veteran.inf", "veteran.ps", "veteran.json"}) {
    SCOPED_TRACE(existing);
    const RunResult r = run_oxlan_args({"--json", "veteran.dat"}, {{"veteran.dat", dat}, {existing, "earlier"}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("oxlan: ") + existing + " exists; use -f to overwrite it\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.files.size(), 2u);  // nothing else written
    EXPECT_EQ(r.files.at(existing), "earlier");
  }
  const RunResult forced = run_oxlan_args({"-q", "-f", "-m", "1", "veteran.dat"},
                                          {{"veteran.dat", dat}, {"veteran.inf", "earlier"}});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.files.at("veteran.inf"), dialogue("examples/veteran.dat", "1").files.at("veteran.inf"));
}

// Every record censored: a data error that says so, before any method runs;
// earlier outputs stay and nothing partial is left.
TEST(CommandLineCalls, AFailedRunLeavesEarlierOutputsAlone) {
  std::string censored = "r c o\n";
  for (int i = 1; i <= 40; ++i) censored += std::to_string(i) + " 0 " + std::to_string(i % 7) + "\n";
  const InputFiles files{{"all.dat", censored}, {"all.inf", "earlier report"}, {"all.ps", "earlier drawing"}};
  const RunResult r = run_oxlan_args({"-f", "-m", "2,1", "all.dat"}, files);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "oxlan: all.dat: no record is an event: all 40 survival times are censored, so no tree can be "
                   "grown\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.files.size(), 3u) << "a temporary file was left behind";
  EXPECT_EQ(r.files.at("all.inf"), "earlier report");
  EXPECT_EQ(r.files.at("all.ps"), "earlier drawing");
}

}  // namespace
}  // namespace oxlan::e2e

namespace oxlan::e2e {
namespace {

// Sets an environment variable for the runs of one scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedVariable() { ::unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

// A table run takes the engine settings of the command line and of the
// environment as a data-file run does: with the same cut limit, the CSV and
// the .dat of lung give the same report, which the limit changes.
TEST(CommandLineSettings, TableRunsHonourThreadsAndCutLimits) {
  const InputFiles files{{"lung.dat", source_file("examples/lung.dat")},
                         {"lung.csv", source_file("examples/lung.csv")}};
  const std::vector<std::string> table{"--time",  "time", "--status", "status", "--event", "2",
                                       "--ignore", "inst", "--nominal", "sex",    "lung.csv"};
  const auto report = [&](std::vector<std::string> args, bool csv) {
    args.insert(args.begin(), {"-q", "-m", "all"});
    if (csv) {
      args.insert(args.end(), table.begin(), table.end());
    } else {
      args.push_back("lung.dat");
    }
    const RunResult r = run_oxlan_args(args, files);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.files.count("lung.inf") != 0 ? r.files.at("lung.inf") : std::string();
  };
  const std::string exact = report({}, false);
  const std::string limited = report({"--max-cuts", "2", "--threads", "1"}, false);
  ASSERT_NE(limited, exact);
  EXPECT_EQ(report({"--max-cuts", "2", "--threads", "1"}, true), limited);
  EXPECT_EQ(report({}, true), exact);
  {
    const ScopedVariable cuts("OXLAN_MAX_CUTS", "2");
    const ScopedVariable threads("OXLAN_THREADS", "1");
    EXPECT_EQ(report({}, true), limited);
    EXPECT_EQ(report({}, false), limited);
  }
}

// Every command is named where a user looks for help: the short usage after
// an error, --help, "oxlan help [COMMAND]"; predict's errors show predict's usage.
TEST(CommandLineHelp, EveryCommandIsNamedAndHelpIsACommand) {
  const RunResult error = run_oxlan_args({"-x"});
  EXPECT_EQ(error.status, 2);
  for (const char* line : {"Usage: oxlan [OPTIONS] DATAFILE\n", "       oxlan predict [OPTIONS] TREEFILE DATAFILE\n",
                           "       oxlan score [OPTIONS] TREEFILE DATAFILE\n", "       oxlan cv [OPTIONS] DATAFILE\n",
                           "       oxlan forest [OPTIONS] DATAFILE\n"})
    EXPECT_NE(error.err.find(line), std::string::npos) << line;
  const RunResult help = run_oxlan_args({"--help"});
  for (const char* pointer : {"oxlan predict --help", "oxlan score --help", "oxlan cv --help", "oxlan forest --help"})
    EXPECT_NE(help.out.find(pointer), std::string::npos) << pointer;
  EXPECT_EQ(run_oxlan_args({"help"}).out, help.out);
  for (const char* command : {"predict", "score", "cv", "forest"}) {
    const RunResult own = run_oxlan_args({command, "--help"});
    const RunResult asked = run_oxlan_args({"help", command});
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(asked.out, own.out) << command;
  }
  const RunResult predict = run_oxlan_args({"predict"});
  EXPECT_EQ(predict.status, 2);
  EXPECT_EQ(predict.err, "oxlan: predict: missing TREEFILE and DATAFILE\n"
                         "Usage: oxlan predict [OPTIONS] TREEFILE DATAFILE\nTry 'oxlan predict --help' for more.\n");
  EXPECT_EQ(run_oxlan_args({"help", "grow"}).status, 2);
}

}  // namespace
}  // namespace oxlan::e2e
