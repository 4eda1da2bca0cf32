#include "tree/method.h"

#include "data/normalization.h"
#include "tree/grow.h"

namespace oxlan {

namespace {

constexpr MethodInfo kMethods[N_METHODS] = {
    {1, "likelihood", "constant hazard method\n", "----------------------\n", true},
    {2, "logrank", "log rank method\n", "---------------\n", true},
    {3, "km", "Gordon-Olshen method\n", "--------------------\n", false},
    {4, "adaptive", "adaptive normalization\n", "----------------\n", true},
    {5, "global", "global normalization\n", "----------------\n", true},
};

}  // namespace

const MethodInfo& method_info(int method) { return kMethods[method - 1]; }

int method_by_name(const std::string& name) {
  for (const MethodInfo& m : kMethods) {
    if (name == m.name) return m.number;
  }
  return 0;
}

void grow_method(int method, const DataSet& data, FitState& state, Workspace& work, Trees& trees) {
  NodeTable& table = trees.table[method - 1];
  work.fit = &state;
  switch (method) {
    case 1: grow_large_tree1(data, work, trees, table); break;
    case 2: grow_large_tree2(data, work, trees, table); break;
    case 3: grow_large_tree3(data, work, trees, table); break;
    default:
      prepare_normalization(method, data, state.norm);
      grow_large_tree(data, work, trees, table);
      break;
  }
}

}  // namespace oxlan
