// The engine's fit run on a data file or table through the library, with the
// report's tables and the tree file's records of every method; for tests of
// the tree file and of predict.
#pragma once

#include <string>
#include <vector>

#include "data/dataset.h"
#include "tree/model.h"

namespace oxlan::testing {

struct EngineRun {
  DataSet data;
  std::vector<TreeRecord> records;
  std::vector<std::string> grown_tables, pruned_tables;  // the report's tables, per method
  std::vector<IntVec> pruned_leaf;                      // per method, each case's node after pruning
};

// Reads the data file (a data file, or a table read by the caller into run.data
// when `already_read`) and runs the methods in the given order.
void run_engine(const std::string& path, const std::vector<int>& methods, EngineRun& run, bool already_read = false);

// run_engine on an example of the repository by its path from the top: a data
// file, or examples/veteran.csv or examples/lung.csv with the roles of the
// data files' columns (veteran: trt, celltype, prior nominal; lung: inst
// ignored, sex nominal, status 2 the event).
void run_example(const std::string& relative_path, const std::vector<int>& methods, EngineRun& run);

// The tree file of a run, as text.
std::string tree_json(const EngineRun& run);

}  // namespace oxlan::testing
