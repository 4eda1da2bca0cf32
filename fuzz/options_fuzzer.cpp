// Fuzz target: the option parser on arbitrary argument vectors (the input's
// lines, at most 64). A rejected command line must end with status 2 and one
// "oxlan: " message followed by the short usage, help and version with status
// 0 and text on standard output only; an accepted one must be a request the
// engine can run. Parsing must touch no file: the private directory stays empty.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "fuzz/fuzz_support.h"

namespace {

using oxlan::fuzz::finding;

void check_grow(const oxlan::GrowRequest& g) {
  if (g.data_file.empty()) finding("a growing call without a data file");
  if (g.methods.empty() || g.methods.size() > 5) finding("a growing call without 1 to 5 methods");
  bool seen[6] = {};
  for (const int m : g.methods) {
    if (m < 1 || m > 5) finding("a method outside 1 to 5");
    if (seen[m]) finding("a method named twice");
    seen[m] = true;
  }
  if (g.stem.empty() || g.stem.back() == '/') finding("an empty output stem");
  if (g.threads < 0 || g.threads > 1024) finding("a thread count out of range");
  if (g.max_cuts < 0) finding("a negative cut count");
  if (g.table) {
    const oxlan::TableRequest& t = g.table_roles;
    if (t.file != g.data_file) finding("the table request names another file");
    if (t.separator != ',' && t.separator != '\t') finding("a table without its separator");
    if (t.time.empty() || t.status.empty()) finding("a table without its time and status columns");
  } else if (!g.table_roles.time.empty() || !g.table_roles.status.empty() || !g.table_roles.nominal.empty() ||
             !g.table_roles.ignore.empty() || !g.table_roles.event.empty()) {
    finding("table roles accepted for a data file");
  }
}

void check_predict(const oxlan::PredictRequest& p) {
  if (p.tree_file.empty() || p.data_file.empty()) finding("predict without its two files");
  if (p.method < 0 || p.method > 5) finding("predict with a method outside 0 to 5");
  if (p.separator != 0 && p.separator != ',' && p.separator != '\t') finding("predict with a bad separator");
  for (const double t : p.at)
    if (!std::isfinite(t)) finding("predict at a time that is not finite");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size > 4096) return 0;
  const oxlan::fuzz::InPrivateDirectory here;
  std::vector<std::string> args;
  const std::string text(reinterpret_cast<const char*>(bytes), size);
  size_t begin = 0;
  while (begin <= text.size() && args.size() < 64) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  if (!text.empty() && text.back() == '\n') args.pop_back();

  const oxlan::ParsedCommand c = oxlan::parse_command_line(args);
  switch (c.action) {
    case oxlan::ParsedCommand::Action::exit:
      if (c.status == 2) {
        const std::string message = c.err.substr(0, c.err.find('\n')).substr(c.err.rfind("oxlan: ", 0) == 0 ? 7 : 0);
        const std::string usage = oxlan::usage_after(message);
        if (c.err.rfind("oxlan: ", 0) != 0 || !c.err.ends_with(usage) || !c.out.empty())
          finding("a rejection without its message and usage on standard error");
        if (c.err.find('\n') + 1 != c.err.size() - usage.size())
          finding("a rejection's message takes more than one line");
      } else if (c.status == 0) {
        if (c.out.empty() || !c.err.empty()) finding("help or version without text on standard output");
      } else {
        finding("the parser ended with a status other than 0 and 2");
      }
      break;
    case oxlan::ParsedCommand::Action::grow: check_grow(c.grow); break;
    case oxlan::ParsedCommand::Action::predict: check_predict(c.predict); break;
  }
  if (!std::filesystem::is_empty(".")) finding("the parser touched a file");
  return 0;
}
