// Placeholder until the table reader lands.
#include "data/table_reader.h"

#include "data/fatal.h"

namespace oxlan {

void read_table(const TableRequest& request, DataSet&) {
  throw UsageError{"cannot read " + request.file + ": tables are not supported yet"};
}

}  // namespace oxlan
