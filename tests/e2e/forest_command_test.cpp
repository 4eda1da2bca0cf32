// oxlan forest as a user runs it: the summary, the model file at any thread
// count, predict and score reading it, and the messages of bad requests.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/harness.h"

namespace oxlan::e2e {
namespace {

const std::vector<std::string> kLungRoles = {"--time", "time", "--status", "status", "--event", "2",
                                             "--nominal", "sex", "--ignore", "inst"};

std::vector<std::string> with_roles(std::vector<std::string> args) {
  args.insert(args.end() - 1, kLungRoles.begin(), kLungRoles.end());
  return args;
}

TEST(ForestCommand, SameModelAtAnyThreadCountAndPredictAndScoreReadIt) {
  const InputFiles lung = {{"lung.csv", source_file("examples/lung.csv")}};
  const RunResult one = run_oxlan_args(with_roles({"forest", "--json", "--trees", "40", "--threads", "1", "lung.csv"}), lung);
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.out.find("forest: 40 trees of method 2 (logrank) on 228 records of lung.csv\n"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("out of bag: 228 of 228 records predicted\n"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("importance (the drop of the out-of-bag C"), std::string::npos);
  const RunResult four = run_oxlan_args(with_roles({"forest", "--json", "--trees", "40", "--threads", "4", "lung.csv"}), lung);
  ASSERT_EQ(four.status, 0) << four.err;
  const std::string model = one.files.at("lung-forest.json");
  EXPECT_EQ(four.files.at("lung-forest.json"), model);
  EXPECT_EQ(four.out, one.out);
  const nlohmann::json doc = nlohmann::json::parse(model);
  EXPECT_EQ(doc["format"], "oxlan-forest");
  EXPECT_EQ(doc["trees"].size(), 40u);
  EXPECT_EQ(doc["mtry"], 3);  // ceil(sqrt(7))

  const InputFiles both = {{"lung.csv", source_file("examples/lung.csv")}, {"lung-forest.json", model}};
  const RunResult predict = run_oxlan_args({"predict", "--at", "100,365", "lung-forest.json", "lung.csv"}, both);
  ASSERT_EQ(predict.status, 0) << predict.err;
  EXPECT_EQ(predict.out.substr(0, predict.out.find('\n')), "record,risk,S(100),S(365),H(100),H(365),KM(100),KM(365)");
  EXPECT_EQ(std::count(predict.out.begin(), predict.out.end(), '\n'), 229);
  const RunResult score = run_oxlan_args(
      {"score", "--time", "time", "--status", "status", "--event", "2", "lung-forest.json", "lung.csv"}, both);
  ASSERT_EQ(score.status, 0) << score.err;
  EXPECT_NE(score.out.find("\nforest   "), std::string::npos) << score.out;
  // The model names the table's response columns: score needs them no more.
  const RunResult bare = run_oxlan_args({"score", "lung-forest.json", "lung.csv"}, both);
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(bare.out, score.out);
}

// The page and the model are announced where they were written; the page
// holds the scores, the importance chart and the records' curves (its
// pictures are read by real readers in check_pictures.py).
TEST(ForestCommand, HtmlPageAndTheOutputsNamed) {
  const InputFiles lung = {{"lung.csv", source_file("examples/lung.csv")}};
  const RunResult r = run_oxlan_args(
      with_roles({"forest", "--json", "--html", "--trees", "20", "--threads", "2", "-o", "f", "lung.csv"}), lung);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n\nmodel:   f-forest.json\npage:    f-forest.html\n"), std::string::npos) << r.out;
  const std::string page = r.files.at("f-forest.html");
  for (const char* part : {"<title>Survival forest of lung.csv</title>", "Harrell's C", "integrated Brier score",
                           "<title>Permutation importance</title>", "<title>Predicted survival of 5 records</title>",
                           "(highest risk)", ">pat.karno<"})
    EXPECT_NE(page.find(part), std::string::npos) << part;
  // Without the outputs, the summary alone; an output into a missing folder is refused before growing.
  const RunResult plain = run_oxlan_args(with_roles({"forest", "--trees", "3", "--threads", "2", "lung.csv"}), lung);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out.find("model:"), std::string::npos);
  // Quiet: the same model, nothing printed.
  const RunResult quiet =
      run_oxlan_args(with_roles({"forest", "-q", "--json", "--trees", "20", "--threads", "2", "-o", "f", "lung.csv"}),
                     lung);
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.files.at("f-forest.json"), r.files.at("f-forest.json"));
  const RunResult missing = run_oxlan_args(with_roles({"forest", "--html", "-o", "none/f", "lung.csv"}), lung);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "oxlan: cannot write none/f-forest.html: the folder 'none' does not exist\n");
}

// Entry times, case weights and subjects of a table: the sample counts
// subjects, the C compares the weighted pairs at risk together, the IBS is
// not available, and the model says how its counts were made.
TEST(ForestCommand, WeightedDelayedEntryTables) {
  const InputFiles heart = {{"heart.csv", source_file("examples/heart.csv")},
                            {"veteran.dat", source_file("examples/veteran.dat")}};
  const std::vector<std::string> roles{"--time", "stop", "--status", "event", "--entry", "start", "--weight", "w",
                                       "--id", "id"};
  std::vector<std::string> args{"forest", "--json", "--trees", "20", "--threads", "2"};
  args.insert(args.end(), roles.begin(), roles.end());
  args.push_back("heart.csv");
  const RunResult r = run_oxlan_args(args, heart);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line : {"each tree: 0.632 of the subjects without replacement",
                           "  C    0.", "(Harrell's, of the risk; weighted pairs at risk together)\n",
                           "  IBS  NA  (not available with entry times: "})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_NE(r.files.at("heart-forest.json").find("\"counts\":\"weighted\",\"entry\":true"), std::string::npos);
  // oxlan score of the model counts the same pairs.
  InputFiles with_model = heart;
  with_model.emplace_back("heart-forest.json", r.files.at("heart-forest.json"));
  std::vector<std::string> score{"score"};
  score.insert(score.end(), roles.begin(), roles.end() - 2);  // without --id
  score.insert(score.end(), {"heart-forest.json", "heart.csv"});
  const RunResult scored = run_oxlan_args(score, with_model);
  ASSERT_EQ(scored.status, 0) << scored.err;
  EXPECT_NE(scored.out.find("\nforest                  0."), std::string::npos) << scored.out;
  EXPECT_NE(scored.out.find("       NA       NA\n"), std::string::npos) << scored.out;

  // Refused as for a single tree (so are the methods without a weighted criterion).
  args.insert(args.begin() + 1, "--nominal-order");
  const RunResult ordered = run_oxlan_args(args, heart);
  EXPECT_EQ(ordered.status, 2);
  EXPECT_EQ(ordered.err.substr(0, ordered.err.find('\n')),
            "oxlan: forest: --nominal-order does not take case weights and delayed entry: the weighted search walks "
            "every subset");
  const RunResult dat = run_oxlan_args({"forest", "--weight", "w", "veteran.dat"}, heart);
  EXPECT_EQ(dat.status, 2);
  EXPECT_NE(dat.err.find("apply to tables (.csv, .tsv, --csv, --tsv); 'veteran.dat' is read as a data file\n"),
            std::string::npos) << dat.err;
}

TEST(ForestCommand, BadRequestsSayWhat) {
  const InputFiles lung = {{"lung.csv", source_file("examples/lung.csv")}};
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"forest", "--trees", "0", "lung.csv"}, "oxlan: forest: --trees: '0' is not a whole number of at least 1\n"},
      {{"forest", "--sample-fraction", "1.5", "lung.csv"}, "oxlan: forest: --sample-fraction: '1.5' is not a number in (0, 1]\n"},
      {{"forest", "-m", "cox", "lung.csv"}, "oxlan: forest: --method: 'cox' is not a method: 1 to 5, likelihood, logrank, km, adaptive or global\n"},
      {{"forest", "--no-prune", "lung.csv"}, "oxlan: forest: --no-prune: a forest's trees are never pruned\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult r = run_oxlan_args(with_roles(c.args), lung);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message);
    EXPECT_TRUE(r.files.count("lung-forest.json") == 0);
  }
  const RunResult damaged = run_oxlan_args({"predict", "f.json", "lung.csv"},
                                           {{"lung.csv", source_file("examples/lung.csv")},
                                            {"f.json", "{\"format\":\"oxlan-forest\",\"format_version\":1}"}});
  EXPECT_EQ(damaged.status, 255);
  EXPECT_EQ(damaged.err, "oxlan: f.json: no \"method_number\" field\n");
}

}  // namespace
}  // namespace oxlan::e2e
