// The tree file and predict through the real binary: `oxlan --json` writes
// the same trees as the library's sequence, predict reads them back, and bad
// requests and files end with their statuses and messages.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "e2e/harness.h"
#include "support/engine_run.h"

namespace oxlan {
namespace {

using namespace oxlan::e2e;
using nlohmann::json;

struct Grown {
  std::string json_text;
  InputFiles files;  // the data files and the tree file, for the predict runs
};

// `oxlan --json` on lung, as a CSV with its R codings and as a data file.
const Grown& grown_lung() {
  static const Grown grown = [] {
    Grown g;
    const RunResult r = run_oxlan_args({"--json", "-q", "--time", "time", "--status", "status", "--event", "2",
                                        "--nominal", "sex", "--ignore", "inst", "lung.csv"},
                                       {{"lung.csv", source_file("examples/lung.csv")}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    g.json_text = r.files.count("lung.json") ? r.files.at("lung.json") : "";
    g.files = {{"lung.json", g.json_text},
               {"lung.csv", source_file("examples/lung.csv")},
               {"lung.dat", source_file("examples/lung.dat")}};
    return g;
  }();
  return grown;
}

TEST(TreeFileCommandLine, JsonOfTheCommandLineIsTheLibrarySequences) {
  testing::EngineRun run;
  testing::run_example("examples/lung.csv", {1, 2, 3, 4, 5}, run);
  json expected = json::parse(testing::tree_json(run));
  json written = json::parse(grown_lung().json_text);
  EXPECT_EQ(written["data"]["file"], "lung.csv");
  written["data"].erase("file");
  expected["data"].erase("file");
  EXPECT_EQ(written, expected);
}

TEST(TreeFileCommandLine, PredictsTheTrainingTableIntoItsLeaves) {
  const json doc = json::parse(grown_lung().json_text);
  for (const char* data : {"lung.csv", "lung.dat"}) {
    const RunResult r = run_oxlan_args({"predict", "-m", "logrank", "--at", "365", "-o", "p.csv", "lung.json", data},
                                       grown_lung().files);
    SCOPED_TRACE(data);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // Counts per leaf against the tree file's cases.
    std::map<int, int> landed;
    std::istringstream rows(r.files.at("p.csv"));
    std::string line;
    std::getline(rows, line);
    EXPECT_EQ(line, "record,node,median,km_median,cases,deaths,S(365),unseen");
    while (std::getline(rows, line)) ++landed[std::stoi(line.substr(line.find(',') + 1))];
    int total = 0;
    for (const json& node : doc["trees"][1]["nodes"]) {
      if (!node["pruned_leaf"].get<bool>()) continue;
      EXPECT_EQ(landed[node["id"].get<int>()], node["cases"].get<int>()) << "leaf " << node["id"];
      total += node["cases"].get<int>();
    }
    EXPECT_EQ(total, 228);
  }
}

// A label in Latin-1 (not UTF-8) is written as U+FFFD: the tree file stays
// valid JSON and the run succeeds.
TEST(TreeFileCommandLine, LabelsThatAreNotUtf8StillGiveValidJson) {
  std::string table = "time,status,group\n";
  for (int i = 0; i < 40; ++i) {
    table += std::to_string(10 + i) + "," + std::to_string(i % 3 == 0 ? 0 : 1) + "," +
             (i % 2 == 0 ? "caf\xe9" : "bar") + "\n";
  }
  const RunResult r = run_oxlan_args({"--json", "-q", "-m", "2", "--time", "time", "--status", "status", "--nominal",
                                      "group", "t.csv"},
                                     {{"t.csv", table}});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.files.count("t.json"));
  const json doc = json::parse(r.files.at("t.json"));
  const json& categories = doc["covariates"][0]["categories"];
  ASSERT_EQ(categories.size(), 2u);
  EXPECT_EQ(categories[0]["label"], "bar");
  EXPECT_EQ(categories[1]["label"], "caf\xef\xbf\xbd");
}

// predict -o never destroys a file: an existing output needs -f, and an
// input is refused even with -f. Each refusal has status 2 and leaves every
// file as it was.
TEST(TreeFileCommandLine, PredictOutputNeverOverwritesAnInputOrWithoutForce) {
  InputFiles files = grown_lung().files;
  files.push_back({"old.csv", "earlier"});
  const std::string into_input = "; an input is never overwritten, even with -f: choose another output\n";
  struct Case {
    std::vector<std::string> output;  // the -o and -f arguments
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"-o", "old.csv"}, 2, "oxlan: old.csv exists; use -f to overwrite it\n"},
      {{"-o", "lung.json"}, 2, "oxlan: lung.json is the tree file lung.json" + into_input},
      {{"-f", "-o", "lung.json"}, 2, "oxlan: lung.json is the tree file lung.json" + into_input},
      {{"-f", "-o", "lung.csv"}, 2, "oxlan: lung.csv is the data file lung.csv" + into_input},
      {{"-f", "-o", "./lung.csv"}, 2, "oxlan: ./lung.csv is the data file lung.csv" + into_input},
      {{"-f", "-o", "."}, 2, "oxlan: '.' is a folder, not a file name for the output\n"},
      {{"-f", "-o", "old.csv"}, 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"predict", "-m", "2"};
    args.insert(args.end(), c.output.begin(), c.output.end());
    args.insert(args.end(), {"lung.json", "lung.csv"});
    SCOPED_TRACE(args[3] + " " + args[4]);
    const RunResult r = run_oxlan_args(args, files);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    for (const auto& [name, content] : files) {
      if (c.status == 0 && name == "old.csv") {
        EXPECT_EQ(r.files.at(name).substr(0, 7), "record,");
      } else {
        EXPECT_EQ(r.files.at(name), content) << name;
      }
    }
  }
}

// The exit status and standard error of `oxlan predict ARGS` run in `dir`
// with standard output on `out` (a descriptor the child gets as its own).
std::pair<int, std::string> predict_onto(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                         int out) {
  const std::string err_path = (dir / "stderr.txt").string();
  const pid_t child = ::fork();
  if (child == 0) {
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::chdir(dir.c_str()) != 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(120);
    std::vector<char*> argv{const_cast<char*>(OXLAN_BINARY), const_cast<char*>("predict")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(OXLAN_BINARY, argv.data());
    ::_exit(121);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::ifstream in(err_path);
  std::stringstream err;
  err << in.rdbuf();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), err.str()};
}

// predict writes its result to standard output, so a write that fails there
// (a closed pipe, a full disk) ends with status 255 and one message instead
// of a silent death by SIGPIPE or a success.
TEST(TreeFileCommandLine, PredictOnAClosedOrFullStandardOutputFails) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("oxlan-predict-out-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const auto& [name, content] : grown_lung().files) std::ofstream(dir / name, std::ios::binary) << content;
  const std::vector<std::string> args{"-m", "2", "--at", "100", "lung.json", "lung.csv"};

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);  // nobody reads
  const auto [pipe_status, pipe_err] = predict_onto(dir, args, ends[1]);
  ::close(ends[1]);
  EXPECT_EQ(pipe_status, 255);
  EXPECT_EQ(pipe_err, "oxlan: cannot write the predictions to standard output: Broken pipe\n");

  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const auto [full_status, full_err] = predict_onto(dir, args, full);
  ::close(full);
  EXPECT_EQ(full_status, 255);
  EXPECT_EQ(full_err, "oxlan: cannot write the predictions to standard output: No space left on device\n");
  std::filesystem::remove_all(dir);
}

TEST(TreeFileCommandLine, BadRequestsAndFiles) {
  InputFiles files = grown_lung().files;
  files.push_back({"broken.json", "{\"format\": \"oxlan-tree\", "});
  files.push_back({"other.json", "{\"format\": \"oxlan-tree\", \"format_version\": 9}"});
  files.push_back({"few.dat", "r c o o\n1 1 2 3\n"});
  files.push_back({"heavy.csv", "\"age\",\"sex\",\"ph.ecog\",\"ph.karno\",\"pat.karno\",\"meal.cal\",\"wt.loss\"\n"
                                "74,1,1,90,100,1175,NA\n74,1,1,90,100,1175,heavy\n"});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // the first line of standard error
  };
  const Case cases[] = {
      {{"predict", "lung.json", "lung.csv"}, 2,
       "oxlan: lung.json holds 5 trees (methods 1, 2, 3, 4, 5): choose one with --method"},
      {{"predict", "-m", "2", "broken.json", "lung.csv"}, 255,
       "oxlan: broken.json: not a JSON document: parse error at line 1, column 26: syntax error while parsing "
       "object key - unexpected end of input; expected string literal"},
      {{"predict", "-m", "2", "other.json", "lung.csv"}, 255,
       "oxlan: other.json: tree file format version 9; this oxlan reads version 1"},
      {{"predict", "-m", "2", "absent.json", "lung.csv"}, 255, "oxlan: absent.json: cannot open the tree file: No such file or directory"},
      {{"predict", "-m", "2", "lung.json", "few.dat"}, 255,
       "oxlan: few.dat: the header has 2 covariate columns (o or n), the tree 7 covariates (age, sex, ph.ecog, "
       "ph.karno, pat.karno, meal.cal, wt.loss)"},
      {{"predict", "-m", "2", "folder", "lung.csv"}, 255, "oxlan: folder: a folder, not a tree file"},
      {{"predict", "-m", "2", "lung.json", "folder"}, 255, "oxlan: folder: a folder, not a data file or table"},
      {{"predict", "-m", "2", "lung.json", "folder.csv"}, 255, "oxlan: folder.csv: a folder, not a data file or table"},
      {{"predict", "leaf.json", "bare.dat"}, 255,
       "oxlan: bare.dat: no header of column codes (o, n, r, c, d) before the first value"},
      {{"predict", "-m", "2", "lung.json", "heavy.csv"}, 255,
       "oxlan: heavy.csv:3: column \"wt.loss\": \"heavy\" is not a finite number, and the tree's covariate is ordinal"},
  };
  // A tree without covariates: one leaf, the curve of lung's method-2 node 1.
  json leaf = json::parse(grown_lung().json_text);
  json root = leaf["trees"][1]["nodes"][1];
  root["id"] = 0, root["parent"] = nullptr, root["depth"] = 0;
  root["left"] = root["right"] = root["split"] = root["lrank"] = nullptr;
  leaf["covariates"] = json::array();
  leaf["trees"] = json::array({{{"method", 2}, {"name", "logrank"}, {"node_count", 1}, {"nodes", {root}}}});
  files.push_back({"leaf.json", leaf.dump()});
  files.push_back({"bare.dat", "1 2\n3 4\n"});
  RunOptions options;
  options.files = files;
  options.prepare = [](const std::filesystem::path& dir) {
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_directory(dir / "folder.csv");
  };
  for (const Case& c : cases) {
    options.args = c.args;
    const RunResult r = run_oxlan_with("", options);
    SCOPED_TRACE(c.args[c.args.size() - 2]);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
    EXPECT_EQ(r.out, "");
  }
  // The tree without covariates predicts a data file of times and statuses.
  options.args = {"predict", "leaf.json", "times.dat"};
  options.files.push_back({"times.dat", "r c\n5 1\n"});
  const RunResult r = run_oxlan_with("", options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "record,node,median,km_median,cases,deaths,unseen");
}

}  // namespace
}  // namespace oxlan
