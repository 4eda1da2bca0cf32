// Placeholder until this piece is built.
#include "output/postscript.h"

namespace oxlan {
void ps_format(std::FILE*) {}
void head(std::FILE*, int) {}
void tail(std::FILE*) {}
void end_ps(std::FILE*, int) {}
}  // namespace oxlan
