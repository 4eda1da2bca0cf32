// The table reader. TableFile tokenizes RFC 4180 text in one pass over large
// blocks of the file; read_table converts each record as it arrives (ordinal
// values to float, nominal labels to ids, ignored columns dropped), so that
// no cell is kept as text. Labels become codes once the whole file is read.
#include "data/table_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <set>
#include <unordered_map>

#include <fast_float/fast_float.h>

#include "data/arrays.h"
#include "data/fatal.h"
#include "data/reader.h"

namespace oxlan {

namespace {

// The file is read in blocks of this size. Fuzzing builds make it small, so
// that inputs of a few hundred bytes cross block boundaries.
#ifndef OXLAN_TABLE_BLOCK_SIZE
#define OXLAN_TABLE_BLOCK_SIZE (1 << 16)
#endif
constexpr size_t kBlockSize = OXLAN_TABLE_BLOCK_SIZE;

// A value quoted in a message: tabs and line breaks as \t, \n, \r, other
// control characters as '?', long values cut.
std::string shown(std::string_view value) {
  constexpr size_t kLongest = 60;
  std::string text;
  for (const char c : value.substr(0, kLongest)) {
    if (c == '\t') text.append("\\t");
    else if (c == '\n') text.append("\\n");
    else if (c == '\r') text.append("\\r");
    else text.push_back(static_cast<unsigned char>(c) < 0x20 ? '?' : c);
  }
  if (value.size() > kLongest) text.append("...");
  return text;
}

// White space as isspace has it in the C locale.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trimmed(std::string_view field) {
  while (!field.empty() && is_blank(field.front())) field.remove_prefix(1);
  while (!field.empty() && is_blank(field.back())) field.remove_suffix(1);
  return field;
}

// The column names, quoted and joined, for messages.
std::string name_list(const std::vector<std::string>& names) {
  constexpr size_t kShown = 40;
  std::string text;
  for (size_t i = 0; i < names.size() && i < kShown; ++i) {
    if (i > 0) text.append(", ");
    text.append("\"").append(shown(names[i])).append("\"");
  }
  if (names.size() > kShown) text.append(format_message(", ... (%zu columns)", names.size()));
  return text;
}

// Labels in code order: numerically when every label is a number (equal
// numbers by their text), otherwise by byte order.
std::vector<int> label_order(const std::vector<std::string>& labels) {
  std::vector<int> order(labels.size());
  std::iota(order.begin(), order.end(), 0);
  std::vector<float> numbers(labels.size());
  bool numeric = true;
  for (size_t i = 0; i < labels.size() && numeric; ++i)
    numeric = parse_number_field(labels[i], numbers[i]) == NumberParse::ok;
  if (numeric) {
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      if (numbers[a] != numbers[b]) return numbers[a] < numbers[b];
      return labels[a] < labels[b];
    });
  } else {
    std::sort(order.begin(), order.end(), [&](int a, int b) { return labels[a] < labels[b]; });
  }
  return order;
}

// The distinct status values found, in label order, for messages; at most a
// few are shown.
std::string value_list(const std::set<std::string, std::less<>>& values, bool complete) {
  const std::vector<std::string> labels(values.begin(), values.end());
  const std::vector<int> order = label_order(labels);
  constexpr size_t kShown = 10;
  std::string text;
  for (size_t i = 0; i < order.size() && i < kShown; ++i) {
    if (i > 0) text.append(", ");
    text.append(shown(labels[order[i]]));
  }
  if (order.size() > kShown || !complete) text.append(", ...");
  return text;
}

// Where each column goes.
enum class Role { ordinal, nominal, time, status, ignored };

const char* option_of(Role role) {
  switch (role) {
    case Role::time: return "--time";
    case Role::status: return "--status";
    case Role::nominal: return "--nominal";
    case Role::ignored: return "--ignore";
    default: return "";
  }
}

// The labels of one nominal covariate, by id in order of first appearance.
struct LabelTable {
  std::unordered_map<std::string, int> ids;
  std::vector<std::string> labels;

  int id_of(const std::string& label) {
    if (const auto it = ids.find(label); it != ids.end()) return it->second;
    const int id = static_cast<int>(labels.size());
    ids.emplace(label, id);
    labels.push_back(label);
    return id;
  }
};

// The first line of a table (up to the end of `text`) has semicolons and no
// comma outside quotes, as R's write.csv2 writes a header.
bool header_uses_semicolons(std::string_view text) {
  bool quoted = false;
  int commas = 0, semicolons = 0;
  for (const char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    commas += c == ',' ? 1 : 0;
    semicolons += c == ';' ? 1 : 0;
  }
  return semicolons > 0 && commas == 0;
}

// A field that reads as a calendar date: three groups of digits joined by
// one of '-', '/' or '.' (2020-01-31, 31/01/2020, 31.01.2020), perhaps
// followed by a time after a space or a 'T'.
bool looks_like_date(std::string_view field) {
  field = trimmed(field);
  size_t at = 0;
  char joint = 0;
  for (int group = 0; group < 3; ++group) {
    const size_t start = at;
    while (at < field.size() && field[at] >= '0' && field[at] <= '9') ++at;
    if (at == start || at - start > 4) return false;
    if (group == 2) break;
    if (at == field.size()) return false;
    const char c = field[at];
    if (c != '-' && c != '/' && c != '.') return false;
    if (joint != 0 && c != joint) return false;
    joint = c;
    ++at;
  }
  return at == field.size() || field[at] == ' ' || field[at] == 'T';
}

// A logical value as R, pandas and spreadsheets write it: 1 for true, 0 for
// false, -1 for anything else.
int logical_value(std::string_view text) {
  for (const char* t : {"TRUE", "True", "true"})
    if (text == t) return 1;
  for (const char* f : {"FALSE", "False", "false"})
    if (text == f) return 0;
  return -1;
}

}  // namespace

char table_separator(const std::string& path) {
  auto ends_with = [&](const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (path.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != suffix[i]) return false;
    return true;
  };
  if (ends_with(".csv")) return ',';
  if (ends_with(".tsv")) return '\t';
  return 0;
}

bool is_missing_field(std::string_view field) {
  field = trimmed(field);
  return field.empty() || field == "NA" || field == ".";
}

NumberParse parse_number_field(std::string_view field, float& value, double* decimal) {
  field = trimmed(field);
  if (field.empty()) return NumberParse::not_a_number;
  // A field that is one decimal number from its first character to its last,
  // the usual case, goes through fast_float, which rounds correctly as strtod
  // does and so gives the same double; any other (a sign '+', hexadecimal,
  // "inf", trailing text) is left to strtod itself, which must take it whole.
  const char* first = field.data();
  const char* last = first + field.size();
  const char lead = field[0];
  double d = 0.0;
  bool parsed = false;
  if ((lead >= '0' && lead <= '9') || lead == '-' || lead == '.') {
    const auto result = fast_float::from_chars(first, last, d);
    parsed = result.ec == std::errc() && result.ptr == last;
  }
  if (!parsed) {
    const std::string text(field);
    char* stop = nullptr;
    d = std::strtod(text.c_str(), &stop);
    if (stop != text.c_str() + text.size()) return NumberParse::not_a_number;
  }
  if (decimal != nullptr) *decimal = d;
  return narrow_to_float(d, value) ? NumberParse::ok : NumberParse::not_finite;
}

TableFile::TableFile(const std::string& path, char separator, bool detect_semicolons)
    : path_(path), separator_(separator), file_(std::fopen(path.c_str(), "rb"), &std::fclose), buffer_(kBlockSize) {
  if (!file_)
    input_failure(format_message("%s: cannot open the file (%s)\n", path_.c_str(), std::strerror(errno)));
  std::setvbuf(file_.get(), nullptr, _IONBF, 0);  // the blocks are the buffer
  // A UTF-8 byte-order mark before the header is not part of the first name.
  // fread fills the first block unless the file is shorter.
  end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
  if (end_ == 0 && std::ferror(file_.get()))
    input_failure(format_message("%s: cannot read the file (%s)\n", path_.c_str(), std::strerror(errno)));
  if (end_ >= 3 && std::memcmp(buffer_.data(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
  if (detect_semicolons && separator_ == ',' &&
      header_uses_semicolons(std::string_view(buffer_.data() + pos_, end_ - pos_)))
    separator_ = ';';
  if (!read_record(names_)) input_failure(format_message("%s: the file is empty; a table starts with a header row of column names\n", path_.c_str()));
  std::unordered_map<std::string_view, int> index;
  for (int c = 0; c < columns(); ++c) {
    if (names_[c].empty() && c == 0 && columns() > 1) {
      row_names_ = RowNames::unnamed;  // R's write.csv: the row names' column
      continue;
    }
    if (names_[c].empty())
      input_failure(format_message("%s:%d: column %d of the header has no name\n", path_.c_str(), record_line_, c + 1));
    const auto [first, added] = index.emplace(names_[c], c);
    if (!added)
      input_failure(format_message("%s:%d: columns %d and %d are both named \"%s\"\n", path_.c_str(), record_line_,
                                   first->second + 1, c + 1, shown(names_[c]).c_str()));
  }
  fields_.resize(names_.size());
  first_found_ = read_record(fields_);
  first_pending_ = true;
}

TableFile::~TableFile() = default;

int TableFile::get() {
  if (pos_ == end_) {
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
    pos_ = 0;
    if (end_ == 0) {
      if (std::ferror(file_.get()))
        input_failure(format_message("%s: cannot read the file (%s)\n", path_.c_str(), std::strerror(errno)));
      return EOF;
    }
  }
  return static_cast<unsigned char>(buffer_[pos_++]);
}

int TableFile::column(std::string_view name) const {
  for (int c = 0; c < columns(); ++c)
    if (names_[c] == name) return c;
  return -1;
}

bool TableFile::next() {
  if (first_pending_) {
    first_pending_ = false;
    if (!first_fault_.empty()) input_failure(first_fault_);
    return first_found_;
  }
  return read_record(fields_);
}

bool TableFile::read_record(std::vector<std::string>& fields) {
  int c = get();
  // Blank lines between records carry nothing.
  for (;;) {
    if (c == EOF) return false;
    if (c == '\n') {
      ++line_;
      c = get();
      continue;
    }
    if (c == '\r') {
      const int d = get();
      if (d == '\n') {
        ++line_;
        c = get();
        continue;
      }
      if (d != EOF) --pos_;  // the CR is the start of a field
    }
    break;
  }
  record_line_ = line_;
  const bool header = &fields == &names_;
  size_t n = 0;
  for (;;) {
    // Fields beyond the header's count are only counted, for the message.
    const bool surplus = !header && n >= names_.size();
    if (!surplus && n == fields.size()) fields.emplace_back();
    std::string& field = surplus ? surplus_ : fields[n];
    ++n;
    field.clear();
    bool record_ends = false;
    if (c == '"') {
      const int opening_line = line_;
      for (;;) {
        c = get();
        if (c == EOF)
          input_failure(format_message("%s:%d: the quoted field that starts here is not closed by the end of the file\n",
                                       path_.c_str(), opening_line));
        if (c == '"') {
          c = get();
          if (c != '"') break;
        } else if (c == '\n') {
          ++line_;
        }
        field.push_back(static_cast<char>(c));
      }
      // After the closing quote: a separator, a line end or the end of the file.
      if (c == separator_) {
        c = get();
        continue;
      }
      if (c == '\r') {
        const int d = get();
        if (d == '\n') c = d;
        else if (d != EOF) --pos_;
      }
      if (c != EOF && c != '\n') {
        const std::string where = header || n > names_.size()
                                      ? format_message("field %zu", n)
                                      : format_message("column \"%s\"", shown(names_[n - 1]).c_str());
        input_failure(format_message("%s:%d: %s: text after the closing quote of a quoted field\n", path_.c_str(),
                                     line_, where.c_str()));
      }
      record_ends = true;
    } else {
      for (;;) {
        if (c == separator_ || c == EOF || c == '\n') break;
        if (c == '\r') {
          const int d = get();
          if (d == '\n') {
            c = d;
            break;
          }
          if (d != EOF) --pos_;
        }
        field.push_back(static_cast<char>(c));
        // The rest of the field's plain text within the block, in one piece.
        const size_t from = pos_;
        while (pos_ < end_) {
          const char b = buffer_[pos_];
          if (b == separator_ || b == '\n' || b == '\r') break;
          ++pos_;
        }
        field.append(buffer_.data() + from, pos_ - from);
        c = get();
      }
      if (c == separator_) {
        c = get();
        continue;
      }
      record_ends = true;
    }
    if (record_ends) {
      if (c == '\n') ++line_;
      break;
    }
  }
  if (header) {
    fields.resize(n);
    return true;
  }
  // R's write.table: a header without the row names' column.
  const bool first_record = !first_pending_ && !first_found_;
  if (first_record && n == names_.size() + 1 && row_names_ == RowNames::none) {
    names_.insert(names_.begin(), std::string());
    fields.push_back(surplus_);
    row_names_ = RowNames::header_shorter;
    return true;
  }
  if (n != names_.size()) {
    std::string message =
        format_message("%s:%d: the record has %zu fields, the header %zu\n", path_.c_str(), record_line_, n, names_.size());
    // The first record is read with the header; its fault is told when it is asked for, after the roles' checks.
    if (!first_record) input_failure(message);
    first_fault_ = std::move(message);
  }
  return true;
}

void TableFile::value_failure(int column, const char* what) const {
  input_failure(format_message("%s:%d: column \"%s\": \"%s\" %s\n", path_.c_str(), record_line_,
                               shown(names_[column]).c_str(), shown(fields_[column]).c_str(), what));
}

void read_table(const TableRequest& roles, DataSet& data) {
  const std::string& path = roles.file;
  if (roles.time.empty()) throw UsageError{"a table needs --time NAME, the column of survival times"};
  if (roles.status.empty()) throw UsageError{"a table needs --status NAME, the column of the status (event or censored)"};
  for (const std::string& value : roles.event)
    if (is_missing_field(value)) throw UsageError{format_message("--event: \"%s\" is a missing value, not an event", value.c_str())};

  TableFile table(path, roles.separator, roles.detect_semicolons);
  const int columns = table.columns();
  std::vector<std::string> notes;
  const char decimal_mark = roles.decimal != 0 ? roles.decimal : table.separator() == ';' ? ',' : '.';
  if (table.separator() != roles.separator)
    notes.push_back(format_message("%s: the header is separated by semicolons: read as R's write.csv2 writes, "
                                   "with decimal commas (--sep and --decimal set them)",
                                   path.c_str()));

  // A header that runs on past line ends made of CR alone.
  static constexpr const char* kCrAlone = " (the lines seem to end in CR alone: write them with LF or CR LF)";
  const bool cr_alone = std::any_of(table.names().begin(), table.names().end(),
                                    [](const std::string& n) { return n.find('\r') != std::string::npos; });

  // Each column's role; a column named in two roles is an error.
  std::vector<Role> role(columns, Role::ordinal);
  std::vector<bool> named(columns, false);
  auto assign = [&](const std::string& name, Role r) {
    const int c = table.column(name);
    if (c < 0) {
      // A single name holding another separator: the file is not separated as assumed.
      const std::string& only = table.names()[0];
      const char* hint = "";
      if (columns == 1 && only.find(roles.separator == ',' ? '\t' : ',') != std::string::npos)
        hint = roles.separator == ',' ? " (the header seems tab-separated: use --tsv)"
                                      : " (the header seems comma-separated: use --csv)";
      else if (columns == 1 && only.find(';') != std::string::npos)
        hint = " (the header seems separated by semicolons: use --sep ';', and --decimal , for decimal commas)";
      else if (cr_alone)
        hint = kCrAlone;
      throw UsageError{format_message("%s %s: %s has no column of that name; its columns are %s%s", option_of(r),
                                      name.c_str(), path.c_str(), name_list(table.names()).c_str(), hint)};
    }
    if (named[c] && role[c] != r)
      throw UsageError{format_message("column \"%s\" is named by both %s and %s", name.c_str(), option_of(role[c]),
                                      option_of(r))};
    named[c] = true;
    role[c] = r;
    return c;
  };
  // Row names, as read.csv takes them: a column of neither data nor covariate.
  if (table.row_names() != TableFile::RowNames::none) {
    role[0] = Role::ignored;
    named[0] = true;
    notes.push_back(format_message(table.row_names() == TableFile::RowNames::unnamed
                                       ? "%s: the first column has no name: taken as row names and left out, as "
                                         "read.csv does"
                                       : "%s: the header has one name fewer than the records: the first column "
                                         "taken as row names and left out, as read.table does",
                                   path.c_str()));
  }
  const int time_column = assign(roles.time, Role::time);
  const int status_column = assign(roles.status, Role::status);
  for (const std::string& name : roles.nominal) assign(name, Role::nominal);
  for (const std::string& name : roles.ignore) assign(name, Role::ignored);

  std::vector<int> covariate_column;
  for (int c = 0; c < columns; ++c)
    if (role[c] == Role::ordinal || role[c] == Role::nominal) covariate_column.push_back(c);
  const int n_meas0 = static_cast<int>(covariate_column.size());
  if (n_meas0 == 0)
    throw UsageError{format_message("%s has no covariate: every column is the time, the status or ignored", path.c_str())};

  // Event values: by text, or by number where both read as numbers.
  std::vector<float> event_numbers;
  for (const std::string& value : roles.event) {
    float v;
    if (parse_number_field(value, v) == NumberParse::ok) event_numbers.push_back(v);
  }
  // The --event value that a status field is, by position in roles.event; -1 for none.
  auto event_of = [&](const std::string& field) {
    const std::string_view text = trimmed(field);
    for (size_t k = 0; k < roles.event.size(); ++k)
      if (text == trimmed(roles.event[k])) return static_cast<int>(k);
    if (event_numbers.empty()) return -1;
    float number;
    if (parse_number_field(field, number) != NumberParse::ok) return -1;
    for (size_t k = 0; k < roles.event.size(); ++k) {
      float v;
      if (parse_number_field(roles.event[k], v) == NumberParse::ok && v == number) return static_cast<int>(k);
    }
    return -1;
  };
  std::vector<bool> event_seen(roles.event.size(), false);

  // The distinct status values, for the messages about the status coding.
  constexpr size_t kStatusValuesKept = 64;
  std::set<std::string, std::less<>> status_values;
  bool status_values_complete = true;
  bool coding_broken = false;  // without --event: a value other than 0 and 1
  bool any_event = false;

  FloatVec time, indicator;
  FloatMatrix X(n_meas0);
  FlagMatrix indi(n_meas0);
  std::vector<LabelTable> label_tables(n_meas0);
  double decimal = 0.0;  // the last number read, before narrowing
  std::string with_point;  // a field with a decimal comma, the comma made a point
  const auto number = [&](int c, float& value) {
    std::string_view field = table.fields()[c];
    if (decimal_mark == ',' && field.find(',') != std::string_view::npos) {
      with_point.assign(field);
      std::replace(with_point.begin(), with_point.end(), ',', '.');
      field = with_point;
    }
    switch (parse_number_field(field, value, &decimal)) {
      case NumberParse::ok: return;
      case NumberParse::not_finite: table.value_failure(c, "is not a finite number");
      case NumberParse::not_a_number:
        if (looks_like_date(field))
          table.value_failure(c, c == time_column
                                     ? "is a date, not a number: give the survival time as a duration (days from "
                                       "the start to the event or the censoring, say)"
                                     : "is a date, not a number: convert the dates to numbers first (days since "
                                       "a fixed date, say)");
        // Text in a covariate column is most often a column of labels.
        table.value_failure(c, c == time_column ? "is not a number"
                                                : "is not a number (a column of labels is named with --nominal)");
    }
  };

  int records = 0;
  while (table.next()) {
    if (records == INT_MAX) input_failure(format_message("%s: more than %d records\n", path.c_str(), INT_MAX));
    ++records;
    const std::vector<std::string>& field = table.fields();

    float t = 0.0f;
    const bool time_missing = is_missing_field(field[time_column]);
    if (!time_missing) {
      number(time_column, t);
      if (decimal < 0.0) table.value_failure(time_column, "is negative (a survival time is 0 or more)");
      t += 0.0f;  // -0 is a time of 0
    }

    const std::string& status = field[status_column];
    const bool status_missing = is_missing_field(status);
    bool event = false;
    if (!status_missing) {
      const std::string_view value = trimmed(status);
      if (status_values.find(value) == status_values.end()) {
        if (status_values.size() < kStatusValuesKept) status_values.emplace(value);
        else status_values_complete = false;
      }
      if (!roles.event.empty()) {
        const int k = event_of(status);
        event = k >= 0;
        if (event && !time_missing) event_seen[k] = true;
      } else {
        float v;
        if (parse_number_field(status, v) == NumberParse::ok && (v == 0.0f || v == 1.0f)) {
          event = v == 1.0f;
        } else if (const int logical = logical_value(value); logical >= 0) {
          event = logical == 1;  // Surv's logical status: TRUE for an event
        } else {
          coding_broken = true;
        }
      }
    }
    const bool kept = !time_missing && !status_missing;
    any_event = any_event || (kept && event);

    for (int j = 0; j < n_meas0; ++j) {
      const int c = covariate_column[j];
      float value = MISSING_CODE;
      int missing = 1;
      if (role[c] == Role::ordinal) {
        if (!is_missing_field(field[c])) {
          number(c, value);
          missing = 0;
        }
      } else {
        if (!kept) continue;  // the labels of dropped records take no code
        if (!is_missing_field(field[c])) {
          value = static_cast<float>(label_tables[j].id_of(field[c]));
          missing = 0;
        }
      }
      if (!kept) continue;
      X[j].push_back(value);
      indi[j].push_back(missing);
    }
    if (kept) {
      time.push_back(t);
      // In memory the indicator is 0 for an event and 1 for a censored time.
      indicator.push_back(event ? 0.0f : 1.0f);
    }
  }

  if (records == 0)
    input_failure(format_message("%s: the table has a header and no record%s\n", path.c_str(), cr_alone ? kCrAlone : ""));
  const std::string& status_name = table.names()[status_column];
  if (coding_broken)
    throw UsageError{format_message(
        "column \"%s\" of %s takes the values %s, but without --event it must be 0 (censored) or 1 (event); "
        "name the value of an event with --event (--event 2 for R's lung data, or for death in R's pbc data)",
        shown(status_name).c_str(), path.c_str(), value_list(status_values, status_values_complete).c_str())};
  const int n_obs = static_cast<int>(time.size());
  if (n_obs == 0)
    input_failure(format_message("%s: no record has both a time (column \"%s\") and a status (column \"%s\")\n",
                                 path.c_str(), shown(table.names()[time_column]).c_str(),
                                 shown(status_name).c_str()));
  if (!roles.event.empty() && !any_event) {
    std::string given;
    for (const std::string& value : roles.event) given.append(given.empty() ? "" : ",").append(value);
    throw UsageError{format_message("--event %s: no record of %s has that status; column \"%s\" takes the values %s",
                                    given.c_str(), path.c_str(), shown(status_name).c_str(),
                                    value_list(status_values, status_values_complete).c_str())};
  }
  // Every value listed must be a status of some record: a typo is not an event coding.
  const auto same_value = [](const std::string& a, const std::string& b) {
    float x, y;
    return trimmed(a) == trimmed(b) ||
           (parse_number_field(a, x) == NumberParse::ok && parse_number_field(b, y) == NumberParse::ok && x == y);
  };
  for (size_t k = 0; k < roles.event.size(); ++k) {
    bool seen = false;
    for (size_t j = 0; j < roles.event.size() && !seen; ++j) seen = event_seen[j] && same_value(roles.event[j], roles.event[k]);
    if (seen) continue;
    std::string given;
    for (const std::string& value : roles.event) given.append(given.empty() ? "" : ",").append(value);
    throw UsageError{format_message("--event %s: no record of %s has status %s; column \"%s\" takes the values %s",
                                    given.c_str(), path.c_str(), roles.event[k].c_str(), shown(status_name).c_str(),
                                    value_list(status_values, status_values_complete).c_str())};
  }

  ColumnData kept;
  kept.source = path;
  kept.n_records = records;
  kept.time = std::move(time);
  kept.indicator = std::move(indicator);
  kept.X = std::move(X);
  kept.indi = std::move(indi);
  for (int j = 0; j < n_meas0; ++j) {
    const int c = covariate_column[j];
    kept.names.push_back(table.names()[c]);
    kept.nominal.push_back(role[c] == Role::nominal);
    kept.labels.push_back(std::move(label_tables[j].labels));
  }
  kept.nominal_limits = roles.nominal_limits;
  build_data_set(std::move(kept), data);
  data.notes = std::move(notes);
}

void build_data_set(ColumnData&& columns, DataSet& data) {
  const int n_meas0 = static_cast<int>(columns.names.size());
  const int n_obs = static_cast<int>(columns.time.size());

  // Labels to codes 0, 1, ... in label order.
  std::vector<std::vector<std::string>> labels(n_meas0);
  for (int j = 0; j < n_meas0; ++j) {
    if (!columns.nominal[j]) continue;
    std::vector<std::string>& found = columns.labels[j];
    const bool missing = std::find(columns.indi[j].begin(), columns.indi[j].end(), 1) != columns.indi[j].end();
    const int distinct = static_cast<int>(found.size()) + (missing ? 1 : 0);
    const NominalLimits& limits = columns.nominal_limits;
    if (distinct > limits.distinct)
      input_failure(format_message("%s: column \"%s\" has %d distinct values%s; a nominal covariate takes at most %d%s\n",
                                   columns.source.c_str(), shown(columns.names[j]).c_str(), distinct,
                                   missing ? " (missing counted)" : "", limits.distinct,
                                   limits.hint.empty() ? "" : (" (" + limits.hint + ")").c_str()));
    const std::vector<int> order = label_order(found);
    std::vector<float> code_of_id(order.size());
    labels[j].resize(order.size());
    for (size_t code = 0; code < order.size(); ++code) {
      code_of_id[order[code]] = static_cast<float>(code);
      labels[j][code] = std::move(found[order[code]]);
    }
    for (float& value : columns.X[j])
      if (value != MISSING_CODE) value = code_of_id[static_cast<size_t>(value)];
  }

  // The data set, shaped as read_data leaves it.
  data = DataSet{};
  data.n_meas = n_meas0;
  data.n_meas0 = n_meas0;
  data.n_out = 2;
  data.n_obs = n_obs;
  data.n_records = columns.n_records;
  data.data_file = columns.source;
  data.outfile = stem_of(columns.source);
  data.prefix_file = data.outfile;
  data.n_class = {1, 2};
  data.catg = ivector(2 * n_meas0);
  data.maxcatg = ivector(2 * n_meas0);
  data.X = std::move(columns.X);
  data.indi = std::move(columns.indi);
  data.y.resize(2);
  data.y[0] = std::move(columns.time);
  data.y[1] = std::move(columns.indicator);
  for (int j = 0; j < n_meas0; ++j) data.catg[j] = columns.nominal[j] ? 2 : 1;
  data.names = std::move(columns.names);
  data.labels = std::move(labels);
}

}  // namespace oxlan
