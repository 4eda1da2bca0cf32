// Numbers as the command line writes them in its tables and files: the
// shortest decimal that reads back as the same double or float (2.71, not
// the float's 2.7100000381...).
#pragma once

#include <charconv>
#include <string>

namespace oxlan {

inline std::string shortest(double value) {
  char text[40];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

inline std::string shortest(float value) {
  char text[40];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace oxlan
