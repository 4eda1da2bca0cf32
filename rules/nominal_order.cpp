// The category order of the ordered nominal search and the bookkeeping that
// lets a method's ordinal criterion score its cuts.
#include "rules/nominal_order.h"

#include <algorithm>
#include <numeric>

#include "rules/log_rank.h"

namespace oxlan {

CategoryOrder order_categories(const DataSet& data, const float* x, int K, const int* cases, int n) {
  const float* time = data.y[0].data();
  const float* status = data.y[1].data();
  const int slots = K + 1;
  CategoryOrder order;
  order.rank.assign(slots, -1);

  // H(t_c) of the case at each list position: the node's pooled hazard
  // (Nelson-Aalen) at its time, from the positions in ascending time order.
  std::vector<int> by_time(n);
  std::iota(by_time.begin(), by_time.end(), 0);
  std::sort(by_time.begin(), by_time.end(), [&](int a, int b) { return time[cases[a]] < time[cases[b]]; });
  std::vector<double> hazard_at(n);
  double H = 0.0;
  for (int r = 0; r < n;) {
    const float t = time[cases[by_time[r]]];
    int e = r;
    int deaths = 0;
    for (; e < n && time[cases[by_time[e]]] == t; ++e) deaths += status[cases[by_time[e]]] == 0.0f;
    if (deaths > 0) H += static_cast<double>(deaths) / static_cast<double>(n - r);  // n - r cases at risk at t
    for (int q = r; q < e; ++q) hazard_at[by_time[q]] = H;
    r = e;
  }

  // O - E per slot, summed in list order.
  std::vector<double> excess(slots, 0.0);
  IntVec count(slots, 0);
  for (int i = 0; i < n; ++i) {
    const int c = cases[i];
    const int s = category_slot(x[c]);
    ++count[s];
    excess[s] += (status[c] == 0.0f ? 1.0 : 0.0) - hazard_at[i];
  }
  for (int s = 0; s < slots; ++s)
    if (count[s] > 0) order.slots.push_back(s);
  std::stable_sort(order.slots.begin(), order.slots.end(), [&](int a, int b) { return excess[a] < excess[b]; });
  for (int r = 0; r < order.categories(); ++r) order.rank[order.slots[r]] = r;

  // The cases grouped by rank, list order within each category (a counting sort).
  IntVec first(order.categories() + 1, 0);
  for (const int s : order.slots) first[order.rank[s] + 1] = count[s];
  std::partial_sum(first.begin(), first.end(), first.begin());
  order.sorted.resize(n);
  for (int i = 0; i < n; ++i) order.sorted[first[order.rank[category_slot(x[cases[i]])]]++] = cases[i];
  return order;
}

CategorySet right_of_cut(const CategoryOrder& order, float cut) {
  CategorySet right;
  const int slot = category_slot(cut);
  const int last_left = slot >= 0 && slot < static_cast<int>(order.rank.size()) ? order.rank[slot] : -1;
  for (int r = last_left + 1; r < order.categories(); ++r) right.set(order.slots[r]);
  return right;
}

float log_rank_set(const DataSet& data, Workspace& work, const float* x, const int* cases, int n,
                   const CategorySet& right) {
  // The left categories first, then the right ones, each category's cases
  // together (by slot), so that the runs of equal values are the categories.
  std::vector<int> sorted(cases, cases + n);
  std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
    const int sa = category_slot(x[a]);
    const int sb = category_slot(x[b]);
    const bool ra = right.test(sa);
    const bool rb = right.test(sb);
    return ra != rb ? rb : sa < sb;
  });
  int left = 0;
  while (left < n && !right.test(category_slot(x[sorted[left]]))) ++left;
  if (left == 0 || left == n) return 0.0f;
  FitState every_cut = work.state();
  every_cut.settings.max_cuts = 0;
  const FitState* saved = work.fit;
  work.fit = &every_cut;
  const float value = log_rank_ord(data, work, x, sorted.data(), n, x[sorted[left - 1]]);
  work.fit = saved;
  return value;
}

OrderedSearch::OrderedSearch(const DataSet& data, Workspace& work, const float* x, int K, const int* cases, int n)
    : work_(work), order_(order_categories(data, x, K, cases, n)), every_cut_(work.state()), saved_(work.fit) {
  every_cut_.settings.max_cuts = 0;
  work_.fit = &every_cut_;
}

OrderedSearch::~OrderedSearch() { work_.fit = saved_; }

void OrderedSearch::finish(SplitCandidate& candidate) const {
  candidate.right_categories = right_of_cut(order_, candidate.cut);
  candidate.cut = kCategorySetSplit;
}

}  // namespace oxlan
