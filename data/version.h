// The program's version, shown by --version and written into the tree files;
// the R package's DESCRIPTION (r/stage.sh) and the Python package
// (python/setup.py) take theirs from this line.
#pragma once

namespace oxlan {

inline constexpr const char* kVersion = "1.1.0";

}  // namespace oxlan
