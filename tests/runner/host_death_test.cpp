// Whatever ends vesk-host ends what it started, within a second, even while
// the plug-in spins in a call and so never reads that its host has gone: the
// runner, what Wine started for it, and validate's check processes. Each case
// finds its processes by parentage from the host's pid, never by name, so
// that tests beside it cannot disturb it. The native runner on the .so
// modules; with VESK_TEST_WINE and VESK_TEST_WIN32_BIN set, the DLLs under
// the Wine on the PATH, in a prefix of the test's own.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

const char* wineProgram() {
  const char* wine = std::getenv("VESK_TEST_WINE");
  const char* bin = std::getenv("VESK_TEST_WIN32_BIN");
  return wine && *wine && bin && *bin ? wine : nullptr;
}

std::string module(const std::string& behaviour) {
  if (wineProgram())
    return std::string(std::getenv("VESK_TEST_WIN32_BIN")) + "/test_module_" + behaviour + ".dll";
  return std::string(TEST_MODULE_DIR) + "/test_module_" + behaviour + ".so";
}

// Where the module runs, as vesk-host's options.
std::vector<std::string> runnerOptions() {
  if (wineProgram())
    return {"--runner-win32",
            std::string(std::getenv("VESK_TEST_WIN32_BIN")) + "/vesk-plugin-runner.exe"};
  return {"--out-of-process", "--runner", VESK_RUNNER};
}

// A prefix of the test's own, so that what runs in it is the test's; made
// on first use and kept for the next run.
std::string cacheFolder() { return ::testing::TempDir() + "vesk_host_death_cache"; }
std::string prefix() { return cacheFolder() + "/vesk-host/wine-prefix-win32"; }

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A vesk-host of the test's, its standard input held open, its output read
// as it comes.
class host_program {
 public:
  explicit host_program(const std::vector<std::string>& arguments) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv{VESK_HOST};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const std::string cache = "XDG_CACHE_HOME=" + cacheFolder();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      ::putenv(const_cast<char*>(cache.c_str()));
      ::execv(pointers[0], pointers.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~host_program() {
    if (in_ >= 0) ::close(in_);
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (out_ >= 0) ::close(out_);
  }
  host_program(const host_program&) = delete;
  host_program& operator=(const host_program&) = delete;

  pid_t pid() const { return pid_; }
  void say(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeInput() {
    ::close(in_);
    in_ = -1;
  }

  // True once text has been printed, within limit.
  bool prints(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = clock_type::now() + limit;
    while (output_.find(text) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
      if (left.count() <= 0) return false;
      pollfd readable{out_, POLLIN, 0};
      if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(out_, chunk, sizeof chunk);
      if (got <= 0) return output_.find(text) != std::string::npos;
      output_.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }
  const std::string& output() const { return output_; }

  // Its exit status, or -(signal).
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  std::string output_;
};

// The fields of /proc/PID/stat after the command's name.
std::vector<std::string> statFields(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) return fields;
  std::istringstream rest(stat.substr(close + 2));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// Gone, or a zombie: nothing of it runs.
bool gone(pid_t pid) {
  const std::vector<std::string> fields = statFields(pid);
  return fields.empty() || fields[0] == "Z" || fields[0] == "X";
}

// Every process started by pid and by what it started, by parentage.
std::set<pid_t> descendants(pid_t pid) {
  std::set<pid_t> found;
  std::vector<pid_t> todo{pid};
  while (!todo.empty()) {
    const pid_t next = todo.back();
    todo.pop_back();
    const std::string tasks = "/proc/" + std::to_string(next) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) continue;
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::istringstream children(readFile(tasks + "/" + entry->d_name + "/children"));
      for (pid_t child; children >> child;)
        if (found.insert(child).second) todo.push_back(child);
    }
    ::closedir(dir);
  }
  return found;
}

// The processes of this user running in the test's Wine prefix (Wine's
// services run in its C: drive, and every Wine process names it).
std::set<pid_t> inPrefix() {
  std::set<pid_t> found;
  DIR* dir = ::opendir("/proc");
  if (!dir) return found;
  const std::string named = "WINEPREFIX=" + prefix();
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0 || gone(pid)) continue;
    const std::string environment = readFile("/proc/" + std::to_string(pid) + "/environ");
    std::istringstream entries(environment);
    for (std::string e; std::getline(entries, e, '\0');)
      if (e == named) found.insert(pid);
  }
  ::closedir(dir);
  return found;
}

// How long until every one of pids is gone, up to limit.
std::chrono::milliseconds untilGone(const std::set<pid_t>& pids, std::chrono::milliseconds limit) {
  const auto began = clock_type::now();
  for (;;) {
    bool all = true;
    for (const pid_t pid : pids) all = all && gone(pid);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - began);
    if (all || took > limit) return took;
    std::this_thread::sleep_for(5ms);
  }
}

// What the host started for Wine that outlives it for a moment, by design:
// the prefix's server, when this host started it, and the watcher that
// stops it once the prefix's last host has gone (named so in ps).
bool keepsThePrefix(pid_t pid) {
  std::istringstream serverPid(readFile(prefix() + ".server"));
  pid_t server = -1;
  if (serverPid >> server && server == pid) return true;
  return readFile("/proc/" + std::to_string(pid) + "/comm") == "vesk-host-wine\n";
}

// The host's runners and what they started: its descendants but those
// that keep the prefix.
std::set<pid_t> runnersOf(pid_t host) {
  std::set<pid_t> found = descendants(host);
  for (auto at = found.begin(); at != found.end();)
    at = keepsThePrefix(*at) ? found.erase(at) : std::next(at);
  return found;
}

// Once the prefix's last host has gone, everything it started ends: within
// 10 s, as the watcher stops Wine's server.
void expectAllGoneSoon(const std::set<pid_t>& pids) {
  EXPECT_LE(untilGone(pids, 10s), 10000ms);
  for (const pid_t pid : pids) EXPECT_TRUE(gone(pid)) << pid;
}

std::string listed(const std::set<pid_t>& pids) {
  std::string out;
  for (const pid_t pid : pids)
    out += " " + std::to_string(pid) +
           (gone(pid) ? "" : " (" + readFile("/proc/" + std::to_string(pid) + "/comm") + ")");
  return out;
}

// Starting Wine, and making the prefix on first use, takes a while.
std::chrono::milliseconds startLimit() { return wineProgram() ? 180s : 20s; }

// The call that never returns, begun: the runner spins in the plug-in.
std::unique_ptr<host_program> hostInAHang() {
  std::vector<std::string> arguments{"run",     module("hangs_on_kind1"), "-",  "-p",
                                     PANEL_DIR, "--call-timeout",         "300"};
  const std::vector<std::string> where = runnerOptions();
  arguments.insert(arguments.end(), where.begin(), where.end());
  auto host = std::make_unique<host_program>(arguments);
  host->say("notify 1");
  EXPECT_TRUE(host->prints("> callback kind 1 with null", startLimit())) << host->output();
  return host;
}

struct ending {
  const char* name;
  int signal;
};
void PrintTo(const ending& c, std::ostream* out) { *out << c.name; }

class HostEnded : public ::testing::TestWithParam<ending> {};

TEST_P(HostEnded, DuringAHangEndsItsRunnerWithinASecond) {
  const std::unique_ptr<host_program> host = hostInAHang();
  const std::set<pid_t> everything = descendants(host->pid());
  const std::set<pid_t> runners = runnersOf(host->pid());
  ASSERT_FALSE(runners.empty()) << "no runner started";
  std::this_thread::sleep_for(200ms);  // well in the plug-in's loop
  ASSERT_EQ(::kill(host->pid(), GetParam().signal), 0);
  host->wait();
  const auto took = untilGone(runners, 5s);
  EXPECT_LE(took, 1000ms) << "still running:" << listed(runners);
  std::printf("the host's runner was gone %lld ms after the host ended\n",
              static_cast<long long>(took.count()));
  expectAllGoneSoon(everything);
}

INSTANTIATE_TEST_SUITE_P(Signals, HostEnded,
                         ::testing::Values(ending{"kill", SIGKILL}, ending{"term", SIGTERM},
                                           ending{"hangup", SIGHUP}, ending{"interrupt", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// A second vesk-host beside it goes on. Under Wine the prefix and its
// server are shared: the second must not keep the orphan of the first
// alive, and once the last has ended nothing of Wine that they started
// remains.
TEST(HostEndedBesideAnother, EndsItsRunnerAndLeavesTheOther) {
  std::vector<std::string> arguments{"run", module("keeps_contract"), "-", "-p", PANEL_DIR};
  const std::vector<std::string> where = runnerOptions();
  arguments.insert(arguments.end(), where.begin(), where.end());
  host_program other(arguments);
  other.say("notify 6");
  ASSERT_TRUE(other.prints("> callback kind 6", startLimit())) << other.output();

  const std::unique_ptr<host_program> host = hostInAHang();
  const std::set<pid_t> started = runnersOf(host->pid());
  ASSERT_FALSE(started.empty());
  ASSERT_EQ(::kill(host->pid(), SIGKILL), 0);
  host->wait();
  EXPECT_LE(untilGone(started, 5s), 1000ms) << "still running:" << listed(started);

  // The other goes on with its runner, then ends as the prefix's last user.
  const std::set<pid_t> others = runnersOf(other.pid());
  const std::set<pid_t> everything = descendants(other.pid());
  for (const pid_t pid : others) EXPECT_FALSE(gone(pid)) << pid;
  other.closeInput();
  EXPECT_EQ(other.wait(), 0) << other.output();
  EXPECT_LE(untilGone(others, 5s), 1000ms) << "still running:" << listed(others);
  expectAllGoneSoon(everything);
  const auto deadline = clock_type::now() + 10s;
  std::set<pid_t> left = inPrefix();
  while (!left.empty() && clock_type::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    left = inPrefix();
  }
  EXPECT_TRUE(left.empty()) << "Wine processes left in " << prefix() << ":" << listed(left);
}

// Once vesk-host has ended nothing it started runs, even when Wine's server
// was killed under it, which leaves Wine's services behind with no server.
TEST(NothingLeft, AfterTheHostEndsEvenWhenItsWineServerWasKilled) {
  std::vector<std::string> arguments{"run", module("keeps_contract"), "-", "-p", PANEL_DIR};
  const std::vector<std::string> where = runnerOptions();
  arguments.insert(arguments.end(), where.begin(), where.end());
  host_program host(arguments);
  host.say("notify 6");
  ASSERT_TRUE(host.prints("> callback kind 6", startLimit())) << host.output();
  const std::set<pid_t> started = descendants(host.pid());
  if (wineProgram()) {
    std::istringstream serverPid(readFile(prefix() + ".server"));
    pid_t server = -1;
    ASSERT_TRUE(serverPid >> server) << "no server was started for " << prefix();
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    EXPECT_FALSE(inPrefix().empty()) << "Wine's services should be running";
  }
  host.closeInput();
  host.wait();
  expectAllGoneSoon(started);
  const auto deadline = clock_type::now() + 10s;
  std::set<pid_t> left = inPrefix();
  while (!left.empty() && clock_type::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    left = inPrefix();
  }
  EXPECT_TRUE(left.empty()) << "Wine processes left in " << prefix() << ":" << listed(left);
}

// validate runs each check in a process of its own; killing validate during
// a check that hangs ends it, and the runner under it.
struct check_case {
  const char* name;
  bool outOfProcess;
};
void PrintTo(const check_case& c, std::ostream* out) { *out << c.name; }

class ValidateKilled : public ::testing::TestWithParam<check_case> {};

TEST_P(ValidateKilled, DuringAHangingCheckEndsTheCheckWithinASecond) {
  std::vector<std::string> arguments{"validate",
                                     module("hangs_on_kind1"),
                                     "-p",
                                     PANEL_DIR,
                                     "--check",
                                     "kinds-null-data",
                                     "--timeout",
                                     "600",
                                     "--call-timeout",
                                     "300"};
  // A DLL runs in the runner either way.
  if (GetParam().outOfProcess || wineProgram()) {
    const std::vector<std::string> where = runnerOptions();
    arguments.insert(arguments.end(), where.begin(), where.end());
  }
  host_program host(arguments);
  // Spinning: the check's process (or its runner) has used CPU for a while.
  const auto deadline = clock_type::now() + startLimit();
  std::set<pid_t> started;
  bool spinning = false;
  while (!spinning && clock_type::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    started = runnersOf(host.pid());
    for (const pid_t pid : started) {
      const std::vector<std::string> fields = statFields(pid);
      // utime, in clock ticks: 11th after the state.
      if (fields.size() > 11 && std::atol(fields[11].c_str()) >= 20) spinning = true;
    }
  }
  ASSERT_TRUE(spinning) << "no check spun:" << listed(started) << "\n" << host.output();
  const std::set<pid_t> everything = descendants(host.pid());
  ASSERT_EQ(::kill(host.pid(), SIGKILL), 0);
  host.wait();
  const auto took = untilGone(started, 5s);
  EXPECT_LE(took, 1000ms) << "still running:" << listed(started);
  expectAllGoneSoon(everything);
}

INSTANTIATE_TEST_SUITE_P(Where, ValidateKilled,
                         ::testing::Values(check_case{"in_process", false},
                                           check_case{"out_of_process", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
