#include "support/engine_run.h"

#include "data/derived.h"
#include "data/reader.h"
#include "data/table_reader.h"
#include "engine/fit.h"
#include "output/json_tree.h"
#include "output/report.h"
#include "support/capture.h"

namespace oxlan::testing {

void run_engine(const std::string& path, const std::vector<int>& methods, EngineRun& run, bool already_read) {
  DataSet& data = run.data;
  if (!already_read) read_data(path, data);
  classify_covariates(data);
  FitOptions options;
  options.methods = methods;
  options.threads = 2;
  for (const MethodFit& m : fit(data, options).methods) {
    run.grown_tables.push_back(written_by([&](std::FILE* out) { print_big_tree(out, m.tree, TreeStage::grown); }));
    run.pruned_tables.push_back(written_by([&](std::FILE* out) { print_big_tree(out, m.tree, TreeStage::pruned); }));
    run.pruned_leaf.emplace_back(m.tree.leaf_of_case.begin(), m.tree.leaf_of_case.end());
    run.records.push_back(m.tree);
  }
}

void run_example(const std::string& relative_path, const std::vector<int>& methods, EngineRun& run) {
  const std::string path = std::string(OXLAN_SOURCE_DIR) + "/" + relative_path;
  if (table_separator(path) == 0) {
    run_engine(path, methods, run);
    return;
  }
  TableRequest request;
  request.file = path;
  request.separator = table_separator(path);
  request.time = "time";
  request.status = "status";
  if (relative_path.find("veteran") != std::string::npos) {
    request.nominal = {"trt", "celltype", "prior"};
  } else {
    request.ignore = {"inst"};
    request.nominal = {"sex"};
    request.event = {"2"};
  }
  read_table(request, run.data);
  run_engine(path, methods, run, true);
}

std::string tree_json(const EngineRun& run) {
  return written_by([&](std::FILE* out) { write_tree_json(out, run.data, run.records); });
}

}  // namespace oxlan::testing
