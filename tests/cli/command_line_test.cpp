// The option parser: what each command line asks for, and the message and
// status of every kind of rejection.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "tree/method.h"
#include "tree/node_table.h"

namespace oxlan {
namespace {

using Action = ParsedCommand::Action;
using Args = std::vector<std::string>;

// Each row of the table is one command line with the fields of the resulting GrowRequest that
// depend on it; the loop parses the row and compares them. The rows cover defaults, the spellings
// of an option's value, repeated options and the end-of-options mark.
TEST(CommandLine, GrowingRequests) {
  struct Case {
    Args args;
    // In the order given, not sorted: 3,1 stays {3, 1}. Names match whatever their case and mix
    // with numbers, so KM,logrank,5 becomes {3, 2, 5}; without -m all five are expected.
    std::vector<int> methods;
    // Without -o this is the data file's name without folder and extension, so data/veteran.dat
    // gives veteran. A stem given with -o is kept whole, folder included.
    std::string stem;
    // True through the file's extension (lung.csv) or through an option that overrules it (--tsv
    // with pbc.txt).
    bool table;
  };
  const Case cases[] = {
      {{"veteran.dat"}, {1, 2, 3, 4, 5}, "veteran", false},
      {{"-m", "all", "data/veteran.dat"}, {1, 2, 3, 4, 5}, "veteran", false},
      {{"--method=3,1", "veteran.dat"}, {3, 1}, "veteran", false},
      {{"veteran.dat", "-m", "KM,logrank,5"}, {3, 2, 5}, "veteran", false},
      {{"-m", "1", "-m", "4", "veteran.dat"}, {4}, "veteran", false},  // the last one wins
      {{"-o", "out/trial", "-m", "global", "x.y.dat"}, {5}, "out/trial", false},
      {{"--time", "t", "--status", "s", "examples/lung.csv"}, {1, 2, 3, 4, 5}, "lung", true},
      {{"--tsv", "--time", "t", "--status", "s", "pbc.txt"}, {1, 2, 3, 4, 5}, "pbc", true},
      {{"--", "-odd.dat"}, {1, 2, 3, 4, 5}, "-odd", false},
  };
  for (const Case& c : cases) {
    const ParsedCommand p = parse_command_line(c.args);
    // ASSERT leaves the test at the first row that is not a growing request, because the fields of
    // p.grow compared below mean something only for that action. The parser's own message is
    // printed with the failure.
    ASSERT_EQ(p.action, Action::grow) << c.args[0] << ": " << p.err;
    EXPECT_EQ(p.grow.methods, c.methods) << c.args[0];
    EXPECT_EQ(p.grow.stem, c.stem) << c.args[0];
    EXPECT_EQ(p.grow.table, c.table) << c.args[0];
  }
}

// One long command line checks that settings and column roles do not disturb each other. It also
// mixes the accepted forms: -fq bundles two short options, --threads takes the next argument and
// --max-cuts=256 carries its value.
TEST(CommandLine, SettingsAndTableRoles) {
  const ParsedCommand p =
      parse_command_line({"-fq", "--json", "--svg", "--html", "--threads", "3", "--max-cuts=256", "--progress",
                          "--time", "time", "--status", "status", "--event", "2", "--nominal", "sex,ph.ecog",
                          "--nominal", "inst", "--ignore", "meal.cal", "lung.CSV"});
  ASSERT_EQ(p.action, Action::grow) << p.err;
  const GrowRequest& g = p.grow;
  EXPECT_TRUE(g.force && g.quiet && g.json && g.svg && g.html && g.progress);
  EXPECT_EQ(g.threads, 3);
  EXPECT_EQ(g.max_cuts, 256);
  EXPECT_EQ(g.table_roles.file, "lung.CSV");
  // No --csv is given: the comma follows from the extension, which counts in capitals too.
  EXPECT_EQ(g.table_roles.separator, ',');
  EXPECT_EQ(g.table_roles.time, "time");
  EXPECT_EQ(g.table_roles.status, "status");
  // Event codes stay text, so the expected item is the string 2 and not a number.
  EXPECT_EQ(g.table_roles.event, (std::vector<std::string>{"2"}));
  // Repeated --nominal options add up in order, sex and ph.ecog from the first and inst from the
  // second, whereas a repeated -m replaces the earlier one.
  EXPECT_EQ(g.table_roles.nominal, (std::vector<std::string>{"sex", "ph.ecog", "inst"}));
  EXPECT_EQ(g.table_roles.ignore, (std::vector<std::string>{"meal.cal"}));
}

TEST(CommandLine, PredictRequests) {
  const ParsedCommand p = parse_command_line({"predict", "-m", "logrank", "--at", "180,365.5", "-o", "p.csv",
                                              "lung.json", "lung.csv"});
  ASSERT_EQ(p.action, Action::predict) << p.err;
  EXPECT_EQ(p.predict.method, 2);
  // Exact comparison of doubles works here because 180 and 365.5 both have exact binary forms.
  EXPECT_EQ(p.predict.at, (std::vector<double>{180, 365.5}));
  EXPECT_EQ(p.predict.output, "p.csv");
  EXPECT_EQ(p.predict.tree_file, "lung.json");
  EXPECT_EQ(p.predict.data_file, "lung.csv");
  EXPECT_EQ(p.predict.separator, ',');
  const ParsedCommand d = parse_command_line({"predict", "t.json", "new.dat"});
  ASSERT_EQ(d.action, Action::predict) << d.err;
  // 0 stands for no method named; run_predict accepts that when the tree file holds a single tree
  // and refuses it when there are several.
  EXPECT_EQ(d.predict.method, 0);
  EXPECT_EQ(d.predict.separator, 0);
}

// Every rejection: status 2, one line naming the problem, then the short usage.
TEST(CommandLine, UsageErrors) {
  struct Case {
    Args args;
    // Only the part that differs between rows: the loop adds the program's name in front and the
    // short usage behind. The predict: prefix belongs to the message, since some rejections of
    // predict carry it and others do not.
    std::string message;
  };
  // Several rows also fix which problem is reported. With --at , 100 the empty item is named, not
  // the surplus argument; 2,logrank is a repeat only once the name is resolved to method 2;
  // --time= counts as no time column at all.
  const Case cases[] = {
      {{"-q"}, "missing DATAFILE"},
      {{"--bogus", "x.dat"}, "unknown option --bogus"},
      {{"a.dat", "b.dat"}, "unexpected argument b.dat (one DATAFILE only)"},
      {{"-m", "6", "x.dat"}, "--method: '6' is not a method (1 to 5, likelihood, logrank, km, adaptive, global, or all)"},
      {{"-m", "2,", "x.dat"}, "--method: '' is not a method (1 to 5, likelihood, logrank, km, adaptive, global, or all)"},
      {{"-m", "2,logrank", "x.dat"}, "--method: method 2 is named twice"},
      {{"x.dat", "-m"}, "--method needs a value"},
      {{"--threads", "0", "x.dat"}, "--threads: '0' is not a whole number from 1 to 1024"},
      {{"--threads", "2.5", "x.dat"}, "--threads: '2.5' is not a whole number from 1 to 1024"},
      {{"--max-cuts", "many", "x.dat"}, "--max-cuts: 'many' is not a whole number from 1 to 1073741824"},
      {{"-o", "out/", "x.dat"}, "--output: 'out/' names a folder; give a stem such as out/trees"},
      {{"--csv", "--tsv", "x"}, "--csv and --tsv exclude each other"},
      {{"--status", "s", "x.csv"}, "a table needs --time NAME, the column of survival times"},
      {{"--time", "t", "x.tsv"}, "a table needs --status NAME, the column of the status"},
      {{"--nominal", "sex", "x.dat"},
       "--time, --status, --event, --nominal and --ignore apply to tables (.csv, .tsv, --csv, --tsv); 'x.dat' is "
       "read as a data file"},
      {{"predict", "t.json"}, "predict: missing DATAFILE"},
      {{"predict", "t.json", "a", "b"}, "unexpected argument b (predict takes TREEFILE and DATAFILE)"},
      {{"predict", "-m", "all", "t.json", "a"},
       "predict: --method: 'all' is not a method (1 to 5, likelihood, logrank, km, adaptive, global)"},
      {{"predict", "--at", "1,x", "t.json", "a"}, "predict: --at: 'x' is not a number"},
      {{"--figure-size", "9x", "x.dat"}, "--figure-size: '9x' is not WxH in inches, such as 9.5x6.5 (2 to 1000 each)"},
      {{"--figure-size", "1x6", "x.dat"}, "--figure-size: '1x6' is not WxH in inches, such as 9.5x6.5 (2 to 1000 each)"},
      {{"--no-bands", "--conf-type", "log", "x.dat"}, "--no-bands excludes --bands, --conf-type and --conf-level"},
      {{"--conf-type", "logit", "x.dat"}, "--conf-type: 'logit' is not log-log, log or plain"},
      {{"predict", "--bands", "--conf-level", "95", "t.json", "a"},
       "predict: --conf-level: '95' is not a number between 0 and 1"},
      // An empty list item is refused, and a list never takes the next argument.
      {{"predict", "--at", ",", "100", "t.json", "a"},
       "--at: an empty item in ','; give the items separated by single commas"},
      {{"predict", "--at", ",", "t.json", "a"}, "--at: an empty item in ','; give the items separated by single commas"},
      {{"predict", "--at", "1,,2", "t.json", "a"},
       "--at: an empty item in '1,,2'; give the items separated by single commas"},
      {{"predict", "--at", "", "t.json", "a"}, "--at: an empty value; give the items separated by single commas"},
      {{"predict", "--at=", "t.json", "a"}, "--at: an empty value; give the items separated by single commas"},
      {{"--nominal", ",", "x.csv"}, "--nominal: an empty item in ','; give the items separated by single commas"},
      {{"--time", "t", "--status", "s", "--event", "2,", "x.csv"},
       "--event: an empty item in '2,'; give the items separated by single commas"},
      {{"--time=", "--status", "s", "x.csv"}, "a table needs --time NAME, the column of survival times"},
      // Growing's options and data file before "predict" are not dropped.
      {{"--json", "predict", "t.json", "a"},
       "predict: --json before 'predict' is an option of growing; the options of predict follow 'predict'"},
      {{"-f", "predict", "t.json", "a"},
       "predict: -f,--force before 'predict' is an option of growing; the options of predict follow 'predict'"},
      {{"veteran.dat", "predict", "t.json", "a"},
       "predict: 'veteran.dat' comes before 'predict'; predict takes its TREEFILE and DATAFILE after it"},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the results of the rows after it.
  for (const Case& c : cases) {
    const ParsedCommand p = parse_command_line(c.args);
    EXPECT_EQ(p.action, Action::exit) << c.message;
    EXPECT_EQ(p.status, 2) << c.message;
    EXPECT_EQ(p.out, "");
    // The whole text is compared, so rewording a message in the parser means changing its row here
    // as well.
    EXPECT_EQ(p.err, "oxlan: " + c.message + "\n" + short_usage());
  }
}

// Help must win over the rest of the line: -h with a data file present still ends with status 0,
// and the text goes to out with err empty, the reverse of a rejection.
TEST(CommandLine, HelpFitsATerminalAndEndsWithAnExample) {
  for (const Args& args : {Args{"--help"}, Args{"-h", "x.dat"}, Args{"predict", "--help"}}) {
    const ParsedCommand p = parse_command_line(args);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.err, "");
    std::istringstream lines(p.out);
    std::string line, last_heading;
    while (std::getline(lines, line)) {
      // size() counts bytes, so a character outside ASCII would use up more than one of the 80.
      EXPECT_LE(line.size(), 80u) << line;
      // A heading is a non-empty line that does not begin with a space. The last one found is
      // kept, so any unindented line after the example would make the check below fail.
      if (!line.empty() && line[0] != ' ') last_heading = line;
    }
    EXPECT_EQ(last_heading, "Example:") << args[0];
  }
  // Every option of the growing call is described.
  const std::string help = parse_command_line({"--help"}).out;
  for (const char* option : {"--method", "--output", "--force", "--json", "--svg", "--html", "--threads", "--max-cuts", "--quiet",
                             "--progress", "--help", "--version", "--csv", "--tsv", "--time", "--status", "--event",
                             "--nominal", "--ignore"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  // Every method of the table is named, and the range of their numbers.
  for (int m = 1; m <= N_METHODS; ++m) EXPECT_NE(help.find(method_info(m).name), std::string::npos) << m;
  // The range is built from N_METHODS, so the help text has to follow when the method table grows;
  // with five methods the text sought is 1 to 5.
  EXPECT_NE(help.find("1 to " + std::to_string(N_METHODS)), std::string::npos);
  // The complete output is compared, newline included, so a new version number has to be entered
  // here too.
  EXPECT_EQ(parse_command_line({"--version"}).out, "oxlan 1.1.0\n");
}

}  // namespace
}  // namespace oxlan
