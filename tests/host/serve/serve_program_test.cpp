// vesk-host serve as a program: how it starts, refuses and ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "crash_source_lines.h"
#include "event_stream_reader.h"
#include "http_client.h"
#include "launched_program.h"

namespace {

// vesk-host with these arguments; openFiles: the open-file limit it runs
// under, soft and hard (0: ours).
struct served_program : vesk_test::launched_program {
  // The base class starts the program from a finished launch, so how() has to run before any
  // member of this object exists. That is why it is static.
  explicit served_program(const std::vector<std::string>& arguments, rlim_t openFiles = 0)
      : launched_program(how(arguments, openFiles)) {}

  static vesk_test::launch how(const std::vector<std::string>& arguments, rlim_t openFiles) {
    vesk_test::launch l;
    // argv starts with the program itself, as exec expects, and the caller's arguments follow.
    l.argv = {VESK_HOST};
    l.argv.insert(l.argv.end(), arguments.begin(), arguments.end());
    l.openFiles = openFiles;
    return l;
  }

  // A client for the address the server printed, with its token; none when
  // it printed none.
  std::unique_ptr<vesk_test::http_client> client() {
    // A port of 0 means that no address was found in the output, as when the program refused to
    // start. Tests therefore check the pointer before they use it and print the program's text if
    // it is null.
    const vesk_test::served_address address = vesk_test::servedAddress(*this);
    if (!address.port) return nullptr;
    auto c = std::make_unique<vesk_test::http_client>("127.0.0.1", address.port);
    c->set_default_headers({{"Authorization", "Bearer " + address.token}});
    return c;
  }
};

// Builds the path from the behaviour's name: "hangs_on_kind1" gives the file
// test_module_hangs_on_kind1 with the platform's module suffix.
std::string testModule(const std::string& behaviour) {
  return std::string(TEST_MODULE_DIR) + "/test_module_" + behaviour + MODULE_SUFFIX;
}

// The module throws on kind 7 only. Kind 1 is sent before and after the restart, so its change
// from 503 to 200 shows that it was refused for the plug-in's state and not for itself.
TEST(serve_program, AnExceptionOutOfThePluginLeavesItServingUntilARestartAndTheEndSaysSo) {
  served_program serve({"serve", testModule("throws_on_kind7"), "--port", "0"});
  const auto client = serve.client();
  ASSERT_TRUE(client) << serve.text();
  EXPECT_EQ(client->Post("/api/notify", R"({"kind":7})", "application/json").status, 503);
  EXPECT_EQ(client->Post("/api/notify", R"({"kind":1})", "application/json").status, 503);
  EXPECT_EQ(client->Get("/api/state").status, 200);
  EXPECT_EQ(client->Post("/api/restart", "{}", "application/json").status, 200);
  EXPECT_EQ(client->Post("/api/notify", R"({"kind":1})", "application/json").status, 200);
  ::kill(serve.pid(), SIGINT);
  // The restart mended the service but not the outcome: a plug-in that failed at some time makes
  // the whole run end with 3, even after an orderly SIGINT.
  EXPECT_EQ(serve.exitStatus(), 3) << serve.text();
  EXPECT_NE(serve.text().find("the plug-in is down; the server goes on"), std::string::npos)
      << serve.text();
  // Says "once", although two notices were answered with 503: the refused kind 1 never reached the
  // plug-in and so is no failure of it.
  EXPECT_NE(
      serve.text().find("result: the plug-in failed once while served, last: callback kind 7 "
                        "with null raised an exception: kind 7 is not for me (exit status 3)"),
      std::string::npos)
      << serve.text();
}

// A test module that fails and the notice that makes it do so. behaviour picks the module through
// testModule(), and cause is the beginning of the text expected right after the call's name.
struct runner_failure {
  const char* name;
  const char* behaviour;
  int kind;           // the notice it fails on
  const char* cause;  // how the trace names it
};

// Lets GoogleTest print the case by its name instead of its bytes.
void PrintTo(const runner_failure& f, std::ostream* out) { *out << f.name; }

// These modules really crash or hang, which a server could not outlive if they ran in its own
// process.
class serve_out_of_process : public ::testing::TestWithParam<runner_failure> {};

TEST_P(serve_out_of_process, AFailedPluginIsNamedAndARestartBringsAFreshRunner) {
  const runner_failure& f = GetParam();
  // The short timeout is there for the Hang case, whose expected cause quotes it: "did not return
  // within 1.5 s". The Crash case ends before it matters.
  served_program serve({"serve", testModule(f.behaviour), "--port", "0", "--call-timeout", "1.5"});
  const auto client = serve.client();
  ASSERT_TRUE(client) << serve.text();
  const std::string notice = std::string(R"({"kind":)") + std::to_string(f.kind) + "}";
  const auto failed = client->Post("/api/notify", notice, "application/json");
  EXPECT_EQ(failed.status, 503) << failed.body;
  // The space at the end joins it to the cause. The Crash case gives "callback kind 6 with null
  // crashed with signal 11", and the same text is looked for in the answer and in the result line
  // at the end.
  const std::string call = "callback kind " + std::to_string(f.kind) + " with null ";
  EXPECT_NE(failed.body.find(call + f.cause), std::string::npos) << failed.body;
  EXPECT_EQ(client->Get("/api/state").status, 200);
  // Kind 7 is one that neither module fails on, so this 503 comes from the plug-in being down, and
  // the 200 after the restart shows a working runner.
  EXPECT_EQ(client->Post("/api/notify", R"({"kind":7})", "application/json").status, 503);
  const auto restarted = client->Post("/api/restart", "{}", "application/json");
  EXPECT_EQ(restarted.status, 200) << restarted.body;
  EXPECT_EQ(client->Post("/api/notify", R"({"kind":7})", "application/json").status, 200);
  ::kill(serve.pid(), SIGINT);
  EXPECT_EQ(serve.exitStatus(), 3) << serve.text();
  EXPECT_NE(
      serve.text().find("result: the plug-in failed once while served, last: " + call + f.cause),
      std::string::npos)
      << serve.text();
}

// The causes leave out what may follow them, such as details of the signal, since the tests search
// for them as a part of the text.
INSTANTIATE_TEST_SUITE_P(
    Runner, serve_out_of_process,
    ::testing::Values(runner_failure{"Crash", "crashes_on_kind6", 6, "crashed with signal 11"},
                      runner_failure{"Hang", "hangs_on_kind1", 1, "did not return within 1.5 s"}),
    [](const ::testing::TestParamInfo<runner_failure>& info) { return info.param.name; });

// A low open-file limit is said at start, and still serves a page: its
// stream, its files and its presses at once.
TEST(serve_program, UnderFewOpenFilesItSaysSoAndStillServesAPage) {
  // The limit applies to the launched program and not to this test, which needs files of its own
  // for the streams it reads.
  served_program serve({"serve", QUENLOR, "-p", PANEL_DIR, "--port", "0"}, 64);
  const vesk_test::served_address address = vesk_test::servedAddress(serve);
  ASSERT_TRUE(address.port) << serve.text();
  EXPECT_NE(serve.text().find("may open only 64 files, so at most"), std::string::npos)
      << serve.text();
  // With the three below, four event streams stay open until the test ends, so the file and the
  // press are served while the streams already use up part of the 64.
  vesk_test::event_stream_reader page(address.port, address.token, [](const auto&) {});
  std::vector<std::unique_ptr<vesk_test::event_stream_reader>> more;
  for (int i = 0; i < 3; ++i)
    more.push_back(std::make_unique<vesk_test::event_stream_reader>(address.port, address.token,
                                                                    [](const auto&) {}));
  auto client = serve.client();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->Get("/page.js").status, 200);
  EXPECT_EQ(client->Post("/api/press", R"({"control":"CCU_4"})", "application/json").status, 200);
}

// The same words as run and validate give it (runner_program_test's CrashLines).
TEST(serve_program, ACrashIsNamedByItsSourceLineInTheStateAndTheAnswer) {
  served_program serve({"serve", testModule("crashes_on_press"), "-p", PANEL_DIR, "--port", "0"});
  const auto client = serve.client();
  ASSERT_TRUE(client) << serve.text();
  // The expected lines are taken from the module's source, so an edit that moves the crashing line
  // does not call for a new number here. The answer to the press and the state must both hold the
  // same text.
  const std::string lines = vesk_test::pressCrashLines(TEST_MODULE_SOURCE);
  const auto pressed = client->Post("/api/press", R"({"control":"CCU_4"})", "application/json");
  EXPECT_EQ(pressed.status, 503) << pressed.body;
  EXPECT_NE(pressed.body.find(lines), std::string::npos) << pressed.body;
  const auto state = client->Get("/api/state");
  EXPECT_NE(state.body.find(lines), std::string::npos) << state.body;
  // The offset itself depends on how the module was built, so only the text up to it is compared.
  EXPECT_NE(state.body.find("test_module_crashes_on_press.so at offset 0x"), std::string::npos)
      << state.body;
}

// A --runner that logs each start before it becomes the real runner.
class runner_starts : public ::testing::Test {
 protected:
  // Sets up a folder with a copy of Quenlor that can be replaced and a script that stands in as
  // the runner. The folder is emptied first, so the count of starts begins at none.
  void SetUp() override {
    dir = std::filesystem::path(::testing::TempDir()) /
          ("serve_runner_starts_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(QUENLOR, dir / "Quenlor.so");
    const std::filesystem::path script = dir / "runner.sh";
    // Each start appends one line, and exec then turns the shell into the real runner. The process
    // the server started is thus the runner itself, and signals and exit statuses pass without a
    // shell in between. "$@" hands on the arguments unchanged, and the single quotes keep paths
    // with spaces whole.
    std::ofstream(script) << "#!/bin/sh\necho started >> '" << (dir / "starts").string()
                          << "'\nexec '" << VESK_RUNNER << "' \"$@\"\n";
    // A newly written file has no execute permission, and the server could not start the script
    // without it.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Before the first start there is no log; getline then fails at once and the count is 0.
  int starts() const {
    std::ifstream log(dir / "starts");
    int n = 0;
    for (std::string line; std::getline(log, line);) ++n;
    return n;
  }

  std::filesystem::path dir;
};

TEST_F(runner_starts, OneAtStartOnePerRestartAndOnePerReload) {
  served_program serve({"serve", (dir / "Quenlor.so").string(), "-p", PANEL_DIR, "--port", "0",
                        "--runner", (dir / "runner.sh").string(), "--watch"});
  const auto client = serve.client();
  ASSERT_TRUE(client) << serve.text();
  // One start in all, so the module is not loaded in one runner for a trial and in a second one to
  // run.
  EXPECT_EQ(starts(), 1);
  ASSERT_EQ(client->Post("/api/restart", "{}", "application/json").status, 200);
  EXPECT_EQ(starts(), 2);

  // A build's new module moved over the old: tried in a runner that then runs it.
  const std::filesystem::path next = dir / "Quenlor.so.new";
  // Copied under another name first, so the watched name never shows a file that is half written.
  std::filesystem::copy_file(QUENLOR, next);
  std::filesystem::rename(next, dir / "Quenlor.so");
  // Polls every 50 ms for up to 20 s. The state starts out empty, so the loop asks at least once;
  // if the time runs out, the check after it fails and prints the last state.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string state;
  while (std::chrono::steady_clock::now() < deadline &&
         state.find("\"loads\":3") == std::string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto res = client->Get("/api/state");
    // The server must go on answering while it reloads, so a single poll without a 200 ends the
    // test.
    ASSERT_EQ(res.status, 200) << res.body;
    state = res.body;
  }
  // Load 1 is the start, load 2 the posted restart and load 3 the one that the watch made.
  ASSERT_NE(state.find("\"loads\":3"), std::string::npos) << state;
  EXPECT_EQ(starts(), 3);
  ::kill(serve.pid(), SIGINT);
  // Restarts and reloads are no failures, so the run ends with 0 and not with the 3 of a plug-in
  // that failed.
  EXPECT_EQ(serve.exitStatus(), 0) << serve.text();
}

// A request hangs in the plug-in when SIGTERM comes. The server must not wait for the call, and
// the client that waits must get an answer rather than a closed connection.
TEST(serve_program, SigtermDuringAHangEndsTheRunnerAtOnceAndAnswersWhoWaits) {
  // With 120 s allowed per call, the timeout cannot be what ends the hang within the 10 s checked
  // at the end; only the signal can.
  served_program serve(
      {"serve", testModule("hangs_on_kind1"), "--port", "0", "--call-timeout", "120"});
  const auto client = serve.client();
  ASSERT_TRUE(client) << serve.text();
  // Keeps the client waiting for up to 60 s, so that it does not give up before the server
  // answers.
  client->set_read_timeout(std::chrono::seconds(60));
  // The post blocks until the hang ends, so it gets a thread of its own. The lambda refers to
  // client, which outlives it: client is declared earlier, and the future that std::async returns
  // waits for its thread when it is destroyed.
  auto stuck = std::async(std::launch::async, [&client] {
    return client->Post("/api/notify", R"({"kind":1})", "application/json");
  });
  // Waits until the output shows that the call has begun. A signal sent earlier could reach a
  // server with nothing hanging in it, and the test would show nothing.
  ASSERT_FALSE(serve.waitFor(R"(callback kind 1)").empty()) << serve.text();
  const auto signalled = std::chrono::steady_clock::now();
  ::kill(serve.pid(), SIGTERM);
  const auto answer = stuck.get();
  EXPECT_EQ(answer.status, 503) << answer.error;
  EXPECT_NE(answer.body.find("the server is stopping"), std::string::npos) << answer.body;
  serve.exitStatus();
  // The time covers both the answer and the end of the process, since exitStatus() waits for the
  // program to finish.
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(10)) << serve.text();
}

// Binding to all interfaces without the flag ends the program before it serves, and the text must
// name both options that bear on it.
TEST(serve_program, AnotherAddressIsRefusedUnlessAskedFor) {
  served_program serve({"serve", QUENLOR, "--bind", "0.0.0.0", "--port", "0"});
  EXPECT_EQ(serve.exitStatus(), 2);
  EXPECT_NE(serve.text().find("--allow-remote"), std::string::npos) << serve.text();
  EXPECT_NE(serve.text().find("--token"), std::string::npos) << serve.text();
}

TEST(serve_program, AnotherAddressWithTheFlagSaysWhoCanReachIt) {
  served_program serve(
      {"serve", QUENLOR, "-p", PANEL_DIR, "--bind", "0.0.0.0", "--port", "0", "--allow-remote"});
  // Waiting for this text also makes sure that the server is up before SIGINT is sent, so that the
  // signal meets a running server and leads to the orderly end checked below.
  EXPECT_FALSE(serve.waitFor("other machines can reach the panel").empty()) << serve.text();
  ::kill(serve.pid(), SIGINT);
  EXPECT_EQ(serve.exitStatus(), 0) << serve.text();
  EXPECT_NE(serve.text().find("summary:"), std::string::npos) << serve.text();
}

// Ends with 2, as a bad option does, and not with the 3 of a plug-in that failed while served. The
// text names load_vesk_client_script, the function that this module does not offer.
TEST(serve_program, AModuleThatCannotBeHadIsAUsageError) {
  served_program serve({"serve", testModule("no_factory"), "--port", "0"});
  EXPECT_EQ(serve.exitStatus(), 2);
  EXPECT_NE(serve.text().find("load_vesk_client_script"), std::string::npos) << serve.text();
}

// A token file of this process's own, holding text: ctest runs every case
// as a process of its own, at the same time, so a shared name would be
// rewritten under another case's feet.
std::string tokenFile(const std::string& name, const std::string& text) {
  const std::string path =
      std::string(::testing::TempDir()) + "/token-" + std::to_string(::getpid()) + "-" + name;
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs(text.c_str(), f);
  // Closing writes out what is buffered, so the file is complete before a server is started that
  // reads it.
  std::fclose(f);
  return path;
}

// One way of giving a token that is refused, with a part of the message that has to explain it.
struct token_case {
  const char* name;
  std::vector<std::string> arguments;  // "FILE" stands for a token file holding fileText
  const char* says;
  // Read only when an argument is "FILE". A row that uses "FILE" has to set it, because a
  // std::string cannot be made from a null pointer; the rows that name a path of their own leave
  // it out.
  const char* fileText = nullptr;
};

void PrintTo(const token_case& c, std::ostream* out) { *out << c.name; }

class serve_token_refused : public ::testing::TestWithParam<token_case> {};

// Each "FILE" is replaced by the path of a file written for this case. The case's name is part of
// that path, so no two cases share a file.
TEST_P(serve_token_refused, ExitsTwoSayingWhatToUse) {
  std::vector<std::string> arguments = {"serve", QUENLOR, "--port", "0"};
  for (const std::string& a : GetParam().arguments)
    arguments.push_back(a == "FILE" ? tokenFile(GetParam().name, GetParam().fileText) : a);
  served_program serve(arguments);
  EXPECT_EQ(serve.exitStatus(), 2);
  EXPECT_NE(serve.text().find(GetParam().says), std::string::npos) << serve.text();
}

// The token on the command line has 20 characters, which is within 16 to 128, so it is refused for
// where it stands and not for its length. The one in the TooShort row has 3 before its line end.
INSTANTIATE_TEST_SUITE_P(
    cases, serve_token_refused,
    ::testing::Values(
        token_case{"OnTheCommandLine", {"--token", "0123456789abcdef0123"}, "--token-file FILE"},
        token_case{"TooShort", {"--token-file", "FILE"}, "16 to 128", "abc\n"},
        token_case{"Empty", {"--token-file", "FILE"}, "empty", ""},
        token_case{"NotAFile", {"--token-file", "/"}, "not a regular file"},
        token_case{"Missing", {"--token-file", "/nonexistent/token"}, "No such file"}),
    [](const ::testing::TestParamInfo<token_case>& info) { return info.param.name; });

// This token has 26 characters, so its length is accepted. The file ends with a newline, as an
// editor would leave it, and that must not keep the token from being taken.
TEST(serve_program, TheTokenFromAFileIsTheOneInTheUrl) {
  const std::string token = "0123456789abcdef-from_file";
  served_program serve({"serve", QUENLOR, "-p", PANEL_DIR, "--port", "0", "--token-file",
                        tokenFile("good", token + "\n")});
  // waitFor() takes a pattern. The token holds only letters, digits, "-" and "_", which match
  // themselves, so it needs no escaping.
  EXPECT_FALSE(serve.waitFor("#token=" + token).empty()) << serve.text();
}

// The first server gets a free port from the system and stays alive to the end of the test, so the
// second one meets a port that is certainly taken. A fixed number could be in use by some other
// program.
TEST(serve_program, ABusyPortExitsTwoNamingIt) {
  served_program first({"serve", QUENLOR, "-p", PANEL_DIR, "--port", "0"});
  const int bound = vesk_test::servedAddress(first).port;
  ASSERT_TRUE(bound) << first.text();
  const std::string port = std::to_string(bound);
  served_program second({"serve", QUENLOR, "-p", PANEL_DIR, "--port", port});
  EXPECT_EQ(second.exitStatus(), 2) << second.text();
  EXPECT_NE(second.text().find("port " + port + " is in use"), std::string::npos) << second.text();
}

// What the owner side leaves behind when the process ends badly.
class serve_leftovers : public ::testing::Test {
 protected:
  // Recordings go to root itself and the server's own folders to root/tmp, so that folders() finds
  // nothing in tmp but what servers put there.
  void SetUp() override {
    root = std::filesystem::path(::testing::TempDir()) /
           ("serve_leftovers_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "tmp");
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  // The server's temporary directory is ours, so its folders can be counted.
  std::unique_ptr<served_program> start(const std::vector<std::string>& arguments) {
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    // Afterwards was serves only to tell whether the variable had been set at all, so that one
    // that was unset is unset again and not left empty.
    const char* was = std::getenv("TMPDIR");
    const std::string saved = was ? was : "";
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    // The child takes over the environment as it is when the constructor launches it, so TMPDIR
    // has to be changed before this line and can be put back right after it.
    auto program = std::make_unique<served_program>(arguments);
    if (was)
      ::setenv("TMPDIR", saved.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    return program;
  }
  // Counts only names that begin with "vesk-serve-", so other temporary files do not disturb the
  // result.
  int folders() const {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root / "tmp"))
      n += entry.path().filename().string().rfind("vesk-serve-", 0) == 0;
    return n;
  }

  std::filesystem::path root;
};

TEST_F(serve_leftovers, AFailedStartLeavesNoFolder) {
  auto serve = start({"serve", testModule("no_factory"), "--port", "0"});
  // exitStatus() waits for the program to end, so the folders are counted when it can no longer
  // make or remove one.
  EXPECT_EQ(serve->exitStatus(), 2) << serve->text();
  EXPECT_EQ(folders(), 0);
}

// Killed with no chance to write the recording's end: the file replays up to
// the kill, but says it was never finished, so it passes only when asked to.
TEST_F(serve_leftovers,
       AKilledServerLeavesARecordingThatReplaysWhenAskedAndTheNextStartClearsItsFolder) {
  auto serve =
      start({"serve", QUENLOR, "-p", PANEL_DIR, "--port", "0", "--record-dir", root.string()});
  const auto client = serve->client();
  ASSERT_TRUE(client) << serve->text();
  // The banner's line after the address, which client() may not have read yet.
  EXPECT_EQ(serve->waitFor("recordings go to (\\S+)"), std::filesystem::canonical(root).string())
      << serve->text();
  // A request without a reply gives -1, so the comparison with 200 fails and shows that no answer
  // came.
  const auto post = [&](const std::string& path, const std::string& body) {
    const auto res = client->Post(path, body, "application/json");
    return res ? res.status : -1;
  };
  ASSERT_EQ(post("/api/press", R"({"control":"CCU_2"})"), 200);
  ASSERT_EQ(post("/api/record", R"({"file":"killed.session"})"), 200);
  ASSERT_EQ(post("/api/press", R"({"control":"Allocate_A"})"), 200);
  ASSERT_EQ(post("/api/request", R"({"text":"myParam=kept"})"), 200);
  ASSERT_EQ(folders(), 1) << "the module's copy";
  ::kill(serve->pid(), SIGKILL);
  // SIGKILL cannot be caught, so the server does no cleaning up and writes no end to the
  // recording. The wait makes sure it is gone before its file is read and before the next server
  // starts.
  serve->exitStatus();

  const std::string session = (root / "killed.session").string();
  std::ifstream in(session);
  // The extra parentheses around the first argument keep this from being read as the declaration
  // of a function.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The process had no chance to write anything when it was killed, so these lines show that the
  // inputs reach the file as they happen. The missing end line is what marks the recording as cut.
  EXPECT_NE(text.find("press Allocate_A on 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("request myParam=kept expect null\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\n# End of the recording\n"), std::string::npos) << text;
  // Without the extra option the cut recording is turned down with status 1, and the message has
  // to name both the reason and the option that accepts it.
  served_program refused({"run", "--strict", "-p", PANEL_DIR, QUENLOR, session});
  EXPECT_EQ(refused.exitStatus(), 1) << text << "\n---\n" << refused.text();
  EXPECT_NE(refused.text().find("result: FAILED (exit status 1): the recording " + session +
                                " was never finished"),
            std::string::npos)
      << refused.text();
  EXPECT_NE(refused.text().find("--replay-cut replays it as it is"), std::string::npos)
      << refused.text();
  // The same command with --replay-cut passes, so the inputs and the states checked up to the kill
  // are sound and only the missing end stood in the way.
  served_program replay({"run", "--strict", "--replay-cut", "-p", PANEL_DIR, QUENLOR, session});
  EXPECT_EQ(replay.exitStatus(), 0) << text << "\n---\n" << replay.text();

  // The folder a kill left is the next server's to remove.
  EXPECT_EQ(folders(), 1);
  auto next = start({"serve", QUENLOR, "-p", PANEL_DIR, "--port", "0"});
  // client() reads the address from the output, so the new server has come up before the folders
  // are counted. One was left over and one is new, so a count of 1 means that the old one was
  // removed.
  ASSERT_TRUE(next->client()) << next->text();
  EXPECT_EQ(folders(), 1) << "only the running server's own";
  ::kill(next->pid(), SIGTERM);
  EXPECT_EQ(next->exitStatus(), 0) << next->text();
  // After SIGTERM the server ends in order and takes its own folder with it, unlike after the
  // kill.
  EXPECT_EQ(folders(), 0);
}

// Options that serve must refuse, with a part of the message it has to give.
struct usage_case {
  const char* name;
  std::vector<std::string> arguments;
  const char* said;
};

class serve_usage : public ::testing::TestWithParam<usage_case> {};

TEST_P(serve_usage, IsRefusedWithStatus2) {
  std::vector<std::string> arguments = {"serve", QUENLOR, "--port", "0"};
  // The row's options are added to a command line that is otherwise valid, so they alone can be
  // the reason for the refusal.
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  served_program serve(arguments);
  EXPECT_EQ(serve.exitStatus(), 2) << serve.text();
  EXPECT_NE(serve.text().find(GetParam().said), std::string::npos) << serve.text();
}

// NaN and infinity get a message of their own, apart from the range. NaN compares false with every
// number, so a plain test for below 0.01 or above 1000 would let it through. Zero and -2 are
// ordinary numbers below the range, and "fast" is no number at all.
INSTANTIATE_TEST_SUITE_P(
    Options, serve_usage,
    ::testing::Values(usage_case{"SpeedNan", {"--speed", "nan"}, "finite"},
                      usage_case{"SpeedInfinite", {"--speed", "inf"}, "finite"},
                      usage_case{"SpeedZero", {"--speed", "0"}, "0.01 to 1000"},
                      usage_case{"SpeedNegative", {"--speed", "-2"}, "0.01 to 1000"},
                      usage_case{"SpeedNotANumber", {"--speed", "fast"}, "a number"},
                      usage_case{"RecordDirMissing",
                                 {"--record-dir", "/nonexistent/dir"},
                                 "cannot record into /nonexistent/dir"}),
    [](const ::testing::TestParamInfo<usage_case>& info) { return info.param.name; });

}  // namespace
