/*
 * Turns what a user types for a method into method numbers, and builds the message for text that
 * names none. Numbers 1 to N_METHODS are tried first, then the lower-cased text goes to the method
 * table. The list parser sends each comma-separated item through that same lookup.
 */
#include "engine/methods.h"

#include <algorithm>
#include <cctype>

#include "tree/method.h"
#include "tree/node_table.h"

namespace oxlan {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

}  // namespace

std::vector<int> all_methods() {
  std::vector<int> methods;
  for (int m = 1; m <= N_METHODS; ++m) methods.push_back(m);
  return methods;
}

int method_of(std::string_view text) {
  for (int m = 1; m <= N_METHODS; ++m) {
    // Compared as text, so "02" or "+2" is no number and goes on to the name lookup.
    if (text == std::to_string(m)) return m;
  }
  return method_by_name(lower(text));
}

std::string method_choices() {
  std::string text = "1 to " + std::to_string(N_METHODS);
  for (int m = 1; m <= N_METHODS; ++m) text += std::string(", ") + method_info(m).name;
  return text;
}

std::string not_a_method(std::string_view text, bool all) {
  return "'" + std::string(text) + "' is not a method (" + method_choices() + (all ? ", or all)" : ")");
}

bool parse_method_list(std::string_view text, std::vector<int>& methods, std::string& error) {
  methods.clear();
  if (lower(text) == "all") {
    methods = all_methods();
    return true;
  }
  size_t begin = 0;
  while (true) {
    const size_t comma = text.find(',', begin);
    // An npos count takes the rest of the text; "2," gives "2" and then an empty item.
    const std::string_view piece = text.substr(begin, comma == std::string_view::npos ? comma : comma - begin);
    const int m = method_of(piece);
    if (m == 0) {
      error = not_a_method(piece, true);
      return false;
    }
    // Numbers are compared, so a method given once by number and once by name is also caught.
    if (std::find(methods.begin(), methods.end(), m) != methods.end()) {
      error = "method " + std::to_string(m) + " is named twice";
      return false;
    }
    methods.push_back(m);
    if (comma == std::string_view::npos) return true;
    begin = comma + 1;
  }
}

}  // namespace oxlan
