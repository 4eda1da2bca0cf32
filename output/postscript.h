// The PostScript document frame: header comments and prolog, page frame, trailer.
#pragma once

#include <cstdio>

namespace oxlan {

void ps_format(std::FILE* out);
void head(std::FILE* out, int page);
void tail(std::FILE* out);
void end_ps(std::FILE* out, int pages);

}  // namespace oxlan
