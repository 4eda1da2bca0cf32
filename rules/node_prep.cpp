// Placeholder until this piece is built.
#include "rules/node_prep.h"

namespace oxlan {
OrdinalNode prepare_ordinal_node(const DataSet&, Workspace&, const float*, const int*, const int*, int, const char*) { return {}; }
NominalNode prepare_nominal_node(const DataSet&, Workspace&, const float*, int, const int*, int, bool, const char*) { return {}; }
}  // namespace oxlan
