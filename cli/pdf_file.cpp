// The conversion through a child process: its input and output pipes are
// served together with poll(), so that neither side waits on a full pipe.
#include "cli/pdf_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace oxlan {

namespace {

// A file descriptor closed when it goes out of scope.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Setting fd_ to -1 makes a second reset() and the destructor do nothing; closing the same
  // number twice could close a file opened meanwhile.
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// While alive, a write to a pipe whose reader has gone fails with EPIPE
// instead of ending the process.
class IgnoredSigpipe {
 public:
  IgnoredSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~IgnoredSigpipe() { ::sigaction(SIGPIPE, &previous_, nullptr); }
  IgnoredSigpipe(const IgnoredSigpipe&) = delete;
  IgnoredSigpipe& operator=(const IgnoredSigpipe&) = delete;

 private:
  struct sigaction previous_ {};
};

}  // namespace

std::string svg_to_pdf(const std::string& svg, std::FILE* out, const char* program) {
  int to_child[2], from_child[2];
  // O_CLOEXEC keeps the pipes out of the child except for the two copies that dup2 makes, which
  // lose the flag. A child that inherited the write end of its own input would never see that
  // input end.
  if (::pipe2(to_child, O_CLOEXEC) != 0) return std::string("cannot make a pipe: ") + std::strerror(errno);
  Descriptor child_in(to_child[0]), feed(to_child[1]);
  if (::pipe2(from_child, O_CLOEXEC) != 0) return std::string("cannot make a pipe: ") + std::strerror(errno);
  Descriptor drain(from_child[0]), child_out(from_child[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child_in.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, child_out.get(), STDOUT_FILENO);
  std::vector<char*> argv;
  std::string name = program, format = "--format=pdf";
  argv.push_back(name.data());
  argv.push_back(format.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return spawned == ENOENT ? std::string(program) + " is not installed (Debian package librsvg2-bin)"
                             : std::string("cannot run ") + program + ": " + std::strerror(spawned);
  }
  // The parent gives up the child's ends at once: with child_out still open here, reading drain
  // would never meet end of file and the loop below would not finish.
  child_in.reset();
  child_out.reset();

  const IgnoredSigpipe sigpipe;
  size_t sent = 0, received = 0;
  bool write_failed = false;
  std::vector<char> buffer(1 << 16);
  // Runs until the child's output ends, not until the SVG is sent: the PDF may still be coming
  // after feed is closed.
  while (drain.get() >= 0) {
    pollfd fds[2] = {{drain.get(), POLLIN, 0}, {feed.get(), POLLOUT, 0}};
    const nfds_t count = feed.get() >= 0 ? 2 : 1;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = ::write(feed.get(), svg.data() + sent, std::min<size_t>(svg.size() - sent, 1 << 16));
      if (n > 0) sent += static_cast<size_t>(n);
      if (n < 0 && errno != EINTR && errno != EAGAIN) write_failed = true;
      // Closing feed tells the child that its input is complete. After a failed write the loop
      // goes on with the output alone.
      if (sent == svg.size() || write_failed) feed.reset();
    }
    // POLLHUP may come without POLLIN once the child has exited; the read then returns 0 and
    // closes drain, which ends the loop.
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = ::read(drain.get(), buffer.data(), buffer.size());
      if (n > 0) {
        std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out);
        received += static_cast<size_t>(n);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        drain.reset();
      }
    }
  }
  // Still open if the child ended its output before taking the whole SVG; closed before the wait,
  // so that a child still reading does not wait for more.
  feed.reset();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The exit status is judged first, so a child that failed early is reported by its status and
  // not by the broken pipe that followed.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::string(program) + " failed" +
           (WIFEXITED(status) ? " with status " + std::to_string(WEXITSTATUS(status)) : std::string(" (killed)"));
  if (write_failed || received == 0) return std::string(program) + " wrote no PDF";
  return {};
}

}  // namespace oxlan
