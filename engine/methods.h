// The splitting methods as every front end names them: by number (1 to
// N_METHODS) or by name in any case, alone, as a comma list, or "all". The
// names come from the method table (tree/method.h), so a method added there
// is known to every front end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace oxlan {

// Every method, in the order of its number.
std::vector<int> all_methods();

// The method that `text` names: its number or its name, in any case; 0 when
// `text` names none.
int method_of(std::string_view text);

// "1 to 5, likelihood, logrank, km, adaptive, global": what a method may be called.
std::string method_choices();

// The message for `text` that names no method; `all`: "all" is also allowed.
std::string not_a_method(std::string_view text, bool all);

// A comma list of methods ("2,km"), or "all" (any case) for every method;
// each method at most once, kept in the order given. False with a message
// (without the option's name) when an item names no method or one twice.
bool parse_method_list(std::string_view text, std::vector<int>& methods, std::string& error);

}  // namespace oxlan
