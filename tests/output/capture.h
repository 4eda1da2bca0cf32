// Runs a writer on a temporary stream and returns what it wrote.
#pragma once

#include <cstdio>
#include <string>

namespace oxlan::testing {

template <class Writer>
std::string written(Writer&& write) {
  std::FILE* stream = std::tmpfile();
  if (stream == nullptr) return "<no temporary file>";
  write(stream);
  std::fflush(stream);
  const long size = std::ftell(stream);
  std::rewind(stream);
  std::string text(static_cast<size_t>(size), '\0');
  const size_t got = std::fread(text.data(), 1, text.size(), stream);
  std::fclose(stream);
  text.resize(got);
  return text;
}

}  // namespace oxlan::testing
