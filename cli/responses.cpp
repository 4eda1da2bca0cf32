/*
 * Reads the survival time and status of each record, either from a whitespace-separated data file
 * with a header of column codes or from a table with named columns. read_responses picks the
 * reader by the separator in the roles, and both readers pass each finished record to keep, which
 * decides whether it counts. `kept` gets one flag per record, while the other vectors grow only
 * for kept records, so index i of `time` is the i-th kept record, not the i-th of the file. A
 * missing time or status leaves the record out; a malformed one ends the run.
 */
#include "cli/responses.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "data/fatal.h"
#include "data/reader.h"
#include "data/table_reader.h"

namespace oxlan {

// A token longer than one character gets code 0, which is no column code, so it ends the header
// just as a digit or an unknown letter does. From "r C n 12.5 1 3" the codes are r, c, n and
// `first` is "12.5". That token is already gone from the stream, so the caller must use `first`
// before reading on.
std::vector<char> read_column_codes(std::istream& in, std::string& first) {
  std::vector<char> codes;
  first.clear();
  std::string token;
  while (in >> token) {
    const char code = token.size() == 1 ? static_cast<char>(std::tolower(static_cast<unsigned char>(token[0]))) : 0;
    if (code != 'o' && code != 'n' && code != 'r' && code != 'c' && code != 'd') {
      first = token;
      break;
    }
    codes.push_back(code);
  }
  return codes;
}

namespace {

std::string_view trim(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// Keeps a record with both values; checks them as the readers do.
void keep(Responses& out, bool time_present, double time, bool status_present, bool event) {
  const bool kept = time_present && status_present;
  out.kept.push_back(kept);
  if (!kept) return;
  out.time.push_back(time);
  out.event.push_back(event ? 1 : 0);
}

Responses read_data_file(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) input_failure(format_message("%s: cannot open the data file\n", file.c_str()));
  std::string token;
  const std::vector<char> kinds = read_column_codes(in, token);
  // The header reader has consumed the first value, so the loop's first pass uses that token and
  // later passes extract from the stream.
  bool have_token = !token.empty();
  const auto count = [&](char code) { return std::count(kinds.begin(), kinds.end(), code); };
  // Exactly one of each also means that `kinds` is not empty, which the indexing by `col` below
  // relies on.
  if (count('r') != 1 || count('c') != 1)
    throw UsageError{format_message("%s: a data file to score needs one survival time column (code r) and one "
                                    "censoring indicator column (code c) in its header", file.c_str())};
  Responses out;
  size_t col = 0;
  float time = 0, indicator = 0;
  bool time_present = false, status_present = false;
  while (have_token || in >> token) {
    have_token = false;
    const char kind = kinds[col];
    if (kind == 'r' || kind == 'c') {
      // A missing value becomes 0 with its flag false; keep looks at the flags, so this 0 does not
      // reach the vectors.
      const bool present = token != "NA" && token != ".";
      float value = 0;
      if (present && !narrow_to_float(std::strtod(token.c_str(), nullptr), value))
        input_failure(format_message("%s: record %zu column %zu: value %s is not a finite number\n", file.c_str(),
                                     out.kept.size() + 1, col + 1, token.c_str()));
      if (kind == 'r') {
        time_present = present;
        time = value;
        if (present && value < 0)
          input_failure(format_message("%s: record %zu column %zu: a survival time must not be negative\n",
                                       file.c_str(), out.kept.size() + 1, col + 1));
      } else {
        status_present = present;
        indicator = value;
        if (present && value != 0.0f && value != 1.0f)
          input_failure(format_message("%s: record %zu column %zu: the censoring indicator must be 0 or 1 "
                                       "(1 death, 0 censored)\n", file.c_str(), out.kept.size() + 1, col + 1));
      }
    }
    // Records end by the count of values, not at line breaks: with three codes the third and the
    // sixth value each close a record, and a record may span lines.
    if (++col == kinds.size()) {
      keep(out, time_present, time, status_present, indicator == 1.0f);
      col = 0;
    }
  }
  // Extraction stops both at the end of the file and on a read error. The error is ruled out
  // first, or it could be reported as an incomplete record.
  if (in.bad()) input_failure(format_message("%s: cannot read the data file\n", file.c_str()));
  if (col != 0)
    input_failure(format_message("%s: the last record is incomplete (%zu of %zu values)\n", file.c_str(), col,
                                 kinds.size()));
  return out;
}

Responses read_table_file(const std::string& file, const ResponseRoles& roles) {
  if (roles.time.empty()) throw UsageError{"a table needs --time NAME, the column of survival times"};
  if (roles.status.empty()) throw UsageError{"a table needs --status NAME, the column of the status"};
  TableFile table(file, roles.separator);
  const int time_column = table.column(roles.time);
  const int status_column = table.column(roles.status);
  for (const auto& [column, name] : {std::pair{time_column, roles.time}, std::pair{status_column, roles.status}})
    if (column < 0) throw UsageError{format_message("%s has no column named \"%s\"", file.c_str(), name.c_str())};
  // -1 stands for a column not asked for. A name that was given but not found is refused just
  // below, so after that -1 can only mean none.
  const int entry_column = roles.entry.empty() ? -1 : table.column(roles.entry);
  const int weight_column = roles.weight.empty() ? -1 : table.column(roles.weight);
  for (const auto& [column, name] : {std::pair{entry_column, roles.entry}, std::pair{weight_column, roles.weight}})
    if (!name.empty() && column < 0)
      throw UsageError{format_message("%s has no column named \"%s\"", file.c_str(), name.c_str())};
  Responses out;
  while (table.next()) {
    const std::string& time_field = table.fields()[static_cast<size_t>(time_column)];
    const std::string& status_field = table.fields()[static_cast<size_t>(status_column)];
    float time = 0;
    const bool time_present = !is_missing_field(time_field);
    if (time_present) {
      double decimal = 0;
      if (parse_number_field(time_field, time, &decimal) != NumberParse::ok)
        table.value_failure(time_column, "is not a finite number");
      // The sign is tested on the double, since a tiny negative time could round to zero as a
      // float and pass.
      if (decimal < 0) table.value_failure(time_column, "is negative; a survival time must not be");
    }
    const bool status_present = !is_missing_field(status_field);
    bool event = false;
    if (status_present) {
      float value = 0;
      const bool number = parse_number_field(status_field, value) == NumberParse::ok;
      if (roles.event.empty()) {
        if (!number || (value != 0.0f && value != 1.0f))
          table.value_failure(status_column, "is neither 0 (censored) nor 1 (event); name the event with --event");
        event = value == 1.0f;
      } else {
        // A status is an event if its trimmed text equals a listed value or both parse to the same
        // number, so "2.0" in the table matches --event 2.
        for (const std::string& e : roles.event) {
          float v = 0;
          event = event || trim(status_field) == trim(e) ||
                  (number && parse_number_field(e, v) == NumberParse::ok && v == value);
        }
      }
    }
    keep(out, time_present, time, status_present, event);
    // The entry and weight of a record left out are not looked at, so a gap there does no harm,
    // and both vectors stay parallel to `time`.
    if (!out.kept.back()) continue;
    // The entry and the weight of a kept record.
    for (const int column : {entry_column, weight_column}) {
      if (column < 0) continue;
      const std::string& field = table.fields()[static_cast<size_t>(column)];
      float value = 0;
      double decimal = 0;
      if (is_missing_field(field)) table.value_failure(column, "is missing");
      if (parse_number_field(field, value, &decimal) != NumberParse::ok) table.value_failure(column, "is not a finite number");
      if (decimal < 0) table.value_failure(column, "is negative");
      // The entry must lie strictly before the time: entry 5 with time 5 is refused, entry 4 is
      // accepted.
      if (column == entry_column && !(value < time)) table.value_failure(column, "is not before the record's time");
      (column == entry_column ? out.entry : out.weight).push_back(value + 0.0f);
    }
  }
  return out;
}

}  // namespace

Responses read_responses(const std::string& file, const ResponseRoles& roles) {
  return roles.separator != 0 ? read_table_file(file, roles) : read_data_file(file);
}

}  // namespace oxlan
