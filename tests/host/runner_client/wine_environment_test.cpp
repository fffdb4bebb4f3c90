// Wine set up for the user, against a fake wine and wineserver that log what
// they are asked and keep a "server" process alive as the real one does.
#include "wine_environment.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_environment.h"

namespace {

using vesk_host::wine_environment;

// The version query is answered before the logging line, so it leaves no trace in the log. Other
// calls log their arguments and the variables the tests look for; ${DISPLAY-unset} prints "unset"
// only when DISPLAY is absent, not when it is empty. FAKE_BOOT_SECONDS makes wineboot slow and
// FAKE_BOOT_FAILS makes it fail before drive_c exists.
const char* const fakeWine = R"sh(#!/bin/sh
if [ "$1" = --version ]; then echo "wine-8.0 (fake)"; exit 0; fi
echo "wine $* WINEARCH=$WINEARCH WINEDEBUG=$WINEDEBUG DISPLAY=${DISPLAY-unset}" >> "$FAKE_WINE_LOG"
if [ "$1" = wineboot ]; then
  sleep "${FAKE_BOOT_SECONDS:-0}"
  if [ -n "$FAKE_BOOT_FAILS" ]; then echo "it looks like wine32 is missing"; exit 1; fi
  mkdir -p "$WINEPREFIX/drive_c"
fi
)sh";

// The "server" keeps its pid in a file beside the prefix while it runs.
const char* const fakeWineserver = R"sh(#!/bin/sh
echo "wineserver $*" >> "$FAKE_WINE_LOG"
state="$WINEPREFIX.fake-server"
alive() { [ -f "$state" ] && kill -0 "$(cat "$state")" 2>/dev/null; }
case "$1" in
  -k0) alive ;;
  -k) alive && kill "$(cat "$state")"; exit 0 ;;
  -w) n=0; while [ -f "$state" ] && [ $n -lt 100 ]; do sleep 0.05; n=$((n+1)); done ;;
  -f) if alive; then exit 2; fi
      echo $$ > "$state"
      trap 'rm -f "$state"; exit 0' TERM
      while :; do sleep 0.05; done ;;
esac
)sh";

// A file that cannot be opened reads as an empty string, so a log that no script has written to
// compares equal to "".
std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The stream closes at the end of its statement, before the script can be run: Linux refuses to
// execute a file that is still open for writing.
void writeScript(const std::string& path, const char* text) {
  std::ofstream(path) << text;
  ::chmod(path.c_str(), 0755);
}

// Gives each test a root folder of its own, holding the fake programs, their call log and the
// cache where the prefix is made. The tests steer wine_environment through environment variables,
// which belong to the whole process, so SetUp saves them and TearDown puts them back.
class WineEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The name of a test with parameters holds a slash, as in
    // FromTheOptionThenTheVariableThenPath/path. Left in, it would name a folder inside one that
    // does not exist, and mkdir would fail.
    for (char& c : name)
      if (c == '/') c = '_';
    root_ = ::testing::TempDir() + "wine_environment_" + std::to_string(::getpid()) + "_" + name;
    std::system(("rm -rf '" + root_ + "'").c_str());
    ::mkdir(root_.c_str(), 0700);
    bin_ = root_ + "/bin";
    ::mkdir(bin_.c_str(), 0700);
    writeScript(bin_ + "/wine", fakeWine);
    writeScript(bin_ + "/wineserver", fakeWineserver);
    log_ = root_ + "/calls.log";
    // A variable that a test changes has to be listed here to be restored. The FAKE_BOOT_ ones are
    // not: TearDown simply unsets them.
    saved_ = {{"PATH", nullptr},
              {"XDG_CACHE_HOME", nullptr},
              {"VESK_WINE", nullptr},
              {"FAKE_WINE_LOG", nullptr},
              {"DISPLAY", nullptr}};
    for (auto& [name, value] : saved_) {
      const char* now = std::getenv(name.c_str());
      // Copied because the pointer from getenv may no longer hold once setenv changes the
      // variable. Null records that it was unset, so that TearDown unsets it again and does not
      // leave it empty.
      value = now ? ::strdup(now) : nullptr;
    }
    ::setenv("PATH", (bin_ + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
    ::setenv("FAKE_WINE_LOG", log_.c_str(), 1);
    ::setenv("DISPLAY", ":7", 1);
    ::unsetenv("VESK_WINE");
    // Has to match the path that start makes under XDG_CACHE_HOME: the tests compare progress
    // lines with it, and the fake server's pid file is found from it.
    prefix_ = root_ + "/cache/vesk-host/wine-prefix-win32";
  }
  void TearDown() override {
    // Comes before the root is removed, as the server's pid is known only from a file under it.
    stopFakeServer();
    for (auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value, 1);
        std::free(value);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    ::unsetenv("FAKE_BOOT_SECONDS");
    ::unsetenv("FAKE_BOOT_FAILS");
    // Runs after PATH is restored, because WineMissing points PATH at a folder that has no rm.
    std::system(("rm -rf '" + root_ + "'").c_str());
  }

  // A failure is reported here but does not end the test, and the result is then null, so a test
  // that goes on to use the environment has to assert it first. Without a progress list the lines
  // are dropped.
  std::unique_ptr<wine_environment> start(std::vector<std::string>* progress = nullptr,
                                          const std::string& explicitWine = "") {
    std::string error;
    auto environment = wine_environment::start(
        explicitWine,
        [progress](const std::string& line) {
          if (progress) progress->push_back(line);
        },
        error);
    EXPECT_TRUE(environment) << error;
    return environment;
  }

  // Gives -1 when there is no pid file, as the failed read leaves the starting value alone.
  pid_t fakeServer() const {
    std::ifstream in(prefix_ + ".fake-server");
    pid_t pid = -1;
    in >> pid;
    return pid;
  }
  bool serverRunning() const {
    const pid_t pid = fakeServer();
    // Also keeps such a value away from kill, where 0 would mean this process's group and -1 every
    // process it may signal.
    if (pid <= 0) return false;
    // Reaps it when it is a child of this process that has ended.
    int status = 0;
    // An ended child that nobody has waited for still exists to kill, so this has to come first.
    // For a running child waitpid gives 0 and for a process that is not a child -1; in both cases
    // kill with signal 0, which only asks whether the process exists, decides.
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    return ::kill(pid, 0) == 0;
  }
  // Waits up to five seconds for the server to be gone.
  bool serverStops() const {
    for (int i = 0; i < 100; ++i) {
      if (!serverRunning()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // SIGTERM sets off the script's trap, which removes the pid file and exits. With no server
  // running, nothing is signalled and the wait returns at once.
  void stopFakeServer() {
    const pid_t pid = fakeServer();
    if (pid > 0 && serverRunning()) ::kill(pid, SIGTERM);
    serverStops();
  }

  std::string root_, bin_, log_, prefix_;
  // Owns the strdup copies until TearDown frees them.
  std::vector<std::pair<std::string, char*>> saved_;
};

TEST_F(WineEnvironment, MakesThePrefixOnceWithAProgressLineAndTheTimeItTook) {
  std::vector<std::string> progress;
  // The environment is ended at once, so the second start below meets a prefix that is made but
  // held by nobody.
  start(&progress).reset();
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0],
            "making the Wine prefix " + prefix_ + " (first use only; this takes a few seconds)");
  // The time differs from run to run, so only the beginning and the end of the line are compared;
  // rfind at position 0 tests for a prefix.
  EXPECT_EQ(progress[1].rfind("Wine prefix made in ", 0), 0u) << progress[1];
  EXPECT_EQ(progress[1].substr(progress[1].size() - 2), " s");

  progress.clear();
  start(&progress).reset();
  // progress[0] is read only when the check fails, and then the list is not empty.
  EXPECT_TRUE(progress.empty()) << progress[0];
  // The log gathers the calls of both starts, so a count of one shows that the second did not boot
  // the prefix again.
  EXPECT_EQ(count(readAll(log_), "wine wineboot -i"), 1);
}

TEST_F(WineEnvironment, RunsWindowsProgramsSilentlyInItsOwnPrefixWithoutAWindow) {
  auto environment = start();
  ASSERT_TRUE(environment);
  EXPECT_EQ(environment->command("C:/runner.exe", {"--one", "two"}),
            (std::vector<std::string>{bin_ + "/wine", "C:/runner.exe", "--one", "two"}));
  const std::vector<std::string> variables =
      vesk_host::childEnvironment(environment->environment());
  const auto has = [&variables](const std::string& entry) {
    for (const std::string& v : variables)
      if (v == entry) return true;
    return false;
  };
  EXPECT_TRUE(has("WINEPREFIX=" + prefix_));
  EXPECT_TRUE(has("WINEARCH=win32"));
  EXPECT_TRUE(has("WINEDEBUG=-all"));
  EXPECT_TRUE(has("WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d"));
  EXPECT_TRUE(has("FAKE_WINE_LOG=" + log_));  // the rest of the caller's environment
  EXPECT_EQ(environment->described(), bin_ + "/wine, wine-8.0 (fake)");
  for (const std::string& v : variables) {
    // SetUp set DISPLAY to ":7", so its absence here means it was taken out, not that it was never
    // there.
    EXPECT_NE(v.rfind("DISPLAY=", 0), 0u) << v;
    EXPECT_NE(v.rfind("VESK_", 0), 0u) << v;  // vesk-host's own settings stay with it
  }
  // The prefix was made the same way.
  EXPECT_NE(readAll(log_).find("wine wineboot -i WINEARCH=win32 WINEDEBUG=-all DISPLAY=unset"),
            std::string::npos)
      << readAll(log_);
}

// expected is the folder under the root whose wine should win, except "path", which stands for
// bin_.
struct found_case {
  const char* name;
  bool explicitGiven;
  bool variableGiven;
  const char* expected;  // "explicit", "variable" or "path"
};

// Named by its case, not by its bytes, in test lists.
void PrintTo(const found_case& c, std::ostream* out) { *out << c.name; }

// Takes the parameter through WithParamInterface, because TestWithParam would bring in a second
// Test base beside the one from WineEnvironment.
class WineFound : public WineEnvironment, public ::testing::WithParamInterface<found_case> {};

TEST_P(WineFound, FromTheOptionThenTheVariableThenPath) {
  const found_case& c = GetParam();
  // Both folders get a working wine in every row, so a wrong order of search shows as a different
  // path and not as a failed start.
  for (const char* kind : {"explicit", "variable"}) {
    const std::string folder = root_ + "/" + kind;
    ::mkdir(folder.c_str(), 0700);
    writeScript(folder + "/wine", fakeWine);
  }
  if (c.variableGiven) ::setenv("VESK_WINE", (root_ + "/variable/wine").c_str(), 1);
  auto environment = start(nullptr, c.explicitGiven ? root_ + "/explicit/wine" : "");
  ASSERT_TRUE(environment);
  const std::string expected =
      std::string(c.expected) == "path" ? bin_ + "/wine" : root_ + "/" + c.expected + "/wine";
  EXPECT_EQ(environment->wine(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    , WineFound,
    ::testing::Values(found_case{"path", false, false, "path"},
                      found_case{"variable_before_path", false, true, "variable"},
                      // wineserver from PATH, as none is beside the wine named
                      found_case{"option_before_variable", true, true, "explicit"}),
    [](const ::testing::TestParamInfo<found_case>& info) { return std::string(info.param.name); });

// With neither option nor variable set, the search falls to PATH, which the test has emptied of
// Wine.
struct missing_case {
  const char* name;
  const char* option;    // --wine, or null
  const char* variable;  // VESK_WINE, or null
  const char* error;
};

// Named by its case, not by its bytes, in test lists.
void PrintTo(const missing_case& c, std::ostream* out) { *out << c.name; }

class WineMissing : public WineEnvironment, public ::testing::WithParamInterface<missing_case> {};

TEST_P(WineMissing, SaysWhatToDo) {
  const missing_case& c = GetParam();
  ::setenv("PATH", root_.c_str(), 1);  // no wine there
  if (c.variable) ::setenv("VESK_WINE", c.variable, 1);
  std::string error;
  EXPECT_FALSE(wine_environment::start(c.option ? c.option : "", nullptr, error));
  EXPECT_NE(error.find(c.error), std::string::npos) << error;
}

// The two named programs fail differently, one being absent and the other a file without execute
// permission, yet share one wording that tells where the name came from.
INSTANTIATE_TEST_SUITE_P(
    , WineMissing,
    ::testing::Values(
        missing_case{"nowhere", nullptr, nullptr,
                     "wine is not on PATH. Install it (Debian, as root: dpkg --add-architecture "
                     "i386 && apt-get update && apt-get install wine wine32:i386), or name it "
                     "with --wine PATH or VESK_WINE"},
        missing_case{"option_not_a_program", "/nonexistent/wine", nullptr,
                     "the Wine named by --wine (/nonexistent/wine) is not an executable file"},
        missing_case{"variable_not_a_program", nullptr, "/etc/passwd",
                     "the Wine named by VESK_WINE (/etc/passwd) is not an executable file"}),
    [](const ::testing::TestParamInfo<missing_case>& info) {
      return std::string(info.param.name);
    });

// A Wine that is there but does not start is named as what failed, with its
// status and its last words, before any prefix is touched.
TEST_F(WineEnvironment, AWineThatDoesNotStartIsNamedWithItsStatusAndLastLines) {
  const std::string broken = root_ + "/broken";
  ::mkdir(broken.c_str(), 0700);
  // One line goes to standard output and one to standard error; the message expected below holds
  // both, in order, so both streams have to be captured.
  writeScript(broken + "/wine",
              "#!/bin/sh\necho one\necho 'wine: could not load ntdll.so' >&2\nexit 3\n");
  writeScript(broken + "/wineserver", fakeWineserver);
  // The option goes first, while VESK_WINE is still unset. The second round sets the variable and
  // passes no option, so each message can name only its own source.
  for (const bool byOption : {true, false}) {
    SCOPED_TRACE(byOption ? "--wine" : "VESK_WINE");
    if (!byOption) ::setenv("VESK_WINE", (broken + "/wine").c_str(), 1);
    std::string error;
    EXPECT_FALSE(wine_environment::start(byOption ? broken + "/wine" : "", nullptr, error));
    EXPECT_EQ(error, "Wine (" + broken + "/wine, named by " + (byOption ? "--wine" : "VESK_WINE") +
                         ") does not start: `" + broken +
                         "/wine --version` ended with exit status 3; the end of what it printed:"
                         "\n  one\n  wine: could not load ntdll.so\nCheck that Wine runs here (" +
                         broken +
                         "/wine --version), or name another Wine with --wine PATH or "
                         "VESK_WINE");
  }
  // The broken wine logs nothing itself, so an empty log shows that its wineserver was not called
  // either.
  EXPECT_EQ(readAll(log_), "");
}

TEST_F(WineEnvironment, APrefixThatFailsToBeMadeShowsWineSayingWhyAndIsMadeAgainNextTime) {
  ::setenv("FAKE_BOOT_FAILS", "1", 1);
  std::string error;
  // The progress callback is null although making the prefix does begin, so start has to work
  // without one.
  EXPECT_FALSE(wine_environment::start("", nullptr, error));
  EXPECT_NE(error.find("making the Wine prefix " + prefix_ + " failed (wine wineboot -i exited 1)"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("it looks like wine32 is missing"), std::string::npos) << error;
  EXPECT_NE(error.find("apt-get install wine wine32:i386"), std::string::npos) << error;

  ::unsetenv("FAKE_BOOT_FAILS");
  std::vector<std::string> progress;
  start(&progress).reset();
  // Two lines, as on a first use, show that the failed attempt was not taken for a finished
  // prefix.
  EXPECT_EQ(progress.size(), 2u);
}

TEST_F(WineEnvironment, KeepsOneServerForItsLifeAndStopsItAtTheEnd) {
  auto environment = start();
  ASSERT_TRUE(serverRunning());
  // Read while the server runs, as the script deletes its pid file when it stops.
  const pid_t server = fakeServer();
  // Wine's services were started by a program of its own, not by the runner.
  EXPECT_NE(readAll(log_).find("wine cmd /c exit"), std::string::npos);
  environment.reset();
  EXPECT_TRUE(serverStops());
  // serverStops is also satisfied when the pid file is gone, so the process itself is asked for by
  // the pid kept above.
  EXPECT_NE(::kill(server, 0), 0);
}

TEST_F(WineEnvironment, LeavesAServerItDidNotStartRunning) {
  start().reset();  // the prefix, made
  // A server of the user's own, started by hand in the prefix.
  const pid_t own = ::fork();
  // execl keeps the process id, so the pid the script writes is own, and the loop below can wait
  // for that value for up to two seconds.
  if (own == 0) {
    ::setenv("WINEPREFIX", prefix_.c_str(), 1);
    ::execl((bin_ + "/wineserver").c_str(), "wineserver", "-f", "-p", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (int i = 0; i < 100 && fakeServer() != own; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(fakeServer(), own);

  start().reset();
  // The fake server acts on SIGTERM only between its 0.05 s sleeps, so a stop wrongly sent at the
  // end above needs a moment to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(serverRunning());
  EXPECT_EQ(fakeServer(), own);
}

// The three-second boot keeps one start busy with the prefix while the other arrives. Which thread
// comes first is not fixed, so maker and waiter are told apart by their number of progress lines:
// two for the maker, one for the waiter.
TEST_F(WineEnvironment, TwoAtOnceMakeThePrefixOnceAndShareTheServerUntilTheLastEnds) {
  ::setenv("FAKE_BOOT_SECONDS", "3", 1);
  std::vector<std::string> first, second;
  std::unique_ptr<wine_environment> a, b;
  // Each thread writes only its own list and pointer, and they are read after both joins, so no
  // lock is needed.
  std::thread one([&] { a = start(&first); });
  std::thread two([&] { b = start(&second); });
  one.join();
  two.join();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(count(readAll(log_), "wine wineboot -i"), 1);
  EXPECT_EQ(count(readAll(log_), "wineserver -f -p"), 1);
  const std::vector<std::string>& maker = first.size() >= 2 ? first : second;
  const std::vector<std::string>& waiter = first.size() >= 2 ? second : first;
  EXPECT_EQ(maker.size(), 2u);
  ASSERT_EQ(waiter.size(), 1u);
  EXPECT_EQ(waiter[0], "waiting for another vesk-host to finish with the Wine prefix " + prefix_);

  a.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(serverRunning()) << "the first to end stopped the server the second still uses";
  b.reset();
  EXPECT_TRUE(serverStops());
}

// Ctrl-C, a crash or SIGKILL end vesk-host without its destructors.
TEST_F(WineEnvironment, StopsTheServerWhenItsProcessIsKilled) {
  // Makes the prefix beforehand, so the child below has only to start the server.
  start().reset();
  const pid_t user = ::fork();
  if (user == 0) {
    std::string error;
    // The child ends by a signal either way and never returns into the test program. The signal
    // carries the result: SIGKILL when the start worked, SIGTERM when it did not, which the parent
    // checks below.
    auto environment = wine_environment::start("", nullptr, error);
    ::kill(::getpid(), environment ? SIGKILL : SIGTERM);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(user, &status, 0), user);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_TRUE(serverStops());
  // The line break in the text keeps a logged "wineserver -k0" from matching.
  EXPECT_NE(readAll(log_).find("wineserver -k\n"), std::string::npos);
}

}  // namespace
