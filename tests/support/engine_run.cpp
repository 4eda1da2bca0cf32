#include "support/engine_run.h"

#include "data/normalization.h"
#include "data/reader.h"
#include "data/table_reader.h"
#include "driver/run.h"
#include "support/capture.h"

namespace oxlan::testing {

void run_engine(const std::string& path, const std::vector<int>& methods, EngineRun& run, bool already_read) {
  DataSet& data = run.data;
  if (!already_read) read_data(path, data);
  prepare_data(data, run.work);
  define_cost(data);
  allocate_trees(data, run.trees);
  run.pool = std::make_unique<ThreadPool>(2);
  run.work.pool = run.pool.get();
  std::FILE* drawing = std::fopen("/dev/null", "w");
  const std::string header = "                 daughter-nodes";
  for (size_t k = 0; k < methods.size(); ++k) {
    const int method = methods[k];
    MethodOutputs out;
    out.drawing = drawing;
    out.console = false;
    out.records = &run.records;
    const std::string report = written_by([&](std::FILE* stream) {
      out.report = stream;
      run_method(method, static_cast<int>(k) + 1, k > 0, data, run.work, run.trees, out);
    });
    // The report's two tables of the method, each from its header on.
    const size_t grown = report.find(header);
    const size_t pruned = report.find(header, grown + 1);
    run.grown_tables.push_back(report.substr(grown, report.find("\n\n", grown) - grown + 1));
    run.pruned_tables.push_back(report.substr(pruned));
    run.pruned_leaf.emplace_back(run.trees.node_of_case.begin(), run.trees.node_of_case.begin() + data.n_obs);
  }
  std::fclose(drawing);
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
