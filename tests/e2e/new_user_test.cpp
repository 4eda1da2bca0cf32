// What a new user meets on the command line: numbers as the data file wrote
// them, R's own file flavours, honest messages, and runs that survive a closed
// standard output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The first 60 records of R's pbc as R writes them (tests/e2e/flavours, made
// with write.csv(row.names = FALSE), write.csv2, write.csv and
// write.table(sep = "\t") with row names, and a logical status, death = TRUE):
// each reads to the same trees, with a note line for each way it was read.
TEST(NewUser, RsFileFlavoursGiveTheSameTrees) {
  const std::vector<std::string> roles = {"-m", "2,3", "--time", "time", "--status", "status", "--nominal", "sex"};
  auto run = [&](const std::string& file, std::vector<std::string> extra) {
    std::vector<std::string> args = roles;
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-o", "out", file});
    return run_oxlan_args(args, {{file, source_file("tests/e2e/flavours/" + file)}});
  };
  const RunResult reference = run("pbc60.csv", {"--event", "2"});
  ASSERT_EQ(reference.status, 0) << reference.err;
  const struct {
    const char* file;
    std::vector<std::string> extra;
    std::string notes;
  } cases[] = {
      {"pbc60-csv2.csv", {"--event", "2"},
       "note: pbc60-csv2.csv: the header is separated by semicolons: read as R's write.csv2 writes, with decimal "
       "commas (--sep and --decimal set them)\n"
       "note: pbc60-csv2.csv: the first column has no name: taken as row names and left out, as read.csv does\n"},
      {"pbc60-csv2.csv", {"--event", "2", "--sep", ";"},
       "note: pbc60-csv2.csv: the first column has no name: taken as row names and left out, as read.csv does\n"},
      {"pbc60-rownames.csv", {"--event", "2"},
       "note: pbc60-rownames.csv: the first column has no name: taken as row names and left out, as read.csv does\n"},
      {"pbc60-rownames.tsv", {"--event", "2"},
       "note: pbc60-rownames.tsv: the header has one name fewer than the records: the first column taken as row "
       "names and left out, as read.table does\n"},
      {"pbc60-logical.csv", {}, ""},
  };
  for (const auto& c : cases) {
    const RunResult r = run(c.file, c.extra);
    ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
    EXPECT_EQ(r.out.substr(0, c.notes.size()), c.notes) << c.file;
    EXPECT_EQ(r.out.find("note:", c.notes.size()), std::string::npos) << r.out;
    EXPECT_EQ(r.files.at("out.inf"), reference.files.at("out.inf")) << c.file;
    EXPECT_EQ(r.files.at("out.ps"), reference.files.at("out.ps")) << c.file;
  }
  // Read with the comma as the separator it is not, the file says what to do.
  const RunResult forced = run("pbc60-csv2.csv", {"--event", "2", "--sep", ","});
  EXPECT_EQ(forced.status, 255);
  EXPECT_NE(forced.err.find("text after the closing quote"), std::string::npos) << forced.err;
}

// Messages a new user needs: records left out counted as R counts them, an
// --event value no record has, a date column, and "-" for standard input.
TEST(NewUser, MessagesThatTellWhatHappened) {
  const std::string table = "time,status,x\n1,1,5\nNA,1,6\n3,0,7\n4,.,8\n5,1,9\n6,0,1\n";
  const RunResult dropped = run_oxlan_args({"-m", "2", "--time", "time", "--status", "status", "t.csv"},
                                           {{"t.csv", table}});
  ASSERT_EQ(dropped.status, 0) << dropped.err;
  EXPECT_EQ(dropped.out.rfind("(2 records left out for a missing time or status)\nmethod 2 (logrank)", 0), 0u)
      << dropped.out;

  const RunResult typo = run_oxlan_args({"-m", "2", "--time", "time", "--status", "status", "--event", "1,3", "t.csv"},
                                        {{"t.csv", table}});
  EXPECT_EQ(typo.status, 2);
  EXPECT_EQ(typo.err.rfind("oxlan: --event 1,3: no record of t.csv has status 3; column \"status\" takes the values "
                           "0, 1\n",
                           0),
            0u)
      << typo.err;
  EXPECT_EQ(typo.files.size(), 1u);

  const RunResult date = run_oxlan_args({"-m", "2", "--time", "time", "--status", "status", "d.csv"},
                                        {{"d.csv", "time,status,entry\n1,1,2019-03-04\n2,0,2019-05-06\n"}});
  EXPECT_EQ(date.status, 255);
  EXPECT_EQ(date.err,
            "oxlan: d.csv:2: column \"entry\": \"2019-03-04\" is a date, not a number: convert the dates to numbers "
            "first (days since a fixed date, say)\n");

  RunOptions piped;
  piped.args = {"-m", "2", "--csv", "--time", "time", "--status", "status", "-q", "-"};
  const RunResult from_stdin = run_oxlan_with(table, piped);
  ASSERT_EQ(from_stdin.status, 0) << from_stdin.err;
  EXPECT_EQ(from_stdin.files.at("stdin.inf"), dropped.files.at("t.inf"));
}

// predict and score take a forest's model file where they take a tree file;
// what only a tree has (a method to choose, confidence limits, leaves) is
// refused or left out, not silently ignored.
TEST(NewUser, AForestFileRefusesWhatOnlyATreeHas) {
  const std::vector<std::string> roles = {"--time", "time", "--status", "status", "--nominal", "celltype"};
  const std::string veteran = source_file("examples/veteran.csv");
  std::vector<std::string> grow = {"forest", "--json", "--trees", "3", "--threads", "1"};
  grow.insert(grow.end(), roles.begin(), roles.end());
  grow.push_back("veteran.csv");
  const RunResult grown = run_oxlan_args(grow, {{"veteran.csv", veteran}});
  ASSERT_EQ(grown.status, 0) << grown.err;
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"veteran-forest.json", grown.files.at("veteran-forest.json")}, {"veteran.csv", veteran}};

  const struct {
    std::vector<std::string> option;
    const char* message;
  } refused[] = {
      {{"-m", "2"}, "oxlan: --method applies to tree files; a forest file holds one method\n"},
      {{"--bands"}, "oxlan: --bands applies to tree files; a forest's predictions have no confidence limits\n"},
  };
  for (const auto& r : refused) {
    std::vector<std::string> args = {"predict"};
    args.insert(args.end(), r.option.begin(), r.option.end());
    args.insert(args.end(), {"veteran-forest.json", "veteran.csv"});
    const RunResult predicted = run_oxlan_args(args, inputs);
    EXPECT_EQ(predicted.status, 2) << r.message;
    EXPECT_EQ(predicted.err.rfind(r.message, 0), 0u) << predicted.err;
    EXPECT_TRUE(predicted.out.empty()) << predicted.out;
  }

  std::vector<std::string> score = {"score"};
  score.insert(score.end(), roles.begin(), roles.end());
  score.insert(score.end(), {"veteran-forest.json", "veteran.csv"});
  const RunResult scored = run_oxlan_args(score, inputs);
  ASSERT_EQ(scored.status, 0) << scored.err;
  EXPECT_NE(scored.out.find("\nforest "), std::string::npos) << scored.out;
  EXPECT_EQ(scored.out.find("leaves: the terminal nodes"), std::string::npos) << scored.out;
}

// score keeps standard input in a temporary file; its summary names it as
// the user gave it, not by that file's descriptor.
TEST(NewUser, ScoreNamesStandardInputAsSuch) {
  const std::string table = "time,status,x\n1,1,5\n2,1,6\n3,0,7\n4,1,8\n5,1,9\n6,0,1\n";
  const RunResult grown = run_oxlan_args({"-m", "2", "--json", "--time", "time", "--status", "status", "t.csv"},
                                         {{"t.csv", table}});
  ASSERT_EQ(grown.status, 0) << grown.err;
  RunOptions options;
  options.files = {{"t.json", grown.files.at("t.json")}, {"t.csv", table}};
  options.args = {"score", "--sep", ",", "t.json", "-"};
  const RunResult scored = run_oxlan_with(table, options);
  ASSERT_EQ(scored.status, 0) << scored.err;
  EXPECT_EQ(scored.out.rfind("records: 6 scored (4 events) of 6 in standard input\n", 0), 0u) << scored.out;
  options.args = {"score", "--sep", ",", "--train", "-", "t.json", "t.csv"};
  const RunResult trained = run_oxlan_with(table, options);
  ASSERT_EQ(trained.status, 0) << trained.err;
  EXPECT_NE(trained.out.find("censoring and null model: the training records of standard input\n"), std::string::npos)
      << trained.out;
}

// An option copied from another command, a value left out or one file too
// many is named in the program's words by every command, not in the parser's
// list of leftover arguments.
TEST(NewUser, EveryCommandNamesAnOptionItDoesNotTake) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"score", "--prune-stat", "4", "t.json", "d.csv"}, "oxlan: score: unknown option --prune-stat\n"},
      {{"score", "t.json", "d.csv", "e.csv"},
       "oxlan: score: unexpected argument e.csv (score takes TREEFILE and DATAFILE)\n"},
      {{"score", "t.json", "d.csv", "--time"}, "oxlan: score: --time needs a value\n"},
      {{"score", "--csv", "t.json", "d.csv"},
       "oxlan: score: needs TREEFILE and DATAFILE (--json FILE and --csv FILE name outputs here: --csv took t.json; "
       "a table is read with --sep)\n"},
      {{"cv", "--svg", "d.csv"}, "oxlan: cv: unknown option --svg\n"},
      {{"cv", "d.csv", "e.csv"}, "oxlan: cv: unexpected argument e.csv (one DATAFILE only)\n"},
      {{"cv", "d.csv", "--id"}, "oxlan: cv: --id needs a value\n"},
      {{"cv", "--prune-stat", "cv", "d.csv"},
       "oxlan: cv: --prune-stat: cv chooses a threshold when growing (oxlan --prune-stat cv); here seq scores the "
       "thresholds it chooses among\n"},
      {{"predict", "--prune-stat", "4", "-m", "2", "t.json", "d.csv"}, "oxlan: unknown option --prune-stat\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run_oxlan_args(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
  }
}

}  // namespace
}  // namespace oxlan::e2e
