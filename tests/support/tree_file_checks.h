// Checks shared by the tests of the tree file: validation against
// docs/tree.schema.json with python3-jsonschema, and the report's tables
// rebuilt from a tree of the file.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace oxlan::testing {

// Empty when the document at json_path satisfies the schema; else the
// validator's message. Sets `available` false when python3-jsonschema is missing.
std::string schema_violation(const std::string& json_path, bool& available);

// The report's table of the grown (pruned = false) or pruned tree, rebuilt from
// the file's tree and covariates, without the two header lines.
std::string report_rows(const nlohmann::json& doc, const nlohmann::json& tree, bool pruned);

}  // namespace oxlan::testing
