// What sits at an output path decides how the program writes there: a
// regular file (or nothing) is replaced whole by a rename, a character device
// or a FIFO is written directly and its write errors reported, standard
// output is "-" or /dev/stdout; a symbolic link, a folder, an input or a
// second output of the same run is refused before any work. Every writer
// (predict, score, cv, growing) goes through the same rules; the device nodes
// and FIFOs are made in the test's own folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "e2e/harness.h"

namespace oxlan {
namespace {

using namespace oxlan::e2e;
namespace fs = std::filesystem;

// veteran.csv with a tree file of method 2.
const InputFiles& veteran() {
  static const InputFiles files = [] {
    const std::string csv = source_file("examples/veteran.csv");
    const RunResult r = run_oxlan_args({"--json", "-q", "-m", "2", "--time", "time", "--status", "status", "--nominal", "celltype",
                                        "v.csv"},
                                       {{"v.csv", csv}});
    EXPECT_EQ(r.status, 0) << r.err;
    return InputFiles{{"v.csv", csv}, {"v.json", r.files.count("v.json") ? r.files.at("v.json") : "{}"}};
  }();
  return files;
}

const std::vector<std::string> kRoles{"--time", "time", "--status", "status", "--nominal", "celltype"};

std::vector<std::string> with_roles(std::vector<std::string> args) {
  args.insert(args.end() - 1, kRoles.begin(), kRoles.end());
  return args;
}

// oxlan score takes the time and status only.
std::vector<std::string> score_args(std::vector<std::string> args) {
  args.insert(args.begin() + 1, kRoles.begin(), kRoles.begin() + 4);
  return args;
}

void make_device(const fs::path& path, unsigned minor) {
  ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, minor)), 0) << path;
}

TEST(OutputPaths, ADeviceIsWrittenInPlaceAndItsErrorsReported) {
  RunOptions options;
  options.files = veteran();
  options.prepare = [](const fs::path& dir) {
    make_device(dir / "null", 3);
    make_device(dir / "full", 7);
  };
  options.args = {"predict", "-f", "-o", "null", "v.json", "v.csv"};
  RunResult r = run_oxlan_with("", options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  options.args = {"predict", "-f", "-o", "full", "v.json", "v.csv"};
  r = run_oxlan_with("", options);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Cannot write to full: No space left on device."), std::string::npos) << r.err;

  // Without -f too: a device is not a file that would be overwritten.
  options.args = score_args({"score", "--json", "null", "--csv", "full", "v.json", "v.csv"});
  r = run_oxlan_with("", options);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Cannot write to full: No space left on device."), std::string::npos) << r.err;
  EXPECT_EQ(r.files.count("null") + r.files.count("full"), 0u);  // no regular file took a device's place
}

// A regular file in a device's place would be listed among the folder's files.
TEST(OutputPaths, DevicesStayDevices) {
  RunOptions options;
  options.files = veteran();
  options.args = with_roles({"cv", "-m", "2", "--folds", "3", "-f", "--predictions", "null", "v.csv"});
  options.prepare = [&](const fs::path& dir) {
    make_device(dir / "null", 3);
  };
  RunResult r = run_oxlan_with("", options);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.files.count("null"), 0u);

  options.args = with_roles({"-q", "-f", "-m", "2", "-o", "out", "v.csv"});
  options.prepare = [&](const fs::path& dir) {
    make_device(dir / "out.ps", 3);
  };
  r = run_oxlan_with("", options);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.files.count("out.ps"), 0u);
  EXPECT_EQ(r.files.count("out.inf"), 1u);
}

TEST(OutputPaths, AFifoIsWrittenToItsReader) {
  // The FIFO sits in a folder of the test's own, so that a reader still
  // waiting after a failed run can be released.
  std::string pattern = (fs::temp_directory_path() / "oxlan-fifo-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path fifo = fs::path(pattern) / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&received, &fifo] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    char buffer[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
    if (fd >= 0) ::close(fd);
  });
  const RunResult r = run_oxlan_args({"predict", "-o", fifo.string(), "v.json", "v.csv"}, veteran());
  if (const int release = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); release >= 0) ::close(release);
  reader.join();
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
  fs::remove_all(pattern);
  ASSERT_EQ(r.status, 0) << r.err;
  const RunResult direct = run_oxlan_args({"predict", "v.json", "v.csv"}, veteran());
  EXPECT_EQ(received, direct.out);
}

TEST(OutputPaths, DashAndDevStdoutAreStandardOutput) {
  const RunResult direct = run_oxlan_args({"predict", "v.json", "v.csv"}, veteran());
  ASSERT_EQ(direct.status, 0) << direct.err;
  for (const char* name : {"-", "/dev/stdout"}) {
    SCOPED_TRACE(name);
    const RunResult r = run_oxlan_args({"predict", "-o", name, "v.json", "v.csv"}, veteran());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, direct.out);
    EXPECT_EQ(r.files.count("-"), 0u);
  }
}

// Refused before any work, with status 2 and every file as it was.
TEST(OutputPaths, LinksFoldersInputsAndOneFileTwiceAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"predict", "-f", "-o", "link.csv", "v.json", "v.csv"},
       "oxlan: link.csv is a symbolic link; name the file itself (an output never replaces a link)\n"},
      {{"predict", "-f", "-o", "sub", "v.json", "v.csv"},
       "oxlan: 'sub' is a folder, not a file name for the output\n"},
      // The grower's own data file, under the name of one of its outputs.
      {with_roles({"-q", "-f", "-m", "2", "-o", "in", "--csv", "in.ps"}),
       "oxlan: in.ps is the data file in.ps; an input is never overwritten, even with -f: choose another output\n"},
      {score_args({"score", "--json", "s.json", "--csv", "./s.json", "v.json", "v.csv"}),
       "oxlan: ./s.json and s.json are one file: give each output its own name\n"},
      {score_args({"score", "-f", "--json", "old.json", "--csv", "alias.json", "v.json", "v.csv"}),
       "oxlan: alias.json and old.json are one file: give each output its own name\n"},
      {score_args({"score", "--json", "-", "--csv", "/dev/stdout", "v.json", "v.csv"}),
       "oxlan: /dev/stdout and - are one file: give each output its own name\n"},
      {with_roles({"cv", "-m", "2", "--json", "-o", "h", "--predictions", "h-cv.json", "v.csv"}),
       "oxlan: h-cv.json and h-cv.json are one file: give each output its own name\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " ... " + c.args.back());
    RunOptions options;
    options.files = veteran();
    options.files.push_back({"in.ps", source_file("examples/veteran.csv")});
    options.files.push_back({"old.json", "old"});
    options.args = c.args;
    options.prepare = [](const fs::path& dir) {
      fs::create_symlink("elsewhere.csv", dir / "link.csv");
      fs::create_hard_link(dir / "old.json", dir / "alias.json");
      fs::create_directory(dir / "sub");
    };
    const RunResult r = run_oxlan_with("", options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.files.at("in.ps"), source_file("examples/veteran.csv"));
    EXPECT_EQ(r.files.at("old.json"), "old");
    EXPECT_EQ(r.files.at("v.json"), veteran()[1].second);
  }
}

// "-" is standard input for every command, as for growing; the same output
// as the file named.
TEST(StandardInput, DashReadsStandardInputInEveryCommand) {
  const std::string csv = veteran()[0].second;
  const struct {
    std::vector<std::string> named, dashed;
  } cases[] = {
      {{"predict", "v.json", "v.csv"}, {"predict", "--csv", "v.json", "-"}},
      {with_roles({"cv", "-m", "2", "--folds", "3", "v.csv"}), with_roles({"cv", "-m", "2", "--folds", "3", "--csv", "-"})},
      {score_args({"score", "v.json", "v.csv"}), score_args({"score", "--sep", ",", "v.json", "-"})},
      {score_args({"score", "--train", "v.csv", "v.json", "v.csv"}),
       score_args({"score", "--sep", ",", "--train", "-", "v.json", "v.csv"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dashed.front());
    const RunResult named = run_oxlan_args(c.named, veteran());
    ASSERT_EQ(named.status, 0) << named.err;
    RunOptions options;
    options.files = veteran();
    options.args = c.dashed;
    const RunResult dashed = run_oxlan_with(csv, options);
    ASSERT_EQ(dashed.status, 0) << dashed.err;
    std::string expected = named.out, got = dashed.out;
    // cv and score name the file they read.
    for (const std::string name : {"v.csv", "/dev/stdin", "standard input"})
      for (std::string* text : {&expected, &got})
        for (size_t at; (at = text->find(name)) != std::string::npos;) text->replace(at, name.size(), "FILE");
    EXPECT_EQ(got, expected);
  }
}

// A folder that does not exist is found before the work, as growing finds it.
TEST(OutputPaths, AMissingFolderIsRefusedBeforeTheWork) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {with_roles({"cv", "-m", "2", "--json", "-o", "nodir/x", "v.csv"}),
       "oxlan: cannot write nodir/x-cv.json: the folder 'nodir' does not exist\n"},
      {with_roles({"cv", "-m", "2", "--predictions", "nodir/p.csv", "v.csv"}),
       "oxlan: cannot write nodir/p.csv: the folder 'nodir' does not exist\n"},
      {score_args({"score", "--json", "nodir/s.json", "v.json", "v.csv"}),
       "oxlan: cannot write nodir/s.json: the folder 'nodir' does not exist\n"},
      {{"predict", "-o", "nodir/p.csv", "v.json", "v.csv"},
       "oxlan: cannot write nodir/p.csv: the folder 'nodir' does not exist\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const RunResult r = run_oxlan_args(c.args, veteran());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace oxlan
