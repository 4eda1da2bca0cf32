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
#include <deque>
#include <functional>
#include <numeric>
#include <optional>
#include <set>
#include <unordered_map>

#include <fast_float/fast_float.h>

#include "data/arrays.h"
#include "data/fatal.h"
#include "data/reader.h"
#include "parallel/thread_pool.h"

namespace oxlan {

namespace {

// The file is read record by record in blocks of this size. Fuzzing builds
// make it small, so that inputs of a few hundred bytes cross block boundaries.
#ifdef OXLAN_TABLE_BLOCK_SIZE
#define OXLAN_FUZZ_WINDOWS
#else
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
enum class Role { ordinal, nominal, time, status, ignored, entry, weight, id };

const char* option_of(Role role) {
  switch (role) {
    case Role::time: return "--time";
    case Role::status: return "--status";
    case Role::nominal: return "--nominal";
    case Role::ignored: return "--ignore";
    case Role::entry: return "--entry";
    case Role::weight: return "--weight";
    case Role::id: return "--id";
    default: return "";
  }
}

// The labels of one nominal covariate, by id in order of first appearance.
// The labels of one nominal covariate, by id in order of first appearance.
struct LabelTable {
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, int, Hash, std::equal_to<>> ids;
  std::vector<std::string> labels;

  int id_of(std::string_view label) {
    if (const auto it = ids.find(label); it != ids.end()) return it->second;
    const int id = static_cast<int>(labels.size());
    ids.emplace(std::string(label), id);
    labels.emplace_back(label);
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
    parsed = plain_decimal(field, d);
    if (!parsed) {
      const auto result = fast_float::from_chars(first, last, d);
      parsed = result.ec == std::errc() && result.ptr == last;
    }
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

// One record's worth of the RFC 4180 tokenizer, over bytes held in memory.
// A record begins after any blank lines; its fields are views of the bytes,
// or of the scanner's own copies where a quoted field's doubled quotes are
// undone. Where the bytes end before the record does and the file goes on,
// the scan stops with `more` and the caller brings more bytes (or knows that
// its stretch of the file did not begin where a record does).
struct RecordScan {
  enum class Result { record, end, more, fault };

  char separator = ',';
  const std::string* path = nullptr;
  const std::vector<std::string>* names = nullptr;  // the header's, for messages; null while the header is read
  size_t kept = SIZE_MAX;                           // fields stored; those beyond are only counted

  std::vector<std::string_view> fields;  // the record's first `kept` fields
  size_t count = 0;                      // the record's fields, all counted
  int64_t record_line = 0;               // the line on which the record starts
  std::string fault;                     // what is wrong with the record, as a message

  // Scans the record that starts at or after bytes[at], up to bytes[size];
  // `at_end`: the file ends there. record: the fields, `at` and `line` (the
  // line of bytes[at]) moved past it; end: no record before the file's end;
  // more: the bytes end before the record does (`at` and `line` moved past
  // the blank lines before it, if any); fault: the message.
  Result next(const char* bytes, size_t size, bool at_end, size_t& at, int64_t& line);

 private:
  std::string_view undoubled(std::string_view quoted);
  std::deque<std::string> copies_;  // undoubled fields; a deque keeps the views into them valid
  size_t copies_used_ = 0;
};

RecordScan::Result RecordScan::next(const char* bytes, size_t size, bool at_end, size_t& at, int64_t& line) {
  constexpr int kEnd = -1;   // the end of the file
  constexpr int kMore = -2;  // the end of the bytes, not of the file
  size_t i = at;
  int64_t lines = line;
  const auto get = [&]() -> int {
    if (i < size) return static_cast<unsigned char>(bytes[i++]);
    return at_end ? kEnd : kMore;
  };

  // Blank lines between records carry nothing; each one passed is done with.
  int c = get();
  for (;;) {
    if (c == kEnd) return Result::end;
    if (c == kMore) return Result::more;
    if (c == '\n') {
      at = i;
      line = ++lines;
      c = get();
      continue;
    }
    if (c == '\r') {
      const int d = get();
      if (d == kMore) return Result::more;
      if (d == '\n') {
        at = i;
        line = ++lines;
        c = get();
        continue;
      }
      if (d != kEnd) --i;  // the CR is the start of a field
    }
    break;
  }

  record_line = lines;
  fields.clear();
  count = 0;
  copies_used_ = 0;
  for (;;) {
    const size_t n = ++count;
    std::string_view field;
    if (c == '"') {
      const int64_t opening_line = lines;
      const size_t open = i;
      size_t close = i;
      bool doubled = false;
      for (;;) {
        c = get();
        if (c == kMore) return Result::more;
        if (c == kEnd) {
          fault = format_message("%s:%d: the quoted field that starts here is not closed by the end of the file\n",
                                 path->c_str(), static_cast<int>(opening_line));
          return Result::fault;
        }
        if (c == '"') {
          close = i - 1;
          c = get();
          if (c == kMore) return Result::more;
          if (c != '"') break;
          doubled = true;
        } else if (c == '\n') {
          ++lines;
        }
      }
      field = std::string_view(bytes + open, close - open);
      if (doubled) field = undoubled(field);
      // After the closing quote: a separator, a line end or the end of the file.
      if (c != separator) {
        if (c == '\r') {
          const int d = get();
          if (d == kMore) return Result::more;
          if (d == '\n') c = d;
          else if (d != kEnd) --i;
        }
        if (c != kEnd && c != '\n') {
          const std::string where = names == nullptr || n > names->size()
                                        ? format_message("field %zu", n)
                                        : format_message("column \"%s\"", shown((*names)[n - 1]).c_str());
          fault = format_message("%s:%d: %s: text after the closing quote of a quoted field\n", path->c_str(),
                                 static_cast<int>(lines), where.c_str());
          return Result::fault;
        }
      }
    } else {
      // Plain text up to a separator, a line end (LF, or CR LF) or the end
      // of the file; a CR alone is text.
      if (c == kMore) return Result::more;
      const size_t start = c == kEnd ? i : i - 1;
      size_t stop = start;
      for (;;) {
        while (stop < size && bytes[stop] != separator && bytes[stop] != '\n' && bytes[stop] != '\r') ++stop;
        if (stop == size) {
          if (!at_end) return Result::more;
          c = kEnd;
          i = size;
          break;
        }
        if (bytes[stop] == '\r') {
          if (stop + 1 == size) {
            if (!at_end) return Result::more;
            ++stop;
            continue;
          }
          if (bytes[stop + 1] == '\n') {
            c = '\n';
            i = stop + 2;
            break;
          }
          ++stop;
          continue;
        }
        c = static_cast<unsigned char>(bytes[stop]);
        i = stop + 1;
        break;
      }
      field = std::string_view(bytes + start, stop - start);
    }
    if (n <= kept) fields.push_back(field);
    if (c == separator) {
      c = get();
      continue;
    }
    if (c == '\n') ++lines;
    break;
  }
  at = i;
  line = lines;
  return Result::record;
}

std::string_view RecordScan::undoubled(std::string_view quoted) {
  if (copies_used_ == copies_.size()) copies_.emplace_back();
  std::string& copy = copies_[copies_used_++];
  copy.clear();
  // Every quote inside a quoted field is one of a pair.
  for (size_t k = 0; k < quoted.size(); ++k) {
    copy.push_back(quoted[k]);
    if (quoted[k] == '"') ++k;
  }
  return copy;
}

TableFile::TableFile(const std::string& path, char separator, bool detect_semicolons)
    : path_(path),
      separator_(separator),
      file_(std::fopen(path.c_str(), "rb"), &std::fclose),
      buffer_(kBlockSize),
      scan_(std::make_unique<RecordScan>()) {
  if (!file_)
    input_failure(format_message("%s: cannot open the file (%s)\n", path_.c_str(), std::strerror(errno)));
  std::setvbuf(file_.get(), nullptr, _IONBF, 0);  // the blocks are the buffer
  refill();
  // A UTF-8 byte-order mark before the header is not part of the first name.
  if (end_ >= 3 && std::memcmp(buffer_.data(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
  if (detect_semicolons && separator_ == ',' &&
      header_uses_semicolons(std::string_view(buffer_.data() + pos_, end_ - pos_)))
    separator_ = ';';
  scan_->separator = separator_;
  scan_->path = &path_;
  if (!read_record(names_)) input_failure(format_message("%s: the file is empty; a table starts with a header row of column names\n", path_.c_str()));
  std::unordered_map<std::string_view, int> index;
  for (int c = 0; c < columns(); ++c) {
    if (names_[c].empty() && c == 0 && columns() > 1) {
      row_names_ = RowNames::unnamed;  // R's write.csv: the row names' column
      continue;
    }
    if (names_[c].empty())
      input_failure(format_message("%s:%d: column %d of the header has no name\n", path_.c_str(), line(), c + 1));
    const auto [first, added] = index.emplace(names_[c], c);
    if (!added)
      input_failure(format_message("%s:%d: columns %d and %d are both named \"%s\"\n", path_.c_str(), line(),
                                   first->second + 1, c + 1, shown(names_[c]).c_str()));
  }
  scan_->names = &names_;
  scan_->kept = names_.size() + 1;  // one beyond: a first record that has row names
  fields_.resize(names_.size());
  first_found_ = read_record(fields_);
  first_pending_ = true;
}

TableFile::~TableFile() = default;

void TableFile::refill() {
  const size_t held = end_ - pos_;
  std::memmove(buffer_.data(), buffer_.data() + pos_, held);
  pos_ = 0;
  end_ = held;
  if (held == buffer_.size()) buffer_.resize(2 * buffer_.size());
  const size_t asked = buffer_.size() - end_;
  const size_t got = std::fread(buffer_.data() + end_, 1, asked, file_.get());
  if (std::ferror(file_.get()))
    input_failure(format_message("%s: cannot read the file (%s)\n", path_.c_str(), std::strerror(errno)));
  end_ += got;
  at_end_ = got < asked;
}

size_t TableFile::read_rest(char* bytes, size_t size) {
  size_t got = std::min(size, end_ - pos_);
  std::memcpy(bytes, buffer_.data() + pos_, got);
  pos_ += got;
  if (got < size && !at_end_) {
    const size_t asked = size - got;
    const size_t more = std::fread(bytes + got, 1, asked, file_.get());
    if (std::ferror(file_.get()))
      input_failure(format_message("%s: cannot read the file (%s)\n", path_.c_str(), std::strerror(errno)));
    got += more;
    at_end_ = more < asked;
  }
  return got;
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
  RecordScan& scan = *scan_;
  for (;;) {
    const RecordScan::Result result = scan.next(buffer_.data(), end_, at_end_, pos_, line_);
    if (result == RecordScan::Result::record) break;
    if (result == RecordScan::Result::end) return false;
    if (result == RecordScan::Result::fault) input_failure(scan.fault);
    refill();
  }
  record_line_ = scan.record_line;
  const size_t n = scan.count;
  if (&fields == &names_) {
    fields.assign(scan.fields.begin(), scan.fields.end());
    return true;
  }
  for (size_t k = 0; k < fields.size() && k < n; ++k) fields[k].assign(scan.fields[k]);
  // R's write.table: a header without the row names' column.
  const bool first_record = !first_pending_ && !first_found_;
  if (first_record && n == names_.size() + 1 && row_names_ == RowNames::none) {
    names_.insert(names_.begin(), std::string());
    fields.emplace_back(scan.fields[n - 1]);
    row_names_ = RowNames::header_shorter;
    scan.kept = names_.size();
    return true;
  }
  if (n != names_.size()) {
    std::string message = format_message("%s:%d: the record has %zu fields, the header %zu\n", path_.c_str(), line(),
                                         n, names_.size());
    // The first record is read with the header; its fault is told when it is asked for, after the roles' checks.
    if (!first_record) input_failure(message);
    first_fault_ = std::move(message);
  }
  return true;
}

// A value's fault, as a message naming file, line, column and value.
std::string value_message(const std::string& path, int64_t line, const std::string& name, std::string_view value,
                          const char* what) {
  return format_message("%s:%d: column \"%s\": \"%s\" %s\n", path.c_str(), static_cast<int>(line),
                        shown(name).c_str(), shown(value).c_str(), what);
}

void TableFile::value_failure(int column, const char* what) const {
  input_failure(value_message(path_, record_line_, names_[column], fields_[column], what));
}

namespace {

// The records of one stretch of the file, converted: the kept records'
// columns (nominal values as label ids of the stretch's own table), what the
// status column holds, and the first bad record.
struct Piece {
  int64_t records = 0;        // records read, a bad value's record included
  FloatVec time, indicator;   // [kept]: indicator 0 event, 1 censored
  FloatMatrix X;              // [covariates][kept]
  FlagMatrix indi;            // [covariates][kept]
  std::vector<LabelTable> labels;          // [covariates]: nominal labels by id
  std::vector<std::string> status_values;  // the first kStatusValuesKept distinct status values, in file order
  bool more_status_values = false;         // and the status column holds others
  std::vector<bool> event_seen;            // [event values]: one is the status of a record with a time
  bool coding_broken = false;              // without --event: a status other than 0, 1 and the logicals
  bool any_event = false;                  // a kept record is an event
  FloatVec entry, weight;                  // [kept]: with --entry, --weight
  IntVec subject;                          // [kept]: with --id, the id's label id in `subjects`
  LabelTable subjects;                     // with --id: the ids by label id
  std::vector<int64_t> record_line;        // [kept]: with --id, each record's line
  std::string fault;                       // the message of the first bad record; empty: none
  std::vector<int64_t> left_out;           // records of the piece (0-based) without a time or a status
};

constexpr size_t kStatusValuesKept = 64;

// How a record's fields become a kept record: the columns' roles and the
// status coding of the request. Shared, read-only, by the pieces.
class RecordConverter {
 public:
  RecordConverter(const TableRequest& roles, const TableFile& table, const std::vector<Role>& role,
                  int time_column, int status_column, std::vector<int> covariate_column, int entry_column = -1,
                  int weight_column = -1, int id_column = -1)
      : entry_column_(entry_column),
        weight_column_(weight_column),
        id_column_(id_column),
        roles_(roles),
        path_(table.path()),
        names_(table.names()),
        role_(role),
        time_column_(time_column),
        status_column_(status_column),
        covariate_column_(std::move(covariate_column)),
        decimal_mark_(roles.decimal != 0 ? roles.decimal : table.separator() == ';' ? ',' : '.') {
    // Event values: by text, or by number where both read as numbers.
    for (const std::string& value : roles.event) {
      float v;
      any_event_number_ = any_event_number_ || parse_number_field(value, v) == NumberParse::ok;
    }
  }

  Piece empty_piece() const {
    Piece piece;
    const size_t covariates = covariate_column_.size();
    piece.X.resize(covariates);
    piece.indi.resize(covariates);
    piece.labels.resize(covariates);
    piece.event_seen.assign(roles_.event.size(), false);
    return piece;
  }

  // Converts the record of `fields` (one per column) that starts on `line`
  // into the piece; false, with the piece's fault, for a bad value. `scratch`
  // is the caller's room for a field with a decimal comma.
  bool convert(const std::vector<std::string_view>& field, int64_t line, Piece& piece, std::string& scratch) const {
    ++piece.records;
    float t = 0.0f;
    const bool time_missing = is_missing_field(field[time_column_]);
    if (!time_missing) {
      double decimal = 0.0;
      if (const char* what = number(field[time_column_], true, t, decimal, scratch))
        return fail(piece, line, time_column_, field, what);
      if (decimal < 0.0) return fail(piece, line, time_column_, field, "is negative (a survival time is 0 or more)");
      t += 0.0f;  // -0 is a time of 0
    }

    const std::string_view status = field[status_column_];
    const bool status_missing = is_missing_field(status);
    bool event = false;
    if (!status_missing) {
      const std::string_view value = trimmed(status);
      std::vector<std::string>& seen = piece.status_values;
      if (std::find(seen.begin(), seen.end(), value) == seen.end()) {
        if (seen.size() < kStatusValuesKept) seen.emplace_back(value);
        else piece.more_status_values = true;
      }
      if (!roles_.event.empty()) {
        const int k = event_of(status);
        event = k >= 0;
        if (event && !time_missing) piece.event_seen[k] = true;
      } else {
        float v;
        if (parse_number_field(status, v) == NumberParse::ok && (v == 0.0f || v == 1.0f)) {
          event = v == 1.0f;
        } else if (const int logical = logical_value(value); logical >= 0) {
          event = logical == 1;  // Surv's logical status: TRUE for an event
        } else {
          piece.coding_broken = true;
        }
      }
    }
    const bool kept = !time_missing && !status_missing;
    piece.any_event = piece.any_event || (kept && event);

    for (size_t j = 0; j < covariate_column_.size(); ++j) {
      const int c = covariate_column_[j];
      float value = MISSING_CODE;
      unsigned char missing = 1;
      if (role_[c] == Role::ordinal) {
        if (!is_missing_field(field[c])) {
          double decimal;
          if (const char* what = number(field[c], false, value, decimal, scratch))
            return fail(piece, line, c, field, what);
          missing = 0;
        }
      } else {
        if (!kept) continue;  // the labels of dropped records take no code
        if (!is_missing_field(field[c])) {
          value = static_cast<float>(piece.labels[j].id_of(field[c]));
          missing = 0;
        }
      }
      if (!kept) continue;
      piece.X[j].push_back(value);
      piece.indi[j].push_back(missing);
    }
    if (kept && !optional_columns(field, line, t, piece, scratch)) return false;
    if (!kept) piece.left_out.push_back(piece.records - 1);
    if (kept) {
      piece.time.push_back(t);
      // In memory the indicator is 0 for an event and 1 for a censored time.
      piece.indicator.push_back(event ? 0.0f : 1.0f);
    }
    return true;
  }

 private:
  // The field as a number (a decimal comma read as a point where that is the
  // mark), and `decimal` before narrowing; what is wrong with it, or null.
  const char* number(std::string_view field, bool is_time, float& value, double& decimal, std::string& scratch) const {
    if (decimal_mark_ == ',' && field.find(',') != std::string_view::npos) {
      scratch.assign(field);
      std::replace(scratch.begin(), scratch.end(), ',', '.');
      field = scratch;
    }
    switch (parse_number_field(field, value, &decimal)) {
      case NumberParse::ok: return nullptr;
      case NumberParse::not_finite: return "is not a finite number";
      case NumberParse::not_a_number: break;
    }
    if (looks_like_date(field))
      return is_time ? "is a date, not a number: give the survival time as a duration (days from the start to the "
                       "event or the censoring, say)"
                     : "is a date, not a number: convert the dates to numbers first (days since a fixed date, say)";
    // Text in a covariate column is most often a column of labels.
    return is_time ? "is not a number" : "is not a number (a column of labels is named with --nominal)";
  }

  // The entry, weight and id of a kept record with exit time t, where the
  // request names those columns; false, with the piece's fault, for a bad value.
  bool optional_columns(const std::vector<std::string_view>& field, int64_t line, float t, Piece& piece,
                        std::string& scratch) const {
    double decimal = 0.0;
    if (entry_column_ >= 0) {
      const std::string_view text = field[entry_column_];
      float e = 0.0f;
      if (is_missing_field(text)) return fail(piece, line, entry_column_, field, "is missing (every record needs an entry time)");
      if (const char* what = number(text, false, e, decimal, scratch)) return fail(piece, line, entry_column_, field, plain(what));
      if (decimal < 0.0) return fail(piece, line, entry_column_, field, "is negative (an entry time is 0 or more)");
      e += 0.0f;  // -0 is an entry at 0
      if (!(e < t))
        return fail(piece, line, entry_column_, field, format_message("is not before the time %s (column \"%s\"): "
                                                                      "a record's interval (entry, time] must not be empty",
                                                                      std::string(trimmed(field[time_column_])).c_str(),
                                                                      names_[time_column_].c_str()).c_str());
      piece.entry.push_back(e);
    }
    if (weight_column_ >= 0) {
      const std::string_view text = field[weight_column_];
      float w = 0.0f;
      if (is_missing_field(text)) return fail(piece, line, weight_column_, field, "is missing (every record needs a weight)");
      if (const char* what = number(text, false, w, decimal, scratch)) return fail(piece, line, weight_column_, field, plain(what));
      if (decimal < 0.0) return fail(piece, line, weight_column_, field, "is negative (a weight is 0 or more)");
      piece.weight.push_back(w + 0.0f);
    }
    if (id_column_ >= 0) {
      const std::string_view text = field[id_column_];
      if (is_missing_field(text)) return fail(piece, line, id_column_, field, "is missing (every record needs an id)");
      piece.subject.push_back(piece.subjects.id_of(trimmed(text)));
      piece.record_line.push_back(line);
    }
    return true;
  }

  // A covariate's fault without the hint about labels, which does not fit the entry or weight columns.
  static const char* plain(const char* what) {
    return std::strncmp(what, "is not a number", 15) == 0 ? "is not a number" : what;
  }

  bool fail(Piece& piece, int64_t line, int column, const std::vector<std::string_view>& field,
            const char* what) const {
    piece.fault = value_message(path_, line, names_[column], field[column], what);
    return false;
  }

  // The --event value that a status field is, by position in roles.event; -1 for none.
  int event_of(std::string_view field) const {
    const std::string_view text = trimmed(field);
    for (size_t k = 0; k < roles_.event.size(); ++k)
      if (text == trimmed(roles_.event[k])) return static_cast<int>(k);
    if (!any_event_number_) return -1;
    float number;
    if (parse_number_field(field, number) != NumberParse::ok) return -1;
    for (size_t k = 0; k < roles_.event.size(); ++k) {
      float v;
      if (parse_number_field(roles_.event[k], v) == NumberParse::ok && v == number) return static_cast<int>(k);
    }
    return -1;
  }

  int entry_column_, weight_column_, id_column_;
  const TableRequest& roles_;
  const std::string& path_;
  const std::vector<std::string>& names_;
  const std::vector<Role>& role_;
  int time_column_, status_column_;
  std::vector<int> covariate_column_;
  char decimal_mark_;
  bool any_event_number_ = false;
};

// Fuzzing builds read in small windows and pieces, so that short inputs
// cross their ends, on two threads.
#ifdef OXLAN_FUZZ_WINDOWS
constexpr size_t kLargestWindow = 61, kLargestPiece = 7;
constexpr int kMostThreads = 2;
#else
constexpr size_t kLargestWindow = SIZE_MAX, kLargestPiece = SIZE_MAX;
constexpr int kMostThreads = INT_MAX;
#endif

// The records after the first, read in windows of the file. Each window is
// cut into pieces at line ends where an even number of quotes lies before
// (outside quotes, as well-formed files have them), and the pieces are
// parsed side by side. A piece whose last record runs past its end shows that
// the cut after it was inside a quoted field (a quote in an unquoted field
// throws the count off): the rest of the window is then parsed from that
// record on, in order. So every piece that is kept begins where a record
// does, and the pieces, in order, hold the records of a reading in file order.
class TableBody {
 public:
  TableBody(TableFile& table, const RecordConverter& converter, const ReadPlan& plan)
      : table_(table),
        converter_(converter),
        window_(std::max<size_t>(1, std::min(plan.block_size, kLargestWindow))),
        chunk_(std::max<size_t>(1, std::min(plan.chunk_size, kLargestPiece))),
        threads_(std::min(plan.threads, kMostThreads)) {
    if (plan.threads <= 0 && kMostThreads != INT_MAX) threads_ = kMostThreads;
  }

  // Appends the pieces of the rest of the file, in order, to `pieces`; the
  // last one appended may hold a fault, and reading stops there.
  void read(std::vector<Piece>& pieces) {
    // The windows grow to their size while the file lasts, so that a small file takes a small one.
    std::vector<char> buffer(std::min(window_, kBlockSize));
    size_t held = 0;                      // the start of a record, carried over from the last window
    int64_t line = table_.next_line();    // the line of buffer[0]
    for (;;) {
      if (held == buffer.size() || buffer.size() < window_)  // a record longer than the window, or a window to grow
        buffer.resize(held == buffer.size() ? 2 * buffer.size() : std::min(window_, 2 * buffer.size()));
      const size_t asked = buffer.size() - held;
      const size_t got = table_.read_rest(buffer.data() + held, asked);
      const size_t size = held + got;
      const bool at_end = got < asked;
      const Carry carry = read_window(buffer.data(), size, at_end, line, pieces);
      if (carry.fault || at_end) return;
      std::memmove(buffer.data(), buffer.data() + carry.at, size - carry.at);
      held = size - carry.at;
      line = carry.line;
    }
  }

  // Runs task(k) for k in [0, count), on the pool once one is worth starting.
  void run(int count, const std::function<void(int)>& task) {
    if (count > 1 && threads_ != 1 && !pool_) pool_.emplace(threads_);
    if (pool_) {
      pool_->parallel_for(count, task);
    } else {
      for (int k = 0; k < count; ++k) task(k);
    }
  }

 private:
  // Where a window's unfinished record starts (carried to the next window),
  // and whether a fault ended the reading.
  struct Carry {
    size_t at = 0;
    int64_t line = 0;
    bool fault = false;
  };

  // How a piece ends: between records, at a fault, or inside a record; `at`
  // and `line`: where the unfinished record, or else the piece's end, is.
  struct PieceEnd {
    enum class Kind { clean, fault, open } kind = Kind::clean;
    size_t at = 0;
    int64_t line = 0;
  };

  Carry read_window(const char* bytes, size_t size, bool at_end, int64_t line, std::vector<Piece>& pieces) {
    std::vector<size_t> starts;
    std::vector<int64_t> lines;
    cut(bytes, size, line, starts, lines);
    const int count = static_cast<int>(starts.size());
    starts.push_back(size);
    std::vector<Piece> parsed(count);
    std::vector<PieceEnd> ends(count);
    run(count, [&](int k) {
      parsed[k] = converter_.empty_piece();
      ends[k] = parse(bytes, starts[k], starts[k + 1], at_end && k + 1 == count, lines[k], parsed[k]);
    });
    for (int k = 0; k < count; ++k) {
      pieces.push_back(std::move(parsed[k]));
      PieceEnd end = ends[k];
      if (end.kind == PieceEnd::Kind::open && k + 1 < count) {
        // The cut after this piece lies inside a record: parse on from it.
        pieces.push_back(converter_.empty_piece());
        end = parse(bytes, end.at, size, at_end, end.line, pieces.back());
        return {end.at, end.line, end.kind == PieceEnd::Kind::fault};
      }
      if (end.kind == PieceEnd::Kind::fault) return {0, 0, true};
      if (k + 1 == count) return {end.at, end.line, false};
    }
    return {size, line, false};  // no piece: an empty window
  }

  // The pieces' starts (the first at 0) and their lines: after a line end
  // with an even number of quotes before it, the first such in each stretch
  // of chunk_ bytes after the first.
  void cut(const char* bytes, size_t size, int64_t line, std::vector<size_t>& starts, std::vector<int64_t>& lines) {
    const size_t cells = std::max<size_t>(1, (size + chunk_ - 1) / chunk_);
    struct Cell {
      int64_t quotes = 0, breaks = 0;  // in the cell
      size_t cut = SIZE_MAX;           // the piece start found in it, if any
      int64_t breaks_before_cut = 0;   // line ends in the cell before the cut
    };
    std::vector<Cell> cell(cells);
    const auto cell_end = [&](size_t k) { return std::min(size, (k + 1) * chunk_); };
    run(static_cast<int>(cells), [&](int k) {
      const char* first = bytes + k * chunk_;
      const char* last = bytes + cell_end(k);
      cell[k].quotes = std::count(first, last, '"');
      cell[k].breaks = std::count(first, last, '\n');
    });
    std::vector<int64_t> quotes_before(cells, 0), breaks_before(cells, 0);
    for (size_t k = 1; k < cells; ++k) {
      quotes_before[k] = quotes_before[k - 1] + cell[k - 1].quotes;
      breaks_before[k] = breaks_before[k - 1] + cell[k - 1].breaks;
    }
    run(static_cast<int>(cells) - 1, [&](int index) {
      const size_t k = static_cast<size_t>(index) + 1;
      bool odd = quotes_before[k] % 2 != 0;
      int64_t breaks = 0;
      for (size_t i = k * chunk_; i < cell_end(k); ++i) {
        if (bytes[i] == '"') odd = !odd;
        if (bytes[i] != '\n') continue;
        ++breaks;
        if (!odd && i + 1 < size) {
          cell[k].cut = i + 1;
          cell[k].breaks_before_cut = breaks;
          return;
        }
      }
    });
    starts.assign(1, 0);
    lines.assign(1, line);
    for (size_t k = 1; k < cells; ++k) {
      if (cell[k].cut == SIZE_MAX) continue;
      starts.push_back(cell[k].cut);
      lines.push_back(line + breaks_before[k] + cell[k].breaks_before_cut);
    }
  }

  // Parses the records of bytes[from, to), starting on `line`; `at_end`: the
  // file ends at `to`.
  PieceEnd parse(const char* bytes, size_t from, size_t to, bool at_end, int64_t line, Piece& piece) const {
    RecordScan scan;
    scan.separator = table_.separator();
    scan.path = &table_.path();
    scan.names = &table_.names();
    scan.kept = table_.names().size();
    std::string scratch;
    size_t at = from;
    for (;;) {
      switch (scan.next(bytes, to, at_end, at, line)) {
        case RecordScan::Result::end:
          return {PieceEnd::Kind::clean, to, line};
        case RecordScan::Result::more:
          return {at == to ? PieceEnd::Kind::clean : PieceEnd::Kind::open, at, line};
        case RecordScan::Result::fault:
          piece.fault = std::move(scan.fault);
          return {PieceEnd::Kind::fault};
        case RecordScan::Result::record:
          break;
      }
      if (scan.count != table_.names().size()) {
        piece.fault = format_message("%s:%d: the record has %zu fields, the header %zu\n", table_.path().c_str(),
                                     static_cast<int>(scan.record_line), scan.count, table_.names().size());
        return {PieceEnd::Kind::fault};
      }
      if (!converter_.convert(scan.fields, scan.record_line, piece, scratch)) return {PieceEnd::Kind::fault};
    }
  }

  TableFile& table_;
  const RecordConverter& converter_;
  size_t window_;
  size_t chunk_;
  int threads_;
  std::optional<ThreadPool> pool_;
};

// The ids of a table's kept records, joined over the pieces: the labels by
// id, and each record's line.
struct SubjectColumn {
  std::vector<std::string> labels;
  std::vector<int64_t> line;
};

// Joins the pieces' entries, weights and ids, as far as the request names
// them, into kept (ids renumbered to the whole file's, in order of first
// appearance).
SubjectColumn join_optional_columns(std::vector<Piece>& pieces, const std::vector<size_t>& offset, ColumnData& kept,
                                    bool entry, bool weight, bool id) {
  SubjectColumn subjects;
  const size_t n = offset.back();
  if (entry) kept.entry.reserve(n);
  if (weight) kept.weight.reserve(n);
  if (!id) {
    for (Piece& piece : pieces) {
      kept.entry.insert(kept.entry.end(), piece.entry.begin(), piece.entry.end());
      kept.weight.insert(kept.weight.end(), piece.weight.begin(), piece.weight.end());
    }
    return subjects;
  }
  LabelTable all;
  kept.subject.reserve(n);
  subjects.line.reserve(n);
  for (Piece& piece : pieces) {
    kept.entry.insert(kept.entry.end(), piece.entry.begin(), piece.entry.end());
    kept.weight.insert(kept.weight.end(), piece.weight.begin(), piece.weight.end());
    std::vector<int> global(piece.subjects.labels.size());
    for (size_t k = 0; k < global.size(); ++k) global[k] = all.id_of(piece.subjects.labels[k]);
    for (const int s : piece.subject) kept.subject.push_back(global[static_cast<size_t>(s)]);
    subjects.line.insert(subjects.line.end(), piece.record_line.begin(), piece.record_line.end());
  }
  subjects.labels = std::move(all.labels);
  return subjects;
}

}  // namespace

void read_table(const TableRequest& roles, DataSet& data, const ReadPlan& plan) {
  const std::string& path = roles.file;
  if (roles.time.empty()) throw UsageError{"a table needs --time NAME, the column of survival times"};
  if (roles.status.empty()) throw UsageError{"a table needs --status NAME, the column of the status (event or censored)"};
  for (const std::string& value : roles.event)
    if (is_missing_field(value)) throw UsageError{format_message("--event: \"%s\" is a missing value, not an event", value.c_str())};

  TableFile table(path, roles.separator, roles.detect_semicolons);
  const int columns = table.columns();
  std::vector<std::string> notes;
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
  const int entry_column = roles.entry.empty() ? -1 : assign(roles.entry, Role::entry);
  const int weight_column = roles.weight.empty() ? -1 : assign(roles.weight, Role::weight);
  const int id_column = roles.id.empty() ? -1 : assign(roles.id, Role::id);

  std::vector<int> covariate_column;
  for (int c = 0; c < columns; ++c)
    if (role[c] == Role::ordinal || role[c] == Role::nominal) covariate_column.push_back(c);
  const int n_meas0 = static_cast<int>(covariate_column.size());
  if (n_meas0 == 0)
    throw UsageError{format_message("%s has no covariate: every column is the time, the status or ignored", path.c_str())};

  // The first record, read with the header, then the rest of the file in pieces.
  const RecordConverter converter(roles, table, role, time_column, status_column, covariate_column, entry_column,
                                  weight_column, id_column);
  std::vector<Piece> pieces;
  pieces.push_back(converter.empty_piece());
  TableBody body(table, converter, plan);
  if (table.next()) {
    std::vector<std::string_view> fields(table.fields().begin(), table.fields().end());
    std::string scratch;
    if (converter.convert(fields, table.line(), pieces[0], scratch)) body.read(pieces);
  }

  // The pieces in file order: the first fault ends the run.
  int64_t records = 0;
  int64_t n_obs = 0;
  for (const Piece& piece : pieces) {
    // The record after the INT_MAX-th is refused before its values are read.
    if (records + piece.records > INT_MAX)
      input_failure(format_message("%s: more than %d records\n", path.c_str(), INT_MAX));
    if (!piece.fault.empty()) input_failure(piece.fault);
    records += piece.records;
    n_obs += static_cast<int64_t>(piece.time.size());
  }
  if (records == 0)
    input_failure(format_message("%s: the table has a header and no record%s\n", path.c_str(), cr_alone ? kCrAlone : ""));

  // What the status column holds, over the whole file.
  std::set<std::string, std::less<>> status_values;
  bool status_values_complete = true;
  bool coding_broken = false;
  bool any_event = false;
  std::vector<bool> event_seen(roles.event.size(), false);
  for (const Piece& piece : pieces) {
    for (const std::string& value : piece.status_values) {
      if (status_values.find(value) != status_values.end()) continue;
      if (status_values.size() < kStatusValuesKept) status_values.insert(value);
      else status_values_complete = false;
    }
    // A piece that saw more distinct values than it kept saw one beyond its kept ones, which fill the set.
    if (piece.more_status_values) status_values_complete = false;
    coding_broken = coding_broken || piece.coding_broken;
    any_event = any_event || piece.any_event;
    for (size_t k = 0; k < event_seen.size(); ++k) event_seen[k] = event_seen[k] || piece.event_seen[k];
  }

  const std::string& status_name = table.names()[status_column];
  if (coding_broken)
    throw UsageError{format_message(
        "column \"%s\" of %s takes the values %s, but without --event it must be 0 (censored) or 1 (event); "
        "name the value of an event with --event (--event 2 for R's lung data, or for death in R's pbc data)",
        shown(status_name).c_str(), path.c_str(), value_list(status_values, status_values_complete).c_str())};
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

  // Each piece's label ids as the ids of the whole file's labels, in order of first appearance.
  std::vector<LabelTable> label_tables(n_meas0);
  std::vector<std::vector<float>> global_id(pieces.size() * n_meas0);
  for (size_t p = 0; p < pieces.size(); ++p) {
    for (int j = 0; j < n_meas0; ++j) {
      if (role[covariate_column[j]] != Role::nominal) continue;
      for (const std::string& label : pieces[p].labels[j].labels)
        global_id[p * n_meas0 + j].push_back(static_cast<float>(label_tables[j].id_of(label)));
    }
  }

  // The pieces' columns joined in file order, side by side.
  ColumnData kept;
  kept.source = path;
  kept.n_records = static_cast<int>(records);
  for (int64_t first = 0; const Piece& piece : pieces) {
    for (const int64_t r : piece.left_out) kept.left_out.push_back(static_cast<int>(first + r));
    first += piece.records;
  }
  kept.X.resize(n_meas0);
  kept.indi.resize(n_meas0);
  body.run(n_meas0 + 1, [&](int j) {
    if (j == n_meas0) {
      kept.time.resize(n_obs);
      kept.indicator.resize(n_obs);
    } else {
      kept.X[j].resize(n_obs);
      kept.indi[j].resize(n_obs);
    }
  });
  std::vector<size_t> offset(pieces.size() + 1, 0);
  for (size_t p = 0; p < pieces.size(); ++p) offset[p + 1] = offset[p] + pieces[p].time.size();
  const SubjectColumn subjects = join_optional_columns(pieces, offset, kept, entry_column >= 0, weight_column >= 0,
                                                       id_column >= 0);
  body.run(static_cast<int>(pieces.size()), [&](int p) {
    Piece& piece = pieces[p];
    const size_t at = offset[p];
    std::copy(piece.time.begin(), piece.time.end(), kept.time.begin() + at);
    std::copy(piece.indicator.begin(), piece.indicator.end(), kept.indicator.begin() + at);
    for (int j = 0; j < n_meas0; ++j) {
      const std::vector<float>& ids = global_id[p * n_meas0 + j];
      float* out = kept.X[j].data() + at;
      if (role[covariate_column[j]] == Role::nominal) {
        for (const float value : piece.X[j]) *out++ = value == MISSING_CODE ? value : ids[static_cast<size_t>(value)];
      } else {
        std::copy(piece.X[j].begin(), piece.X[j].end(), out);
      }
      std::copy(piece.indi[j].begin(), piece.indi[j].end(), kept.indi[j].begin() + at);
    }
    piece = Piece{};  // its memory back before the join ends
  });
  for (int j = 0; j < n_meas0; ++j) {
    const int c = covariate_column[j];
    kept.names.push_back(table.names()[c]);
    kept.nominal.push_back(role[c] == Role::nominal);
    kept.labels.push_back(std::move(label_tables[j].labels));
  }
  kept.nominal_limits = roles.nominal_limits;
  if (id_column >= 0) {
    kept.subject_name = table.names()[id_column];
    kept.subject_labels = subjects.labels;
    kept.places_are_lines = true;
    kept.record_place = [path, lines = subjects.line](size_t i) {
      return format_message("%s:%d", path.c_str(), static_cast<int>(lines[i]));
    };
  }
  build_data_set(std::move(kept), data);
  data.notes = std::move(notes);
  data.time_column = roles.time;
  data.status_column = roles.status;
  data.event_values = roles.event;
}

namespace {

// Ends the run on a bad entry, weight or subject of the columns: arrays of
// another length than the times, an entry that is not a finite number from 0
// below its time, a weight that is not a finite number from 0, or two records
// of one subject whose intervals (entry, time] overlap (naming the later).
void check_risk_columns(const ColumnData& columns) {
  const size_t n = columns.time.size();
  const auto place = [&](size_t i) {
    return columns.record_place ? columns.record_place(i) : format_message("%s: record %zu", columns.source.c_str(), i + 1);
  };
  for (const auto& [values, what] : {std::pair{&columns.entry, "entry times"}, std::pair{&columns.weight, "weights"}})
    if (!values->empty() && values->size() != n)
      input_failure(format_message("%s: %zu %s for %zu records\n", columns.source.c_str(), values->size(), what, n));
  if (!columns.subject.empty() && columns.subject.size() != n)
    input_failure(format_message("%s: %zu subject ids for %zu records\n", columns.source.c_str(), columns.subject.size(), n));
  for (size_t i = 0; i < columns.entry.size(); ++i) {
    const float e = columns.entry[i];
    if (!(std::isfinite(e) && e >= 0.0f && e < columns.time[i]))
      input_failure(format_message("%s: the entry time %g is not a number from 0 below the time %g\n", place(i).c_str(),
                                   static_cast<double>(e), static_cast<double>(columns.time[i])));
  }
  for (size_t i = 0; i < columns.weight.size(); ++i) {
    const float w = columns.weight[i];
    if (!(std::isfinite(w) && w >= 0.0f))
      input_failure(format_message("%s: the weight %g is not a finite number from 0\n", place(i).c_str(),
                                   static_cast<double>(w)));
  }
  if (columns.subject.empty()) return;
  const auto entry = [&](size_t i) { return columns.entry.empty() ? 0.0f : columns.entry[i]; };
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (columns.subject[a] != columns.subject[b]) return columns.subject[a] < columns.subject[b];
    if (entry(a) != entry(b)) return entry(a) < entry(b);
    return a < b;
  });
  for (size_t k = 1; k < n; ++k) {
    const size_t a = order[k - 1], b = order[k];
    if (columns.subject[a] != columns.subject[b] || entry(b) >= columns.time[a]) continue;
    const size_t later = std::max(a, b), earlier = std::min(a, b);
    const size_t s = static_cast<size_t>(columns.subject[later]);
    const std::string id = s < columns.subject_labels.size() ? columns.subject_labels[s] : std::to_string(s + 1);
    std::string earlier_place = format_message("in record %zu", earlier + 1);
    if (const std::string at = place(earlier); columns.record_place && !columns.places_are_lines)
      earlier_place = "in " + at;
    else if (columns.record_place && at.rfind(':') != std::string::npos)
      earlier_place = "on line " + at.substr(at.rfind(':') + 1);
    input_failure(format_message("%s: column \"%s\": \"%s\" has the interval (%g, %g], which overlaps (%g, %g] "
                                 "%s: the records of one id must not overlap in time\n",
                                 place(later).c_str(), shown(columns.subject_name).c_str(), id.c_str(),
                                 static_cast<double>(entry(later)), static_cast<double>(columns.time[later]),
                                 static_cast<double>(entry(earlier)), static_cast<double>(columns.time[earlier]),
                                 earlier_place.c_str()));
  }
}

}  // namespace

void build_data_set(ColumnData&& columns, DataSet& data) {
  const int n_meas0 = static_cast<int>(columns.names.size());
  const int n_obs = static_cast<int>(columns.time.size());
  check_risk_columns(columns);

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
  data.left_out = std::move(columns.left_out);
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
  // Entries all 0 are no delayed entry: the same risk sets as without them.
  if (std::all_of(columns.entry.begin(), columns.entry.end(), [](float e) { return e == 0.0f; })) columns.entry.clear();
  data.entry = std::move(columns.entry);
  data.weight = std::move(columns.weight);
  data.subject = std::move(columns.subject);
}

}  // namespace oxlan
