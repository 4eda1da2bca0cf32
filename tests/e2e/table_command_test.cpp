// Tables through the real program: the command line on R's lung.csv writes
// the dialogue's bytes for lung.dat, and a bad table ends with its message,
// its status and no output left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"

namespace oxlan::e2e {
namespace {

const std::vector<std::string> kLungRoles = {"--time", "time", "--status", "status", "--event", "2",
                                             "--ignore", "inst", "--nominal", "sex"};

TEST(TableCommand, LungCsvWritesTheDialoguesBytesForLungDat) {
  const RunResult dialogue = run_oxlan("lung.dat\n\n", {{"lung.dat", source_file("examples/lung.dat")}});
  ASSERT_EQ(dialogue.status, 0) << dialogue.out;
  std::vector<std::string> args = kLungRoles;
  args.insert(args.end(), {"-q", "lung.csv"});
  const RunResult table = run_oxlan_args(args, {{"lung.csv", source_file("examples/lung.csv")}});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out, "");
  EXPECT_EQ(table.err, "");
  EXPECT_EQ(table.files.at("lung.inf"), dialogue.files.at("lung.inf"));
  EXPECT_EQ(table.files.at("lung.ps"), dialogue.files.at("lung.ps"));

  // One method, the tab-separated form of the same table, against its golden file.
  std::string tsv = source_file("examples/lung.csv");
  for (char& c : tsv)
    if (c == ',') c = '\t';
  args = kLungRoles;
  args.insert(args.end(), {"-q", "-m", "2", "lung.tsv"});
  const RunResult one = run_oxlan_args(args, {{"lung.tsv", tsv}});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.files.at("lung.inf"), source_file("tests/golden/lung-2.inf"));
  EXPECT_EQ(one.files.at("lung.ps"), source_file("tests/golden/lung-2.ps"));
}

TEST(TableCommand, BadTablesEndWithTheirMessageAndLeaveNoOutput) {
  const struct {
    const char* what;
    std::string table;
    std::vector<std::string> args;
    int status;
    std::string first_line;  // of standard error
  } cases[] = {
      {"a word in an ordinal column", "time,status,age\n1,1,60\n2,0,sixty\n", {}, 255,
       "oxlan: t.csv:3: column \"age\": \"sixty\" is not a number (a column of labels is named with --nominal)"},
      {"a ragged record after a quoted line break", "time,status,note,age\n1,1,\"a\nb\",5\n2,0,c\n",
       {"--nominal", "note"}, 255, "oxlan: t.csv:4: the record has 3 fields, the header 4"},
      {"R's status coding without --event", "time,status,age\n1,2,60\n2,1,70\n", {}, 2,
       "oxlan: column \"status\" of t.csv takes the values 1, 2, but without --event it must be 0 (censored) or 1 "
       "(event); name the value of an event with --event (--event 2 for R's lung data, or for death in R's pbc "
       "data)"},
      {"an unknown nominal column", "time,status,age\n1,1,60\n", {"--nominal", "sex"}, 2,
       "oxlan: --nominal sex: t.csv has no column of that name; its columns are \"time\", \"status\", \"age\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"--time", "time", "--status", "status", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("t.csv");
    const RunResult r = run_oxlan_args(args, {{"t.csv", c.table}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
    EXPECT_EQ(r.files.size(), 1u) << "outputs left behind";
  }
}

}  // namespace
}  // namespace oxlan::e2e
