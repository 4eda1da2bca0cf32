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
#include "data/table_reader.h"
#include "fuzz/fuzz_support.h"

namespace {

using oxlan::fuzz::finding;

oxlan::TableRequest request_from(uint8_t roles) {
  oxlan::TableRequest r{"data.csv", (roles & 1) ? '\t' : ',', "t", "s", {}, {}, {}};
  if (roles & 2) r.event = {"2"};
  if (roles & 4) r.event.push_back("dead");
  if (roles & 8) r.nominal.push_back("n");
  if (roles & 16) r.nominal.push_back("m");
  if (roles & 32) r.ignore.push_back("i");
  if (roles & 64) r.nominal.push_back("x");
  return r;
}

void check_accepted(const oxlan::DataSet& d) {
  if (d.n_out != 2 || d.n_obs < 1 || d.n_meas0 < 1 || d.n_meas < d.n_meas0 || d.n_meas > 2 * d.n_meas0)
    finding("accepted table has impossible counts");
  if (d.n_records < d.n_obs) finding("more records kept than read");
  if (static_cast<int>(d.names.size()) != d.n_meas0 || static_cast<int>(d.labels.size()) != d.n_meas0)
    finding("names or labels not one per covariate");
  if (d.n_class[0] != 1 || d.n_class[1] != 2) finding("responses not in time, indicator order");
  for (int i = 0; i < d.n_obs; ++i) {
    if (!std::isfinite(d.y[0][i])) finding("accepted a survival time that is not finite");
    if (d.y[1][i] != 0.0f && d.y[1][i] != 1.0f) finding("accepted an indicator other than 0 or 1");
  }
  for (int j = 0; j < d.n_meas; ++j) {
    for (int i = 0; i < d.n_obs; ++i)
      if (!std::isfinite(d.X[j][i])) finding("accepted a covariate value that is not finite");
    if (j >= d.n_meas0) continue;
    const auto& labels = d.labels[j];
    for (size_t c = 1; c < labels.size(); ++c)
      if (labels[c - 1] == labels[c]) finding("a label with two codes");
    if (d.catg[j] < 2) continue;
    // A nominal covariate: whole codes below the label count, at most 25 values.
    if (d.catg[j] > oxlan::MAX_DISTINCT_CODES) finding("more than 25 categories");
    if (d.maxcatg[j] < 1 || d.maxcatg[j] > static_cast<int>(labels.size())) finding("codes beyond the labels");
    if (static_cast<int>(d.ori_catg[j].size()) != d.catg[j]) finding("ori_catg does not list catg codes");
    for (int g = 1; g < d.catg[j]; ++g)
      if (d.ori_catg[j][g - 1] >= d.ori_catg[j][g]) finding("ori_catg not strictly ascending");
    for (int i = 0; i < d.n_obs; ++i) {
      const float v = d.X[j][i];
      if (v == oxlan::MISSING_CODE) {
        if (d.indi[j][i] != 1) finding("missing code without its mark");
        continue;
      }
      if (!(v >= 0.0f && std::trunc(v) == v && static_cast<int>(v) < d.maxcatg[j]))
        finding("nominal value outside its codes");
    }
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
    oxlan::prepare_data(data, work);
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
