// Runs the oxlan binary with fork/exec in a temporary directory, feeds its
// standard input and collects standard output and error through one poll loop
// (so neither side can block the other), under a deadline.
#include "e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef OXLAN_BINARY
#error "OXLAN_BINARY must name the program under test"
#endif
#ifndef OXLAN_SOURCE_DIR
#error "OXLAN_SOURCE_DIR must name the top of the source tree"
#endif

namespace oxlan::e2e {

namespace fs = std::filesystem;

namespace {

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_whole(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "oxlan-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Removes the directory when the run is over, whatever happened.
struct TempDir {
  fs::path path = make_temp_dir();
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    read_end = fds[0];
    write_end = fds[1];
  }
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

RunResult run_oxlan(const std::string& stdin_text, const InputFiles& input_files) {
  RunOptions options;
  options.files = input_files;
  return run_oxlan_with(stdin_text, options);
}

RunResult run_oxlan_args(const std::vector<std::string>& args, const InputFiles& input_files) {
  RunOptions options;
  options.args = args;
  options.files = input_files;
  return run_oxlan_with("", options);
}

RunResult run_oxlan_with(const std::string& stdin_text, const RunOptions& options) {
  // A program that stops reading early must not kill the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);

  TempDir dir;
  for (const auto& [name, content] : options.files) write_whole(dir.path / name, content);
  if (options.prepare) options.prepare(dir.path);

  Pipe in, out, err;
  const std::string binary = OXLAN_BINARY;
  const std::string workdir = dir.path.string();
  std::string program_name = "oxlan";
  std::vector<std::string> args = options.args;
  std::vector<char*> argv{program_name.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // A pipe without a reader, for StdoutTarget::closed_pipe.
  int dead_pipe[2] = {-1, -1};
  if (options.stdout_target == StdoutTarget::closed_pipe) {
    if (::pipe(dead_pipe) != 0) throw std::runtime_error("pipe failed");
    close_fd(dead_pipe[0]);
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Child: only async-signal-safe calls until exec.
    if (options.memory_limit_bytes != 0) {
      const rlimit limit{options.memory_limit_bytes, options.memory_limit_bytes};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
    }
    int stdout_fd = out.write_end;
    if (options.stdout_target == StdoutTarget::closed_pipe) {
      stdout_fd = dead_pipe[1];
      ::signal(SIGPIPE, SIG_DFL);  // as a shell starts it, not as this test ignores it
    } else if (options.stdout_target == StdoutTarget::full_device) {
      stdout_fd = ::open("/dev/full", O_WRONLY);
    }
    if (::chdir(workdir.c_str()) != 0 || ::dup2(in.read_end, 0) < 0 || stdout_fd < 0 || ::dup2(stdout_fd, 1) < 0 ||
        ::dup2(err.write_end, 2) < 0)
      ::_exit(127);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  close_fd(in.read_end);
  close_fd(out.write_end);
  close_fd(err.write_end);
  close_fd(dead_pipe[1]);
  ::fcntl(in.write_end, F_SETFL, O_NONBLOCK);

  RunResult result;
  size_t written = 0;
  if (stdin_text.empty()) close_fd(in.write_end);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(options.timeout_seconds * 1000));
  bool killed = false;
  char buffer[65536];
  while (out.read_end >= 0 || err.read_end >= 0) {
    pollfd fds[3];
    int count = 0;
    if (out.read_end >= 0) fds[count++] = {out.read_end, POLLIN, 0};
    if (err.read_end >= 0) fds[count++] = {err.read_end, POLLIN, 0};
    if (in.write_end >= 0) fds[count++] = {in.write_end, POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    int wait_ms = killed ? 1000 : static_cast<int>(std::max<long long>(0, left.count()));
    const int ready = ::poll(fds, count, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0 && killed) break;  // nothing more will come
    if (ready == 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      result.timed_out = true;
      close_fd(in.write_end);
      continue;
    }
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.write_end) {
        const ssize_t n = ::write(in.write_end, stdin_text.data() + written, stdin_text.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0 && errno != EAGAIN && errno != EINTR) written = stdin_text.size();  // the program closed it
        if (written == stdin_text.size()) close_fd(in.write_end);
      } else {
        int& fd = fds[i].fd == out.read_end ? out.read_end : err.read_end;
        std::string& sink = fds[i].fd == out.read_end ? result.out : result.err;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
          sink.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          close_fd(fd);
        }
      }
    }
  }
  close_fd(in.write_end);

  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;

  for (const auto& entry : fs::directory_iterator(dir.path)) {
    if (entry.is_regular_file()) result.files[entry.path().filename().string()] = read_whole(entry.path());
  }
  return result;
}

std::string source_file(const std::string& relative_path) {
  const fs::path path = fs::path(OXLAN_SOURCE_DIR) / relative_path;
  EXPECT_TRUE(fs::is_regular_file(path)) << "missing source file " << path;
  return read_whole(path);
}

std::string from(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker);
  return at == std::string::npos ? std::string() : text.substr(at);
}

}  // namespace oxlan::e2e
