// The survival times and statuses of a data file's or table's records, in
// file order, for the commands that score predictions: the time and status
// columns read as the growing call reads them.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace oxlan {

struct ResponseRoles {
  char separator = 0;               // ',' or '\t': a table; 0: a data file (columns r and c)
  std::string time, status;         // a table's time and status columns
  std::vector<std::string> event;   // a table's status values of an event; empty: 1 event, 0 censored
  std::string entry, weight;        // a table's entry time and case weight columns; empty: none
};

struct Responses {
  std::vector<bool> kept;           // [records]: both the time and the status present
  std::vector<double> time;         // [kept records]
  std::vector<int> event;           // [kept records]: 1 event, 0 censored
  std::vector<double> entry;        // [kept records] with ResponseRoles::entry: below the time; else empty
  std::vector<double> weight;       // [kept records] with ResponseRoles::weight: finite, 0 or more; else empty
};

// A data file's header: its column codes (o, n, r, c, d, lower-cased), read up
// to the first token that is not one. That token, the first value, is left in
// `first`; empty when the file ends first.
std::vector<char> read_column_codes(std::istream& in, std::string& first);

// Throws UsageError when the file has no time or no status column (or a table
// lacks the named ones); a bad value ends the run through input_failure.
Responses read_responses(const std::string& file, const ResponseRoles& roles);

}  // namespace oxlan
