// The data file reader. The file is read three times: the header pass finds
// the column codes, the counting pass checks that the values form whole
// records and counts them, the storing pass converts and checks every value.
// Records without both responses are then dropped and the indicator is turned
// into its in-memory form (0 death, 1 censored).
#include "data/reader.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "data/arrays.h"
#include "data/derived.h"
#include "data/fatal.h"
#include "data/normalization.h"

namespace oxlan {

namespace {

bool is_space(int c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool is_missing(const std::string& token) { return token == "NA" || token == "."; }

// The column kind of a header token, or nothing when the token is not a code.
bool header_code(const std::string& token, ColumnKind& kind) {
  if (token.size() != 1) return false;
  switch (token[0]) {
    case 'o': case 'O': kind = ColumnKind::ordinal; return true;
    case 'n': case 'N': kind = ColumnKind::nominal; return true;
    case 'r': case 'R': kind = ColumnKind::time; return true;
    case 'c': case 'C': kind = ColumnKind::indicator; return true;
    case 'd': case 'D': kind = ColumnKind::ignored; return true;
    default: return false;
  }
}

// Doubles from this magnitude up round to an infinity when narrowed to float:
// the midpoint between FLT_MAX and 2^128, which rounds to even, i.e. upwards.
constexpr double kFloatOverflow = 0x1.ffffffp127;

// Converts a token as strtod does (a token that does not begin with a number
// reads as 0; conversion stops at the first character that cannot continue
// it) and narrows the result to float. False when the result is not finite.
bool convert_number(const std::string& token, float& value) {
  const double d = std::strtod(token.c_str(), nullptr);
  if (std::isnan(d) || std::fabs(d) >= kFloatOverflow) return false;
  // Between FLT_MAX and the midpoint the nearest float is FLT_MAX.
  if (d > FLT_MAX) {
    value = FLT_MAX;
  } else if (d < -FLT_MAX) {
    value = -FLT_MAX;
  } else {
    value = static_cast<float>(d);
  }
  return true;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The data file as a sequence of whitespace-separated tokens of any length.
class TokenFile {
 public:
  explicit TokenFile(const std::string& name) : name_(name), file_(std::fopen(name.c_str(), "r")) {}

  bool is_open() const { return file_ != nullptr; }

  // Reads the next token into token; false, leaving token as it was, at the
  // end of the file. A read error ends the run: a truncated read must not
  // pass for the end of the data.
  bool next(std::string& token) {
    std::FILE* f = file_.get();
    int c;
    while ((c = std::getc(f)) != EOF && is_space(c)) {
    }
    std::string text;
    while (c != EOF && !is_space(c)) {
      text.push_back(static_cast<char>(c));
      c = std::getc(f);
    }
    if (c == EOF && std::ferror(f)) input_failure(format_message("Cannot read data file %s !!!\n", name_.c_str()));
    if (text.empty()) return false;
    token = std::move(text);
    return true;
  }

  // Back to the start, past the header of `columns` tokens.
  void skip_header(int columns) {
    std::rewind(file_.get());
    std::string token;
    for (int i = 0; i < columns; ++i) next(token);
  }

  void close() { file_.reset(); }

 private:
  std::string name_;
  std::unique_ptr<std::FILE, FileCloser> file_;
};

[[noreturn]] void value_failure(const char* what, int record, int column, const std::string& token) {
  input_failure(format_message("%s at line %d variable number %d value = %s !!!\n", what, record, column, token.c_str()));
}

// Exactly one survival time and one indicator column; the message names the
// column of a second one.
void check_responses(const std::vector<ColumnKind>& kinds) {
  int time_column = 0;
  int indicator_column = 0;
  for (int col = 0; col < static_cast<int>(kinds.size()); ++col) {
    if (kinds[col] == ColumnKind::time) {
      if (time_column != 0)
        input_failure(format_message("ERROR: Header column %d is a second survival time column (code r)!\n", col + 1));
      time_column = col + 1;
    } else if (kinds[col] == ColumnKind::indicator) {
      if (indicator_column != 0)
        input_failure(
            format_message("ERROR: Header column %d is a second censoring indicator column (code c)!\n", col + 1));
      indicator_column = col + 1;
    }
  }
  if (time_column == 0) input_failure("ERROR: No survival time column (code r) in the header!\n");
  if (indicator_column == 0) input_failure("ERROR: No censoring indicator column (code c) in the header!\n");
}

// Header pass: the kinds of the columns, in header order.
std::vector<ColumnKind> read_header(TokenFile& file, DataSet& data) {
  std::string token;
  if (!file.next(token)) input_failure("No data in the file");
  std::vector<ColumnKind> kinds;
  ColumnKind kind;
  bool read = true;
  while (read && header_code(token, kind)) {
    kinds.push_back(kind);
    if (kind == ColumnKind::ordinal || kind == ColumnKind::nominal) ++data.n_meas;
    if (kind == ColumnKind::time || kind == ColumnKind::indicator) ++data.n_out;
    read = file.next(token);
  }
  if (data.n_meas == 0) input_failure("ERROR: No covariate!");
  check_responses(kinds);
  return kinds;
}

// Counting pass: the number of whole records; a partial last record ends the run.
int count_records(TokenFile& file, int columns) {
  file.skip_header(columns);
  int records = 0;
  std::string token;
  while (file.next(token)) {
    for (int held = 1; held < columns; ++held) {
      if (!file.next(token))
        input_failure(format_message("Data file not complete error at line %d variable number %d value = %s !!!\n",
                                     records + 1, held, token.c_str()));
    }
    ++records;
  }
  return records;
}

bool is_covariate(ColumnKind kind) { return kind == ColumnKind::ordinal || kind == ColumnKind::nominal; }
bool is_response(ColumnKind kind) { return kind == ColumnKind::time || kind == ColumnKind::indicator; }

// A covariate value: missing (indi 1; -9 for a nominal covariate, a
// placeholder for an ordinal one, recoded with the covariate) or a number; a
// nominal code must be a whole number 0..99.
void store_covariate(DataSet& data, ColumnKind kind, int j, int r, const std::string& token, int line, int column) {
  const bool nominal = kind == ColumnKind::nominal;
  data.indi[j][r] = 0;
  data.catg[j] = nominal ? 2 : 1;
  if (is_missing(token)) {
    data.indi[j][r] = 1;
    data.X[j][r] = MISSING_CODE;
    return;
  }
  float value;
  if (!convert_number(token, value)) value_failure("Value is not a finite number", line, column, token);
  if (nominal && !(value >= 0.0f && value <= MAX_CODES - 1 && std::trunc(value) == value))
    value_failure("Nominal code must be a whole number from 0 to 99", line, column, token);
  data.X[j][r] = value;
}

// A response value: missing (indj 1, stored 0) or a number; the indicator
// must be 0 or 1.
void store_response(DataSet& data, IntMatrix& indj, ColumnKind kind, int k, int r, const std::string& token, int line,
                    int column) {
  const bool indicator = kind == ColumnKind::indicator;
  indj[k][r] = 0;
  data.n_class[k] = indicator ? 2 : 1;
  if (is_missing(token)) {
    indj[k][r] = 1;
    data.y[k][r] = 0.0f;
    return;
  }
  float value;
  if (!convert_number(token, value)) value_failure("Value is not a finite number", line, column, token);
  if (indicator && value != 0.0f && value != 1.0f)
    value_failure("Censoring indicator must be 0 or 1", line, column, token);
  data.y[k][r] = value;
}

// Storing pass: converts and checks every value, marks the missing ones (indi
// for covariates, indj for responses), and limits each nominal covariate to
// MAX_DISTINCT_CODES categories over the records that will be kept. Returns
// whether the indicator column comes first.
bool store_records(TokenFile& file, const std::vector<ColumnKind>& kinds, int records, DataSet& data,
                   IntMatrix& indj) {
  const int columns = static_cast<int>(kinds.size());
  // Each column's row: covariates and responses are counted separately.
  IntVec row(columns, -1);
  int covariates = 0;
  int responses = 0;
  for (int col = 0; col < columns; ++col) {
    if (is_covariate(kinds[col])) row[col] = covariates++;
    if (is_response(kinds[col])) row[col] = responses++;
  }
  const auto first_response = std::find_if(kinds.begin(), kinds.end(), is_response);
  const bool indicator_first = *first_response == ColumnKind::indicator;

  file.skip_header(columns);
  std::vector<std::string> record(columns);
  std::vector<CategorySet> seen(covariates);
  IntVec distinct(covariates, 0);
  for (int r = 0; r < records; ++r) {
    const int line = r + 1;
    for (int col = 0; col < columns; ++col) {
      if (!file.next(record[col]))  // the file changed since it was counted
        input_failure(format_message("Data file not complete error at line %d variable number %d value = %s !!!\n",
                                     line, col, col > 0 ? record[col - 1].c_str() : ""));
    }
    for (int col = 0; col < columns; ++col) {
      if (is_covariate(kinds[col])) store_covariate(data, kinds[col], row[col], r, record[col], line, col + 1);
      if (is_response(kinds[col])) store_response(data, indj, kinds[col], row[col], r, record[col], line, col + 1);
    }
    if (indj[0][r] != 0 || indj[1][r] != 0) continue;  // to be dropped: its codes do not count
    for (int col = 0; col < columns; ++col) {
      if (kinds[col] != ColumnKind::nominal) continue;
      const int j = row[col];
      const int slot = category_slot(data.X[j][r]);
      if (seen[j][slot]) continue;
      seen[j][slot] = true;
      static_assert(MAX_DISTINCT_CODES == 25, "the message names the limit");
      if (++distinct[j] > MAX_DISTINCT_CODES)
        value_failure("Nominal covariate has more than 25 distinct codes (missing counted)", line, col + 1,
                      record[col]);
    }
  }
  return indicator_first;
}

}  // namespace

std::string& trans1(std::string& text) {
  std::reverse(text.begin(), text.end());
  return text;
}

std::string stem_of(std::string name) {
  trans1(name);
  std::string stem;
  for (const char c : name) {
    if (c == '.') {
      stem.clear();
    } else if (c == '/' || c == '\\') {
      break;
    } else {
      stem.push_back(c);
    }
  }
  return trans1(stem);
}

std::string ask_file_name() {
  std::fputs("\nPlease enter data file name: ", stdout);
  std::fflush(stdout);
  std::string name;
  int c;
  while ((c = std::getchar()) != EOF && is_space(c)) {
  }
  // The character that ends the name is the one extra character read.
  while (c != EOF && !is_space(c)) {
    name.push_back(static_cast<char>(c));
    c = std::getchar();
  }
  return name;
}

void read_data(const std::string& name, DataSet& data) {
  TokenFile file(name);
  if (!file.is_open()) input_failure(" Data file does not exist!\n", RequestEnd::line_end);
  data.outfile = stem_of(name);
  data.prefix_file = data.outfile;

  data.n_meas = 0;
  data.n_out = 0;
  const std::vector<ColumnKind> kinds = read_header(file, data);
  const int columns = static_cast<int>(kinds.size());
  const int records = count_records(file, columns);

  const int n_meas0 = data.n_meas;
  data.n_meas0 = n_meas0;
  data.n_class = ivector(data.n_out);
  data.catg = ivector(2 * n_meas0);
  data.maxcatg = ivector(2 * n_meas0);
  // A header without values leaves nothing to size the data arrays with.
  if (records == 0) nrerror("error in matrix");
  data.y = matrix(data.n_out, records);
  data.X = matrix(n_meas0, records);
  data.indi = cmatrix(n_meas0, records);
  IntMatrix indj = imatrix(data.n_out, records);
  const bool indicator_first = store_records(file, kinds, records, data, indj);
  file.close();

  // Time in row 0, indicator in row 1. The rows of indj stay: both are tested alike.
  if (indicator_first) {
    std::swap(data.y[0], data.y[1]);
    std::swap(data.n_class[0], data.n_class[1]);
  }

  // Keep the records with both responses, in file order.
  int s = 0;
  for (int r = 0; r < records; ++r) {
    if (indj[0][r] != 0 || indj[1][r] != 0) continue;
    for (int j = 0; j < n_meas0; ++j) {
      data.X[j][s] = data.X[j][r];
      data.indi[j][s] = data.indi[j][r];
    }
    for (int k = 0; k < data.n_out; ++k) data.y[k][s] = data.y[k][r];
    ++s;
  }
  data.n_obs = s;
  data.n_records = records;
  data.data_file = name;
  data.names.resize(n_meas0);
  for (int j = 0; j < n_meas0; ++j) data.names[j] = std::string(1, 'x').append(std::to_string(j + 1));
  data.labels.assign(n_meas0, {});
  if (data.n_obs == 0) input_failure("ERROR: No record has both a survival time and a censoring indicator!\n");

  // In memory the indicator is 0 for a death and 1 for a censored time.
  for (int i = 0; i < data.n_obs; ++i) data.y[1][i] = static_cast<float>(1.0 - data.y[1][i]);
}

void input(DataSet& data, Workspace& work) {
  read_data(ask_file_name(), data);
  prepare_data(data, work);
}

void prepare_data(DataSet& data, Workspace& work) {
  classify_covariates(data);
  allocate_summaries(data);
  allocate_work(data, work);
  clean_y(data);
}

}  // namespace oxlan
