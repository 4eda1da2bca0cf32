// Tables with a header row of column names: comma-separated (.csv) or
// tab-separated (.tsv) text with RFC 4180 quoting, as R, pandas and
// spreadsheets write them. TableFile streams the records one at a time;
// read_table turns a table into the same DataSet that read_data fills from a
// data file, the columns' roles given by name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/dataset.h"
#include "data/reader.h"

namespace oxlan {

// What to read and the columns' roles, by header name. Every column that is
// none of time, status, nominal or ignored is an ordinal covariate.
struct TableRequest {
  std::string file;                  // the table's path
  char separator = ',';              // ',' (CSV), '\t' (TSV) or ';' (R's write.csv2)
  std::string time;                  // name of the survival time column
  std::string status;                // name of the status column
  std::vector<std::string> event;    // status values that mean an event; empty: 0 censored, 1 event, nothing else
  std::vector<std::string> nominal;  // names of the nominal covariates
  std::vector<std::string> ignore;   // names of the columns to leave out
  // With ',': a file whose header is separated by semicolons, and holds no
  // comma, is read as R's write.csv2 writes it (';' and decimal commas).
  bool detect_semicolons = true;
  char decimal = 0;                  // '.' or ','; 0: ',' with ';' as the separator, '.' otherwise
  NominalLimits nominal_limits;      // values a nominal covariate may take
  std::string entry;                 // name of the entry time column (the start of each record's interval); empty: none
  std::string weight;                // name of the case weight column (finite, 0 or more); empty: none
  std::string id;                    // name of the column of subject ids (rows of one subject); empty: none
};

// The separator that a file name's ending implies: ',' for ".csv", '\t' for
// ".tsv" (either case); 0 for any other name (a data file).
char table_separator(const std::string& path);

// Reads the table into data as read_data does for a data file: the kept
// records (time and status both present) in file order, the status in memory
// form (0 event, 1 censored), covariates in header order with their names,
// nominal labels coded 0, 1, ... in sorted order (labels[j][code]), the stem,
// data_file and n_records. The caller then runs prepare_data (data/reader.h).
// As R's read.csv does, a first column without a name in the header (R's
// write.csv row names), or one that the header lacks (write.table's), holds
// row names and is left out. A status without --event is 0/1 or logical
// (TRUE/FALSE, True/False, true/false). Each such decision is a line of
// data.notes.
// A bad role (a name the file lacks, a column in two roles, a status coding
// that needs --event) throws UsageError; a bad file ends the run through
// input_failure (data/fatal.h), naming file, line, column and value.
// The records after the first are read in windows of plan.block_size bytes,
// each parsed in pieces of about plan.chunk_size bytes side by side on
// plan.threads threads (0: every hardware thread); nothing read and no message
// depends on these: the data and the first bad line are those of a reading in
// file order.
void read_table(const TableRequest& request, DataSet& data, const ReadPlan& plan = {});

// A data set given column by column (a table's records, a data frame), the
// records without a time or a status already left out.
struct ColumnData {
  std::string source;        // the file or data frame: data_file, the stem, and the messages' prefix
  int n_records = 0;         // records before those without a time or status were left out
  std::vector<int> left_out; // those records' numbers in the source (0-based), ascending
  FloatVec time;             // [n_obs]
  FloatVec indicator;        // [n_obs]: 0 event, 1 censored (the memory form)
  std::vector<std::string> names;                // [covariates]
  std::vector<bool> nominal;                     // [covariates]
  FloatMatrix X;             // [covariates][n_obs]: ordinal: the value; nominal: the label's index in labels[j]; MISSING_CODE where missing
  FlagMatrix indi;           // [covariates][n_obs]: 1 where the value is missing
  std::vector<std::vector<std::string>> labels;  // [covariates]: nominal: the distinct labels, in any order
  NominalLimits nominal_limits;                  // values a nominal covariate may take
  FloatVec entry;            // [n_obs] or empty: entry times, each below its time
  FloatVec weight;           // [n_obs] or empty: case weights
  IntVec subject;            // [n_obs] or empty: subject numbers 0, 1, ...
  std::string subject_name = "id";               // the ids' column, for messages
  std::vector<std::string> subject_labels;       // [subjects] or empty: each subject's id as given, for messages
  // Where record i (0-based, of the kept records) is, for messages: "file:line"; empty: "source: record i+1".
  std::function<std::string(size_t)> record_place;
  bool places_are_lines = false;  // record_place gives "file:line": a later message names the other record's line
};

// Fills data as read_data does for a data file, from columns: each nominal
// covariate's labels get the codes 0, 1, ... in sorted order (numerically when
// every label is a number, otherwise by bytes), so that the same data give the
// same codes from any front end. More than nominal_limits.distinct values of
// a nominal covariate (missing counted) end the run through input_failure.
void build_data_set(ColumnData&& columns, DataSet& data);

struct RecordScan;

// A table read record by record: the header when opened, then one record per
// next(). Fields are unquoted ("" inside quotes is one "). Blank lines are
// skipped; a record with more or fewer fields than the header ends the run
// through input_failure with a message naming the line. Row names, as R
// writes them, are a first column named "": either so named in the header
// (write.csv) or added when the first record has one field more than the
// header (write.table).
class TableFile {
 public:
  // Opens the file and reads the header (a UTF-8 byte-order mark is ignored)
  // and the first record. Column names must be unique and, but for the
  // first, not empty. With `detect_semicolons` and ',' as the separator, a
  // header line with semicolons and no comma outside quotes makes ';' the separator.
  TableFile(const std::string& path, char separator, bool detect_semicolons = false);
  ~TableFile();
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  const std::string& path() const { return path_; }
  const std::vector<std::string>& names() const { return names_; }
  char separator() const { return separator_; }
  // How the first column holds row names: none, named "" in the header, or
  // missing from the header.
  enum class RowNames { none, unnamed, header_shorter };
  RowNames row_names() const { return row_names_; }
  int columns() const { return static_cast<int>(names_.size()); }
  // The column with this name, or -1.
  int column(std::string_view name) const;

  // Reads the next record into fields(); false at the end of the file.
  bool next();
  const std::vector<std::string>& fields() const { return fields_; }
  // The line of the file on which the current record starts (the header's
  // first line is 1; line breaks inside quoted fields count).
  int line() const { return static_cast<int>(record_line_); }

  // For a reader that takes the rest of the file in large blocks, after the
  // current record: the line of the next byte, and up to `size` of the bytes
  // that follow (fewer only at the end of the file). next() is not called
  // once these are.
  int64_t next_line() const { return line_; }
  size_t read_rest(char* bytes, size_t size);

  // Ends the run with "<path>:<line>: column "<name>": "<value>" <what>\n",
  // quoting the current record's field of that column.
  [[noreturn]] void value_failure(int column, const char* what) const;

 private:
  // Keeps the bytes not yet read at the front of the buffer and reads more
  // after them; a record longer than the buffer doubles it.
  void refill();
  // Reads one record's fields; false when the file ends before it starts.
  bool read_record(std::vector<std::string>& fields);

  std::string path_;
  char separator_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  std::vector<char> buffer_;
  size_t pos_ = 0, end_ = 0;
  bool at_end_ = false;       // the buffer holds the file's last byte
  int64_t line_ = 1;          // line of the next character
  int64_t record_line_ = 0;   // line where the current record starts
  std::vector<std::string> names_;
  std::vector<std::string> fields_;
  std::unique_ptr<RecordScan> scan_;
  RowNames row_names_ = RowNames::none;
  bool first_pending_ = false;  // the first record, read when the file was opened, is next()'s next
  bool first_found_ = false;    // the file has a first record
  std::string first_fault_;     // what is wrong with it, told by next()
};

// An empty field, "NA" or "." (blanks around it allowed).
bool is_missing_field(std::string_view field);

// How a field reads as a number.
enum class NumberParse { ok, not_a_number, not_finite };

// The whole field (blanks around it allowed) as a decimal number, converted
// as the data file reader converts a number (strtod, then narrowed to float).
// With `decimal`, also the value before narrowing (a tiny negative number
// narrows to -0).
NumberParse parse_number_field(std::string_view field, float& value, double* decimal = nullptr);

}  // namespace oxlan
