// The program's version, shown by --version and written into the tree files.
#pragma once

namespace oxlan {

inline constexpr const char* kVersion = "1.1.0";

}  // namespace oxlan
