// The table reader: a CSV or TSV file with a header row of column names, read
// into a data set with the roles the command line names (time, status,
// nominal and ignored columns; every other column an ordinal covariate).
#pragma once

#include <string>
#include <vector>

#include "data/dataset.h"

namespace oxlan {

struct TableRequest {
  std::string file;                  // the table's path
  char separator = ',';              // ',' (CSV) or '\t' (TSV)
  std::string time;                  // name of the survival time column
  std::string status;                // name of the status column
  std::vector<std::string> event;    // status values that mean an event; empty: 0 censored, 1 event, nothing else
  std::vector<std::string> nominal;  // names of the nominal covariates
  std::vector<std::string> ignore;   // names of the columns to leave out
};

// Reads the table into data as read_data does a data file: the stem, the
// covariates and responses of the kept records (indicator in memory form),
// data_file, n_records, names and labels. A column name the file lacks (or
// named twice) ends with UsageError; a bad file ends through the reader's
// failure path (input_failure), naming file, line, column and value.
void read_table(const TableRequest& request, DataSet& data);

}  // namespace oxlan
