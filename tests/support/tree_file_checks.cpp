#include "support/tree_file_checks.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace oxlan::testing {

namespace {

const char* const kPython = "/usr/bin/python3";  // Debian's, where python3-jsonschema installs

std::string run_capture(const std::string& command, int& status) {
  std::string out;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return out;
  }
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  status = pclose(pipe);
  return out;
}

}  // namespace

std::string schema_violation(const std::string& json_path, bool& available) {
  int status = 0;
  run_capture(std::string(kPython) + " -c 'import jsonschema' 2>/dev/null", status);
  available = status == 0;
  if (!available) return {};
  const std::string script =
      "import json, sys, jsonschema\n"
      "schema = json.load(open(sys.argv[1]))\n"
      "cls = jsonschema.validators.validator_for(schema)\n"
      "cls.check_schema(schema)\n"
      "errors = [e.message + ' at ' + '/'.join(map(str, e.absolute_path)) for e in "
      "cls(schema).iter_errors(json.load(open(sys.argv[2])))]\n"
      "print('\\n'.join(errors[:5]), end='')\n"
      "sys.exit(1 if errors else 0)\n";
  const std::string command = std::string(kPython) + " -c \"$OXLAN_SCHEMA_SCRIPT\" '" + OXLAN_SOURCE_DIR +
                              "/docs/tree.schema.json' '" + json_path + "' 2>&1";
  setenv("OXLAN_SCHEMA_SCRIPT", script.c_str(), 1);
  std::string out = run_capture(command, status);
  if (status != 0 && out.empty()) out = "validator failed";
  return status == 0 ? std::string() : out;
}

std::string report_rows(const nlohmann::json& doc, const nlohmann::json& tree, bool pruned) {
  std::string rows;
  char line[512];
  for (const auto& node : tree.at("nodes")) {
    if (pruned && !node.at("in_pruned_tree").get<bool>()) continue;
    const int id = node.at("id").get<int>();
    const int cases = node.at("cases").get<int>();
    const double median = node.at("median").get<double>();
    const bool split = !node.at("split").is_null() && !(pruned && node.at("pruned_leaf").get<bool>());
    if (!split) {
      std::snprintf(line, sizeof line, "%d \t %d \t * \t * \t * \t *  %10.2f\n", id, cases, median);
      rows += line;
      continue;
    }
    const auto& s = node.at("split");
    const int left = node.at("left").get<int>();
    const int covariate = s.at("covariate").get<int>();
    if (s.at("kind") == "ordinal") {
      std::snprintf(line, sizeof line, "%d \t %d \t %d \t %d \t %d \t %10.2f %10.2f\n", id, cases, left, left + 1,
                    covariate, s.at("cut").get<double>(), median);
      rows += line;
      continue;
    }
    // The report lists the right categories by code, highest first, NA last.
    std::map<std::string, int> code_of;
    for (const auto& category : doc.at("covariates").at(covariate - 1).at("categories"))
      code_of[category.at("label").get<std::string>()] = category.at("code").get<int>();
    std::map<int, std::string, std::greater<>> right;
    for (const auto& label : s.at("right_categories")) {
      const std::string l = label.get<std::string>();
      if (l == "NA") {
        right[-1] = "NA";
      } else {
        right[code_of.at(l)] = std::to_string(code_of.at(l));
      }
    }
    std::string list;
    for (const auto& [code, text] : right) list += (list.empty() ? "" : ",") + text;
    std::snprintf(line, sizeof line, "%d \t %d \t %d \t %d \t %d            {%s} %10.2f \n", id, cases, left,
                  left + 1, covariate, list.c_str(), median);
    rows += line;
  }
  return rows;
}

}  // namespace oxlan::testing
