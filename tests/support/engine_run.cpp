#include "support/engine_run.h"

#include "data/normalization.h"
#include "data/reader.h"
#include "output/report.h"
#include "support/capture.h"
#include "tree/grow.h"
#include "tree/prune.h"

namespace oxlan::testing {

void run_engine(const std::string& path, const std::vector<int>& methods, EngineRun& run, bool already_read) {
  DataSet& data = run.data;
  if (!already_read) read_data(path, data);
  prepare_data(data, run.work);
  define_cost(data);
  allocate_trees(data, run.trees);
  run.pool = std::make_unique<ThreadPool>(2);
  run.work.pool = run.pool.get();
  for (const int method : methods) {
    NodeTable& table = run.trees.table[method - 1];
    switch (method) {
      case 1: grow_large_tree1(data, run.work, run.trees, table); break;
      case 2: grow_large_tree2(data, run.work, run.trees, table); break;
      case 3: grow_large_tree3(data, run.work, run.trees, table); break;
      default:
        data.norm.tradof = method == 4 ? 0.5f : 1.0f;
        data.norm.adp = method == 4 ? 1 : 0;
        clean_y(data);
        specify_prior(data);
        grow_large_tree(data, run.work, run.trees, table);
        break;
    }
    const int node_count = run.trees.node_count;
    run.records.push_back(record_grown_tree(data, run.trees, table, method, node_count));
    run.grown_tables.push_back(
        written_by([&](std::FILE* out) { print_big_tree(out, data, run.trees, table, node_count); }));
    prune_tree(data, run.trees, table, node_count);
    record_pruned_tree(run.records.back(), data, run.trees, table);
    run.pruned_tables.push_back(
        written_by([&](std::FILE* out) { print_big_tree(out, data, run.trees, table, node_count); }));
    run.pruned_leaf.emplace_back(run.trees.node_of_case.begin(), run.trees.node_of_case.begin() + data.n_obs);
  }
}

std::string tree_json(const EngineRun& run) {
  return written_by([&](std::FILE* out) { write_tree_json(out, run.data, run.records); });
}

}  // namespace oxlan::testing
