// Ordering of each node's cases by every ordinal covariate, and the split
// application. The root is sorted once per fit with the heap sort; a
// daughter keeps its parent's order filtered to its own cases, so no node is
// sorted again and ties keep the heap sort's order all the way down.
#include "tree/ordering.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "data/arrays.h"
#include "data/fatal.h"
#include "parallel/thread_pool.h"
#include "rules/nominal_order.h"
#include "rules/primitives.h"

namespace oxlan {

namespace {

// Heap-sorts the root's cases by covariate v into trees.sorted[v], with
// `keys` and `companion` as the sort's 1-based scratch of n + 1 entries.
void sort_root(const DataSet& data, Trees& trees, int v, int n, float* keys, int* companion) {
  IntVec& order = trees.sorted[v];
  if (static_cast<int>(order.size()) != n) order = ivector(n);
  for (int j = 1; j <= n; ++j) {
    companion[j] = j - 1;
    keys[j] = data.X[v][j - 1];
  }
  sort2(n, keys, companion);
  for (int j = 0; j < n; ++j) order[j] = companion[j + 1];
}

// The scratch of the root's sorts run side by side stays within this budget
// (each sort needs 8 (n + 1) bytes), so that large data sort fewer at a time.
constexpr double kSortScratchBytes = 16.0 * 1024 * 1024;

// The root's orders are kept for the fit's later methods up to this size in
// all (4 bytes per case and ordinal covariate: 28 MB for a million records
// of seven), so that each data set is sorted once; larger data sort again.
constexpr double kRootOrderBytes = 64.0 * 1024 * 1024;

// Heap-sorts the root's cases by each of the ordinal covariates.
void sort_roots(const DataSet& data, Workspace& work, Trees& trees, const std::vector<int>& ordinal, int n) {
  const int fits = static_cast<int>(std::min(1e6, kSortScratchBytes / (8.0 * (n + 1.0))));
  const int side_by_side = work.pool == nullptr ? 1 : std::min(work.pool->size(), fits);
  if (side_by_side <= 1 || ordinal.size() <= 1) {
    for (const int v : ordinal) sort_root(data, trees, v, n, work.tmpx.data(), trees.spill.data());
    return;
  }
  // Each covariate's sort is independent of the others: the same orders,
  // whichever thread sorts them.
  for (size_t first = 0; first < ordinal.size(); first += side_by_side) {
    const int count = static_cast<int>(std::min(ordinal.size() - first, static_cast<size_t>(side_by_side)));
    work.pool->parallel_for(count, [&](int task) {
      std::vector<float> keys(n + 1);
      std::vector<int> companion(n + 1);
      sort_root(data, trees, ordinal[first + task], n, keys.data(), companion.data());
    });
  }
}

}  // namespace

void map_distx(const DataSet& data, Workspace& work, Trees& trees, int nvars, int n) {
  trees.first_case[0] = 0;
  trees.node_size[0] = n;
  for (int c = 0; c < n; ++c) trees.cases[c] = c;
  std::vector<int> ordinal;
  for (int v = 0; v < nvars; ++v) {
    if (data.catg[v] == 1) {
      ordinal.push_back(v);
    } else {
      trees.sorted[v] = IntVec{};
    }
  }
  // The data set is read-only during a fit, so the root's orders are those
  // of the fit's first growth.
  if (static_cast<int>(trees.root_order.size()) == nvars &&
      std::all_of(ordinal.begin(), ordinal.end(),
                  [&](int v) { return static_cast<int>(trees.root_order[v].size()) == n; })) {
    for (const int v : ordinal) trees.sorted[v] = trees.root_order[v];
    return;
  }
  sort_roots(data, work, trees, ordinal, n);
  if (4.0 * static_cast<double>(n) * static_cast<double>(ordinal.size()) <= kRootOrderBytes) {
    trees.root_order.assign(nvars, IntVec{});
    for (const int v : ordinal) trees.root_order[v] = trees.sorted[v];
  }
}

namespace {

// Stable partition of list[0..count-1]: the cases of node `left` first, the
// rest after, each part in the list's order. Returns the size of the first part.
int partition_cases(const DataSet& data, Trees& trees, int* list, int count, int left) {
  int* spill = trees.spill.data();
  int nl = 0;
  int nr = 0;
  for (int k = 0; k < count; ++k) {
    const int c = list[k];
    if (c < 0 || c >= data.n_obs) nrerror("out of range in find_maps:1");
    if (trees.node_of_case[c] == left) {
      list[nl++] = c;
    } else {
      spill[nr++] = c;
    }
  }
  std::copy(spill, spill + nr, list + nl);
  return nl;
}

}  // namespace

void find_maps(const DataSet& data, Trees& trees, int node, int left_daughter) {
  const int begin = trees.first_case[node];
  const int count = trees.node_size[node];
  const int left_count = trees.node_size[left_daughter];
  for (int v = 0; v < data.n_meas; ++v) {
    if (data.catg[v] != 1) continue;
    const int appended = partition_cases(data, trees, trees.sorted[v].data() + begin, count, left_daughter);
    if (appended != left_count) diagnostic("%d %d inconsistent numbers\n", appended, left_count);
  }
}

namespace {

// Marks in work.xu the present slots that go left under subset number k and
// records in `right` the present slots that go right; returns the digit
// encoding of the right codes (code + 1 per digit, smallest code first).
float apply_subset(const DataSet& data, Workspace& work, int v, long long k, const int* cases, int count,
                   CategorySet& right) {
  const int slots = data.maxcatg[v] + 1;
  const int h = split_cases(data.X[v].data(), work.xu.data(), slots, cases, count);
  grayrep(k, work.bin.data(), h - 1);
  work.bin[h - 1] = 0;
  right.reset();
  int next = 0;
  for (int g = 0; g < slots; ++g) {
    if (work.xu[g]) {
      work.xu[g] = work.bin[next++];
      if (!work.xu[g]) right.set(g);
    }
  }
  float s = 0.0f;
  for (int g = 1; g < slots; ++g) {
    if (right.test(g)) s = static_cast<float>(static_cast<double>(s) * 10.0 + g);  // digit = code + 1 = slot
  }
  return s;
}

}  // namespace

void split_via_best(const DataSet& data, Workspace& work, Trees& trees, NodeTable& table, int node) {
  const int v = table.split_var[node];
  const int count = trees.node_size[node];
  const int begin = trees.first_case[node];
  const int L = trees.node_count;
  const int R = L + 1;
  const int* cases = trees.node_cases(node);
  const float* x = data.X[v].data();

  const bool nominal = data.catg[v] > 1 && static_cast<long long>(table.split_value[node]) != 0;
  if (nominal && table.split_value[node] == kCategorySetSplit) {
    // Chosen as a set of categories: right_categories holds it already.
    const CategorySet& right = table.right_categories[node];
    for (int j = 0; j < count; ++j) {
      const int c = cases[j];
      trees.node_of_case[c] = right.test(category_slot(x[c])) ? R : L;
    }
  } else if (nominal) {
    const long long k = static_cast<long long>(table.split_value[node]);
    const float encoded = apply_subset(data, work, v, k, cases, count, table.right_categories[node]);
    for (int j = 0; j < count; ++j) {
      const int c = cases[j];
      trees.node_of_case[c] = work.xu[category_slot(x[c])] ? L : R;
    }
    table.split_value[node] = encoded;
  } else {
    const float cut = table.split_value[node];
    for (int j = 0; j < count; ++j) {
      const int c = cases[j];
      trees.node_of_case[c] = x[c] <= cut ? L : R;
    }
  }

  const int nl = partition_cases(data, trees, trees.cases.data() + begin, count, L);
  trees.first_case[L] = begin;
  trees.first_case[R] = begin + nl;
  trees.node_size[L] = nl;
  trees.node_size[R] = count - nl;
  find_maps(data, trees, node, L);
  table.parent[L] = table.parent[R] = node;
  table.left_daughter[node] = L;
  trees.node_count += 2;
}

}  // namespace oxlan
