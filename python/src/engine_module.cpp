// oxlan._engine: the Python package's binding over the engine. A fit turns
// numpy columns into the engine's data set, calls the engine's one entry with
// the GIL released, and hands back the trees as the command line's tree file
// (JSON text). A Tree is one method's tree read back from that text by the
// loader of `oxlan predict`, and routes records and evaluates the leaves'
// curves as `oxlan predict` does. Engine errors become ValueError with the
// engine's message.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "data/fatal.h"
#include "data/reader.h"
#include "data/version.h"
#include "output/km_curve.h"
#include "output/tree_file.h"

namespace py = pybind11;

namespace {

using namespace oxlan;

// The engine's message of an ending, without its last line end.
std::string ending_message(const ProgramExit& e) {
  std::string text = e.console + e.message;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? std::string("the engine stopped without a message") : text;
}

// Runs `body`, turning the engine's endings into Python's ValueError.
template <class Body>
auto engine_call(Body&& body) {
  try {
    return body();
  } catch (const ProgramExit& e) {
    throw py::value_error(ending_message(e));
  } catch (const UsageError& e) {
    throw py::value_error(e.message);
  }
}

// A column of records to route: numbers (ordinal) or labels (nominal).
struct RouteColumn {
  bool present = false;
  std::vector<float> numbers;               // ordinal; `missing` marks NaN
  std::vector<unsigned char> missing;
  std::vector<std::optional<std::string>> labels;  // nominal; empty optional where missing
};

// One column given by the Python layer: None (a covariate no split uses), a
// float64 array (ordinal, NaN missing) or a sequence of str and None
// (nominal labels).
RouteColumn route_column(const py::handle& column, size_t rows, const std::string& name) {
  RouteColumn result;
  if (column.is_none()) return result;
  result.present = true;
  if (py::isinstance<py::array>(column)) {
    const auto values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(column);
    if (!values || values.ndim() != 1 || static_cast<size_t>(values.shape(0)) != rows)
      throw py::value_error("column \"" + name + "\" does not hold one number per record");
    const double* x = values.data();
    result.numbers.assign(rows, 0.0f);
    result.missing.assign(rows, 1);
    for (size_t r = 0; r < rows; ++r) {
      if (std::isnan(x[r])) continue;
      if (!narrow_to_float(x[r], result.numbers[r]))
        throw py::value_error("column \"" + name + "\", row " + std::to_string(r) + ": " + py::repr(py::float_(x[r])).cast<std::string>() +
                              " is not a finite number");
      result.missing[r] = 0;
    }
    return result;
  }
  const auto labels = py::reinterpret_borrow<py::sequence>(column);
  if (static_cast<size_t>(py::len(labels)) != rows)
    throw py::value_error("column \"" + name + "\" does not hold one label per record");
  result.labels.resize(rows);
  for (size_t r = 0; r < rows; ++r) {
    const py::handle label = labels[r];
    if (!label.is_none()) result.labels[r] = label.cast<std::string>();
  }
  return result;
}

// One method's tree of a tree file.
class Tree {
 public:
  Tree(const std::string& text, int method, const std::string& source)
      : tree_(engine_call([&] { return parse_tree_file(text, source, method); })) {}

  int method() const { return tree_.method; }
  int covariates() const { return static_cast<int>(tree_.covariates.size()); }

  // The pruned leaf of every record and whether some split met a value it
  // never saw. columns: one per covariate of the tree, in its order.
  py::tuple route(const py::list& columns, size_t rows) const {
    if (static_cast<int>(py::len(columns)) != covariates())
      throw py::value_error("the records have " + std::to_string(py::len(columns)) + " covariates, the tree " +
                            std::to_string(covariates()));
    std::vector<RouteColumn> data;
    for (int j = 0; j < covariates(); ++j) data.push_back(route_column(columns[j], rows, tree_.covariates[j].name));
    py::array_t<int> node(static_cast<py::ssize_t>(rows));
    py::array_t<bool> unseen(static_cast<py::ssize_t>(rows));
    int* node_out = node.mutable_data();
    bool* unseen_out = unseen.mutable_data();
    {
      py::gil_scoped_release released;
      TreeRecordValues record(covariates());
      for (size_t r = 0; r < rows; ++r) {
        for (int j = 0; j < covariates(); ++j) {
          CaseValue& value = record[j];
          value = CaseValue{};
          const RouteColumn& column = data[j];
          if (!column.present) continue;
          if (!column.labels.empty()) {
            if (!column.labels[r]) continue;
            value.missing = false;
            value.label = column.labels[r];
          } else if (!column.missing[r]) {
            value.missing = false;
            value.number = column.numbers[r];
          }
        }
        bool flagged = false;
        node_out[r] = route_record(tree_, record, flagged);
        unseen_out[r] = flagged;
      }
    }
    return py::make_tuple(node, unseen);
  }

  // S(t) of each leaf's curve at each time, as `oxlan predict --at` gives it;
  // NaN where the curve is not defined.
  py::array_t<double> survival(const py::array_t<int, py::array::c_style | py::array::forcecast>& leaves,
                               const py::array_t<double, py::array::c_style | py::array::forcecast>& times) const {
    const auto n = leaves.size();
    const auto m = times.size();
    py::array_t<double> result({n, m});
    double* out = result.mutable_data();
    const int* leaf = leaves.data();
    const double* t = times.data();
    for (py::ssize_t i = 0; i < n; ++i) {
      if (leaf[i] < 0 || leaf[i] >= static_cast<int>(tree_.nodes.size()) || !tree_.nodes[leaf[i]].pruned_leaf)
        throw py::value_error("node " + std::to_string(leaf[i]) + " is not a terminal node of the pruned tree");
      const TreeNode& node = tree_.nodes[leaf[i]];
      for (py::ssize_t k = 0; k < m; ++k) {
        const std::optional<double> s = km_survival_at(node.km_time, node.km_survival, node.km_max_time, t[k]);
        out[i * m + k] = s ? *s : std::nan("");
      }
    }
    return result;
  }

 private:
  LoadedTree tree_;
};

}  // namespace

PYBIND11_MODULE(_engine, m) {
  m.doc() = "The oxlan engine: fits and the routing of records (use oxlan.SurvivalTree).";
  m.attr("version") = oxlan::kVersion;

  py::class_<Tree>(m, "Tree", "One method's pruned tree of a tree file, read by the loader of `oxlan predict`.")
      .def(py::init<const std::string&, int, const std::string&>(), py::arg("text"), py::arg("method") = 0,
           py::arg("source") = "tree")
      .def_property_readonly("method", &Tree::method)
      .def_property_readonly("n_covariates", &Tree::covariates)
      .def("route", &Tree::route, py::arg("columns"), py::arg("rows"),
           "Terminal node and unseen flag of each record; columns: one per covariate (None, float64 array, or labels).")
      .def("survival", &Tree::survival, py::arg("leaves"), py::arg("times"),
           "S(t) of each leaf at each time (NaN where undefined), as `oxlan predict --at`.");
}
