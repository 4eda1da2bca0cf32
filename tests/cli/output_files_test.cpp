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
#include "cli/progress.h"
#include "data/fatal.h"

namespace oxlan {
namespace {

namespace fs = std::filesystem;

// Outputs are opened through an OutputSet in a fresh temporary folder, and the folder's listing
// and contents are compared before and after the set ends. A set may end by commit, by an
// exception that unwinds it, or by a signal. The signal cases run in a forked child, because the
// handler ends the process, and the parent waits for the child before it looks at the folder. The
// last test asks output_refusal about paths without opening any output.
class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "oxlan-outputs-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer; pattern
    // then holds the real folder name.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // The temporary stream is destroyed at the end of the statement, so the text is in the file
  // before the next step.
  void write(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }
  // A file that cannot be opened reads as an empty string; whether a file exists is therefore
  // judged by listing().
  std::string read(const std::string& name) const {
    std::ifstream in(path(name));
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Names in the folder, sorted, joined by spaces.
  std::string listing() const {
    // Directory order is unspecified, so the set's sorting is what makes the result comparable
    // with a fixed string.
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
    // The inner block destroys the set before the folder is listed, so a temporary file left by
    // the commit or the destructor would show up.
    OutputSet set;
    std::fputs("report", set.open(path("a.inf")));
    std::fputs("drawing", set.open(path("a.ps")));
    EXPECT_EQ(read("a.inf"), "earlier");  // untouched until the commit
    EXPECT_EQ(fs::status(path("a.ps")).type(), fs::file_type::not_found);
    // The test never closes or flushes the streams, so the contents read below also show that the
    // commit writes out buffered text.
    set.commit();
  }
  EXPECT_EQ(listing(), "a.inf a.ps");
  EXPECT_EQ(read("a.inf"), "report");
  EXPECT_EQ(read("a.ps"), "drawing");
  // Permissions as a plain fopen gives them, not the temporary file's 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a mask of 022, for example, the expected mode is 0644. The mask can be read only by
  // setting it, hence the two calls above.
  EXPECT_EQ(static_cast<mode_t>(fs::status(path("a.ps")).permissions()), 0666 & ~mask);
}

TEST_F(OutputFiles, AnEndingBeforeTheCommitLeavesTheFolderAsItWas) {
  write("a.inf", "earlier");
  try {
    // The set lives inside the try block, so unwinding destroys it before the handler is entered
    // and the checks below see its cleanup.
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
    // Reached only if open returns without throwing.
    ADD_FAILURE() << "no failure";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.status, -1);
    // The ending is the system's own wording for a missing folder.
    EXPECT_EQ(e.message, "Cannot write to file " + path("missing/a.inf") + ": No such file or directory.\n");
  }
}

// SIGINT and SIGTERM remove the temporary files and end with 128 + signal.
TEST_F(OutputFiles, SignalsRemoveTheTemporaryFiles) {
  write("a.inf", "earlier");
  for (const int signal : {SIGINT, SIGTERM}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child has to end inside this block; returning would run the rest of the test program a
    // second time.
    if (child == 0) {
      OutputSet set;
      std::FILE* f = set.open(path("a.inf"));
      std::fputs("half a report", f);
      // Flushing puts half a report on disk, so the cleanup is tried on a file with contents; the
      // second file stays empty.
      std::fflush(f);
      set.open(path("a.ps"));
      ::raise(signal);
      ::_exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must exit by itself, not be killed by the signal: the status is then 130 for
    // SIGINT (2) and 143 for SIGTERM (15).
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_EQ(listing(), "a.inf");
    EXPECT_EQ(read("a.inf"), "earlier");
  }
}

// Ctrl-C during a run: the progress line on standard error is erased and
// "interrupted" said on a clean line.
TEST_F(OutputFiles, AnInterruptErasesTheProgressLineAndSaysSo) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(pipe_fds[1], STDERR_FILENO);
    Progress progress(stderr, 4);
    progress.start_method(2);
    // The argument is the node number shown in the line. One search out of the 4 given to the
    // constructor makes the expected 25%.
    progress.covariate_searched(3);
    OutputSet set;
    set.open(path("a.inf"));
    ::raise(SIGINT);
    ::_exit(0);  // not reached
  }
  ::close(pipe_fds[1]);
  std::string said;
  char buffer[256];
  // read returns 0 only when no write end is open, which is why the parent closed its own copy
  // first. Draining the pipe before waitpid keeps the child from blocking on a full pipe.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const std::string line = "oxlan: method 2, node 3:  25%";
  // The line is drawn, overwritten with as many spaces, and the cursor returned to the start, so
  // the message leaves no remnants behind it.
  EXPECT_EQ(said, "\r" + line + "\r" + std::string(line.size(), ' ') + "\roxlan: interrupted\n");
  EXPECT_EQ(listing(), "");
}

// Which outputs a command may write: a new file always, an existing one only
// with force, an input (by device and inode, whatever its name) and a folder never.
TEST_F(OutputFiles, OutputRefusalGuardsInputsAndExistingFiles) {
  write("tree.json", "tree");
  write("data.dat", "data");
  write("old.csv", "old");
  // A hard link shares the inode of data.dat, while the symbolic link leads to tree.json by its
  // path; comparing names would miss both.
  fs::create_hard_link(path("data.dat"), path("alias.dat"));
  fs::create_symlink(path("tree.json"), path("link.json"));
  fs::create_directory(path("sub"));
  const std::vector<NamedInput> inputs{{"tree file", path("tree.json")}, {"data file", path("data.dat")},
                                       {"data file", "-"}};
  struct Case {
    std::string output;
    bool force;
    std::string refusal;  // empty: allowed
  };
  // The row for link.json has no force and still expects the input message, so the input check has
  // to come before the one for existing files.
  const Case cases[] = {
      {path("new.csv"), false, ""},
      {path("old.csv"), true, ""},
      {path("old.csv"), false, path("old.csv") + " exists; use -f to overwrite it"},
      {path("tree.json"), true,
       path("tree.json") + " is the tree file " + path("tree.json") +
           "; an input is never overwritten, even with -f: choose another output"},
      {path("alias.dat"), true,
       path("alias.dat") + " is the data file " + path("data.dat") +
           "; an input is never overwritten, even with -f: choose another output"},
      {path("link.json"), false,
       path("link.json") + " is the tree file " + path("tree.json") +
           "; an input is never overwritten, even with -f: choose another output"},
      {path("sub"), true, "'" + path("sub") + "' is a folder, not a file name for the output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    // An absent refusal becomes an empty string, so allowed and refused outputs go through one
    // comparison.
    EXPECT_EQ(output_refusal(c.output, inputs, c.force).value_or(""), c.refusal);
  }
  // Asking must not open or truncate the path, even when force is set.
  EXPECT_EQ(read("tree.json"), "tree");
}

}  // namespace
}  // namespace oxlan
