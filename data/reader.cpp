// Placeholder until this piece is built.
#include "data/reader.h"

namespace oxlan {
void input(DataSet&, Workspace&) {}
std::string& trans1(std::string& text) { return text; }
std::string stem_of(std::string name) { return name; }
}  // namespace oxlan
