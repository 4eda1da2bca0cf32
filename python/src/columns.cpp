/*
 * Turns Python and NumPy inputs into the engine's ColumnData and words the errors a Python caller
 * sees. column_data builds the base structure from times, events and covariates; add_risk_columns
 * then fills in the optional entry times, weights and subjects, and takes its record count from
 * the times already stored, so it has to run second. Doubles are narrowed to single precision on
 * the way, and a value that cannot be narrowed raises a ValueError naming its record. Missing
 * covariate values are not errors: they are kept as a code plus a flag.
 */
#include "columns.h"

#include <cmath>

#include "data/reader.h"

namespace oxlan::python {

// Joins the console text and the message in that order, then strips newlines and spaces from the
// end only, so line breaks between the two survive. Text that is empty after stripping gets a
// fixed sentence, so the result is never empty.
std::string ending_message(const ProgramExit& e) {
  std::string text = e.console + e.message;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? std::string("the engine stopped without a message") : text;
}

// Words the error for a value that narrowing refused: an infinity is reported as not finite,
// anything else as an overflow, e.g. 1e39. Python's repr formats the number as the caller would
// see it in Python; the row counts from 0.
std::string unstorable(double value, const std::string& column, size_t row) {
  const std::string shown = py::repr(py::float_(value)).cast<std::string>();
  return "X: column \"" + column + "\", row " + std::to_string(row) + ": " + shown +
         (std::isinf(value) ? " is not a finite number"
                            : " overflows single precision, in which the values are stored (largest "
                              "magnitude 3.4028235e+38)");
}

float engine_value(double value, const std::string& column, size_t row) {
  float stored = 0.0f;
  if (!narrow_to_float(value, stored)) throw py::value_error(unstorable(value, column, row));
  return stored;
}

ColumnData column_data(const py::list& columns, const std::vector<std::string>& names,
                       const std::vector<bool>& nominal,
                       const py::array_t<double, py::array::c_style | py::array::forcecast>& time,
                       const py::array_t<bool, py::array::c_style | py::array::forcecast>& event, int n_records,
                       const std::string& source) {
  const size_t n = static_cast<size_t>(time.size());
  if (static_cast<size_t>(event.size()) != n) throw py::value_error("y: the times and events differ in number");
  // The covariate loop runs over names and indexes columns and nominal by the same j, so the three
  // lengths must agree before it starts.
  if (names.size() != py::len(columns) || nominal.size() != names.size())
    throw py::value_error("the covariates' names, kinds and columns differ in number");
  ColumnData data;
  data.source = source;
  data.n_records = n_records;
  data.time.resize(n);
  data.indicator.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = time.data()[i];
    // Written as a negated comparison so that NaN, for which every comparison is false, lands here
    // along with negative times. Positive infinity passes this test and is left to the narrowing
    // below.
    if (!(t >= 0.0)) {
      if (std::isnan(t)) throw py::value_error("y: record " + std::to_string(i) + " has no time");
      throw py::value_error("y: record " + std::to_string(i) + ": time " + py::repr(py::float_(t)).cast<std::string>() +
                            (std::isinf(t) ? " is not a finite number" : " is negative (a survival time is 0 or more)"));
    }
    if (!narrow_to_float(t, data.time[i]))
      throw py::value_error("y: record " + std::to_string(i) + ": time " + py::repr(py::float_(t)).cast<std::string>() +
                            (std::isinf(t) ? " is not a finite number"
                                           : " overflows single precision, in which the times are stored (largest "
                                             "3.4028235e+38)"));
    data.indicator[i] = event.data()[i] ? 0.0f : 1.0f;  // the memory form: 0 event, 1 censored
  }
  for (size_t j = 0; j < names.size(); ++j) {
    // Every record starts out missing, so the loops below only have to skip an absent value; the
    // code and the flag change together when a value is present.
    FloatVec values(n, MISSING_CODE);
    FlagVec missing(n, 1);
    std::vector<std::string> labels;
    const py::handle column = columns[j];
    if (nominal[j]) {
      // A nominal column arrives as a pair of codes and labels. A negative code means missing;
      // with two labels, codes 1, -1, 0 store 1, MISSING_CODE, 0 with flags 0, 1, 0, and a code of
      // 2 is refused.
      const auto pair = column.cast<py::tuple>();
      const auto codes = py::array_t<int, py::array::c_style | py::array::forcecast>::ensure(pair[0]);
      labels = pair[1].cast<std::vector<std::string>>();
      if (!codes || static_cast<size_t>(codes.size()) != n)
        throw py::value_error("X: column \"" + names[j] + "\" does not hold one value per record");
      for (size_t i = 0; i < n; ++i) {
        const int code = codes.data()[i];
        if (code < 0) continue;
        if (code >= static_cast<int>(labels.size()))
          throw py::value_error("X: column \"" + names[j] + "\": a code without a label");
        values[i] = static_cast<float>(code);
        missing[i] = 0;
      }
    } else {
      // ensure gives an empty handle instead of throwing when the conversion fails, so the handle
      // is tested before its size.
      const auto x = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(column);
      if (!x || static_cast<size_t>(x.size()) != n)
        throw py::value_error("X: column \"" + names[j] + "\" does not hold one value per record");
      for (size_t i = 0; i < n; ++i) {
        if (std::isnan(x.data()[i])) continue;
        values[i] = engine_value(x.data()[i], names[j], i);
        missing[i] = 0;
      }
    }
    // These five vectors stay parallel by covariate index, which is why an ordinal column still
    // pushes an empty list of labels.
    data.names.push_back(names[j]);
    data.nominal.push_back(nominal[j]);
    data.X.push_back(std::move(values));
    data.indi.push_back(std::move(missing));
    data.labels.push_back(std::move(labels));
  }
  return data;
}

// The records' entry times, weights (float64 arrays) and subjects (a pair of
// int32 codes 0, 1, ... and their labels), where given (None: not given),
// into the engine's columns, which the data set's builder checks.
void add_risk_columns(ColumnData& data, const py::object& entry, const py::object& weight, const py::object& subject) {
  const size_t n = data.time.size();
  const auto floats = [n](const py::object& given, const char* name, FloatVec& out) {
    // None leaves the output vector as it was, so a column that was not given stays unsized.
    if (given.is_none()) return;
    const auto values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(given);
    if (!values || static_cast<size_t>(values.size()) != n)
      throw py::value_error(std::string(name) + " does not hold one value per record");
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const double v = values.data()[i];
      if (!narrow_to_float(v, out[i]))
        throw py::value_error(std::string(name) + ": record " + std::to_string(i) + ": " +
                              py::repr(py::float_(v)).cast<std::string>() + " is not a finite number");
    }
  };
  floats(entry, "entry", data.entry);
  floats(weight, "sample_weight", data.weight);
  if (subject.is_none()) return;
  const auto pair = subject.cast<py::tuple>();
  const auto codes = py::array_t<int, py::array::c_style | py::array::forcecast>::ensure(pair[0]);
  data.subject_labels = pair[1].cast<std::vector<std::string>>();
  data.subject_name = "groups";
  if (!codes || static_cast<size_t>(codes.size()) != n) throw py::value_error("groups does not hold one value per record");
  data.subject.assign(codes.data(), codes.data() + n);
  // Unlike a nominal covariate, a subject has no missing state: a negative code is an error here.
  // With three labels only 0, 1 and 2 pass, so each stored code can index subject_labels.
  for (size_t i = 0; i < n; ++i)
    if (data.subject[i] < 0 || data.subject[i] >= static_cast<int>(data.subject_labels.size()))
      throw py::value_error("groups: record " + std::to_string(i) + " has no group");
}

}  // namespace oxlan::python
