/*
 * Starts a program with fork and execve, its output and error joined in one pipe, and lets a
 * reader thread gather that output while the test goes on. The reader appends to text_ under
 * mutex_ and signals changed_, on which waitFor() and exitStatus() wait. A second pipe, stop_,
 * lets the destructor end the reader even if the output never ends.
 */
#include "launched_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>

extern char** environ;

namespace vesk_test {

namespace {

// The result points into texts, which must stay alive and unchanged while it is used; execve needs
// the closing null.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

launched_program::launched_program(launch how) : keep_(how.keep) {
  // Everything the child needs is made here: after a fork of a process with
  // threads, the child may not allocate.
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // An inherited entry gives way to one of the same name in how.environment: with PORT set
    // there, an inherited PORT=1 is dropped here and the new value added below.
    if (!how.environment.count(entry.substr(0, entry.find('=')))) environment.push_back(entry);
  }
  for (const auto& [name, value] : how.environment) environment.push_back(name + "=" + value);
  std::vector<char*> argv = pointers(how.argv);
  std::vector<char*> envp = pointers(environment);
  // Close-on-exec, so that a program started later does not hold this one's
  // output open past its end.
  int out[2];
  if (how.argv.empty() || ::pipe2(out, O_CLOEXEC) != 0) return;
  if (::pipe2(stop_, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return;
  }
  pid_ = ::fork();
  // The child either becomes the program or leaves with 127 through _exit, which runs none of the
  // exit handlers copied from the test process.
  if (pid_ == 0) {
    if (how.openFiles) {
      const rlimit files{how.openFiles, how.openFiles};
      ::setrlimit(RLIMIT_NOFILE, &files);
    }
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  if (pid_ < 0) {
    ::close(out[0]);
    return;
  }
  out_ = out[0];
  reader_ = std::thread([this] { read(); });
}

launched_program::~launched_program() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // A process the program started may still hold the pipe open, so killing the program need not
  // end read(). The byte wakes its poll, and the join must come before the descriptors are closed.
  if (reader_.joinable()) {
    (void)!::write(stop_[1], "x", 1);
    reader_.join();
  }
  for (const int fd : {out_, stop_[0], stop_[1]})
    if (fd >= 0) ::close(fd);
}

void launched_program::read() {
  char chunk[65536];
  for (;;) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) break;
    const ssize_t got = ::read(out_, chunk, sizeof chunk);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (got <= 0) {
      ended_ = true;
      changed_.notify_all();
      return;
    }
    // With keep_ at 10 and 8 bytes held, a read of 5 adds only 2.
    if (text_.size() < keep_)
      text_.append(chunk, std::min(static_cast<std::size_t>(got), keep_ - text_.size()));
    changed_.notify_all();
  }
}

std::string launched_program::text() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

std::string launched_program::waitFor(const std::string& pattern,
                                      std::chrono::milliseconds timeout) {
  const std::regex re(pattern);
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    std::smatch m;
    if (std::regex_search(text_, m, re)) return m.size() > 1 ? m[1].str() : m[0].str();
    if (ended_ || !reader_.joinable()) return "";
    if (changed_.wait_until(lock, end) == std::cv_status::timeout) return "";
  }
}

int launched_program::exitStatus(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  const auto end = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The process has been reaped and its number may be reused, so the destructor must not signal
  // it. A later call returns -1.
  pid_ = -1;
  // What it printed last may still be in the pipe; a child of its own that
  // holds the pipe open is not waited for long.
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(5), [this] { return ended_; });
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The kernel gives VmRSS in kB, so 20480 kB yields 20. The result is 0 when the process has no
// such line to read.
double launched_program::rssMb() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, 6, "VmRSS:") == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

served_address servedAddress(launched_program& serve, std::chrono::milliseconds timeout) {
  const std::string line = serve.waitFor(R"(open http://\S+:\d+/#token=[\w-]+)", timeout);
  std::smatch parts;
  served_address address;
  // A line ending in :8080/#token=ab-c gives port 8080 and token ab-c; when waitFor() came back
  // empty, nothing matches and port stays 0.
  if (std::regex_search(line, parts, std::regex(R"(:(\d+)/#token=([\w-]+)$)"))) {
    address.port = std::stoi(parts[1]);
    address.token = parts[2];
  }
  return address;
}

}  // namespace vesk_test
