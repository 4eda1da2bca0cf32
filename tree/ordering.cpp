// Ordering of each node's cases by every ordinal covariate, and the split
// application. The root is sorted once per fit with the heap sort; a
// daughter keeps its parent's order filtered to its own cases, so no node is
// sorted again and ties keep the heap sort's order all the way down.
#include "tree/ordering.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <numeric>
#include <vector>

#include "data/arrays.h"
#include "data/fatal.h"
#include "parallel/thread_pool.h"
#include "rules/nominal_order.h"
#include "rules/primitives.h"

namespace oxlan {

namespace {

// The heap sort of sort2 on keys[0..n-1] with its companion order[0..n-1]
// (sort2's positions 1..n), step for step: the same comparisons of keys and
// the same moves, so that equal keys end in the same order.
void heap_sort_keys(int n, float* keys, int* order) {
  if (n < 2) return;
  // Position p of sort2 is entry p - 1.
  const auto key = [&](int p) -> float& { return keys[p - 1]; };
  const auto at = [&](int p) -> int& { return order[p - 1]; };
  int l = n / 2 + 1;
  int ir = n;
  for (;;) {
    float held_key;
    int held;
    if (l > 1) {
      --l;
      held_key = key(l);
      held = at(l);
    } else {
      held_key = key(ir);
      held = at(ir);
      key(ir) = key(1);
      at(ir) = at(1);
      if (--ir == 1) {
        key(1) = held_key;
        at(1) = held;
        return;
      }
    }
    int i = l;
    int j = l + l;
    while (j <= ir) {
      // The 32 keys four levels down are in a row: ask for them now, since
      // the lower levels of a large heap miss the cache.
      if (16 * j + 24 <= ir) {
        __builtin_prefetch(&key(16 * j));
        __builtin_prefetch(&key(16 * j + 16));
      }
      if (j < ir && key(j) < key(j + 1)) ++j;
      if (held_key < key(j)) {
        key(i) = key(j);
        at(i) = at(j);
        i = j;
        j += j;
      } else {
        break;
      }
    }
    key(i) = held_key;
    at(i) = held;
  }
}

// Heap-sorts the root's cases by covariate v into trees.sorted[v], with
// `keys` as the sort's scratch of n entries.
void sort_root(const DataSet& data, Trees& trees, int v, int n, float* keys) {
  IntVec& order = trees.sorted[v];
  if (static_cast<int>(order.size()) != n) order = ivector(n);
  std::copy(data.X[v].begin(), data.X[v].begin() + n, keys);
  std::iota(order.begin(), order.end(), 0);
  heap_sort_keys(n, keys, order.data());
}

// The scratch of the root's sorts run side by side stays within this budget
// (each sort needs 4 n bytes besides its order): all the covariates of ten
// million records at once. It is given back before the growth begins.
constexpr double kSortScratchBytes = 352.0 * 1024 * 1024;

// The root's orders are kept for the fit's later methods up to this size in
// all (4 bytes per case and ordinal covariate: 28 MB for a million records
// of seven), so that each data set is sorted once; larger data sort again.
constexpr double kRootOrderBytes = 64.0 * 1024 * 1024;

// Heap-sorts the root's cases by each of the ordinal covariates.
void sort_roots(const DataSet& data, Workspace& work, Trees& trees, const std::vector<int>& ordinal, int n) {
  const int fits = static_cast<int>(std::min(1e6, kSortScratchBytes / (4.0 * (n + 1.0))));
  const int side_by_side = work.pool == nullptr ? 1 : std::min(work.pool->size(), fits);
  if (side_by_side <= 1 || ordinal.size() <= 1) {
    FloatVec keys(n);
    for (const int v : ordinal) sort_root(data, trees, v, n, keys.data());
    return;
  }
  // Each covariate's sort is independent of the others: the same orders,
  // whichever thread sorts them.
  for (size_t first = 0; first < ordinal.size(); first += side_by_side) {
    const int count = static_cast<int>(std::min(ordinal.size() - first, static_cast<size_t>(side_by_side)));
    work.pool->parallel_for(count, [&](int task) {
      FloatVec keys(n);
      sort_root(data, trees, ordinal[first + task], n, keys.data());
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
  if (trees.keep_root_order && 4.0 * static_cast<double>(n) * static_cast<double>(ordinal.size()) <= kRootOrderBytes) {
    trees.root_order.assign(nvars, IntVec{});
    for (const int v : ordinal) trees.root_order[v] = trees.sorted[v];
  }
}

namespace {

// Asks for the node of the case a few entries after entry k of the list: the
// cases of a list are far apart in memory.
inline void ask_ahead(const DataSet& data, const Trees& trees, const int* list, int count, int k) {
  constexpr int kAhead = 16;
  if (k + kAhead >= count) return;
  const int c = list[k + kAhead];
  if (c >= 0 && c < data.n_obs) __builtin_prefetch(trees.node_of_case.data() + c);
}

// Stable partition of list[0..count-1]: the cases of node `left` first, the
// rest after, each part in the list's order, with `spill` (count entries) as
// scratch. Returns the size of the first part.
int partition_cases(const DataSet& data, const Trees& trees, int* list, int count, int left, int* spill) {
  int nl = 0;
  int nr = 0;
  for (int k = 0; k < count; ++k) {
    ask_ahead(data, trees, list, count, k);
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

// The same with scratch of its own, room reserved for `right` cases (the
// right daughter's size): one list of several partitioned side by side.
int partition_cases_apart(const DataSet& data, const Trees& trees, int* list, int count, int left, int right) {
  std::vector<int> spill;
  spill.reserve(right);
  int nl = 0;
  for (int k = 0; k < count; ++k) {
    ask_ahead(data, trees, list, count, k);
    const int c = list[k];
    if (c < 0 || c >= data.n_obs) nrerror("out of range in find_maps:1");
    if (trees.node_of_case[c] == left) {
      list[nl++] = c;
    } else {
      spill.push_back(c);
    }
  }
  std::copy(spill.begin(), spill.end(), list + nl);
  return nl;
}

// Nodes of at least this many cases partition their lists side by side.
constexpr int kParallelPartition = 1 << 15;

// The lists of the split node that a partition rearranges: its range of the
// case list first (when `with_cases`), then of every ordinal covariate's
// sorted list in covariate order.
std::vector<int*> node_lists(const DataSet& data, Trees& trees, int node, bool with_cases) {
  const int begin = trees.first_case[node];
  std::vector<int*> lists;
  if (with_cases) lists.push_back(trees.cases.data() + begin);
  for (int v = 0; v < data.n_meas; ++v) {
    if (data.catg[v] == 1) lists.push_back(trees.sorted[v].data() + begin);
  }
  return lists;
}

// Partitions every list by the daughters recorded in node_of_case. Each
// sorted list's left part should hold `left_count` cases (-1: as many as the
// case list's, the first list); one that does not is reported. The lists are
// independent and each partition is stable, so running them side by side on
// the pool changes nothing; failures and reports are taken in list order, as
// one list after another would meet them. Returns the first list's left part.
int partition_lists(const DataSet& data, Trees& trees, ThreadPool* pool, const std::vector<int*>& lists, int count,
                    int left, int left_count) {
  const int tasks = static_cast<int>(lists.size());
  std::vector<int> appended(tasks, 0);
  std::vector<std::exception_ptr> failed(tasks);
  const bool parallel = pool != nullptr && pool->size() > 1 && tasks > 1 && count >= kParallelPartition;
  if (parallel) {
    // The right daughter's size, for the scratch of each list.
    const int* first = lists[0];
    const int right = static_cast<int>(std::count_if(first, first + count, [&](int c) {
      return c < 0 || c >= data.n_obs || trees.node_of_case[c] != left;
    }));
    pool->parallel_for(tasks, [&](int t) {
      try {
        appended[t] = partition_cases_apart(data, trees, lists[t], count, left, right);
      } catch (...) {
        failed[t] = std::current_exception();
      }
    });
  }
  for (int t = 0; t < tasks; ++t) {
    if (!parallel) appended[t] = partition_cases(data, trees, lists[t], count, left, trees.spill.data());
    if (failed[t]) std::rethrow_exception(failed[t]);
    if (left_count < 0) {
      left_count = appended[t];
    } else if (appended[t] != left_count) {
      diagnostic("%d %d inconsistent numbers\n", appended[t], left_count);
    }
  }
  return tasks > 0 ? appended[0] : 0;
}

}  // namespace

void find_maps(const DataSet& data, Trees& trees, int node, int left_daughter) {
  partition_lists(data, trees, nullptr, node_lists(data, trees, node, false), trees.node_size[node], left_daughter,
                  trees.node_size[left_daughter]);
}

namespace {

// Marks in work.xu the present slots that go left under subset number k and
// records in `right` the present slots that go right; returns the digit
// encoding of the right codes (code + 1 per digit, smallest code first).
float apply_subset(const DataSet& data, Workspace& work, int v, long long k, const int* cases, int count,
                   CategorySet& right) {
  const int slots = data.maxcatg[v] + 1;
  const int h = split_cases(data.X[v].data(), work.xu.data(), slots, cases, count);
  grayrep(k, work.gray_bits.data(), h - 1);
  work.gray_bits[h - 1] = 0;
  right.reset();
  int next = 0;
  for (int g = 0; g < slots; ++g) {
    if (work.xu[g]) {
      work.xu[g] = work.gray_bits[next++];
      if (!work.xu[g]) right.set(g);
    }
  }
  float s = 0.0f;
  for (int g = 1; g < slots; ++g) {
    if (right.test(g)) s = static_cast<float>(static_cast<double>(s) * 10.0 + g);  // digit = code + 1 = slot
  }
  return s;
}

// Calls route(j) for j = 0..count-1, in chunks on the pool for a large node;
// each call writes only its own case's entry.
template <typename Route>
void route_cases(ThreadPool* pool, int count, const Route& route) {
  constexpr int kChunk = 1 << 16;
  const int chunks = (count + kChunk - 1) / kChunk;
  if (pool == nullptr || pool->size() <= 1 || chunks <= 1) {
    for (int j = 0; j < count; ++j) route(j);
    return;
  }
  pool->parallel_for(chunks, [&](int chunk) {
    const int last = std::min(count, (chunk + 1) * kChunk);
    for (int j = chunk * kChunk; j < last; ++j) route(j);
  });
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
    const int* goes_left = work.xu.data();
    route_cases(work.pool, count, [&](int j) {
      const int c = cases[j];
      trees.node_of_case[c] = goes_left[category_slot(x[c])] ? L : R;
    });
    table.split_value[node] = encoded;
  } else {
    const float cut = table.split_value[node];
    route_cases(work.pool, count, [&](int j) {
      const int c = cases[j];
      trees.node_of_case[c] = x[c] <= cut ? L : R;
    });
  }

  // The case list and every sorted list are partitioned at once; a sorted
  // list whose left part differs from the case list's is reported.
  const int nl = partition_lists(data, trees, work.pool, node_lists(data, trees, node, true), count, L, -1);
  trees.first_case[L] = begin;
  trees.first_case[R] = begin + nl;
  trees.node_size[L] = nl;
  trees.node_size[R] = count - nl;
  table.parent[L] = table.parent[R] = node;
  table.left_daughter[node] = L;
  trees.node_count += 2;
}

}  // namespace oxlan
