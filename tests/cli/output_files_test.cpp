// Outputs appear under their final names only when the whole set is written;
// failures and signals leave the folder as it was.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/output_files.h"
#include "data/fatal.h"

namespace oxlan {
namespace {

namespace fs = std::filesystem;

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "oxlan-outputs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name));
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Names in the folder, sorted, joined by spaces.
  std::string listing() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    std::string all;
    for (const std::string& n : names) all += (all.empty() ? "" : " ") + n;
    return all;
  }

  fs::path dir_;
};

TEST_F(OutputFiles, CommitPutsEveryFileInPlace) {
  write("a.inf", "earlier");
  {
    OutputSet set;
    std::fputs("report", set.open(path("a.inf")));
    std::fputs("drawing", set.open(path("a.ps")));
    EXPECT_EQ(read("a.inf"), "earlier");  // untouched until the commit
    EXPECT_EQ(fs::status(path("a.ps")).type(), fs::file_type::not_found);
    set.commit();
  }
  EXPECT_EQ(listing(), "a.inf a.ps");
  EXPECT_EQ(read("a.inf"), "report");
  EXPECT_EQ(read("a.ps"), "drawing");
  // Permissions as a plain fopen gives them, not the temporary file's 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(path("a.ps")).permissions()), 0666 & ~mask);
}

TEST_F(OutputFiles, AnEndingBeforeTheCommitLeavesTheFolderAsItWas) {
  write("a.inf", "earlier");
  try {
    OutputSet set;
    std::fputs("half a report", set.open(path("a.inf")));
    set.open(path("a.ps"));
    input_failure("a bad record\n");
  } catch (const ProgramExit&) {
  }
  EXPECT_EQ(listing(), "a.inf");
  EXPECT_EQ(read("a.inf"), "earlier");
}

TEST_F(OutputFiles, AFolderThatCannotTakeTheFileIsAFailureNamingIt) {
  OutputSet set;
  try {
    set.open(path("missing/a.inf"));
    ADD_FAILURE() << "no failure";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.status, -1);
    EXPECT_EQ(e.message, "Cannot write to file " + path("missing/a.inf") + ": No such file or directory.\n");
  }
}

// SIGINT and SIGTERM remove the temporary files and end with 128 + signal.
TEST_F(OutputFiles, SignalsRemoveTheTemporaryFiles) {
  write("a.inf", "earlier");
  for (const int signal : {SIGINT, SIGTERM}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      OutputSet set;
      std::FILE* f = set.open(path("a.inf"));
      std::fputs("half a report", f);
      std::fflush(f);
      set.open(path("a.ps"));
      ::raise(signal);
      ::_exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_EQ(listing(), "a.inf");
    EXPECT_EQ(read("a.inf"), "earlier");
  }
}

}  // namespace
}  // namespace oxlan
