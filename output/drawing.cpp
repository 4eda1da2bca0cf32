// Placeholder until this piece is built.
#include "output/drawing.h"

namespace oxlan {
void print_draw_tree(std::FILE*, int, const std::string&, const DataSet&, const Trees&, const NodeTable&, int) {}
}  // namespace oxlan
