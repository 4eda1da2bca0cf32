// Ordering of each node's cases by every ordinal covariate, and the split
// application. The root is sorted once per growth with the heap sort; a
// daughter keeps its parent's order filtered to its own cases, so no node is
// sorted again and ties keep the heap sort's order all the way down.
#include "tree/ordering.h"

#include <cstdio>

#include "data/arrays.h"
#include "data/fatal.h"
#include "rules/primitives.h"

namespace oxlan {

void map_distx(const DataSet& data, Workspace& work, Trees& trees, int nvars, int n) {
  IntMatrix& sorted = trees.posi1[0];
  sorted.resize(nvars);
  for (int v = 0; v < nvars; ++v) {
    IntVec& order = sorted[v];
    order.assign(n + 1, 0);
    for (int j = 1; j <= n; ++j) {
      order[j] = j - 1;
      work.tmpx[j] = data.X[v][j - 1];
    }
    sort2(n, work.tmpx.data(), order.data());
    for (int j = 0; j < n; ++j) order[j] = order[j + 1];
    for (int j = 0; j < n; ++j) trees.rank1[v][order[j]] = j;
  }
}

void find_maps(const DataSet& data, Workspace& work, Trees& trees, int parent_node, int daughter) {
  const int parent_count = trees.node_size[parent_node];
  const int daughter_count = trees.node_size[daughter];
  const IntVec& cases = trees.casesInt[daughter];
  IntMatrix& daughter_sorted = trees.posi1[daughter];
  daughter_sorted.resize(data.n_meas);
  for (int v = 0; v < data.n_meas; ++v) {
    if (data.catg[v] != 1) continue;
    IntVec& ranks = trees.rank1[v];
    for (int p = 0; p < parent_count; ++p) work.indc[p] = 0;
    for (int k = 0; k < daughter_count; ++k) {
      const int c = cases[k];
      if (c < 0 || c >= data.n_obs) nrerror("out of range in find_maps:1");
      const int p = ranks[c];
      if (p < 0 || p >= data.n_obs) nrerror("out of range in find_maps:2");
      work.indc[p] = 1;
    }
    const IntVec& parent_sorted = trees.posi1[parent_node][v];
    IntVec& order = daughter_sorted[v];
    order.clear();
    for (int p = 0; p < parent_count; ++p) {
      if (work.indc[p]) order.push_back(parent_sorted[p]);
    }
    const int appended = static_cast<int>(order.size());
    if (appended != daughter_count) std::printf("%d %d inconsistent numbers\n", appended, daughter_count);
    order.resize(daughter_count);
    for (int k = 0; k < daughter_count; ++k) {
      const int c = order[k];
      if (c < 0 || c >= data.n_obs) nrerror("out of range in find_maps:3");
      ranks[c] = k;
    }
  }
}

namespace {

// Marks in work.xu the present slots that go left under subset number k and
// records in `right` the present slots that go right; returns the digit
// encoding of the right codes (code + 1 per digit, smallest code first).
float apply_subset(const DataSet& data, Workspace& work, int v, long long k, const IntVec& cases, int count,
                   CategorySet& right) {
  const int slots = data.maxcatg[v] + 1;
  const int h = split_cases(data.X[v].data(), work.xu.data(), slots, cases.data(), count);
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
  const int L = trees.node_count;
  const int R = L + 1;
  const IntVec& cases = trees.casesInt[node];
  const float* x = data.X[v].data();
  int nl = 0;
  int nr = 0;

  const bool nominal = data.catg[v] > 1 && static_cast<long long>(table.split_value[node]) != 0;
  if (nominal) {
    const long long k = static_cast<long long>(table.split_value[node]);
    const float encoded = apply_subset(data, work, v, k, cases, count, table.right_categories[node]);
    for (int j = 0; j < count; ++j) {
      const int c = cases[j];
      if (work.xu[category_slot(x[c])]) {
        trees.node_of_case[c] = L;
        work.tl[nl++] = c;
      } else {
        trees.node_of_case[c] = R;
        work.tr[nr++] = c;
      }
    }
    table.split_value[node] = encoded;
  } else {
    const float cut = table.split_value[node];
    for (int j = 0; j < count; ++j) {
      const int c = cases[j];
      if (x[c] <= cut) {
        trees.node_of_case[c] = L;
        work.tl[nl++] = c;
      } else {
        trees.node_of_case[c] = R;
        work.tr[nr++] = c;
      }
    }
  }

  trees.casesInt[L].assign(work.tl.begin(), work.tl.begin() + nl);
  trees.casesInt[R].assign(work.tr.begin(), work.tr.begin() + nr);
  trees.node_size[L] = nl;
  trees.node_size[R] = nr;
  // The left daughter first: the right daughter's call still reads its cases'
  // ranks as positions in the parent.
  find_maps(data, work, trees, node, L);
  find_maps(data, work, trees, node, R);
  table.parent[L] = table.parent[R] = node;
  table.left_daughter[node] = L;
  trees.node_count += 2;
}

}  // namespace oxlan
