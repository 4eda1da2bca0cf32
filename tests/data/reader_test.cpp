// The stem of a file name, and what the reader stores for well-formed files:
// header codes in either case and column order, records across lines, missing
// marks, the drop of records without both responses and the indicator flip.
// The reader's failure messages are tested end to end (tests/e2e).
#include "data/reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data/fatal.h"

namespace oxlan {
namespace {

TEST(Stem, LastComponentUpToItsFirstDot) {
  const struct {
    const char* name;
    const char* stem;
  } cases[] = {
      {"dir/trial.old.txt", "trial"}, {"C:\\runs\\trial3", "trial3"}, {"data.", "data"},
      {".cohort", ""},                {"veteran", "veteran"},         {"a.b/c", "c"},
      {"/abs/path/x.dat", "x"},       {"dir/", ""},                   {"mixed\\sep/last.dat", "last"},
  };
  for (const auto& c : cases) EXPECT_EQ(stem_of(c.name), c.stem) << c.name;
}

TEST(Stem, HasNoLengthLimit) {
  const std::string long_stem(300, 's');
  EXPECT_EQ(stem_of("some/dir/" + long_stem + ".dat"), long_stem);
}

TEST(Trans1, ReversesInPlace) {
  std::string text = "abcd";
  EXPECT_EQ(&trans1(text), &text);
  EXPECT_EQ(text, "dcba");
  std::string odd = "xyz";
  EXPECT_EQ(trans1(odd), "zyx");
}

// Writes content to a file of this test's own (tests may run in parallel)
// and reads it.
DataSet read_text(const std::string& content, const std::string& file = "reader_test.dat") {
  const std::string dir = testing::TempDir() + "oxlan-" + std::to_string(::getpid()) + "-" +
                          testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/" + file;
  std::ofstream(path) << content;
  DataSet data;
  read_data(path, data);
  std::filesystem::remove_all(dir);
  return data;
}

TEST(ReadData, StoresCovariatesAndResponsesByColumnKind) {
  // Ordinal, nominal, time, indicator; in memory the indicator is 0 for a death.
  const DataSet data = read_text(
      "o n r c\n"
      "1.5 3 10 1\n"
      "2.5 0 20 0\n");
  EXPECT_EQ(data.n_meas, 2);
  EXPECT_EQ(data.n_meas0, 2);
  EXPECT_EQ(data.n_out, 2);
  EXPECT_EQ(data.n_obs, 2);
  EXPECT_EQ(data.X.size(), 2u);  // one row per covariate; classification appends the copies
  EXPECT_EQ(data.X[0][0], 1.5f);
  EXPECT_EQ(data.X[0][1], 2.5f);
  EXPECT_EQ(data.X[1][0], 3.0f);
  EXPECT_EQ(data.X[1][1], 0.0f);
  EXPECT_EQ(data.catg, (IntVec{1, 2, 0, 0}));
  EXPECT_EQ(data.maxcatg, (IntVec{0, 0, 0, 0}));
  EXPECT_EQ(data.n_class, (IntVec{1, 2}));
  EXPECT_EQ(data.y[0][0], 10.0f);
  EXPECT_EQ(data.y[0][1], 20.0f);
  EXPECT_EQ(data.y[1][0], 0.0f);  // a death
  EXPECT_EQ(data.y[1][1], 1.0f);  // censored
}

TEST(ReadData, LayoutCaseAndColumnOrderDoNotMatter) {
  // The same data: one record per line in lower case; upper case with records
  // split across lines and shared between lines; indicator before time with an
  // ignored column in between.
  const DataSet plain = read_text("o r c n\n1 10 1 2\n2 20 0 3\n3 30 1 2\n", "a.dat");
  const DataSet wrapped = read_text("O R\nC N 1\n10 1 2 2 20\n0 3\n3\n30 1\n2", "b.dat");
  const DataSet reordered = read_text("c d o n r\n1 x 1 2 10\n0 NA 2 3 20\n1 . 3 2 30\n", "c.dat");
  for (const DataSet* other : {&wrapped, &reordered}) {
    EXPECT_EQ(other->n_obs, 3);
    EXPECT_EQ(other->n_class, plain.n_class);
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(other->X[j][i], plain.X[j][i]) << j << " " << i;
    }
    for (int k = 0; k < 2; ++k) {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(other->y[k][i], plain.y[k][i]) << k << " " << i;
    }
  }
  EXPECT_EQ(plain.y[1][0], 0.0f);
  EXPECT_EQ(plain.y[1][1], 1.0f);
}

TEST(ReadData, DropsRecordsWithoutBothResponsesAndMarksMissingCovariates) {
  const DataSet data = read_text(
      "o n r c\n"
      "1 1 10 1\n"
      "2 2 NA 1\n"   // time missing: dropped
      "3 3 30 .\n"   // indicator missing: dropped
      "NA . 40 0\n"  // covariates missing: kept
      "5 5 50 1\n");
  ASSERT_EQ(data.n_obs, 3);
  EXPECT_EQ(data.y[0][0], 10.0f);
  EXPECT_EQ(data.y[0][1], 40.0f);
  EXPECT_EQ(data.y[0][2], 50.0f);
  EXPECT_EQ(data.y[1][1], 1.0f);
  EXPECT_EQ(data.indi[0][0], 0);
  EXPECT_EQ(data.indi[0][1], 1);
  EXPECT_EQ(data.indi[1][1], 1);
  EXPECT_EQ(data.indi[0][2], 0);
  EXPECT_EQ(data.X[1][1], -9.0f);  // a missing nominal value
  EXPECT_EQ(data.X[0][2], 5.0f);
}

TEST(ReadData, ConvertsTokensAsDecimalNumbers) {
  // "na" is not a missing mark and reads as 0; 12abc reads as 12; a word in an
  // ignored column is discarded; "1.0" is an indicator of 1; a long token is
  // read whole.
  const std::string long_one = std::string(500, '0') + "1";
  const DataSet data = read_text(
      "o o d r c\n"
      "na 12abc word 1e1 1.0\n" +
      long_one + " -2.5e-1 NA 7 0\n");
  ASSERT_EQ(data.n_obs, 2);
  EXPECT_EQ(data.X[0][0], 0.0f);
  EXPECT_EQ(data.indi[0][0], 0);
  EXPECT_EQ(data.X[1][0], 12.0f);
  EXPECT_EQ(data.y[0][0], 10.0f);
  EXPECT_EQ(data.y[1][0], 0.0f);
  EXPECT_EQ(data.X[0][1], 1.0f);
  EXPECT_EQ(data.X[1][1], -0.25f);
  EXPECT_EQ(data.y[1][1], 1.0f);
}

TEST(ReadData, NarrowsToTheNearestFloat) {
  // 3.4028235e38 rounds to FLT_MAX, as does a double just above it; 0.1 is
  // rounded once to float.
  const DataSet data = read_text("o o r c\n3.4028235e38 0.1 1 1\n-3.40282356e38 0 2 1\n");
  EXPECT_EQ(data.X[0][0], 3.4028235e38f);
  EXPECT_EQ(data.X[0][1], -3.4028235e38f);
  EXPECT_EQ(data.X[1][0], 0.1f);
}

// The documented conversion, spelled out: strtod on the whole token, then
// the nearest float (FLT_MAX up to the midpoint towards 2^128). False when the
// reader must reject the value.
bool strtod_then_float(const std::string& token, float& value) {
  const double d = std::strtod(token.c_str(), nullptr);
  if (std::isnan(d) || std::fabs(d) >= 0x1.ffffffp127) return false;
  value = d > FLT_MAX ? FLT_MAX : d < -FLT_MAX ? -FLT_MAX : static_cast<float>(d);
  return true;
}

// Seeded tokens of every shape the conversion distinguishes: signs, leading
// zeros, long mantissas, exponents at the ends of the ranges, decimal values
// near float rounding midpoints, hexadecimal, trailing text, lone signs.
std::vector<std::string> assorted_tokens(int count) {
  std::vector<std::string> tokens = {
      "+1", "-0", "-0.0", ".5", "5.", "-.5", "1e", "1e+", "1E-3x", "-.e1", "00001", "0x1p3", "0X1A", "-0x.8p1",
      "1e-400", "4.9e-324", "1e-46", "1.4e-45", "7e-46", "3.4028235e38", "3.4028234e38", "1,5", "-", "+", "+-1",
      "12abc", "abc", "na", "NA.", "..", "1..2", "1.2.3", "1.00000005960464477539062500000000001",
      "0.1000000000000000055511151231257827", std::string(30, '9'), "0." + std::string(400, '0') + "1",
      std::string(600, '0') + "7", "7e-00000000000000000000000000000000000001", "1e0000000000000000000000038"};
  std::mt19937_64 random(20261224);
  const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };
  char text[64];
  while (static_cast<int>(tokens.size()) < count) {
    std::string token;
    switch (pick(6)) {
      case 0:  // a float written with just enough digits, often near a midpoint
        std::snprintf(text, sizeof text, "%.*g", 6 + pick(4),
                      static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(random()) & 0x7f7fffffu)));
        token = text;
        break;
      case 1:  // a double at full precision
        std::snprintf(text, sizeof text, "%.17g", std::ldexp(static_cast<double>(random() >> 11), pick(260) - 180));
        token = text;
        break;
      default: {  // digits, a point, an exponent, then perhaps text
        if (pick(3) == 0) token += "-+"[pick(2)];
        for (int n = pick(22); n > 0; --n) token += static_cast<char>('0' + pick(10));
        if (pick(2)) token += '.';
        for (int n = pick(12); n > 0; --n) token += static_cast<char>('0' + pick(10));
        if (pick(3) == 0) token += "eE"[pick(2)] + std::string(pick(2) ? "-" : "") + std::to_string(pick(60));
        if (pick(8) == 0) token += std::string("x,e.+-a") [pick(7)];
        if (token.empty() || token == ".") token = "0";  // not the missing mark
      }
    }
    tokens.push_back(token);
  }
  return tokens;
}

TEST(ReadData, ConvertsEveryTokenAsStrtodDoes) {
  // About 3 MB of records, separated in varied ways so that tokens lie across
  // the boundaries of the reader's blocks wherever those fall.
  std::vector<std::string> tokens = assorted_tokens(150'000);
  std::vector<float> expected;
  std::string text = "o r c\n";
  const char* separators[] = {" ", "\n", "\t", "\r\n", "  \n\t"};
  for (size_t i = 0; i < tokens.size(); ++i) {
    float value;
    if (!strtod_then_float(tokens[i], value)) tokens[i] = "1", value = 1.0f;  // only accepted values here
    expected.push_back(value);
    text += tokens[i] + separators[i % 5] + std::to_string(i % 97) + " 1" + separators[(i / 5) % 5];
  }
  const DataSet data = read_text(text);
  ASSERT_EQ(data.n_obs, static_cast<int>(tokens.size()));
  int wrong = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (std::bit_cast<uint32_t>(data.X[0][i]) != std::bit_cast<uint32_t>(expected[i]) && ++wrong <= 10)
      ADD_FAILURE() << "token " << tokens[i] << " read as " << data.X[0][i] << ", strtod gives " << expected[i];
    if (data.y[0][i] != static_cast<float>(i % 97)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(PlainDecimal, GivesStrtodsDouble) {
  // Every length up to the 15 digits taken, the point anywhere or absent, a
  // sign or not; and the forms left to a full conversion.
  std::mt19937_64 random(2024);
  for (int n = 0; n < 200000; ++n) {
    const int digits = 1 + static_cast<int>(random() % 15);
    std::string token = random() % 2 ? "-" : "";
    const int point = static_cast<int>(random() % (digits + 2)) - 1;  // -1: none
    for (int k = 0; k < digits; ++k) {
      if (k == point) token += '.';
      token += static_cast<char>('0' + random() % 10);
    }
    if (point == digits) token += '.';
    double value = 0.0;
    ASSERT_TRUE(plain_decimal(token, value)) << token;
    EXPECT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(std::strtod(token.c_str(), nullptr))) << token;
  }
  for (const char* other : {"", "-", ".", "-.", "1e5", "+1", "1.2.3", "1234567890123456", "0x1", "1 ", "inf"}) {
    double value;
    EXPECT_FALSE(plain_decimal(other, value)) << other;
  }
}

// What the reader makes of a file: the stored values, or its refusal. By
// default the file is read in one piece per window, on one thread.
std::string outcome(const std::string& path, size_t block_size, size_t chunk_size = kReadBlockSize, int threads = 1) {
  DataSet data;
  try {
    ReadPlan plan;
    plan.threads = threads;
    plan.block_size = block_size;
    plan.chunk_size = chunk_size;
    read_data(path, data, plan);
  } catch (const ProgramExit& e) {
    return "refused (" + std::to_string(e.status) + "): " + e.message;
  }
  std::string text = std::to_string(data.n_obs) + " of " + std::to_string(data.n_records) + " records\n";
  char value[64];
  for (int j = 0; j < data.n_meas0; ++j) {
    for (int i = 0; i < data.n_obs; ++i) {
      std::snprintf(value, sizeof value, "%a/%d ", static_cast<double>(data.X[j][i]), data.indi[j][i]);
      text += value;
    }
  }
  for (int k = 0; k < data.n_out; ++k) {
    for (int i = 0; i < data.n_obs; ++i) {
      std::snprintf(value, sizeof value, "%a ", static_cast<double>(data.y[k][i]));
      text += value;
    }
  }
  return text;
}

TEST(ReadData, WhereBlocksEndChangesNothing) {
  // Blocks of 1 to 40 bytes and around the long token's length put a block
  // end at every position: inside tokens, at their first and last byte, in
  // runs of white space, right after the header, at the end of the file.
  const std::string long_token(150, '7');
  std::string codes = "n r c\n";
  for (int code = 0; code < 26; ++code) codes += std::to_string(code) + ".0 5 1\n";
  const struct {
    const char* what;
    std::string data;
    bool accepted;
  } cases[] = {
      {"values, missing marks, ignored words, every kind of white space",
       "o d n r c\n1.5 x 2 10 1\n  2.25\tNA\t. 20 0\r\n3e1 " + long_token + " 0 NA 1\n\n.  w  3  5  0   \n-0.5 y\f1 0." +
           long_token + " 1",
       true},
      {"a partial last record with a long last token", "o r c\n1 2 1\n4 5 0\n7 " + long_token, false},
      {"a long bad value", "o r c\n1 2 1\n4 5 1" + long_token + "\n", false},
      {"a 26th code", codes, false},
      {"a header and nothing else", "o r c \n\n", false},
  };
  const std::string dir = testing::TempDir() + "oxlan-blocks-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/blocks.dat";
  for (const auto& c : cases) {
    std::ofstream(path, std::ios::binary) << c.data;
    const std::string expected = outcome(path, kReadBlockSize);
    EXPECT_EQ(expected.rfind("refused", 0) != 0, c.accepted) << c.what << ": " << expected;
    std::vector<size_t> sizes = {149, 150, 151, 152, 1000};
    for (size_t block = 1; block <= 40; ++block) sizes.push_back(block);
    for (const size_t block : sizes) {
      EXPECT_EQ(outcome(path, block), expected) << c.what << ", blocks of " << block;
      // The same windows shared out in pieces that end everywhere, on several threads.
      for (const size_t chunk : {1, 2, 3, 5, 8})
        EXPECT_EQ(outcome(path, block, chunk, 3), expected) << c.what << ", blocks of " << block << ", pieces of " << chunk;
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(ReadData, PiecesSideBySideReadAsOneThreadDoes) {
  // Every data file of the repository, and files of many records whose first
  // fault (a bad value, a 26th code, a partial record) lies in a later piece
  // than others of its kind: the pieces must report the first in file order.
  std::vector<std::string> files;
  for (const char* folder : {"examples", "fuzz/seeds", "tests/e2e", "tests/golden"})
    for (const auto& entry : std::filesystem::directory_iterator(std::string(OXLAN_SOURCE_DIR) + "/" + folder))
      if (entry.path().extension() == ".dat") files.push_back(entry.path().string());
  ASSERT_GE(files.size(), 10u);

  const std::string dir = testing::TempDir() + "oxlan-pieces-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  std::string records;
  for (int i = 0; i < 2000; ++i)
    records += std::to_string(i % 7) + " " + std::to_string(i % 20) + " " + std::to_string(1 + i % 13) + ".5 " +
               std::to_string(i % 2) + "\n";
  const std::string head = "o n r c\n";
  std::string codes;
  for (int code = 0; code < 30; ++code) codes += "1 " + std::to_string(70 + code) + " 5 1\n";
  const struct {
    const char* name;
    std::string data;
  } made[] = {
      {"bad_values.dat", head + records + "1 2 -3 1\n" + records + "x 2 3 7\n" + records},
      {"two_bad_in_a_record.dat", head + records + "1 2.5 3 7\n" + records},
      {"late_code.dat", head + records + codes + records + "1 2 3 2\n"},
      {"dropped_codes.dat", head + records + "1 90 NA 1\n1 91 3 NA\n" + codes},
      {"partial.dat", head + records + "1 2 3"},
  };
  for (const auto& m : made) {
    files.push_back(dir + "/" + m.name);
    std::ofstream(files.back(), std::ios::binary) << m.data;
  }
  for (const std::string& file : files) {
    const std::string expected = outcome(file, kReadBlockSize);
    for (const size_t block : {size_t{64}, size_t{1000}, size_t{4096}, kReadBlockSize})
      for (const size_t chunk : {size_t{1}, size_t{7}, size_t{20}, size_t{100}, size_t{999}, size_t{5000}})
        EXPECT_EQ(outcome(file, block, chunk, 4), expected) << file << ", blocks of " << block << ", pieces of " << chunk;
  }
  std::filesystem::remove_all(dir);
}

TEST(ReadData, TheCodesOfManyRecordsAreCountedInFileOrder) {
  // Codes are counted in blocks of records side by side: a 26th code in a
  // late block is named at its record, and a dropped record's codes (here
  // in an earlier block) never count.
  std::string text = "n r c\n";
  for (int r = 1; r <= 150000; ++r) text += r == 70000 ? "40 NA 1\n" : std::to_string(r % 25) + " 5 1\n";
  text += "30 5 1\n1 5 1\n";
  const std::string dir = testing::TempDir() + "oxlan-codes-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/codes.dat";
  std::ofstream(path, std::ios::binary) << text;
  const std::string expected =
      "refused (-1): Nominal covariate has more than 25 distinct codes (missing counted) at line 150001 variable "
      "number 1 value = 30 !!!\n";
  EXPECT_EQ(outcome(path, kReadBlockSize), expected);
  EXPECT_EQ(outcome(path, size_t{1} << 20, size_t{4096}, 4), expected);
  std::filesystem::remove_all(dir);
}

TEST(ReadData, AFileThatCannotBeRewoundReadsAsTheRegularFile) {
  // A FIFO is held in memory; its blocks must end where a regular file's do.
  const std::string long_token(150, '7');
  const std::string cases[] = {
      "o d n r c\n1.5 x 2 10 1\n  2.25\tNA\t. 20 0\r\n3e1 " + long_token + " 0 NA 1\n-0.5 y 1 0." + long_token + " 1",
      "o r c\n1 2 1\n4 5 0\n7 " + long_token,
      "o r c\n1 2 1\n4 -5 1\n",
  };
  const std::string dir = testing::TempDir() + "oxlan-fifo-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/regular.dat";
  const std::string fifo = dir + "/fifo.dat";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& content : cases) {
    std::ofstream(path, std::ios::binary) << content;
    const std::string expected = outcome(path, kReadBlockSize);
    for (const size_t block : {size_t{1}, size_t{3}, size_t{150}, kReadBlockSize}) {
      std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << content; });
      EXPECT_EQ(outcome(fifo, block), expected) << content << ", blocks of " << block;
      writer.join();
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(ReadData, TheStemComesFromTheName) {
  const DataSet data = read_text("o r c 1 1 1\n", "trial.old.txt");
  EXPECT_EQ(data.outfile, "trial");
  EXPECT_EQ(data.prefix_file, "trial");
}

}  // namespace
}  // namespace oxlan
