// Placeholder until this piece is built.
#include "output/report.h"

namespace oxlan {
void print_big_tree(std::FILE*, const DataSet&, const Trees&, const NodeTable&, int) {}
void print_int_to_string(const CategorySet&, std::FILE*) {}
}  // namespace oxlan
