#include "support/tiny_data.h"

#include <set>
#include <string>

namespace oxlan::testing {

TinyData make_tiny_data(const std::vector<float>& times, const std::vector<float>& deaths,
                        const std::vector<Covariate>& covariates) {
  TinyData t;
  DataSet& d = t.data;
  const int n = static_cast<int>(times.size());
  const int p = static_cast<int>(covariates.size());
  d.n_obs = n;
  d.n_out = 2;
  d.n_meas = d.n_meas0 = p;
  d.n_class = {1, 2};
  d.y = {times, FloatVec(n)};
  for (int i = 0; i < n; ++i) d.y[1][i] = 1.0f - deaths[i];
  d.X.assign(2 * p, FloatVec(n, 0.0f));
  d.indi.assign(p, FlagVec(n, 0));
  d.catg.assign(2 * p, 0);
  d.maxcatg.assign(2 * p, 0);
  d.var_to_var.assign(2 * p, 0);
  d.ori_catg.assign(p, IntVec());
  for (int v = 0; v < p; ++v) {
    d.X[v] = covariates[v].values;
    d.var_to_var[v] = v;
    std::set<float> distinct(covariates[v].values.begin(), covariates[v].values.end());
    if (distinct.size() < 2) continue;
    if (covariates[v].nominal) {
      d.catg[v] = static_cast<int>(distinct.size());
      d.maxcatg[v] = static_cast<int>(*distinct.rbegin()) + 1;
      for (float code : distinct) d.ori_catg[v].push_back(static_cast<int>(code));
    } else {
      d.catg[v] = 1;
    }
  }
  allocate_work(d, t.work);
  allocate_trees(d, t.trees);
  // Room for the trees that the tests build by hand.
  for (NodeTable& table : t.trees.table) make_room(t.trees, table, 40);
  return t;
}

TableRequest heart_roles() {
  TableRequest roles;
  roles.file = std::string(OXLAN_SOURCE_DIR) + "/examples/heart.csv";
  roles.time = "stop";
  roles.status = "event";
  roles.entry = "start";
  roles.weight = "w";
  roles.id = "id";
  return roles;
}

}  // namespace oxlan::testing
