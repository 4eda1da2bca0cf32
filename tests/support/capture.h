// What a writer puts on a stream, as a string.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace oxlan::testing {

template <typename Writer>
std::string written_by(Writer write) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  write(out);
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

}  // namespace oxlan::testing
