// The methods as the front ends name them: the parser of method lists and
// every list of methods outside the method table (the tree file's schema)
// agree with the table.
#include "engine/methods.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tree/method.h"
#include "tree/node_table.h"

namespace oxlan {
namespace {

TEST(Methods, NumbersAndNamesInAnyCase) {
  const std::vector<std::pair<std::string, int>> cases{
      {"1", 1},      {"5", 5},      {"logrank", 2}, {"LOGRANK", 2}, {"LogRank", 2}, {"KM", 3}, {"Global", 5},
      {"0", 0},      {"6", 0},      {"01", 0},      {"+2", 0},      {" 2", 0},      {"", 0},   {"all", 0},
      {"log-rank", 0}};
  for (const auto& [text, method] : cases) EXPECT_EQ(method_of(text), method) << "'" << text << "'";
}

TEST(Methods, ListsKeepTheirOrderAndRefuseRepeatsAndUnknownNames) {
  std::vector<int> methods;
  std::string error;
  ASSERT_TRUE(parse_method_list("3,LOGRANK,1", methods, error));
  EXPECT_EQ(methods, (std::vector<int>{3, 2, 1}));
  ASSERT_TRUE(parse_method_list("ALL", methods, error));
  EXPECT_EQ(methods, all_methods());
  EXPECT_EQ(static_cast<int>(all_methods().size()), N_METHODS);

  const std::vector<std::pair<std::string, std::string>> bad{
      {"2,km,2", "method 2 is named twice"},
      {"2,,3", "'' is not a method (1 to 5, likelihood, logrank, km, adaptive, global, or all)"},
      {"all,2", "'all' is not a method (1 to 5, likelihood, logrank, km, adaptive, global, or all)"},
      {"cox", "'cox' is not a method (1 to 5, likelihood, logrank, km, adaptive, global, or all)"}};
  for (const auto& [text, message] : bad) {
    EXPECT_FALSE(parse_method_list(text, methods, error)) << text;
    EXPECT_EQ(error, message);
  }
}

// Every row of the method table gives its names, criteria and steps.
TEST(Methods, EveryRowOfTheTableIsComplete) {
  for (int m = 1; m <= N_METHODS; ++m) {
    const MethodInfo& info = method_info(m);
    EXPECT_EQ(info.number, m);
    EXPECT_EQ(method_by_name(info.name), m);
    EXPECT_TRUE(info.title != nullptr && info.underline != nullptr) << m;
    EXPECT_TRUE(info.scores != nullptr && info.statistic != nullptr) << m;
    EXPECT_TRUE(info.ordinal != nullptr && info.nominal != nullptr) << m;
    EXPECT_TRUE(info.start != nullptr && info.record != nullptr && info.finish != nullptr) << m;
  }
}

// The tree file's schema lists the methods' numbers and names as the table does.
TEST(Methods, TheSchemaListsEveryMethodOfTheTable) {
  std::ifstream in(std::string(OXLAN_SOURCE_DIR) + "/docs/tree.schema.json");
  ASSERT_TRUE(in) << "docs/tree.schema.json";
  const nlohmann::json schema = nlohmann::json::parse(in);
  const nlohmann::json& tree = schema.at("$defs").at("tree").at("properties");
  std::vector<std::string> names;
  for (int m = 1; m <= N_METHODS; ++m) names.push_back(method_info(m).name);
  EXPECT_EQ(tree.at("name").at("enum").get<std::vector<std::string>>(), names);
  EXPECT_EQ(tree.at("method").at("maximum").get<int>(), N_METHODS);
}

}  // namespace
}  // namespace oxlan
