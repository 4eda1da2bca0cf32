// The forest file: a forest read back writes the same bytes and predicts the
// same; a damaged or hostile file is refused with one line naming the place.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "data/fatal.h"
#include "engine/fit.h"
#include "forest/forest_file.h"
#include "support/tiny_data.h"

namespace oxlan {
namespace {

// Leaves every other option at its default. The tests below rely on the six trees: the edits look
// for "n_trees":6 and one message counts 6 entries.
ForestModel small_forest(const DataSet& data, bool bootstrap) {
  ForestOptions o;
  o.trees = 6;
  o.threads = 2;
  o.bootstrap = bootstrap;
  return grow_forest(data, o);
}

// Names its columns itself, because the file must give them back: the tests look for the time
// column "time". No event values are asked for, which gives the empty "event" list that one
// damaged case edits.
DataSet veteran_table() {
  TableRequest request;
  request.file = std::string(OXLAN_SOURCE_DIR) + "/examples/veteran.csv";
  request.time = "time";
  request.status = "status";
  request.nominal = {"trt", "celltype", "prior"};
  return load_table(request, 2);
}

// The heart data on (start, stop] with weights of 0.35, 0.7 and 1.05 (w
// times 0.35: the leaves' counts are not whole numbers) and its subjects.
DataSet weighted_heart() {
  DataSet data = load_table(testing::heart_roles(), 2);
  for (float& w : data.weight) w *= 0.35f;
  return data;
}

// Comparing the written text again, not field by field, covers whatever the file holds; the
// predictions then show that the parsed model also works.
TEST(ForestFile, ReadBackWritesTheSameBytesAndPredictsTheSame) {
  for (const bool weighted : {false, true})
  for (const bool bootstrap : {false, true}) {
    SCOPED_TRACE(std::string(weighted ? "weighted heart" : "veteran") + (bootstrap ? ", bootstrap" : ""));
    const DataSet data = weighted ? weighted_heart() : veteran_table();
    const ForestModel forest = small_forest(data, bootstrap);
    const std::string text = forest_json(forest);
    ASSERT_TRUE(is_forest_text(text));
    const ForestModel back = parse_forest_json(text, "f.json");
    EXPECT_EQ(forest_json(back), text);
    // The two flags stand side by side in the file just when the data have weights and entry
    // times, so the plain veteran file must lack them.
    EXPECT_EQ(text.find("\"counts\":\"weighted\",\"entry\":true") != std::string::npos, weighted);
    // The table's response columns travel with the model.
    EXPECT_EQ(back.time_column, weighted ? "stop" : "time");
    EXPECT_EQ(back.event_values, forest.event_values);
    const ForestData records = forest_data(data);
    // The two calls differ in thread count on purpose, and the results are compared without a
    // tolerance: neither the round trip nor the threads may change a bit.
    const ForestPrediction a = predict_forest(forest, records, {.curves = true, .threads = 1});
    const ForestPrediction b = predict_forest(back, records, {.curves = true, .threads = 3});
    EXPECT_EQ(a.risk, b.risk);
    EXPECT_EQ(a.km, b.km);
  }
}

// Replaces the first `from` after `after` by `to`.
std::string edited(std::string text, const std::string& after, const std::string& from, const std::string& to) {
  // An empty `after` is found at 0, so the search then starts at the top of the file. A missing
  // `after` gives npos, from where nothing is found and the check below fails.
  const size_t at = text.find(from, text.find(after));
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// Replaces the first entry of the array `key` after `after` by `to`.
std::string first_entry(std::string text, const std::string& after, const std::string& key, const std::string& to) {
  // The 4 is the two quotes, the colon and the bracket: "deaths":[ is 6 + 4 = 10 characters, which
  // puts `at` on the first character of the first entry.
  const size_t at = text.find("\"" + key + "\":[", text.find(after)) + key.size() + 4;
  // The entry ends at the next comma, or at the closing bracket when it is the only one.
  return text.replace(at, text.find_first_of(",]", at) - at, to);
}

TEST(ForestFile, DamagedFilesAreRefusedNamingThePlace) {
  const DataSet data = veteran_table();
  const std::string good = forest_json(small_forest(data, false));
  struct Case {
    std::string text;
    std::string message;
  };
  // Anchors a search at the first tree, whose "left" array comes first. Keys such as "time" also
  // occur earlier in the file, so without the anchor the wrong place would be edited.
  const std::string tree = "\"trees\":[\n{\"left\":[";
  // Each edit breaks one thing in an otherwise good file, so the message can only be about that.
  // Messages count trees from 1, but nodes, leaves and array entries from 0.
  const Case cases[] = {
      {"", "f.json: not a JSON document: "},
      {"[1,2]", "f.json: not a JSON object, not a forest file\n"},
      {edited(good, "", "\"format_version\":1", "\"format_version\":2"),
       "f.json: format_version 2, but this program reads version 1\n"},
      {edited(good, "", "\"method_number\":2", "\"method_number\":9"), "f.json: \"method_number\" is 9, not from 1 to 5\n"},
      {edited(good, "", "\"n_trees\":6", "\"n_trees\":7"), "f.json: \"trees\" has 6 entries, not 7\n"},
      {edited(good, tree, "{\"left\":[1,", "{\"left\":[0,"), "f.json: tree 1, node 0: a leaf with a split"},
      {edited(good, tree, "{\"left\":[1,", "{\"left\":[-1,"), "f.json: tree 1, node 0: \"left\" is -1, not from 0 to"},
      {first_entry(good, tree, "covariate", "99"), "f.json: tree 1, node 0: \"covariate\" is 99"},
      {first_entry(good, tree, "deaths", "1e9"), "f.json: tree 1, leaf 0: \"deaths\" is 1000000000.0, not from 1 to"},
      {first_entry(good, tree, "time", "100000"), "f.json: tree 1, leaf 0: \"time\" is 100000, not from 0 to"},
      {edited(good, "", "\"event_times\":[", "\"event_times\":[1e300,"), "f.json: event_times: \"event_times[0]\" is 1e+300"},
      {std::string(100, '[') + std::string(100, ']'), "f.json: nested deeper than 8 levels, not a forest file\n"},
      {edited(good, "", "\"response\":{\"time\":\"time\"", "\"response\":{\"time\":3"),
       "f.json: response: \"time\" is 3, not a column name\n"},
      {edited(good, "", "\"event\":[]", "\"event\":[7]"), "f.json: response: \"event\" holds 7, not a status value\n"},
  };
  // Weighted counts are numbers above 0, the deaths within the cases at risk.
  const std::string heavy = forest_json(small_forest(weighted_heart(), false));
  // The same entry meets other rules here: 1e9 deaths break a fixed range in a plain file, but in
  // a weighted one only the comparison with the cases at risk. The 2.5 goes into the plain file,
  // where counts must be whole.
  const Case weighted_cases[] = {
      {first_entry(heavy, tree, "deaths", "-0.5"), "f.json: tree 1, leaf 0: \"deaths\" is -0.5, not a number above 0\n"},
      {first_entry(heavy, tree, "deaths", "1e9"), "f.json: tree 1, leaf 0: more deaths than cases at risk\n"},
      {first_entry(heavy, tree, "at_risk", "null"), "f.json: tree 1, leaf 0: \"at_risk\" is null, not a number above 0\n"},
      {first_entry(good, tree, "at_risk", "2.5"), "f.json: tree 1, leaf 0: \"at_risk\" is 2.5, not a whole number\n"},
      {edited(heavy, "", "\"counts\":\"weighted\"", "\"counts\":1"), "f.json: \"counts\" is 1, not \"weighted\"\n"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(weighted_cases), std::end(weighted_cases));
  for (const Case& c : all) {
    SCOPED_TRACE(c.message);
    try {
      parse_forest_json(c.text, "f.json");
      ADD_FAILURE() << "accepted";
    } catch (const ProgramExit& e) {
      // Only the start is compared. An expected text ending in a newline pins its whole line; one
      // without leaves the rest open, such as an upper limit that depends on the data.
      EXPECT_EQ(e.message.substr(0, c.message.size()), c.message) << e.message;
    }
  }
}

}  // namespace
}  // namespace oxlan
