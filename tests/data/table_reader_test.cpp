// The table reader: RFC 4180 fields and line counting, what read_table stores
// (roles, labels and their codes, missing values, dropped records, the status
// coding), and the exact message of every rejection.
#include "data/table_reader.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "data/fatal.h"

namespace oxlan {
namespace {

// A file of this test's own (tests may run in parallel), removed with the object.
class TempFile {
 public:
  // The directory is named by process id and test name, so every TempFile of one test shares it,
  // and destroying one removes the files of the others. Keep one alive at a time, as the case
  // loops do by creating theirs inside the loop body. current_test_info() is null outside a
  // running test, so no TempFile can be a global.
  TempFile(const std::string& content, const std::string& name = "t.csv") {
    dir_ = ::testing::TempDir() + "oxlan-table-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
    path_ = dir_ + "/" + name;
    // Binary mode keeps "\r\n" and a lone CR as written, which the line-end cases depend on. The
    // stream is a temporary, so it is flushed and closed at the end of this statement, before a
    // reader opens the path.
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~TempFile() { std::filesystem::remove_all(dir_); }
  const std::string& path() const { return path_; }

 private:
  std::string dir_, path_;
};

using Records = std::vector<std::vector<std::string>>;

// The header, then every record with the line it starts on.
struct Tokens {
  std::vector<std::string> names;
  Records records;
  std::vector<int> lines;
};

// The result holds copies of the names and fields, so it outlives both the reader and the file,
// which are gone on return. An exception from the reader passes through to the caller, and the
// temporary file is still removed.
Tokens tokens_of(const std::string& content, char separator = ',') {
  const TempFile file(content);
  TableFile table(file.path(), separator);
  // The names are taken before the first call of next(), so the header must be read by then.
  // fields() and line() are asked only after next() has returned true, and describe that record.
  Tokens t{table.names(), {}, {}};
  while (table.next()) {
    t.records.push_back(table.fields());
    t.lines.push_back(table.line());
  }
  return t;
}

TEST(TableFile, SplitsFieldsAsRfc4180) {
  const struct {
    const char* what;
    std::string content;
    char separator;
    std::vector<std::string> names;
    Records records;
    std::vector<int> lines;
  } cases[] = {
      {"plain, no final line end", "a,b\n1,2\n3,4", ',', {"a", "b"}, {{"1", "2"}, {"3", "4"}}, {2, 3}},
      {"quoted names and fields, doubled quotes", "\"a\",\"b c\"\n\"x,y\",\"say \"\"hi\"\"\"\n", ',',
       {"a", "b c"}, {{"x,y", "say \"hi\""}}, {2}},
      {"line breaks inside quotes count as lines", "a,b\n\"one\ntwo\",1\n\"\r\n\",2\n3,4\n", ',', {"a", "b"},
       {{"one\ntwo", "1"}, {"\r\n", "2"}, {"3", "4"}}, {2, 4, 6}},
      {"CRLF line ends", "a,b\r\n1,2\r\n\"q\",\"r\"\r\n", ',', {"a", "b"}, {{"1", "2"}, {"q", "r"}}, {2, 3}},
      {"byte-order mark before the header", "\xEF\xBB\xBF\"time\",x\n1,2\n", ',', {"time", "x"}, {{"1", "2"}}, {2}},
      {"empty fields, also the last one", "a,b,c\n,,\n1,,\n", ',', {"a", "b", "c"}, {{"", "", ""}, {"1", "", ""}},
       {2, 3}},
      {"blank lines are skipped", "a,b\n\n1,2\r\n\r\n\n3,4\n\n", ',', {"a", "b"}, {{"1", "2"}, {"3", "4"}}, {3, 6}},
      {"tabs, commas are text", "a\tb\n1,5\t\"x\ty\"\n", '\t', {"a", "b"}, {{"1,5", "x\ty"}}, {2}},
      {"a quote inside an unquoted field is text", "a,b\n5\"x,2\n", ',', {"a", "b"}, {{"5\"x", "2"}}, {2}},
      {"a lone CR is text", "a,b\n1\r2,3\n", ',', {"a", "b"}, {{"1\r2", "3"}}, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tokens t;
    // A refused case is reported with its message and the loop goes on, so one failure does not
    // hide the rest. Without the continue, the empty Tokens would add three misleading mismatches.
    try {
      t = tokens_of(c.content, c.separator);
    } catch (const ProgramExit& e) {
      ADD_FAILURE() << e.message;
      continue;
    }
    EXPECT_EQ(t.names, c.names);
    EXPECT_EQ(t.records, c.records);
    EXPECT_EQ(t.lines, c.lines);
  }
}

// The same 200000 characters come once quoted and once bare, as the two kinds of field end
// differently: one at its closing quote, the other at a separator or line end. Both must arrive
// whole and in one record.
TEST(TableFile, FieldsLongerThanOneBlock) {
  const std::string big(200000, 'x');
  const Tokens t = tokens_of("a,b\n\"" + big + "\"," + big + "\n");
  // An assertion that ends the test, since the next lines index the first record and would read
  // out of bounds if there were none.
  ASSERT_EQ(t.records.size(), 1u);
  EXPECT_EQ(t.records[0][0], big);
  EXPECT_EQ(t.records[0][1], big);
}

TEST(NumberField, ReadsAsTheDataFileReaderNarrows) {
  const struct {
    const char* text;
    NumberParse result;
    float value;
  } cases[] = {
      {"12", NumberParse::ok, 12.0f},
      {" -0.5 ", NumberParse::ok, -0.5f},
      {"+3", NumberParse::ok, 3.0f},
      {"1e3", NumberParse::ok, 1000.0f},
      {"0.1", NumberParse::ok, 0.1f},  // double 0.1 narrowed, as strtod then a float cast give it
      {"0x10", NumberParse::ok, 16.0f},
      {"3.4028235e38", NumberParse::ok, 3.4028235e38f},
      {"3.40282356e38", NumberParse::ok, 3.4028235e38f},  // above FLT_MAX, below the rounding midpoint
      {"1e-50", NumberParse::ok, 0.0f},
      {"1e39", NumberParse::not_finite, 0.0f},
      {"inf", NumberParse::not_finite, 0.0f},
      {"nan", NumberParse::not_finite, 0.0f},
      {"12abc", NumberParse::not_a_number, 0.0f},
      {"na", NumberParse::not_a_number, 0.0f},
      {"+-1", NumberParse::not_a_number, 0.0f},
      {"", NumberParse::not_a_number, 0.0f},
      {"1 2", NumberParse::not_a_number, 0.0f},
  };
  for (const auto& c : cases) {
    float value = 0.0f;
    EXPECT_EQ(parse_number_field(c.text, value), c.result) << c.text;
    // The value is compared only after a successful parse. The 0.0f in the other rows is a filler,
    // and nothing here fixes what the parser leaves in value when it refuses. Note the asymmetry
    // in the rows: 1e-50 underflows to an accepted 0, while 1e39 overflows and is refused.
    if (c.result == NumberParse::ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  // Surrounding spaces do not matter but case does: " NA " is missing, "na" is ordinary text. The
  // empty field is both missing here and not_a_number above, so code that reads a covariate has to
  // ask for the missing mark before it parses.
  for (const char* missing : {"", "NA", ".", " NA "}) EXPECT_TRUE(is_missing_field(missing)) << missing;
  for (const char* present : {"na", "N/A", "0"}) EXPECT_FALSE(is_missing_field(present)) << present;
}

// The roles that most tests share. Separator, decimal mark, event values and nominal columns keep
// the defaults of TableRequest until a test sets them.
TableRequest request_for(const std::string& path) {
  TableRequest r;
  r.file = path;
  r.time = "time";
  r.status = "status";
  return r;
}

// What read_table makes of a table: every stored value, the labels and the
// notes, or the message of its refusal.
std::string table_outcome(const TableRequest& r, const ReadPlan& plan) {
  // A new DataSet for each reading, so nothing left by an earlier or refused one can enter the
  // text that is compared.
  DataSet d;
  try {
    read_table(r, d, plan);
  } catch (const ProgramExit& e) {
    return "refused (" + std::to_string(e.status) + "): " + e.message;
  } catch (const UsageError& e) {
    return "usage: " + e.message;
  }
  std::string text = std::to_string(d.n_obs) + " of " + std::to_string(d.n_records) + " records\n";
  char value[64];
  for (int j = 0; j < d.n_meas0; ++j) {
    text += d.names[j] + (d.catg[j] == 2 ? " nominal:" : ":");
    // Labels are written in their stored order, because a covariate's codes are positions in that
    // list. Two readings that number the labels differently therefore give different texts.
    for (const std::string& label : d.labels[j]) text += " [" + label + "]";
    for (int i = 0; i < d.n_obs; ++i) {
      // %a writes a float exactly in hexadecimal, so equal texts mean equal values, with no
      // rounding to hide a last-bit difference. It also tells -0 from 0, which == would not. The
      // number after the slash is the missing flag.
      std::snprintf(value, sizeof value, " %a/%d", static_cast<double>(d.X[j][i]), d.indi[j][i]);
      text += value;
    }
    text += "\n";
  }
  for (const FloatVec& y : d.y) {
    for (const float v : y) {
      std::snprintf(value, sizeof value, " %a", static_cast<double>(v));
      text += value;
    }
    text += "\n";
  }
  for (const std::string& note : d.notes) text += "note: " + note + "\n";
  return text;
}

// Windows and pieces that end everywhere (a byte, 7 bytes, about a line), on
// one thread and on several: {threads, window bytes, piece bytes}.
ReadPlan plan(int threads, size_t window, size_t piece) {
  ReadPlan p;
  p.threads = threads;
  p.block_size = window;
  p.chunk_size = piece;
  return p;
}
// Each of these plans must give the same text as the default plan {}, which the tests use as the
// reference. The last one pairs a window of kReadBlockSize with pieces of 9 bytes, so a single
// window can be cut into many pieces for its 4 threads.
const ReadPlan kSmallPieces[] = {plan(1, 1, 1), plan(3, 7, 3), plan(4, 61, 7), plan(2, 1000, 40),
                                 plan(4, kReadBlockSize, 9)};

TEST(ReadTable, StoresRolesLabelsAndMissingValuesAsReadDataDoes) {
  // Records 3 (time missing) and 5 (status NA) are dropped; their labels take no code.
  const TempFile file(
      "\"id\",\"grp\",\"time\",\"age\",\"status\",\"dose\"\n"
      "1,beta,10,61.5,2,10\n"
      "2,alpha,20,NA,1,9\n"
      "3,zeta,,70,2,8\n"
      "4,,30,.,2,10\n"
      "5,gamma,40,55,NA,100\n"
      "6,Beta,50,,1,\n",
      "trial.csv");
  TableRequest r = request_for(file.path());
  r.event = {"2"};
  r.nominal = {"grp", "dose"};
  r.ignore = {"id"};
  DataSet d;
  read_table(r, d);
  // All six records are counted, the dropped ones too. The rows of X, indi and y below hold n_obs
  // entries, for records 1, 2, 4 and 6 in that order.
  EXPECT_EQ(d.n_records, 6);
  EXPECT_EQ(d.n_obs, 4);
  EXPECT_EQ(d.n_meas, 3);
  EXPECT_EQ(d.n_meas0, 3);
  EXPECT_EQ(d.n_out, 2);
  // This agrees with catg below: one covariate of code 1 (age) and two of code 2 (grp and dose).
  EXPECT_EQ(d.n_class, (IntVec{1, 2}));
  // The output name is the table's file name without its directory and extension, while data_file
  // keeps the path as given.
  EXPECT_EQ(d.outfile, "trial");
  EXPECT_EQ(d.prefix_file, "trial");
  EXPECT_EQ(d.data_file, file.path());
  EXPECT_EQ(d.names, (std::vector<std::string>{"grp", "age", "dose"}));
  // Both category vectors already have room for twice the three covariates, with zeros in the
  // second half, although X has only three rows at this point.
  EXPECT_EQ(d.catg, (IntVec{2, 1, 2, 0, 0, 0}));
  EXPECT_EQ(d.maxcatg, (IntVec{0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(d.X.size(), 3u);  // one row per covariate; classification appends the copies
  // Text labels by byte order (upper case first); numbers numerically (9 before 10).
  EXPECT_EQ(d.labels[0], (std::vector<std::string>{"Beta", "alpha", "beta"}));
  EXPECT_TRUE(d.labels[1].empty());
  EXPECT_EQ(d.labels[2], (std::vector<std::string>{"9", "10"}));
  // A code is the position in the sorted labels: beta is 2, alpha 1 and Beta 0. The third kept
  // record has an empty field, so it stores MISSING_CODE and its flag in indi is 1. The "zeta" and
  // "gamma" of the dropped records appear nowhere.
  EXPECT_EQ(d.X[0], (FloatVec{2, 1, MISSING_CODE, 0}));
  EXPECT_EQ(d.indi[0], (FlagVec{0, 0, 1, 0}));
  // Only the first age is compared because the other three kept records give it as NA, "." and an
  // empty field, as the flags on the next line say.
  EXPECT_EQ(d.X[1][0], 61.5f);
  EXPECT_EQ(d.indi[1], (FlagVec{0, 1, 1, 1}));
  // The kept doses are 10, 9, 10 and empty. With the labels 9 and 10 they become 1, 0, 1 and
  // missing; the 8 and 100 of the dropped records would have shifted these codes had they been
  // counted.
  EXPECT_EQ(d.X[2], (FloatVec{1, 0, 1, MISSING_CODE}));
  EXPECT_EQ(d.indi[2], (FlagVec{0, 0, 0, 1}));
  EXPECT_EQ(d.y[0], (FloatVec{10, 20, 30, 50}));
  EXPECT_EQ(d.y[1], (FloatVec{0, 1, 0, 1}));  // in memory 0 is an event
}

TEST(ReadTable, ATimeOfMinusZeroIsZero) {
  const TempFile file("time,status,x\n-0,1,1\n-0.0e5,0,2\n");
  DataSet d;
  read_table(request_for(file.path()), d);
  ASSERT_EQ(d.y[0].size(), 2u);
  // -0.0f == 0.0f is true, so an ordinary comparison would pass either way; the sign bit has to be
  // looked at. A written zero loses its sign, whereas "-1e-50", which also narrows to zero, is
  // refused as negative in RejectionMessages.
  for (const float t : d.y[0]) EXPECT_FALSE(std::signbit(t));
}

TEST(ReadTable, StatusCodings) {
  const struct {
    const char* what;
    std::string status_values;  // one per record
    std::vector<std::string> event;
    // One entry per record, 0 for an event and 1 for a censored time. With event value 2, the
    // statuses 2, 1, 0 give 0, 1, 1: whatever is not named as an event is censored. The value
    // "2.0" matches "2", so numbers are compared by value and not by spelling.
    FloatVec indicator;
  } cases[] = {
      {"0/1 without --event", "1,0,1", {}, {0, 1, 0}},
      {"0/1 written as decimals", "1.0,0.00,1", {}, {0, 1, 0}},
      {"R's 1/2 with --event 2", "2,1,2", {"2"}, {0, 1, 0}},
      {"pbc's 0/1/2: a transplant is censored", "2,1,0", {"2"}, {0, 1, 1}},
      {"events by number", "2.0,1,2", {"2"}, {0, 1, 0}},
      {"several event values", "2,1,3", {"2", "3"}, {0, 1, 0}},
      {"text values", "dead,alive,dead", {"dead"}, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string content = "time,status,x\n";
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
      // After the last value find returns npos. The length is then too large and substr cuts it to
      // the rest of the string, and start wraps round to 0, which does no harm because the loop
      // ends there. It does need exactly three values in status_values.
      const size_t comma = c.status_values.find(',', start);
      content += std::to_string(i + 1) + "," + c.status_values.substr(start, comma - start) + ",0\n";
      start = comma + 1;
    }
    const TempFile file(content);
    TableRequest r = request_for(file.path());
    r.event = c.event;
    DataSet d;
    read_table(r, d);
    EXPECT_EQ(d.y[1], c.indicator);
  }
}

// R's own flavours of CSV, read as read.csv, read.csv2 and read.table read
// them, each with one note line; and a logical status.
TEST(ReadTable, RsFileFlavours) {
  const struct {
    const char* what;
    std::string content;
    char separator;
    bool detect;
    // 0 leaves the decimal mark to the reader. With ';' as separator "1,5" is then read as 1.5,
    // even with detection off; an explicit '.' overrides that for semicolon files with decimal
    // points.
    char decimal;
    std::vector<std::string> note;  // {} for the file's path
  } cases[] = {
      {"write.csv2: semicolons and decimal commas, detected",
       "\"time\";\"status\";\"x\"\n1,5;1;2,25\n3;0;-0,5\n", ',', true, 0,
       {"{}: the header is separated by semicolons: read as R's write.csv2 writes, with decimal commas (--sep and "
        "--decimal set them)"}},
      {"write.csv2 read with --sep ';'", "\"time\";\"status\";\"x\"\n1,5;1;2,25\n3;0;-0,5\n", ';', false, 0, {}},
      {"semicolons with decimal points and --decimal .", "time;status;x\n1.5;1;2.25\n3;0;-0.5\n", ';', false, '.', {}},
      {"write.csv's row names", "\"\",\"time\",\"status\",\"x\"\n\"1\",1.5,1,2.25\n\"2\",3,0,-0.5\n", ',', true, 0,
       {"{}: the first column has no name: taken as row names and left out, as read.csv does"}},
      {"write.table(sep = \"\\t\")'s row names", "time\tstatus\tx\n1\t1.5\t1\t2.25\n2\t3\t0\t-0.5\n", '\t', true, 0,
       {"{}: the header has one name fewer than the records: the first column taken as row names and left out, "
        "as read.table does"}},
      {"a logical status", "time,status,x\n1.5,TRUE,2.25\n3,FALSE,-0.5\n", ',', true, 0, {}},
      {"a logical status as pandas writes it", "time,status,x\n1.5,True,2.25\n3,False,-0.5\n", ',', true, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TempFile file(c.content);
    TableRequest r = request_for(file.path());
    r.separator = c.separator;
    r.detect_semicolons = c.detect;
    r.decimal = c.decimal;
    DataSet d;
    read_table(r, d);
    EXPECT_EQ(d.names, (std::vector<std::string>{"x"}));
    // Every case writes the same two records (times 1.5 and 3, statuses 1 and 0, x of 2.25 and
    // -0.5), so one set of expectations serves them all. A column of row names that was not left
    // out would show in d.names.
    EXPECT_EQ(d.y[0], (FloatVec{1.5f, 3.0f}));
    EXPECT_EQ(d.y[1], (FloatVec{0, 1}));  // in memory 0 is an event
    EXPECT_EQ(d.X[0], (FloatVec{2.25f, -0.5f}));
    std::vector<std::string> note = c.note;
    // Each expected note must contain {}: replace at npos would throw and end the test.
    for (std::string& line : note) line.replace(line.find("{}"), 2, file.path());
    EXPECT_EQ(d.notes, note);
  }
}

TEST(ReadTable, NominalLimitCountsMissingOverKeptRecords) {
  std::string content = "time,status,g\n";
  for (int i = 0; i < 24; ++i) content += "1,1,L" + std::to_string(i) + "\n";
  // The first of these records adds missing as the 25th value, and the second has no time and is
  // dropped. Were its label counted too, the total would be 26 and the table refused. Missing uses
  // up a place in the limit but gets no label, hence 24 labels for 25 records.
  content += "1,1,NA\nNA,1,dropped\n";  // 24 labels and missing: 25, allowed
  const TempFile file(content);
  TableRequest r = request_for(file.path());
  r.nominal = {"g"};
  DataSet d;
  read_table(r, d);
  EXPECT_EQ(d.labels[0].size(), 24u);
  EXPECT_EQ(d.n_obs, 25);
}

// What a user sees when a table or its roles are rejected.
TEST(ReadTable, RejectionMessages) {
  // The messages are compared whole. Those of data failures end in a newline, those of usage
  // errors do not, so a new case has to follow its kind.
  struct Case {
    const char* what;
    std::string content;
    std::string options;  // roles beyond --time time --status status, as key=value;... pairs
    bool usage;           // UsageError (status 2) rather than a data failure (status 255)
    std::string message;  // {} stands for the file's path
  };
  const std::string header = "time,status,age,sex\n";
  // The labels v0 to v25 are 26 distinct values, one above the limit.
  std::string many = "time,status,g\n";
  for (int i = 0; i < 26; ++i) many += "1,1,v" + std::to_string(i) + "\n";
  const std::vector<Case> cases = {
      {"bad number", header + "1,1,61,m\n2,0,sixty,f\n", "nominal=sex", false,
       "{}:3: column \"age\": \"sixty\" is not a number (a column of labels is named with --nominal)\n"},
      {"text in an ordinal column", header + "1,1,61,m\n", "", false,
       "{}:2: column \"sex\": \"m\" is not a number (a column of labels is named with --nominal)\n"},
      {"infinite value", header + "1,1,inf,m\n", "nominal=sex", false,
       "{}:2: column \"age\": \"inf\" is not a finite number\n"},
      {"bad time, line counted across quoted breaks", header + "1,1,\"6\n1\",m\nsoon,1,2,m\n", "nominal=sex", false,
       "{}:2: column \"age\": \"6\\n1\" is not a number (a column of labels is named with --nominal)\n"},
      {"bad time", header + "1,1,\"61\",m\nsoon,1,2,m\n", "nominal=sex", false,
       "{}:3: column \"time\": \"soon\" is not a number\n"},
      {"negative time", header + "1,1,61,m\n-2,0,62,f\n", "nominal=sex", false,
       "{}:3: column \"time\": \"-2\" is negative (a survival time is 0 or more)\n"},
      {"negative time below float range, in a dropped record", header + " -1e-50 ,NA,61,m\n", "nominal=sex", false,
       "{}:2: column \"time\": \" -1e-50 \" is negative (a survival time is 0 or more)\n"},
      {"a date covariate", header + "1,1,2020-01-31,m\n", "nominal=sex", false,
       "{}:2: column \"age\": \"2020-01-31\" is a date, not a number: convert the dates to numbers first (days "
       "since a fixed date, say)\n"},
      {"a date as the time", header + "31/01/2020,1,61,m\n", "nominal=sex", false,
       "{}:2: column \"time\": \"31/01/2020\" is a date, not a number: give the survival time as a duration "
       "(days from the start to the event or the censoring, say)\n"},
      {"bad value in a dropped record", header + "NA,1,old,m\n", "nominal=sex", false,
       "{}:2: column \"age\": \"old\" is not a number (a column of labels is named with --nominal)\n"},
      {"ragged record", header + "1,1,61,m\n2,0,70\n", "nominal=sex", false,
       "{}:3: the record has 3 fields, the header 4\n"},
      {"unclosed quote", header + "1,1,61,\"m\n2,0,70,f\n", "nominal=sex", false,
       "{}:2: the quoted field that starts here is not closed by the end of the file\n"},
      {"text after a closing quote", header + "1,1,\"61\"x,m\n", "nominal=sex", false,
       "{}:2: column \"age\": text after the closing quote of a quoted field\n"},
      {"empty file", "", "", false, "{}: the file is empty; a table starts with a header row of column names\n"},
      {"header only", header, "nominal=sex", false, "{}: the table has a header and no record\n"},
      {"an unnamed column that is the only one", "\"\"\n1\n", "", false, "{}:1: column 1 of the header has no name\n"},
      {"a semicolon header with commas too", "time;status;x,y\n1;1;2\n", "", true,
       "--time time: {} has no column of that name; its columns are \"time;status;x\", \"y\""},
      {"empty name", "time,status,,x\n", "", false, "{}:1: column 3 of the header has no name\n"},
      {"duplicate names", "time,status,x,\"x\"\n", "", false, "{}:1: columns 3 and 4 are both named \"x\"\n"},
      {"no record with both responses", header + "NA,1,61,m\n1,.,62,f\n", "nominal=sex", false,
       "{}: no record has both a time (column \"time\") and a status (column \"status\")\n"},
      {"too many labels", many, "nominal=g", false,
       "{}: column \"g\" has 26 distinct values; a nominal covariate takes at most 25\n"},
      {"unknown column", header + "1,1,61,m\n", "nominal=Sex", true,
       "--nominal Sex: {} has no column of that name; its columns are \"time\", \"status\", \"age\", \"sex\""},
      {"unknown time column", header + "1,1,61,m\n", "time=days", true,
       "--time days: {} has no column of that name; its columns are \"time\", \"status\", \"age\", \"sex\""},
      {"a tab-separated file read as CSV", "time\tstatus\tx\n1\t1\t2\n", "", true,
       "--time time: {} has no column of that name; its columns are \"time\\tstatus\\tx\" (the header seems "
       "tab-separated: use --tsv)"},
      {"lines that end in CR alone", "time,status,x\r1,1,2\r", "", false,
       "{}: the table has a header and no record (the lines seem to end in CR alone: write them with LF or CR LF)\n"},
      {"a record with surplus fields", "time,status,x\n1,1,2,,,,\n", "", false,
       "{}:2: the record has 7 fields, the header 3\n"},
      {"a column in two roles", header + "1,1,61,m\n", "nominal=sex;ignore=sex", true,
       "column \"sex\" is named by both --nominal and --ignore"},
      {"the time as a covariate", header + "1,1,61,m\n", "nominal=time", true,
       "column \"time\" is named by both --time and --nominal"},
      {"no covariate left", header + "1,1,61,m\n", "ignore=age;ignore=sex", true,
       "{} has no covariate: every column is the time, the status or ignored"},
      {"no --time", header + "1,1,61,m\n", "time=", true, "a table needs --time NAME, the column of survival times"},
      {"status coding needs --event", header + "1,2,61,m\n2,1,62,f\n3,NA,1,f\n", "nominal=sex", true,
       "column \"status\" of {} takes the values 1, 2, but without --event it must be 0 (censored) or 1 (event); "
       "name the value of an event with --event (--event 2 for R's lung data, or for death in R's pbc data)"},
      {"an event value that never occurs", header + "1,0,61,m\n2,1,62,f\n", "nominal=sex;event=2", true,
       "--event 2: no record of {} has that status; column \"status\" takes the values 0, 1"},
      {"one of the event values never occurs", header + "1,2,61,m\n2,1,62,f\n", "nominal=sex;event=2;event=3", true,
       "--event 2,3: no record of {} has status 3; column \"status\" takes the values 1, 2"},
      {"an event value only in a record without a time", header + "1,2,61,m\nNA,3,62,f\n",
       "nominal=sex;event=2;event=3", true,
       "--event 2,3: no record of {} has status 3; column \"status\" takes the values 2, 3"},
      {"a missing mark as event", header + "1,0,61,m\n", "event=NA", true,
       "--event: \"NA\" is a missing value, not an event"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempFile file(c.content);
    TableRequest r = request_for(file.path());
    size_t start = 0;
    while (start < c.options.size()) {
      // Without another ';' find gives npos and min turns it into the end of the text; start then
      // passes the end and the loop stops. For "ignore=age;ignore=sex" the first pair ends at 10
      // and the second starts at 11.
      const size_t end = std::min(c.options.find(';', start), c.options.size());
      const std::string pair = c.options.substr(start, end - start);
      const std::string key = pair.substr(0, pair.find('='));
      const std::string value = pair.substr(pair.find('=') + 1);
      if (key == "nominal") r.nominal.push_back(value);
      if (key == "ignore") r.ignore.push_back(value);
      if (key == "event") r.event.push_back(value);
      // "time=" gives an empty value, which clears the name set by request_for; that is how the
      // case without --time is made. A key other than these four is ignored, so a misspelt one
      // leaves its role unset.
      if (key == "time") r.time = value;
      start = end + 1;
    }
    std::string expected = c.message;
    // Only the first {} is replaced, so a message can name the path once. Messages about roles
    // alone have none, hence the test for npos.
    if (const size_t at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, file.path());
    // The refusal must not depend on how the file is cut: the default plan gives the reference,
    // and each small plan must produce the same text, status and kind of exception included.
    const std::string whole = table_outcome(r, {});
    for (const ReadPlan& plan : kSmallPieces)
      EXPECT_EQ(table_outcome(r, plan), whole) << "pieces of " << plan.chunk_size << " in windows of " << plan.block_size;
    DataSet d;
    // The table is read once more, directly, to check the type of the exception and its kind. Each
    // branch also catches the other type, so an error of the wrong sort is reported with its
    // message and the remaining cases still run.
    if (c.usage) {
      try {
        read_table(r, d);
        ADD_FAILURE() << "accepted";
      } catch (const UsageError& e) {
        EXPECT_EQ(e.message, expected);
      } catch (const ProgramExit& e) {
        ADD_FAILURE() << "data failure: " << e.message;
      }
    } else {
      try {
        read_table(r, d);
        ADD_FAILURE() << "accepted";
      } catch (const ProgramExit& e) {
        // As a process exit status, -1 is cut to its low eight bits and becomes the 255 mentioned
        // in Case.
        EXPECT_EQ(e.status, -1);
        EXPECT_EQ(e.kind, ExitKind::failure);
        EXPECT_EQ(e.message, expected);
      } catch (const UsageError& e) {
        ADD_FAILURE() << "usage error: " << e.message;
      }
    }
  }
}

// The roles that the table fuzzer gives a file of its corpus, from the file's first byte.
TableRequest fuzz_roles(uint8_t roles, const std::string& path) {
  TableRequest r;
  r.file = path;
  r.separator = (roles & 1) ? '\t' : ',';
  r.time = "t";
  r.status = "s";
  if (roles & 2) r.event = {"2"};
  if (roles & 4) r.event.push_back("dead");
  if (roles & 8) r.nominal.push_back("n");
  if (roles & 16) r.nominal.push_back("m");
  if (roles & 32) r.ignore.push_back("i");
  if (roles & 64) r.nominal.push_back("x");
  return r;
}

TEST(ReadTable, PiecesSideBySideReadAsOneReading) {
  // Files of many records whose first fault lies past many piece ends, with
  // quoted fields across lines and pieces; a quote inside unquoted text (a
  // piece then begins inside a quoted field and the rest of its window is
  // read in order); labels first seen late; more status values than a
  // message keeps. Each names the line of its first fault (0: accepted).
  std::string records;
  // Counts the lines written so far, starting with the header, so that the expected line of a
  // fault can be computed instead of written by hand.
  int lines = 1;
  constexpr int kRecords = 400;
  for (int i = 0; i < kRecords; ++i) {
    // The periods 7, 5 and 13 share no factor, so breaks inside quotes, CRLF ends and blank lines
    // meet in many combinations. Record 0 has all three: its field "grade\n0" spans two lines and
    // a blank one follows, so it takes 3 lines.
    const bool multiline = i % 7 == 0;
    records += std::to_string(1 + i % 50) + "," + std::to_string(i % 2) + "," +
               (multiline ? "\"grade\n" + std::to_string(i % 3) + "\"" : "\"g, \"\"" + std::to_string(i % 4) + "\"\"\"") +
               "," + std::to_string(i % 11) + ".25" + (i % 5 == 0 ? "\r\n" : "\n") + (i % 13 == 0 ? "\n" : "");
    lines += 1 + (multiline ? 1 : 0) + (i % 13 == 0 ? 1 : 0);
  }
  const std::string head = "time,status,grade,dose\n";
  const int first = lines + 1;  // the line after the records
  std::string stray_quotes = "time,status,grade,dose,id\n";
  // Each record has three quote characters, two around a field with a line break and one inside
  // bare text. Counting quotes therefore no longer tells whether a position lies inside a quoted
  // field.
  for (int i = 0; i < kRecords; ++i)
    stray_quotes += std::to_string(1 + i % 50) + ",1,\"a\nb\",3," + std::to_string(i) + "\"x\n";
  std::string statuses = "time,status,grade,dose\n";
  // 300 distinct values from 100 up, and then 0 to 9 at the end. The late values are the smallest,
  // so if pieces were merged without regard to file order they would head the list in the message.
  for (int i = 0; i < 300; ++i) statuses += "1," + std::to_string(100 + i) + ",a,1\n";
  for (int i = 0; i < 10; ++i) statuses += "1," + std::to_string(i) + ",a,1\n";
  const struct {
    const char* name;
    std::string content;
    // Also 0 for statuses.csv, which is refused for its status coding: that message concerns the
    // whole column and names no line.
    int line;
  } made[] = {
      {"accepted.csv", head + records + "7,1,late label,3\n" + records, 0},
      {"bad_values.csv", head + records + "7,1,x,seven\n" + records + "8,1,x,eight\n", first},
      {"ragged.csv", head + records + "7,1,x\n" + records, first},
      {"after_quote.csv", head + records + "7,1,\"x\"y,3\n" + records, first},
      {"unclosed.csv", head + records + "7,1,\"x,3\n" + std::string(5000, '1'), first},
      {"stray_quotes.csv", stray_quotes + "1,1,a,three,9\n", 2 + 2 * kRecords},
      {"statuses.csv", statuses, 0},
  };
  // One directory for many files that must all exist until the last loop has read them, which
  // TempFile does not offer.
  const std::string dir = testing::TempDir() + "oxlan-table-pieces-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  std::vector<TableRequest> requests;
  for (const auto& m : made) {
    const std::string path = dir + "/" + m.name;
    std::ofstream(path, std::ios::binary) << m.content;
    TableRequest r = request_for(path);
    r.nominal = {"grade"};
    // The ids of that file, such as 0"x, are not numbers and would be refused as a covariate, so
    // the column is ignored. name is a char pointer; wrapping one side in std::string compares the
    // text and not the addresses.
    r.ignore = m.name == std::string("stray_quotes.csv") ? std::vector<std::string>{"id"} : std::vector<std::string>{};
    const std::string whole = table_outcome(r, {});
    if (m.line > 0) {
      EXPECT_NE(whole.find(path + ":" + std::to_string(m.line) + ": "), std::string::npos) << m.name << ": " << whole;
    } else if (m.name == std::string("statuses.csv")) {
      // The first 64 distinct values in file order are the ones kept.
      EXPECT_NE(whole.find("takes the values 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, ..."), std::string::npos)
          << whole;
    } else {
      // rfind with position 0 can match only at the very start, so npos means that the outcome
      // does not begin with "refused".
      EXPECT_EQ(whole.rfind("refused", 0), std::string::npos) << m.name << ": " << whole;
    }
    requests.push_back(r);
  }
  // The example tables, R's flavours of CSV, and the table fuzzer's seeds and corpus.
  const std::string source = OXLAN_SOURCE_DIR;
  // An empty event string stands for no --event, which the test of *event below detects by its
  // first character. The tuples deduce plain char pointers, so they have one type in spite of the
  // different string lengths.
  for (const auto& [name, event, nominal] : {std::tuple{"examples/lung.csv", "2", "sex"},
                                             std::tuple{"examples/veteran.csv", "", "celltype"},
                                             std::tuple{"examples/pbc.tsv", "2", "sex"}}) {
    TableRequest r = request_for(source + "/" + name);
    r.separator = table_separator(r.file);
    if (*event) r.event = {event};
    r.nominal = {nominal};
    requests.push_back(r);
  }
  for (const auto& entry : std::filesystem::directory_iterator(source + "/tests/e2e/flavours")) {
    TableRequest r = request_for(entry.path().string());
    r.separator = table_separator(r.file);
    r.event = {"2"};
    // This file is read without an event value, as the logical statuses in RsFileFlavours are.
    if (entry.path().filename() == "pbc60-logical.csv") r.event.clear();
    requests.push_back(r);
  }
  // The corpus on one thread: where the pieces end does not depend on the threads, and starting a pool for
  // each of its files would take most of the test's time under the sanitizers.
  const size_t threaded = requests.size();
  int fuzz_inputs = 0;
  for (const char* folder : {"/fuzz/seeds/table", "/fuzz/corpus/table"}) {
    for (const auto& entry : std::filesystem::directory_iterator(source + folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The first byte holds the roles and the rest is the table, so an input without any byte has
      // no roles to take. An input of one byte is kept and gives an empty table.
      if (bytes.empty()) continue;
      const std::string path = dir + "/fuzz" + std::to_string(fuzz_inputs++) + ".csv";
      std::ofstream(path, std::ios::binary) << bytes.substr(1);
      // char may be signed; the cast makes the byte 0 to 255 before its bits are tested.
      requests.push_back(fuzz_roles(static_cast<uint8_t>(bytes[0]), path));
    }
  }
  // Guards against a corpus that is nearly empty, with which the comparison below would pass while
  // testing little.
  ASSERT_GT(fuzz_inputs, 100);
  for (size_t k = 0; k < requests.size(); ++k) {
    const TableRequest& r = requests[k];
    const std::string whole = table_outcome(r, {});
    // The plan is copied because its thread count may be changed for the corpus files; the shared
    // kSmallPieces stays as it is for the next request.
    for (ReadPlan plan : kSmallPieces) {
      if (k >= threaded) plan.threads = 1;
      EXPECT_EQ(table_outcome(r, plan), whole)
          << r.file << ", pieces of " << plan.chunk_size << " in windows of " << plan.block_size;
    }
  }
  std::filesystem::remove_all(dir);
}

// Columns from a front end (a data frame): entry times, weights and subject
// ids are checked as the table reader checks them, the messages naming the
// record; entries all 0 are dropped as no delayed entry.
TEST(ColumnChecks, EntriesWeightsAndSubjectsFromColumns) {
  // The three records have the times 5, 9 and 7, and an empty entry, weight or subject stands for
  // a column not given. The result is the refusal's message or a summary of which columns were
  // kept. Both returns must have the type std::string for the lambda's return type to be deduced.
  const auto outcome = [](FloatVec entry, FloatVec weight, IntVec subject) {
    ColumnData c;
    c.source = "frame";
    c.n_records = 3;
    c.time = {5, 9, 7};
    c.indicator = {0, 1, 0};
    c.names = {"x"};
    c.nominal = {false};
    c.X = {{1, 2, 3}};
    c.indi = {{0, 0, 0}};
    c.entry = std::move(entry);
    c.weight = std::move(weight);
    c.subject = std::move(subject);
    DataSet d;
    try {
      build_data_set(std::move(c), d);
    } catch (const ProgramExit& e) {
      return e.message;
    }
    return std::string(d.delayed_entry() ? "entry" : "no entry") + (d.weighted() ? ", weights" : "");
  };
  struct Case {
    FloatVec entry, weight;
    IntVec subject;
    std::string expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // An interval is open at its entry and closed at its time. Subject 0 has records 1 and 3: in the
  // first case (0, 5] and (5, 7] only touch and are accepted, while in the last (3, 7] overlaps
  // (0, 5]. An entry equal to its time, 9 in record 2, is refused, but a weight of 0 is allowed.
  // The message writes subject code 0 as "1".
  const std::vector<Case> cases{
      {{0, 2, 5}, {1, 0, 2.5f}, {0, 1, 0}, "entry, weights"},
      {{0, 0, 0}, {}, {}, "no entry"},
      {{0, 9, 1}, {}, {}, "frame: record 2: the entry time 9 is not a number from 0 below the time 9\n"},
      {{0, -1, 1}, {}, {}, "frame: record 2: the entry time -1 is not a number from 0 below the time 9\n"},
      {{}, {1, -2, 1}, {}, "frame: record 2: the weight -2 is not a finite number from 0\n"},
      {{}, {1, 1, nan}, {}, "frame: record 3: the weight nan is not a finite number from 0\n"},
      {{}, {1, 1}, {}, "frame: 2 weights for 3 records\n"},
      {{0, 0, 3}, {}, {0, 1, 0},
       "frame: record 3: column \"id\": \"1\" has the interval (3, 7], which overlaps (0, 5] in record 1: the "
       "records of one id must not overlap in time\n"},
  };
  for (const Case& k : cases) EXPECT_EQ(outcome(k.entry, k.weight, k.subject), k.expected);
}

}  // namespace
}  // namespace oxlan
