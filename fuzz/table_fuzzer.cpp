// Fuzz target: arbitrary bytes as a table with column names, through the table
// reader and the derived arrays. The first byte chooses the roles (separator,
// event values, nominal and ignored columns, by the names t, s, n, m, i), the
// rest is the file. A rejected table must end with a usage error or through
// the reader's failure path, with a message; an accepted one must meet the
// contract that the splitting rules rely on, with one label per code.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/dataset.h"
#include "data/fatal.h"
#include "data/reader.h"
#include "data/derived.h"
#include "data/table_reader.h"
#include "fuzz/fuzz_support.h"

namespace {

using oxlan::fuzz::finding;

oxlan::TableRequest request_from(uint8_t roles) {
  oxlan::TableRequest r;
  r.file = "data.csv";
  r.separator = (roles & 1) ? '\t' : ',';
  r.time = "t";
  r.status = "s";
  if (roles & 2) r.event = {"2"};
  if (roles & 4) r.event.push_back("dead");
  if (roles & 8) r.nominal.push_back("n");
  if (roles & 16) r.nominal.push_back("m");
  if (roles & 32) r.ignore.push_back("i");
  if (roles & 64) r.nominal.push_back("x");
  return r;
}

// The common contract, and one label per nominal code: the labels of a
// covariate are distinct and every code has one.
void check_accepted(const oxlan::DataSet& d) {
  oxlan::fuzz::check_accepted(d);
  for (int j = 0; j < d.n_meas0; ++j) {
    const auto& labels = d.labels[j];
    for (size_t c = 1; c < labels.size(); ++c)
      if (labels[c - 1] == labels[c]) finding("a label with two codes");
    if (d.catg[j] >= 2 && d.maxcatg[j] > static_cast<int>(labels.size())) finding("codes beyond the labels");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1) return 0;
  const oxlan::fuzz::InPrivateDirectory here;
  const oxlan::TableRequest request = request_from(bytes[0]);
  oxlan::fuzz::write_file(request.file.c_str(), bytes + 1, size - 1);
  oxlan::DataSet data;
  oxlan::Workspace work;
  try {
    oxlan::read_table(request, data);
    oxlan::classify_covariates(data);
    oxlan::allocate_work(data, work);
  } catch (const oxlan::ProgramExit& e) {
    if (e.status != -1 || e.kind != oxlan::ExitKind::failure) finding("the table reader ended with an unexpected status");
    if (e.message.empty() || e.message.back() != '\n') finding("a failure without its message");
    return 0;
  } catch (const oxlan::UsageError& e) {
    if (e.message.empty()) finding("a usage error without its message");
    return 0;
  }
  check_accepted(data);
  return 0;
}
