// oxlan cv through the real binary: the same bytes at any thread count, its
// outputs, and the requests that are usage errors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <sstream>

#include "e2e/harness.h"

namespace oxlan {
namespace {

using namespace oxlan::e2e;
using nlohmann::json;

// The file's text is read once, on the first call, and the same map serves every later run; the
// reference stays valid until the test program ends.
const InputFiles& lung() {
  static const InputFiles files{{"lung.csv", source_file("examples/lung.csv")}};
  return files;
}

// The caller's options go after the column roles and before the data file's name, so a test can
// add options, even ones without a value, and the file remains the last argument.
std::vector<std::string> lung_args(std::vector<std::string> more) {
  std::vector<std::string> args{"cv", "--time", "time", "--status", "status", "--event", "2", "--nominal", "sex",
                                "--ignore", "inst"};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back("lung.csv");
  return args;
}

TEST(CvCommand, TheSameBytesOnOneTwoAndEveryThread) {
  const std::vector<std::string> common{"--repeats", "2", "--prune-stat", "0,3.84,6.63", "--json", "--html",
                                        "--predictions", "p.csv"};
  std::vector<RunResult> runs;
  for (const char* threads : {"1", "2", ""}) {
    std::vector<std::string> more = common;
    // An entry with no characters adds no option, so that run uses the thread count the program
    // picks for itself.
    if (*threads != 0) more.insert(more.end(), {"--threads", threads});
    runs.push_back(run_oxlan_args(lung_args(more), lung()));
    ASSERT_EQ(runs.back().status, 0) << runs.back().err;
  }
  // Comparing each later run with the first is enough, since equality with one run makes them all
  // equal. Standard output is compared too, so a thread count or a timing printed there would fail
  // the test.
  for (size_t k = 1; k < runs.size(); ++k) {
    EXPECT_EQ(runs[k].out, runs[0].out);
    for (const char* name : {"lung-cv.json", "lung-cv.html", "p.csv"})
      EXPECT_EQ(runs[k].files.at(name), runs[0].files.at(name)) << name;
  }
  const RunResult& r = runs[0];
  EXPECT_NE(r.out.find("228 records (165 events), 5 folds x 2 repeats, seed 1\nhorizon: 396.5 (the 75th"),
            std::string::npos)
      << r.out;
  const json doc = json::parse(r.files.at("lung-cv.json"));
  // The null model, then 5 methods x 3 thresholds; every fit of every fold.
  EXPECT_EQ(doc.at("summary").size(), 16u);
  // 2 repeats x 5 folds x 16 models (1 null + 5 x 3) = 160 fits. The 5 choices below are one per
  // method, and the 2 entries of fold_of_record one per repeat.
  EXPECT_EQ(doc.at("fits").size(), 2u * 5u * 16u);
  EXPECT_EQ(doc.at("choices").size(), 5u);
  EXPECT_EQ(doc.at("fold_of_record").size(), 2u);
  // Each record held out once per repeat: one prediction per method, threshold and repeat.
  const std::string& p = r.files.at("p.csv");
  // The header line plus 228 x 5 x 3 x 2 = 6840 rows. The null model is not among the rows: it
  // would add 228 x 2 more.
  EXPECT_EQ(std::count(p.begin(), p.end(), '\n'), 1 + 228 * 5 * 3 * 2);
  EXPECT_EQ(p.substr(0, p.find('\n')), "repeat,record,fold,method,name,prune_stat,node,risk,S(396.5)");
  EXPECT_NE(r.files.at("lung-cv.html").find("<svg"), std::string::npos);
}

TEST(CvCommand, RecordsAreNumberedAsInTheFileAndTheLeftOutAreNamed) {
  // Thirty records; the 3rd has no time and the 10th no status. The data
  // file and the table are numbered alike, as oxlan predict numbers them.
  std::string dat = "r c o\n", csv = "t,s,x\n";
  for (int i = 1; i <= 30; ++i) {
    // 7 * i is taken modulo 23 before 10 is added, so times run from 10 to 32: record 4 gets 10 +
    // 28 % 23 = 15. Status is 1 unless i is a multiple of 3, which makes 20 events. Record 10 is
    // one of them and loses its status, while record 3 is censored, hence 19 events among the 28
    // records kept.
    const std::string t = i == 3 ? "NA" : std::to_string(10 + 7 * i % 23), s = i == 10 ? "NA" : i % 3 ? "1" : "0";
    dat += t + " " + s + " " + std::to_string(i % 5) + "\n";
    csv += t + "," + s + "," + std::to_string(i % 5) + "\n";
  }
  const std::vector<std::vector<std::string>> runs{
      {"cv", "-m", "2", "--folds", "3", "--json", "--predictions", "p.csv", "d.dat"},
      {"cv", "-m", "2", "--folds", "3", "--json", "--predictions", "p.csv", "--time", "t", "--status", "s", "d.csv"}};
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args.back());
    const RunResult r = run_oxlan_args(args, {{"d.dat", dat}, {"d.csv", csv}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("28 records (19 events), 3 folds x 1 repeat, seed 1\n"
                         "(2 records of 30 left out for a missing time or status)\n"),
              std::string::npos)
        << r.out;
    // The record number is the second column: the text after the first comma, where stoi stops at
    // the next comma. A set drops row order and repeats, so only the numbering is compared.
    // Numbers counted over the kept records alone would end at 28, not 30.
    std::set<int> numbered;
    std::istringstream lines(r.files.at("p.csv"));
    std::string line;
    // The header has to be consumed first, as stoi would throw on its word "record".
    std::getline(lines, line);
    while (std::getline(lines, line)) numbered.insert(std::stoi(line.substr(line.find(',') + 1)));
    std::set<int> expected;
    for (int i = 1; i <= 30; ++i)
      if (i != 3 && i != 10) expected.insert(i);
    EXPECT_EQ(numbered, expected);
    const json doc = json::parse(r.files.at("d-cv.json"));
    EXPECT_EQ(doc.at("records_in_file"), 30);
    EXPECT_EQ(doc.at("left_out"), json::array({3, 10}));
  }
}

// Counts are capped where they are parsed: nothing is read or dealt first.
TEST(CvCommand, CountsBeyondTheirCapsAreUsageErrors) {
  // 100001 and 1001 lie one above their caps. The last case reaches --repeats through the growing
  // command with --prune-stat cv, so its message has no "cv:" before the option.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"cv", "--repeats", "100000000", "lung.csv"}, "oxlan: cv: --repeats: '100000000' is not a whole number from 1 to 1000"},
      {{"cv", "--folds", "100001", "lung.csv"}, "oxlan: cv: --folds: '100001' is not a whole number from 2 to 100000"},
      {{"--prune-stat", "cv", "--repeats", "1001", "lung.csv"}, "oxlan: --repeats: '1001' is not a whole number from 1 to 1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const RunResult r = run_oxlan_args(c.args, lung());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
  }
}

// Times 1.1, 2.1, ..., 22.1: the 75th percentile, 16.85, interpolated in
// double between two floats, is printed as the time it is, not as
// 16.850000381469727, by cv and by score alike.
TEST(CvCommand, TheHorizonIsPrintedAsTheShortestTime) {
  std::string csv = "t,s,x\n";
  // The 75th percentile lies at position 0.75 x 21 = 15.75 counted from 0, between 16.1 and 17.1:
  // 16.1 + 0.75 x 1 = 16.85. Odd records are events.
  for (int i = 1; i <= 22; ++i) csv += std::to_string(i) + ".1," + std::to_string(i % 2) + "," + std::to_string(i % 3) + "\n";
  const RunResult cv = run_oxlan_args({"cv", "-m", "2", "--folds", "2", "--time", "t", "--status", "s", "--predictions",
                                       "p.csv", "h.csv"},
                                      {{"h.csv", csv}});
  ASSERT_EQ(cv.status, 0) << cv.err;
  EXPECT_NE(cv.out.find("\nhorizon: 16.85 (the 75th"), std::string::npos) << cv.out;
  EXPECT_EQ(cv.files.at("p.csv").substr(0, cv.files.at("p.csv").find('\n')),
            "repeat,record,fold,method,name,prune_stat,node,risk,S(16.85)");
  // score needs a grown tree, so this run writes h.json, and its text is handed to the score run
  // as an input file.
  const RunResult grown = run_oxlan_args({"-q", "--json", "-m", "2", "--time", "t", "--status", "s", "h.csv"},
                                         {{"h.csv", csv}});
  ASSERT_EQ(grown.status, 0) << grown.err;
  const RunResult score = run_oxlan_args({"score", "--time", "t", "--status", "s", "--csv", "s.csv", "h.json", "h.csv"},
                                         {{"h.csv", csv}, {"h.json", grown.files.at("h.json")}});
  ASSERT_EQ(score.status, 0) << score.err;
  EXPECT_NE(score.out.find("\nhorizon: 16.85 (the 75th"), std::string::npos) << score.out;
  EXPECT_NE(score.files.at("s.csv").find(",16.85\n"), std::string::npos) << score.files.at("s.csv");
}

// The header as soon as the data are read, the fits done on standard error
// with --progress (erased at the end), nothing on standard output with -q.
TEST(CvCommand, ProgressAndQuiet) {
  RunResult r = run_oxlan_args(lung_args({"-m", "2", "--folds", "3", "--progress"}), lung());
  ASSERT_EQ(r.status, 0) << r.err;
  // One method, three folds and one repeat make 3 fits. The erasure is a return, blanks as wide as
  // the message, and another return; the width is size() - 1 because the leading return takes up
  // no column.
  const std::string last = "\roxlan: cross-validation: 3 of 3 fits done";
  EXPECT_NE(r.err.find(last + "\r" + std::string(last.size() - 1, ' ') + "\r"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.rfind("cross-validation of lung.csv: 228 records (165 events), 3 folds x 1 repeat, seed 1\n", 0), 0u);
  EXPECT_NE(r.out.find("\nleaves: the mean number of terminal nodes of the folds' pruned trees\n"), std::string::npos);
  // -q silences both streams but does not stop the JSON file from being written.
  r = run_oxlan_args(lung_args({"-m", "2", "--folds", "3", "-q", "--json"}), lung());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.files.count("lung-cv.json"), 1u);
}

// SIGTERM during the fits says so and ends with 128 + 15, leaving no file.
TEST(CvCommand, ATerminationSaysSo) {
  // Written by the killer thread and read by the main thread, hence atomic. It and the thread
  // object are declared outside the callback because both are used after the run returns.
  std::atomic<bool> sent{false};
  std::thread killer;
  RunOptions options;
  options.files = lung();
  // A thousand repeats of all five methods keep the fits going long enough for the signal to
  // arrive before they finish.
  options.args = lung_args({"-m", "all", "--repeats", "1000", "--threads", "2", "--json"});
  options.prepare = [&](const std::filesystem::path&) {
    killer = std::thread([&sent] {
      // The harness's child: the only child of this process's main thread.
      const std::string children = "/proc/" + std::to_string(::getpid()) + "/task/" + std::to_string(::getpid()) + "/children";
      // The tries are bounded, at 5 ms or more apart, so the thread ends and can be joined even if
      // no child ever appears.
      for (int tries = 0; tries < 2000 && !sent; ++tries) {
        std::ifstream in(children);
        int pid = 0;
        // An empty list fails the read and is tried again. The pid must be positive, since kill
        // with 0 or a negative number would signal a whole process group.
        if (in >> pid && pid > 0) {
          // The pause lets the child get past its start and into the fits before it is signalled.
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          ::kill(pid, SIGTERM);
          sent = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  };
  const RunResult r = run_oxlan_with("", options);
  // The join comes before the assertions: a failed ASSERT returns at once, and destroying a thread
  // that is still joinable ends the whole test program.
  killer.join();
  ASSERT_TRUE(sent);
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  EXPECT_NE(r.err.find("oxlan: terminated\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.files.count("lung-cv.json"), 0u);
}

TEST(CvCommand, AFoldWithoutEventsHasNoConcordance) {
  // Two events among twelve records, five folds: three folds hold no event.
  std::string text = "r c o\n";
  for (int i = 1; i <= 12; ++i) text += std::to_string(i * 10) + (i == 3 || i == 8 ? " 1 " : " 0 ") + std::to_string(i % 4) + "\n";
  // The count of 3 also requires the two events to be dealt to different folds; both in one fold
  // would leave 4 folds without any. Such folds do not fail the run, whose status stays 0.
  const RunResult r = run_oxlan_args({"cv", "-m", "2", "tiny.dat"}, {{"tiny.dat", text}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("C: 3 of 5 held-out folds had no comparable pair (no event); their C is NA"),
            std::string::npos)
      << r.out;
}

// The growth rules reach every fold's fit: one node leaves the root alone,
// depth 0 splits only the root, and larger leaves or no pruning change the trees.
TEST(CvCommand, GrowthRulesShapeTheFoldsTrees) {
  // Runs cv on two methods and returns the leaf count of each fit, in the document's order, with
  // the growth settings the document records. Method 0, the null model, is skipped, so 2 methods x
  // 5 folds leave 10 counts.
  const auto leaves = [](const std::vector<std::string>& more) {
    std::vector<std::string> args = more;
    args.insert(args.end(), {"-m", "2,3", "--json"});
    const RunResult r = run_oxlan_args(lung_args(args), lung());
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<int> counts;
    const json j = json::parse(r.files.at("lung-cv.json"));
    for (const json& fit : j.at("fits"))
      if (fit.at("method") != 0) counts.push_back(fit.at("leaves").get<int>());
    return std::make_pair(counts, j.at("growth"));
  };
  const auto [root_only, growth] = leaves({"--max-nodes", "1"});
  ASSERT_EQ(root_only.size(), 10u);
  for (const int count : root_only) EXPECT_EQ(count, 1);
  EXPECT_EQ(growth.at("max_nodes"), 1);
  // One split gives two leaves. The bound is "at most" because a root may also end up unsplit.
  const auto [stump, g0] = leaves({"--max-depth", "0"});
  for (const int count : stump) EXPECT_LE(count, 2);
  EXPECT_EQ(g0.at("max_depth"), 0);
  const auto [pruned, g1] = leaves({});
  const auto [grown, g2] = leaves({"--no-prune"});
  const auto [large, g3] = leaves({"--min-leaf", "40"});
  EXPECT_EQ(g2.at("prune"), false);
  // Only --min-leaf was given: the split minimum follows it as 2 x 40 = 80.
  EXPECT_EQ(g3.at("min_split"), 80);
  // Counts the fits where pruning removed leaves. The comparison in the loop also holds when the
  // trees are equal, so without this count the test would pass even if --no-prune had no effect.
  int more = 0;
  // The same index means the same method and fold in every run, as only the growth rules differ
  // between them.
  for (size_t k = 0; k < pruned.size(); ++k) {
    EXPECT_GE(grown[k], pruned[k]);
    EXPECT_LE(large[k], 6);  // 228 records split into leaves of at least 40 cases
    more += grown[k] > pruned[k];
  }
  EXPECT_GT(more, 0);
}

TEST(CvCommand, BadRequestsAreUsageErrors) {
  struct Case {
    std::vector<std::string> more;
    std::string message;
  };
  // Some limits depend on the data: 229 folds passes the fixed range of 2 to 100000 and fails only
  // against the 228 records, and the horizon is checked against the largest time. A trailing comma
  // counts as an empty threshold, and -f does not extend to overwriting an input.
  const std::vector<Case> cases{
      {{"--folds", "1"}, "--folds: '1' is not a whole number from 2 to 100000"},
      {{"--folds", "229"}, "--folds must be from 2 to the number of records (228)"},
      {{"--repeats", "0"}, "--repeats: '0' is not a whole number from 1 to 1000"},
      {{"--horizon", "-3"}, "--horizon must be greater than 0 and at most the largest observed time (1022)"},
      {{"--horizon", "2000"}, "--horizon must be greater than 0"},
      {{"--prune-stat", "4,x"}, "--prune-stat: 'x' is not a number >= 0"},
      {{"--prune-stat", "4,"}, "--prune-stat: '' is not a number >= 0"},
      {{"--prune-stat", "4,3.84,4"}, "--prune-stat: 4 is listed twice"},
      {{"--prune-stat", "3.5e38"}, "--prune-stat: '3.5e38' is too large: a threshold is a single-precision number, at most 3.4028235e+38"},
      {{"--horizon", ""}, "--horizon: '' is not a number"},
      {{"--horizon", "0x10"}, "--horizon: '0x10' is not a number"},
      {{"--min-leaf", "0"}, "--min-leaf: '0' is not a whole number of at least 1"},
      {{"--min-split", "5"}, "--min-split: '5' is not a whole number of at least 16 (2 x the default --min-leaf 8)"},
      {{"--max-depth", "-1"}, "--max-depth: '-1' is not a whole number of at least 0"},
      {{"--max-nodes", "0"}, "--max-nodes: '0' is not a whole number from 1 to 65535"},
      {{"--no-prune", "--prune-stat", "4"}, "--no-prune and --prune-stat exclude each other"},
      {{"-m", "6"}, "--method: '6' is not a method"},
      {{"--predictions", "lung.csv", "-f"}, "an input is never overwritten"},
  };
  for (const Case& c : cases) {
    const RunResult r = run_oxlan_args(lung_args(c.more), lung());
    EXPECT_EQ(r.status, 2) << c.message;
    // The message is searched for anywhere in standard error, since the program's own prefix comes
    // before it.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Without the column roles that lung_args adds, a CSV file cannot be used.
  const RunResult r = run_oxlan_args({"cv", "lung.csv"}, lung());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("a table needs --time NAME"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace oxlan
