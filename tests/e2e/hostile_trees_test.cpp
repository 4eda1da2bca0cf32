// Tree files as predict may get them: edited by hand, cut short, made up to
// hurt. Each bad file is refused with status 255 and one line naming the tree,
// the node and the field, before anything is read or written; the schema in
// docs/tree.schema.json refuses the same files, apart from the rules between
// fields that JSON Schema cannot state (marked `structural`).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "e2e/harness.h"

namespace oxlan {
namespace {

using namespace oxlan::e2e;
using nlohmann::json;
namespace fs = std::filesystem;

// The source file is read at the first call and kept in a static, so the many predict runs share
// one copy. The text is also written next to every tree as the data to predict from, unless a
// caller passes other data.
const std::string& lung_csv() {
  static const std::string text = source_file("examples/lung.csv");
  return text;
}

// The five trees of lung.csv, as `oxlan --json` writes them.
const std::string& good_tree() {
  // Growing the trees is a full run of the program, so it happens once per test process, at the
  // first call, and all edits start from that one text.
  static const std::string text = [] {
    // These options fix the numbering the cases rely on: sex becomes a nominal covariate with
    // number 2 and wt.loss is number 7, with inst left out of the count. Changing them shifts the
    // covariate numbers in the expected messages.
    const RunResult r = run_oxlan_args({"--json", "-q", "--time", "time", "--status", "status", "--event", "2",
                                        "--nominal", "sex", "--ignore", "inst", "lung.csv"},
                                       {{"lung.csv", lung_csv()}});
    // EXPECT and not ASSERT, because a lambda that returns a string cannot contain a fatal
    // assertion. When the run leaves no lung.json the result is an empty string, which the first
    // test checks before anything parses it.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.files.count("lung.json") ? r.files.at("lung.json") : std::string();
  }();
  return text;
}

// The tree is always stored as t.json, which is why messages begin with "oxlan: t.json: ", and the
// output is always p.csv, whose absence shows that nothing was written. Method 2 is requested, so
// most cases edit the tree at index 1.
RunResult predict(const std::string& tree, const std::string& data_name = "lung.csv",
                  const std::string& data = lung_csv()) {
  return run_oxlan_args({"predict", "-m", "2", "--at", "100,1000", "-o", "p.csv", "t.json", data_name},
                        {{"t.json", tree}, {data_name, data}});
}

// One bad file with the refusal it must cause. The name serves both as the trace label and as the
// file name in the schema test, so it has to be unique and usable in a path. The structural flag
// becomes the verdict expected from the schema there: true means the schema accepts the file
// although the loader refuses it.
struct Hostile {
  std::string name;
  std::string text;
  std::string message;      // after "oxlan: t.json: "; a prefix when it ends with "..."
  bool structural = false;  // a rule between fields: the schema accepts the file
};

// A tree's own threshold as --prune-stat cv writes it.
json tree_growth() {
  // A growth record that the loader takes as it stands: accepted_set adds it unchanged. It holds
  // two candidates, so a valid choice is 0 or 1, and the null ibs_se of the second is allowed.
  return {{"prune_stat", 3.84}, {"chosen_by", "cv"}, {"rule", "1-SE"}, {"folds", 5}, {"repeats", 1}, {"seed", 1},
          {"horizon", 396.5},
          {"candidates", json::array({{{"prune_stat", 0}, {"ibs_mean", 0.2}, {"ibs_se", 0.01}, {"leaves_mean", 9}},
                                      {{"prune_stat", 3.84}, {"ibs_mean", 0.19}, {"ibs_se", nullptr}, {"leaves_mean", 5}}})}};
}

std::string edited(const std::function<void(json&)>& edit) {
  json doc = json::parse(good_tree());
  edit(doc);
  return doc.dump();
}

// The first node, over the trees in order, that splits on `covariate` (1-based).
std::pair<int, int> first_split_on(const json& doc, int covariate) {
  // Follows the order of the trees and then of their nodes, because the loader is expected to name
  // the first node that breaks a rule. The pair holds the method number and node id as written in
  // the file, not array positions; {0, 0} means that no tree splits on the covariate.
  for (const json& tree : doc["trees"]) {
    for (const json& node : tree["nodes"]) {
      if (!node["split"].is_null() && node["split"]["covariate"] == covariate)
        return {tree["method"].get<int>(), node["id"].get<int>()};
    }
  }
  return {0, 0};
}

// Method 2 of lung: node 0 splits (ordinal), node 1 is a leaf of the pruned
// tree whose grown daughters 3 and 4 the pruned tree drops, node 5 splits on sex.
std::vector<Hostile> hostile_set() {
  // This copy stays unedited. Expected messages that quote counts, times or survival values take
  // them from here, so they follow the grown tree instead of being typed in.
  const json doc = json::parse(good_tree());
  const json& n1 = doc["trees"][1]["nodes"][1];
  const int cases1 = n1["cases"].get<int>();
  const json& time1 = n1["km"]["time"];
  // The edits below assume this shape: node 1 a pruned leaf, node 5 a nominal split, node 3
  // outside the pruned tree. With another shape they would break different rules than their
  // messages say, so the set comes back empty and the first test stops with an explanation.
  if (n1["pruned_leaf"] != true || doc["trees"][1]["nodes"][5]["split"]["kind"] != "nominal" ||
      doc["trees"][1]["nodes"][3]["in_pruned_tree"] != false)
    return {};
  // Covariate 7 is turned from ordinal to nominal in one case, and the refusal must name the first
  // split on it in any method, which need not be in method 2.
  const auto [kind_method, kind_node] = first_split_on(doc, 7);
  // A node's id is also its position in the array, so it serves as the index. The explicit json&
  // return type matters: with a deduced type the lambda would return a copy, and the edits would
  // be lost.
  auto node = [](json& d, int id) -> json& { return d["trees"][1]["nodes"][id]; };
  // An edit should break only the rule its message names, so related fields move together. The
  // cycle case sets left to 1 and right to 2: right is still left + 1, and what remains wrong is
  // that node 1 does not come after node 5. The ranges fit each other too: left ends at 65533, so
  // that right, one more, can still be the highest id, 65534.
  std::vector<Hostile> set = {
      {"text_count", edited([&](json& d) { node(d, 0)["cases"] = "12"; }),
       "method 2, node 0: \"cases\" is \"12\", not a whole number from 0"},
      {"huge_count", edited([&](json& d) { node(d, 0)["cases"] = 1e300; }),
       "method 2, node 0: \"cases\" is 1e+300, not a whole number from 0"},
      {"fractional_count", edited([&](json& d) { node(d, 0)["cases"] = 1.5; }),
       "method 2, node 0: \"cases\" is 1.5, not a whole number from 0"},
      {"id_beyond_int", edited([&](json& d) { node(d, 0)["id"] = 4294967296LL; }),
       "method 2, node 0: \"id\" is 4294967296, not a whole number from 0 to 65534"},
      {"id_as_text", edited([&](json& d) { node(d, 0)["id"] = "0"; }),
       "method 2, node 0: \"id\" is \"0\", not a whole number from 0 to 65534"},
      {"negative_deaths", edited([&](json& d) { node(d, 1)["deaths"] = -1; }),
       "method 2, node 1: \"deaths\" is -1, not a whole number from 0"},
      {"deaths_above_cases", edited([&](json& d) { node(d, 1)["deaths"] = cases1 + 1; }),
       "method 2, node 1: \"deaths\" is " + std::to_string(cases1 + 1) + ", more than \"cases\" (" +
           std::to_string(cases1) + ")",
       true},
      {"left_at_int_max", edited([&](json& d) { node(d, 0)["left"] = 2147483647; }),
       "method 2, node 0: \"left\" is 2147483647, not a whole number from 1 to 65533"},
      {"cycle", edited([&](json& d) { node(d, 5)["left"] = 1, node(d, 5)["right"] = 2; }),
       "method 2, node 5: \"left\" is 1, not a node of this tree after this one", true},
      {"self_reference", edited([&](json& d) { node(d, 5)["left"] = 5, node(d, 5)["right"] = 6; }),
       "method 2, node 5: \"left\" is 5, not a node of this tree after this one", true},
      {"right_not_left_plus_one", edited([&](json& d) { node(d, 0)["right"] = 3; }),
       "method 2, node 0: \"right\" is 3, not \"left\" + 1 (2)", true},
      {"unreachable_node_of_the_pruned_tree", edited([&](json& d) { node(d, 3)["in_pruned_tree"] = true; }),
       "method 2, node 3: \"pruned_leaf\" is false, but the node of the pruned tree has no daughters", true},
      {"root_outside_the_pruned_tree", edited([&](json& d) { node(d, 0)["in_pruned_tree"] = false; }),
       "method 2, node 0: \"in_pruned_tree\" is false at the root", true},
      {"wrong_parent", edited([&](json& d) { node(d, 2)["parent"] = 1; }),
       "method 2, node 2: \"parent\" is 1, but node 0 has it as a daughter", true},
      {"missing_key", edited([&](json& d) { node(d, 0).erase("deaths"); }),
       "method 2, node 0: \"deaths\" is missing"},
      {"unknown_key", edited([&](json& d) { node(d, 0)["colour"] = "red"; }),
       "method 2, node 0: \"colour\" is not a field of a node"},
      {"side_of_neither", edited([&](json& d) { node(d, 0)["split"]["missing"] = "middle"; }),
       "method 2, node 0: \"split.missing\" is \"middle\", not \"left\" or \"right\""},
      {"pruned_leaf_without_curve", edited([&](json& d) { node(d, 1)["km"] = nullptr; }),
       "method 2, node 1: \"km\" is null, but the node is a leaf of the pruned tree", true},
      {"survival_above_one", edited([&](json& d) { node(d, 1)["km"]["survival"][0] = 7.5; }),
       "method 2, node 1: \"km.survival[0]\" is 7.5, not a number from 0 to 1"},
      {"negative_survival", edited([&](json& d) { node(d, 1)["km"]["survival"][0] = -3; }),
       "method 2, node 1: \"km.survival[0]\" is -3, not a number from 0 to 1"},
      {"increasing_survival", edited([&](json& d) { node(d, 1)["km"]["survival"][1] = 1; }),
       "method 2, node 1: \"km.survival[1]\" is 1, above \"km.survival[0]\" " + n1["km"]["survival"][0].dump(),
       true},
      {"decreasing_times",
       edited([&](json& d) { std::swap(node(d, 1)["km"]["time"][0], node(d, 1)["km"]["time"][1]); }),
       "method 2, node 1: \"km.time[1]\" is " + time1[0].dump() + ", not after \"km.time[0]\" " + time1[1].dump(),
       true},
      {"negative_std_err", edited([&](json& d) { node(d, 1)["km"]["std_err"][0] = -1; }),
       "method 2, node 1: \"km.std_err[0]\" is -1, not a number from 0, or null"},
      {"curve_ends_before_its_last_time", edited([&](json& d) { node(d, 1)["km"]["max_time"] = 0; }),
       "method 2, node 1: \"km.max_time\" is 0, before the last time " + time1.back().dump(), true},
      {"curve_arrays_of_other_lengths", edited([&](json& d) { node(d, 1)["km"]["survival"].erase(0); }),
       "method 2, node 1: \"km.survival\" has " + std::to_string(time1.size() - 1) + " values, \"km.time\" " +
           std::to_string(time1.size()),
       true},
      {"split_on_a_covariate_the_file_lacks", edited([&](json& d) { node(d, 0)["split"]["covariate"] = 99; }),
       "method 2, node 0: \"split.covariate\" is 99, not a covariate of the file (1 to 7)", true},
      {"split_of_the_wrong_kind",
       edited([&](json& d) { d["covariates"][6]["kind"] = "nominal", d["covariates"][6]["categories"] = json::array(); }),
       "method " + std::to_string(kind_method) + ", node " + std::to_string(kind_node) +
           ": \"split.kind\" is \"ordinal\", but covariate 7 (wt.loss) is nominal",
       true},
      {"label_of_no_category", edited([&](json& d) { node(d, 5)["split"]["left_categories"][0] = "3"; }),
       "method 2, node 5: \"split.left_categories[0]\" is \"3\", not a category of covariate 2 (sex)", true},
      {"zero_covariates",
       edited([&](json& d) {
         // With the list empty, the first split met is already wrong. That is the root of the
         // first tree, so the expected message is built from that root's covariate and that tree's
         // method. The importances have to go as well, or their own check would answer first.
         d["covariates"] = json::array();
         for (json& tree : d["trees"]) tree.erase("importance");  // optional, and checked before the nodes
       }),
       "method " + std::to_string(first_split_on(doc, doc["trees"][0]["nodes"][0]["split"]["covariate"].get<int>()).first) +
           ", node 0: \"split.covariate\" is " + doc["trees"][0]["nodes"][0]["split"]["covariate"].dump() +
           ", not a covariate of the file (it lists none)",
       true},
      {"covariate_out_of_place", edited([&](json& d) { d["covariates"][2]["number"] = 9; }),
       "covariate 3: \"number\" is 9, not its position 3", true},
      {"node_count_of_another_tree", edited([&](json& d) { d["trees"][1]["node_count"] = 37; }),
       "method 2: \"node_count\" is 37, but \"nodes\" lists " + std::to_string(doc["trees"][1]["nodes"].size()), true},
      {"a_method_twice", edited([&](json& d) { d["trees"][2] = d["trees"][1]; }),
       "method 2: a second tree of this method", true},
      {"long_name", edited([&](json& d) { d["trees"][1]["name"] = std::string(1000, 'a'); }),
       "method 2: \"name\" is \"" + std::string(79, 'a') +
           "..., not \"likelihood\", \"logrank\", \"km\", \"adaptive\" or \"global\""},
      {"importance_of_no_covariate", edited([&](json& d) { d["trees"][1]["importance"][0]["covariate"] = 8; }),
       "method 2: \"importance[0].covariate\" is 8, not a covariate of the file", true},
      {"tree_growth_of_no_rule", edited([&](json& d) {
         // The growth cases start from a record that is accepted unchanged and then alter one
         // field, so that field alone can be the reason for the refusal.
         d["trees"][1]["growth"] = tree_growth();
         d["trees"][1]["growth"]["rule"] = "2-SE";
       }),
       "method 2: \"growth.rule\" is \"2-SE\", not \"1-SE\" or \"best\""},
      {"tree_growth_without_candidates", edited([&](json& d) {
         d["trees"][1]["growth"] = tree_growth();
         d["trees"][1]["growth"]["candidates"] = json::array();
       }),
       "method 2: \"growth.candidates\" lists 0 candidates, not 1 to 2097152"},
      {"tree_growth_choice_past_the_candidates", edited([&](json& d) {
         d["trees"][1]["growth"] = tree_growth();
         // Two candidates allow the choices 0 and 1, so 2 is the first value past the end. The
         // limit depends on the length of another field, hence the structural mark.
         d["trees"][1]["growth"]["choice"] = 2;
       }),
       "method 2: \"growth.choice\" is 2, not a whole number from 0 to 1", true},
      {"tree_growth_choosing_no_rule", edited([&](json& d) {
         d["trees"][1]["growth"] = tree_growth();
         d["trees"][1]["growth"]["chosen"] = json::array({"max_depth"});
       }),
       "method 2: \"growth.chosen[0]\" is \"max_depth\", not \"prune_stat\" or \"min_leaf\""},
      {"tree_growth_of_an_empty_list", edited([&](json& d) {
         d["trees"][1]["growth"] = tree_growth();
         d["trees"][1]["growth"]["prune_candidates"] = json::array();
       }),
       "method 2: \"growth.prune_candidates\" lists 0 values, not 1 to 2097152"},
      {"tree_growth_of_a_leaf_size_0", edited([&](json& d) {
         d["trees"][1]["growth"] = tree_growth();
         // Braces around plain numbers make a JSON array, here [5, 0]. The 5 is valid, so the
         // message must point at index 1.
         d["trees"][1]["growth"]["min_leaf_candidates"] = {5, 0};
       }),
       "method 2: \"growth.min_leaf_candidates[1]\" is 0, not a whole number from 1"},
      {"tree_growth_of_a_negative_threshold", edited([&](json& d) {
         d["trees"][1]["growth"] = tree_growth();
         d["trees"][1]["growth"]["prune_candidates"] = {1, -2};
       }),
       "method 2: \"growth.prune_candidates[1]\" is -2, not a number from 0 within single precision"},
      {"tree_growth_of_a_list_of_lists", edited([&](json& d) {
         d["trees"][1]["growth"] = tree_growth();
         // A container inside the list is refused by its kind, and such messages count trees by
         // position: index 1 is "tree 2", not "method 2".
         d["trees"][1]["growth"]["min_leaf_candidates"] = json::array({json::array({5})});
       }),
       "tree 2: \"growth.min_leaf_candidates[0]\" is an array, not a single value"},
      {"tree_growth_of_a_min_split_said_in_words", edited([&](json& d) {
         d["trees"][1]["growth"] = tree_growth();
         d["trees"][1]["growth"]["min_split_given"] = "yes";
       }),
       "method 2: \"growth.min_split_given\" is \"yes\", not true or false"},
      {"root_curve_above_one", edited([&](json& d) { d["root_km"]["survival"][0] = 2; }),
       "\"root_km.survival[0]\" is 2, not a number from 0 to 1"},
      {"growth_of_no_leaf", edited([&](json& d) {
         // This is the growth record of the whole document, not of one tree, so the message
         // carries no method.
         d["growth"] = {{"min_split", 16}, {"min_leaf", 0}, {"max_depth", 10}, {"max_nodes", 39},
                        {"prune_stat", 4}, {"prune", true}};
       }),
       "\"growth.min_leaf\" is 0, not a whole number from 1"},
      {"method_zero", edited([&](json& d) { d["trees"][0]["method"] = 0; }),
       "tree 1: \"method\" is 0, not a whole number from 1 to 5"},
      {"no_tree", edited([&](json& d) { d["trees"] = json::array(); }), "the tree file holds no tree"},
      {"other_version", edited([&](json& d) { d["format_version"] = 2; }),
       "tree file format version 2; this oxlan reads version 1"},
      {"huge_version_string", edited([&](json& d) { d["format_version"] = std::string(5'000'000, 'x'); }),
       "tree file format version \"" + std::string(79, 'x') + "...; this oxlan reads version 1"},
      {"empty", "", "the file is empty, not a tree file"},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "binary data (byte 0x1a at offset 6), not a tree file"},
      {"truncated", good_tree().substr(0, good_tree().size() / 2),
       "not a JSON document: parse error at line ..."},
  };
  // Literals that JSON does not have, and nesting far beyond any tree file.
  std::string nan = edited([&](json& d) { node(d, 0)["split"]["cut"] = "@"; });
  // The copy has to be taken while the placeholder is still in the text, since the next line
  // replaces it in the other string. A placeholder is needed because the JSON library writes a NaN
  // or infinite number as null, so the literals can only be put in after the dump.
  std::string infinity = nan;
  // The three characters replaced include both quotes, so a bare NaN is left and not a string.
  nan.replace(nan.find("\"@\""), 3, "NaN");
  infinity.replace(infinity.find("\"@\""), 3, "Infinity");
  std::string deep = edited([&](json& d) { d["format_version"] = "@"; });
  // The million opening brackets are matched by a million closing ones, so the text is well-formed
  // JSON. The refusal must therefore come from finding an array where a single value belongs, not
  // from a syntax error or an exhausted stack.
  deep.replace(deep.find("\"@\""), 3, std::string(1'000'000, '[') + std::string(1'000'000, ']'));
  set.push_back({"nan_literal", nan, "not a JSON document: parse error at line 1, column ..."});
  set.push_back({"infinity_literal", infinity, "not a JSON document: parse error at line 1, column ..."});
  set.push_back({"deep_nesting", deep, "\"format_version\" is an array, not a single value"});
  // Containers where the file has single values are refused while parsing.
  set.push_back({"array_for_a_count", edited([&](json& d) { node(d, 0)["cases"] = json::array({1, 2}); }),
                 "tree 2, node 0: \"cases\" is an array, not a single value"});
  set.push_back({"object_for_a_cut", edited([&](json& d) { node(d, 0)["split"]["cut"] = json::object(); }),
                 "tree 2, node 0: \"split.cut\" is an object, not a single value"});
  // An empty array is enough: what counts is the kind of the value, not its content. Index 2 shows
  // that the message gives the position within the curve.
  set.push_back({"array_in_a_curve", edited([&](json& d) { node(d, 1)["km"]["time"][2] = json::array(); }),
                 "tree 2, node 1: \"km.time[2]\" is an array, not a single value"});
  return set;
}

// Files that both the schema and the loader accept: a null median, whole
// numbers written as 12.0, the version as 1.0, a file of an earlier version
// without the optional root curve and importances.
std::vector<std::pair<std::string, std::string>> accepted_set() {
  // The order matters in one place: the first test picks the null median file by its index, 1. New
  // entries belong after it.
  return {
      {"good", good_tree()},
      {"null_median", edited([](json& d) { d["trees"][1]["nodes"][1]["median"] = nullptr; })},
      {"whole_floats", edited([](json& d) {
         // Assigning a double makes the dump write 1.0 where the original has 1. The count below
         // gets the same treatment through the multiplication, so 12 would become 12.0.
         d["format_version"] = 1.0;
         d["trees"][1]["nodes"][1]["cases"] = d["trees"][1]["nodes"][1]["cases"].get<int>() * 1.0;
       })},
      {"tree_growth", edited([](json& d) { d["trees"][1]["growth"] = tree_growth(); })},
      {"tree_growth_of_lists", edited([](json& d) {
         // Adds the optional lists that the plain record lacks. Both run downwards, 3.84 before 0
         // and 20 before 5, so the loader must not insist on ascending order.
         json growth = tree_growth();
         growth["prune_candidates"] = {3.84, 0};
         growth["min_leaf_candidates"] = {20, 5};
         growth["min_split_given"] = false;
         d["trees"][1]["growth"] = growth;
       })},
      {"without_optional_fields", edited([](json& d) {
         d.erase("root_km");
         for (json& tree : d["trees"]) tree.erase("importance");
       })},
  };
}

// An expected text is a prefix only if its first "..." is also its end, as in "parse error at line
// ...", where the position varies. The long_name message has "..." in the middle, after the 79
// characters quoted, and must match in full.
bool matches(const std::string& actual, const std::string& expected) {
  if (expected.size() >= 3 && expected.compare(expected.size() - 3, 3, "...") == 0 &&
      expected.find("...") == expected.size() - 3)
    return actual.rfind(expected.substr(0, expected.size() - 3), 0) == 0;
  return actual == expected;
}

TEST(HostileTrees, EachIsRefusedWithOneLineNamingNodeAndField) {
  ASSERT_FALSE(good_tree().empty());
  // The unedited tree must work first; otherwise every refusal below could have a cause other than
  // the edit. Its p.csv is the reference for the later comparisons.
  const RunResult before = predict(good_tree());
  ASSERT_EQ(before.status, 0) << before.err;
  const std::vector<Hostile> set = hostile_set();
  ASSERT_FALSE(set.empty()) << "lung's method 2 no longer has the shape the cases edit";
  for (const Hostile& h : set) {
    SCOPED_TRACE(h.name);
    const RunResult r = predict(h.text);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    // Fatal, because the next check subtracts 1 from the size, and for an empty text that would
    // wrap around to the largest value.
    ASSERT_FALSE(r.err.empty());
    // The first line break must be the last character, which rules out both a second line and a
    // missing line end.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    // Values from the file must be shortened in the message: the set includes a name of 1000
    // characters and a version string of 5 million.
    EXPECT_LE(r.err.size(), 400u);
    const std::string prefix = "oxlan: t.json: ";
    EXPECT_EQ(r.err.substr(0, prefix.size()), prefix);
    // The minimum keeps substr from throwing when the text is shorter than the prefix; the failed
    // prefix check above is then reported and the loop goes on.
    const std::string message = r.err.substr(std::min(prefix.size(), r.err.size()));
    EXPECT_TRUE(matches(message.substr(0, message.size() - 1), h.message)) << message << "expected: " << h.message;
    EXPECT_EQ(r.files.count("p.csv"), 0u);
  }
  const RunResult after = predict(good_tree());
  ASSERT_EQ(after.status, 0);
  EXPECT_EQ(after.files.at("p.csv"), before.files.at("p.csv"));

  for (const auto& [name, text] : accepted_set()) {
    SCOPED_TRACE(name);
    const RunResult r = predict(text);
    EXPECT_EQ(r.status, 0) << r.err;
    // These two files say the same as the good one in another form, so the predictions must be
    // identical byte for byte. The others only have to be accepted.
    if (name == "whole_floats" || name == "without_optional_fields") {
      EXPECT_EQ(r.files.at("p.csv"), before.files.at("p.csv"));
    }
  }
  const RunResult null_median = predict(accepted_set()[1].second);
  EXPECT_NE(null_median.files.at("p.csv").find("\n1,1,,"), std::string::npos) << "record 1 in node 1, median empty";
}

// The schema refuses every file that the loader refuses, except those that
// break a rule between fields, which the README lists; both accept the rest.
TEST(HostileTrees, TheSchemaAgreesWithTheLoader) {
  // The command fails both when the interpreter is absent and when the module is, and either one
  // skips the test. The path is the same one that runs the verdict script below.
  if (std::system("/usr/bin/python3 -c 'import jsonschema' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-jsonschema is not installed for /usr/bin/python3";
  // The process id keeps test processes that run at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("oxlan-hostile-trees-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<std::pair<std::string, bool>> expected;  // file, whether the schema accepts it
  std::string files;
  // The file list and the expected verdicts grow together, because the script's output is matched
  // to them by order alone.
  auto add = [&](const std::string& name, const std::string& text, bool accept) {
    const fs::path path = dir / (name + ".json");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the script reads it. Binary mode keeps the NUL and control bytes as they are.
    std::ofstream(path, std::ios::binary) << text;
    files += " '" + path.string() + "'";
    expected.emplace_back(name, accept);
  };
  for (const Hostile& h : hostile_set()) add(h.name, h.text, h.structural);
  for (const auto& [name, text] : accepted_set()) add(name, text, true);
  const std::string command = "/usr/bin/python3 '" + std::string(OXLAN_SOURCE_DIR) +
                              "/tests/e2e/schema_verdicts.py' '" + OXLAN_SOURCE_DIR + "/docs/tree.schema.json'" + files;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  // Reads up to the end of the output before the pipe is closed, so the script cannot block on a
  // full pipe or lose its last verdicts.
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  // A refused file must not show in the exit status: most files here are refused, yet the script
  // has to end with 0. Anything else means that the script itself failed.
  ASSERT_EQ(::pclose(pipe), 0) << out;
  fs::remove_all(dir);
  std::istringstream lines(out);
  std::string line;
  for (const auto& [name, accept] : expected) {
    ASSERT_TRUE(std::getline(lines, line)) << "no verdict for " << name;
    // Any line other than "accept" counts as a refusal, and its text is shown if the verdict is
    // wrong.
    EXPECT_EQ(line == "accept", accept) << name << ": the schema says " << line;
  }
}

// A tree file is read whole: a device or a FIFO is refused unopened for
// reading, and so is a file beyond the size limit (a sparse one, in a folder
// of the test's own: the harness would read it back).
TEST(HostileTrees, OnlyARegularFileOfBoundedSizeIsRead) {
  // mkdtemp replaces the six X in place, so the string must be writable and afterwards holds the
  // name of the folder that was made.
  std::string pattern = (fs::temp_directory_path() / "oxlan-big-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path big = fs::path(pattern) / "big.json";
  std::ofstream{big};
  // Extending an empty file leaves a hole, so hardly any disk space is used. The size is
  // 2147483648 + 1 = 2147483649, one byte over the limit; the long long operand keeps the shift
  // from overflowing an int.
  ASSERT_EQ(::truncate(big.c_str(), (1LL << 31) + 1), 0);
  const struct {
    std::string name;
    std::string message;
  } cases[] = {
      {"zero", "oxlan: zero: not a regular file (a tree file is read whole: not from a device or a pipe)\n"},
      {"fifo", "oxlan: fifo: not a regular file (a tree file is read whole: not from a device or a pipe)\n"},
      {big.string(), "oxlan: " + big.string() + ": 2147483649 bytes; a tree file is at most 2147483648 bytes (2 GiB)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.files = {{"lung.csv", lung_csv()}};
    options.args = {"predict", "-m", "2", c.name, "lung.csv"};
    // The device and the FIFO are made here because the files option can only write plain content.
    // Nothing ever writes to the FIFO, so a program that opened it for reading in the usual way
    // would wait until the timeout and return -1 instead of 255.
    options.prepare = [](const fs::path& dir) {
      ASSERT_EQ(::mknod((dir / "zero").c_str(), S_IFCHR | 0666, ::makedev(1, 5)), 0);
      ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    };
    const RunResult r = run_oxlan_with("", options);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, c.message);
  }
  fs::remove_all(pattern);
}

}  // namespace
}  // namespace oxlan
