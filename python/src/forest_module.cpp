// The forest's part of oxlan._engine: a fit on the Python layer's columns
// with the GIL released, a block of trees grown for a Dask worker, blocks
// assembled into the forest, and a Forest read from its model file that
// predicts records. Engine errors become ValueError with the engine's message.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "columns.h"
#include "data/fatal.h"
#include "evaluate/scores.h"
#include "forest/forest.h"
#include "forest/forest_file.h"

namespace oxlan::python {

namespace {

using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
using BoolArray = py::array_t<bool, py::array::c_style | py::array::forcecast>;

// The estimator's parameter names in the engine's messages.
std::string forest_parameters(std::string message) {
  static const char* const kOptions[][2] = {
      {"--trees", "n_estimators"}, {"--mtry", "max_features"}, {"--sample-fraction", "max_samples"},
      {"--min-split", "min_split"}, {"--min-leaf", "min_leaf"},   {"--max-depth", "max_depth"},
      {"--max-nodes", "max_nodes"}, {"--method", "method"},       {"--max-cuts", "max_cuts"}};
  for (const auto& [option, parameter] : kOptions) {
    const std::string o = option;
    for (size_t at = message.find(o); at != std::string::npos; at = message.find(o, at)) message.replace(at, o.size(), parameter);
  }
  return message;
}

// Runs body with the GIL released; engine errors and Ctrl-C come back as Python's.
template <typename Body>
auto released(const Body& body) {
  std::optional<decltype(body(std::function<bool()>{}))> result;
  std::string failure;
  bool interrupted = false;
  {
    py::gil_scoped_release unlocked;
    InterruptCheck interrupt;
    try {
      result.emplace(body([&interrupt] { return interrupt(); }));
    } catch (const FitCancelled&) {
      interrupted = true;
    } catch (const ProgramExit& e) {
      failure = ending_message(e);
    } catch (const UsageError& e) {
      failure = forest_parameters(e.message);
    } catch (const std::bad_alloc&) {
      failure = "out of memory";
    }
  }
  if (interrupted) {
    if (PyErr_Occurred()) throw py::error_already_set();
    throw py::value_error("the fit was cancelled");
  }
  if (!failure.empty()) throw py::value_error(failure);
  return std::move(*result);
}

ForestOptions forest_options(const py::dict& o) {
  ForestOptions options;
  options.method = o["method"].cast<int>();
  options.trees = o["n_trees"].cast<int>();
  options.mtry = o["mtry"].cast<int>();
  options.sample_fraction = o["sample_fraction"].cast<double>();
  options.bootstrap = o["bootstrap"].cast<bool>();
  options.seed = o["seed"].cast<std::uint64_t>();
  options.rules.min_leaf = o["min_leaf"].cast<int>();
  options.rules.min_split = o["min_split"].cast<int>();
  if (!o["max_depth"].is_none()) options.rules.max_depth = o["max_depth"].cast<int>();
  options.threads = o["threads"].cast<int>();
  options.max_cuts = o["max_cuts"].cast<int>();
  options.out_of_bag = options.importance = o["oob"].cast<bool>();
  return options;
}

// The columns as the engine's, converted under the GIL; the engine then
// builds the data set without it.
ColumnData columns_of(const py::list& columns, const std::vector<std::string>& names, const std::vector<bool>& nominal,
                      const DoubleArray& time, const BoolArray& event) {
  return column_data(columns, names, nominal, time, event, static_cast<int>(time.size()), "X");
}

// A forest read from (or grown into) its model.
class Forest {
 public:
  explicit Forest(ForestModel model) : model_(std::move(model)) {}
  static Forest from_json(const std::string& text) {
    return Forest(released([&](const auto&) { return parse_forest_json(text, "forest"); }));
  }

  std::string json() const { return forest_json(model_); }
  int n_trees() const { return static_cast<int>(model_.trees.size()); }
  int method() const { return model_.options.method; }
  int mtry() const { return model_.options.mtry; }
  double sample_fraction() const { return model_.options.sample_fraction; }
  py::dict parameters() const {
    const ForestOptions& o = model_.options;
    py::dict d;
    d["bootstrap"] = o.bootstrap;
    d["random_state"] = o.seed;
    d["min_leaf"] = o.rules.min_leaf;
    d["min_split"] = o.rules.min_split;
    d["max_depth"] = o.rules.max_depth == forest_rules().max_depth ? py::none() : py::cast(o.rules.max_depth);
    d["max_cuts"] = o.max_cuts == 0 ? py::none() : py::cast(o.max_cuts);
    d["oob_score"] = model_.out_of_bag.has_value();
    return d;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const TreeCovariate& c : model_.covariates) names.push_back(c.name);
    return names;
  }
  std::vector<bool> nominal() const {
    std::vector<bool> nominal;
    for (const TreeCovariate& c : model_.covariates) nominal.push_back(c.kind == CovariateKind::nominal);
    return nominal;
  }
  py::array_t<double> event_times() const { return py::array_t<double>(model_.event_times.size(), to_double(model_.event_times).data()); }
  py::object oob() const {
    if (!model_.out_of_bag) return py::none();
    const ForestOutOfBag& o = *model_.out_of_bag;
    py::dict d;
    d["c"] = o.c ? py::cast(*o.c) : py::none();
    d["ibs"] = o.ibs ? py::cast(*o.ibs) : py::none();
    d["horizon"] = o.horizon;
    d["records"] = o.records;
    d["importance"] = py::array_t<double>(o.importance.size(), o.importance.data());
    d["risk"] = py::array_t<double>(o.risk.size(), o.risk.data());
    return d;
  }

  // Risk of every record, and with `curves` the matrices (records x event
  // times) of H, exp(-H) and the mean Kaplan-Meier curve.
  py::tuple predict(const py::list& columns, size_t rows, bool curves, int threads) const {
    const ForestData records = forest_records(columns, rows);
    const ForestPrediction p =
        released([&](const auto&) { return predict_forest(model_, records, {.curves = curves, .threads = threads}); });
    py::array_t<double> risk(static_cast<py::ssize_t>(p.risk.size()), p.risk.data());
    if (!curves) return py::make_tuple(risk, py::none(), py::none(), py::none());
    const std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(p.grid)};
    return py::make_tuple(risk, py::array_t<double>(shape, p.chf.data()), py::array_t<double>(shape, p.survival.data()),
                          py::array_t<double>(shape, p.km.data()));
  }

  const ForestModel& model() const { return model_; }

 private:
  static std::vector<double> to_double(const std::vector<float>& x) { return std::vector<double>(x.begin(), x.end()); }

  // The records by the forest's covariates: float64 arrays (NaN missing) or
  // (codes, labels) pairs (code -1 missing); a label is matched to the
  // forest's categories as oxlan predict matches it.
  ForestData forest_records(const py::list& columns, size_t rows) const {
    const auto& covariates = model_.covariates;
    if (py::len(columns) != covariates.size())
      throw py::value_error("X has " + std::to_string(py::len(columns)) + " covariates, the forest " +
                            std::to_string(covariates.size()));
    std::vector<TreeRecordValues> records(rows, TreeRecordValues(covariates.size()));
    for (size_t j = 0; j < covariates.size(); ++j) {
      const py::handle column = columns[j];
      if (column.is_none()) continue;
      if (py::isinstance<py::tuple>(column)) {
        const auto pair = column.cast<py::tuple>();
        const auto codes = py::array_t<int, py::array::c_style | py::array::forcecast>::ensure(pair[0]);
        const auto labels = pair[1].cast<std::vector<std::string>>();
        if (!codes || static_cast<size_t>(codes.size()) != rows)
          throw py::value_error("X: column \"" + covariates[j].name + "\" does not hold one value per record");
        for (size_t i = 0; i < rows; ++i) {
          const int code = codes.data()[i];
          if (code < 0) continue;
          if (code >= static_cast<int>(labels.size())) throw py::value_error("X: a code without a label");
          records[i][j].missing = false;
          records[i][j].label = labels[static_cast<size_t>(code)];
        }
        continue;
      }
      const auto x = DoubleArray::ensure(column);
      if (!x || static_cast<size_t>(x.size()) != rows)
        throw py::value_error("X: column \"" + covariates[j].name + "\" does not hold one value per record");
      for (size_t i = 0; i < rows; ++i) {
        if (std::isnan(x.data()[i])) continue;
        if (covariates[j].kind == CovariateKind::nominal) {
          // A number in a nominal column is its label.
          const double v = x.data()[i];
          records[i][j].label = v == std::floor(v) && std::fabs(v) < 1e15 ? std::to_string(static_cast<long long>(v))
                                                                          : std::to_string(v);
        } else {
          records[i][j].number = engine_value(x.data()[i], covariates[j].name, i);
        }
        records[i][j].missing = false;
      }
    }
    return forest_data(covariates, records);
  }

  ForestModel model_;
};

// The records' columns, responses and, where given (not None), their entry
// times, weights and subjects, as the tree's fit takes them.
struct Records {
  py::list columns;
  std::vector<std::string> names;
  std::vector<bool> nominal;
  DoubleArray time;
  BoolArray event;
  py::object entry, weight, subject;
};

ForestRequest request_of(const Records& r, const py::dict& options) {
  ForestRequest request;
  request.options = forest_options(options);
  ColumnData data = columns_of(r.columns, r.names, r.nominal, r.time, r.event);
  add_risk_columns(data, r.entry, r.weight, r.subject);
  request.data = std::move(data);
  return request;
}

Forest fit_forest(const Records& records, const py::dict& options) {
  ForestRequest request = request_of(records, options);
  return Forest(released([&](const std::function<bool()>& cancelled) {
    request.options.cancelled = cancelled;
    return grow_forest(std::move(request)).forest;
  }));
}

// Trees [first, first + count) as a forest file of those trees alone.
std::string grow_block(const Records& records, const py::dict& options, int first, int count) {
  ForestRequest request = request_of(records, options);
  return released([&](const std::function<bool()>& cancelled) {
    request.options.cancelled = cancelled;
    return forest_json(grow_forest_block(std::move(request), first, count));
  });
}

// The forest of the blocks' trees in order, its out-of-bag results computed
// here on the whole data: the forest that one fit grows.
Forest assemble(const Records& records, const py::dict& options, const std::vector<std::string>& blocks) {
  ForestRequest request = request_of(records, options);
  return Forest(released([&](const auto&) {
    std::vector<ForestModel> parts;
    for (size_t b = 0; b < blocks.size(); ++b) parts.push_back(parse_forest_json(blocks[b], "block " + std::to_string(b + 1)));
    return assemble_forest(std::move(request), std::move(parts));
  }));
}

}  // namespace

void add_forest_bindings(py::module_& m) {
  py::class_<Forest>(m, "Forest", "A survival forest, grown or read from its model file.")
      .def_static("from_json", &Forest::from_json, py::arg("text"), "The forest of a model file's text.")
      .def("json", &Forest::json, "The model file (STEM-forest.json) of `oxlan forest --json`.")
      .def_property_readonly("n_trees", &Forest::n_trees)
      .def_property_readonly("method", &Forest::method)
      .def_property_readonly("mtry", &Forest::mtry)
      .def_property_readonly("sample_fraction", &Forest::sample_fraction)
      .def_property_readonly("parameters", &Forest::parameters, "The estimator's parameters that the model file records.")
      .def_property_readonly("names", &Forest::names)
      .def_property_readonly("nominal", &Forest::nominal)
      .def_property_readonly("event_times", &Forest::event_times)
      .def_property_readonly("oob", &Forest::oob)
      .def("predict", &Forest::predict, py::arg("columns"), py::arg("rows"), py::arg("curves"), py::arg("threads") = 0,
           "Risk of each record; with curves, H, exp(-H) and the mean Kaplan-Meier curve on the event times.");
  m.def(
      "forest_concordance",
      [](const DoubleArray& time, const BoolArray& event, const DoubleArray& risk) {
        const size_t n = static_cast<size_t>(time.size());
        if (static_cast<size_t>(event.size()) != n || static_cast<size_t>(risk.size()) != n)
          throw py::value_error("y and the predictions differ in number");
        std::vector<int> events(n);
        for (size_t i = 0; i < n; ++i) events[i] = event.data()[i] ? 1 : 0;
        const std::optional<double> c = concordance(std::vector<double>(time.data(), time.data() + n), events,
                                                    std::vector<double>(risk.data(), risk.data() + n))
                                            .value();
        return c ? *c : std::nan("");
      },
      py::arg("time"), py::arg("event"), py::arg("risk"), "Harrell's C as oxlan score counts it (NaN: no comparable pair).");
  const auto records = [](py::list columns, std::vector<std::string> names, std::vector<bool> nominal,
                           DoubleArray time, BoolArray event, py::object entry, py::object weight,
                           py::object subject) {
    return Records{std::move(columns), std::move(names), std::move(nominal), std::move(time), std::move(event),
                   std::move(entry), std::move(weight), std::move(subject)};
  };
  m.def(
      "forest_fit",
      [records](py::list columns, std::vector<std::string> names, std::vector<bool> nominal, DoubleArray time,
                BoolArray event, py::object entry, py::object weight, py::object subject, const py::dict& options) {
        return fit_forest(records(columns, names, nominal, time, event, entry, weight, subject), options);
      },
      py::arg("columns"), py::arg("names"), py::arg("nominal"), py::arg("time"), py::arg("event"), py::arg("entry"),
      py::arg("weight"), py::arg("subject"), py::arg("options"), "Grows a forest on the columns (GIL released).");
  m.def(
      "forest_grow_block",
      [records](py::list columns, std::vector<std::string> names, std::vector<bool> nominal, DoubleArray time,
                BoolArray event, py::object entry, py::object weight, py::object subject, const py::dict& options,
                int first, int count) {
        return grow_block(records(columns, names, nominal, time, event, entry, weight, subject), options, first, count);
      },
      py::arg("columns"), py::arg("names"), py::arg("nominal"), py::arg("time"), py::arg("event"), py::arg("entry"),
      py::arg("weight"), py::arg("subject"), py::arg("options"), py::arg("first"), py::arg("count"),
      "Trees first .. first + count - 1 of the forest, as a model file of those trees.");
  m.def(
      "forest_assemble",
      [records](py::list columns, std::vector<std::string> names, std::vector<bool> nominal, DoubleArray time,
                BoolArray event, py::object entry, py::object weight, py::object subject, const py::dict& options,
                const std::vector<std::string>& blocks) {
        return assemble(records(columns, names, nominal, time, event, entry, weight, subject), options, blocks);
      },
      py::arg("columns"), py::arg("names"), py::arg("nominal"), py::arg("time"), py::arg("event"), py::arg("entry"),
      py::arg("weight"), py::arg("subject"), py::arg("options"), py::arg("blocks"),
      "The forest of the blocks' trees, its out-of-bag results computed on the columns.");
}

}  // namespace oxlan::python
