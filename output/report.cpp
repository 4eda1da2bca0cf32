// The text report of one method from its fitted model: for each of its two
// trees a two-line header, then one row per node of the tree, in node-number
// order; the pruned tree lists the nodes that pruning kept.
#include "output/report.h"

#include "tree/method.h"

namespace oxlan {

void print_int_to_string(const CategorySet& right, std::FILE* out) {
  bool first = true;
  for (int slot = NOMINAL_SLOTS - 1; slot >= 0; --slot) {
    if (!right.test(slot)) continue;
    if (!first) std::fputc(',', out);
    if (slot == 0) {
      std::fputs("NA", out);
    } else {
      std::fprintf(out, "%d", slot - 1);
    }
    first = false;
  }
}

void print_big_tree(std::FILE* out, const TreeRecord& tree, TreeStage stage) {
  std::fputs("                 daughter-nodes split         split ", out);
  std::fputs("    median\n", out);
  std::fputs("node # \t cases \t left \t right \t var #", out);
  std::fputs("\t      value\t value    \n", out);
  const bool pruned = stage == TreeStage::pruned;
  for (const NodeRecord& node : tree.nodes) {
    if (pruned && !node.in_pruned_tree) continue;
    const int L = pruned && node.pruned_leaf ? 0 : node.left;
    const double median = node.median;
    // A nominal split names its row of X, an ordinal one its covariate (an
    // appended missing-value copy shows the covariate it copies); nominal
    // covariates have no copies, so both are the file's covariate number.
    if (L > 0 && node.nominal) {
      std::fprintf(out, "%d \t %d \t %d \t %d \t %d            {", node.id, node.cases, L, L + 1, node.row + 1);
      print_int_to_string(node.right_slots, out);
      std::fprintf(out, "} %10.2f \n", median);
    } else if (L > 0) {
      std::fprintf(out, "%d \t %d \t %d \t %d \t %d \t %10.2f %10.2f\n", node.id, node.cases, L, L + 1,
                   node.covariate + 1, static_cast<double>(node.cut), median);
    } else {
      std::fprintf(out, "%d \t %d \t * \t * \t * \t *  %10.2f\n", node.id, node.cases, median);
    }
  }
}

void print_report_block(std::FILE* out, const TreeRecord& tree, bool first) {
  const MethodInfo& info = method_info(tree.method);
  if (!first) std::fputs("\n\n", out);
  std::fputs(info.title, out);
  std::fputs(info.underline, out);
  if (info.before_prune_line) std::fputs("Before Prune\n", out);
  print_big_tree(out, tree, TreeStage::grown);
  std::fputs("\n\n", out);
  std::fputs(info.title, out);
  std::fputs(info.underline, out);
  std::fputs("After Prune\n", out);
  print_big_tree(out, tree, TreeStage::pruned);
}

}  // namespace oxlan
