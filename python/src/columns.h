// The bindings' conversions: the engine's endings as Python's
// errors, the engine's columns from the Python layer's (the same columns
// that the tree's fit takes), and the check for Ctrl-C during a fit.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "data/fatal.h"
#include "data/table_reader.h"

namespace oxlan::python {

namespace py = pybind11;

// The engine's message of an ending, without its last line end.
std::string ending_message(const ProgramExit& e);

// The message of a covariate's value that the engine's single precision
// cannot hold: an infinity, or a finite number past its largest magnitude.
std::string unstorable(double value, const std::string& column, size_t row);

// A number of the caller's as the readers store it; an error naming the
// column and the row for a value that single precision cannot hold.
float engine_value(double value, const std::string& column, size_t row);

// The engine's columns from the Python layer's: per covariate a float64 array
// (ordinal, NaN missing) or a pair of int32 codes (-1 missing) and labels.
ColumnData column_data(const py::list& columns, const std::vector<std::string>& names,
                       const std::vector<bool>& nominal,
                       const py::array_t<double, py::array::c_style | py::array::forcecast>& time,
                       const py::array_t<bool, py::array::c_style | py::array::forcecast>& event, int n_records,
                       const std::string& source);

// The records' entry times, weights (float64 arrays) and subjects (a pair of
// int32 codes 0, 1, ... and their labels), where given (None: not given),
// into the engine's columns, which the data set's builder checks.
void add_risk_columns(ColumnData& data, const py::object& entry, const py::object& weight, const py::object& subject);

// Ctrl-C during a fit: the engine polls this from its threads; on the thread
// that called the fit it looks, under the GIL and at most every 20 ms, for a
// signal that Python's handler turns into an exception (KeyboardInterrupt),
// which stays set until the fit has returned.
class InterruptCheck {
 public:
  bool operator()() {
    if (raised_.load(std::memory_order_relaxed)) return true;
    if (std::this_thread::get_id() != caller_) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return false;
    next_ = now + std::chrono::milliseconds(20);
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() == 0) return false;
    raised_.store(true, std::memory_order_relaxed);
    return true;
  }

 private:
  std::thread::id caller_ = std::this_thread::get_id();
  std::chrono::steady_clock::time_point next_{};
  std::atomic<bool> raised_{false};
};

// Runs `body(cancelled)` with the GIL released, `cancelled` polling for
// Ctrl-C: the engine's endings become ValueError with its message, Ctrl-C
// Python's KeyboardInterrupt. `what` names the run ("the fit").
template <class Body>
void run_released(const char* what, Body&& body) {
  std::string failure;
  bool interrupted = false;
  {
    py::gil_scoped_release released;
    InterruptCheck interrupt;
    try {
      body(std::function<bool()>([&interrupt] { return interrupt(); }));
    } catch (const FitCancelled&) {
      interrupted = true;
    } catch (const ProgramExit& e) {
      failure = ending_message(e);
    } catch (const UsageError& e) {
      failure = e.message;
    } catch (const std::bad_alloc&) {
      failure = "out of memory";
    }
  }
  if (interrupted) {
    if (PyErr_Occurred()) throw py::error_already_set();
    throw py::value_error(std::string(what) + " was cancelled");
  }
  if (!failure.empty()) throw py::value_error(failure);
}

template <class T>
py::array_t<T> numpy_of(const std::vector<T>& values) {
  py::array_t<T> array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

// The forest's functions of the module (forest_module.cpp).
void add_forest_bindings(py::module_& m);

}  // namespace oxlan::python
