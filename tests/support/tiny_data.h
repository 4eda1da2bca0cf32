// Hand-built data sets for unit tests: responses and covariate columns given
// directly, classified as the reader would for data without missing values,
// with every work array sized.
#pragma once

#include <vector>

#include "data/dataset.h"
#include "data/table_reader.h"
#include "tree/node_table.h"

namespace oxlan::testing {

struct Covariate {
  bool nominal = false;
  std::vector<float> values;  // nominal: codes 0..99, or MISSING_CODE
};

struct TinyData {
  DataSet data;
  Workspace work;
  Trees trees;
};

// deaths[i] is the file's indicator: 1 death, 0 censored.
TinyData make_tiny_data(const std::vector<float>& times, const std::vector<float>& deaths,
                        const std::vector<Covariate>& covariates);

// The bundled heart table on (start, stop]: time stop, status event, entry
// start, the case weights 1, 2, 3 of its column w and the subjects of its column id.
TableRequest heart_roles();

}  // namespace oxlan::testing
