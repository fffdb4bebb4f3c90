// runner_seam against the real runner: the calls and their nested commands,
// the buffers of both sides, the plug-in's output where it falls, and a
// crash, a hang, an exception and a broken runner each named. It runs the
// native runner on the .so modules; with VESK_TEST_WINE (the wine program)
// and VESK_TEST_WIN32_BIN (the win32 build's bin folder) set, the Windows
// runner under Wine on the same modules built as DLLs.
#include "runner_seam.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "runner_protocol.h"

namespace {

using namespace vesk_host;
using namespace std::chrono_literals;

// Records every call back in one list, in order, and answers "TG" with a
// buffer of its own, so that a hand-back can be checked as the same pointer.
class recording_host : public command_receiver {
 public:
  std::vector<std::string> calls;
  std::vector<std::string> buffers;  // stable: reserved
  std::set<const void*> handedOut;
  std::vector<const void*> handedBack;

  std::string tgReply = "value=0";

  recording_host() { buffers.reserve(64); }

  char* command(const char* text, int kind) override {
    if (kind == 5) {
      handedBack.push_back(text);
      calls.push_back(std::string("5:") + (handedOut.count(text) ? "ours"
                                           : text                ? "foreign"
                                                                 : "null"));
      return nullptr;
    }
    calls.push_back(std::to_string(kind) + ":" + (text ? text : "(null)"));
    if (text && std::strncmp(text, "TG ", 3) == 0) {
      buffers.push_back(tgReply);
      handedOut.insert(buffers.back().c_str());
      return &buffers.back()[0];
    }
    if (text && std::strncmp(text, "PS ", 3) == 0) return kept;
    return nullptr;
  }
  void diagnostic(const std::string& line) override { calls.push_back("debug:" + line); }

  char kept[3] = {'o', 'k', '\0'};
};

// Where the modules and the runner are: this build's, or the Windows build's.
struct runner_world {
  bool windows = false;
  std::vector<std::string> argv{VESK_RUNNER};
  std::string moduleDir = TEST_MODULE_DIR;
  std::string quenlor = QUENLOR;
  std::string suffix = ".so";
};

const runner_world& world() {
  static const runner_world chosen = [] {
    runner_world w;
    const char* wine = std::getenv("VESK_TEST_WINE");
    const char* bin = std::getenv("VESK_TEST_WIN32_BIN");
    if (wine && *wine && bin && *bin) {
      w.windows = true;
      w.argv = {wine, std::string(bin) + "/vesk-plugin-runner.exe"};
      w.moduleDir = bin;
      w.quenlor = std::string(bin) + "/Quenlor.dll";
      w.suffix = ".dll";
    }
    return w;
  }();
  return chosen;
}

runner_seam nativeSeam(std::chrono::milliseconds timeout = 10s) {
  return runner_seam(world().argv, {}, timeout);
}

std::string testModule(const std::string& behaviour) {
  return world().moduleDir + "/test_module_" + behaviour + world().suffix;
}

callback_data press(const std::string& control) {
  callback_data d;
  d.what = callback_data::form::button;
  d.panel = "1";
  d.control = control;
  d.serial = 1;
  return d;
}

callback_data text(const std::string& t) {
  callback_data d;
  d.what = callback_data::form::bytes;
  d.bytes = t + '\0';
  return d;
}

TEST(RunnerSeam, DrivesQuenlorAsInProcess) {
  runner_seam seam = nativeSeam();
  std::string error;
  ASSERT_TRUE(seam.load(world().quenlor, error)) << error;
  if (world().windows) {
    EXPECT_EQ(seam.mode(), "Windows runner under Wine");
    EXPECT_EQ(seam.runner().pointerSize, 4u);
    EXPECT_EQ(seam.moduleVersion(), "1.0.0.1 (Panel used to assign CCU to Studio)");
  } else {
    EXPECT_EQ(seam.mode(), "native runner");
    EXPECT_EQ(seam.runner().pointerSize, sizeof(void*));
  }
  recording_host host;
  std::optional<call_fault> fault;
  ASSERT_TRUE(seam.create(host, "/panels", fault));
  EXPECT_FALSE(fault);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"0:PS '1' '/panels/CCU_Allocate.vesk_ui'"}));
  host.calls.clear();

  const std::uint64_t before = seam.roundTrips();
  const callback_outcome pressed = seam.callback(2, press("CCU_4"));
  EXPECT_FALSE(pressed.fault);
  // The call and its one "TG": every other command is answered in the runner.
  EXPECT_EQ(seam.roundTrips() - before, 2u);
  EXPECT_FALSE(pressed.returned);
  // The reply goes back as the host's own pointer, right after the read.
  const std::vector<std::string> road(host.calls.begin() + 10, host.calls.end());
  EXPECT_EQ(road, (std::vector<std::string>{
                      "0:CE '1' 'CCU_4'", "0:TP 'statesheet=TQSourceSelected' '1' 'CCU_4'",
                      "0:TG '1' '4' 'value'", "5:ours", "0:CE '1' 'Allocate_A'",
                      "0:CE '1' 'Allocate_C'", "0:CE '1' 'Cancel'"}));
  ASSERT_EQ(host.handedBack.size(), 1u);
  EXPECT_EQ(host.handedBack[0], host.buffers[0].c_str());

  ASSERT_FALSE(seam.callback(3, text("myParam=abc")).fault);
  const callback_outcome reply = seam.callback(3, text("return=myParam"));
  EXPECT_TRUE(reply.returned);
  EXPECT_EQ(reply.text, "myParam=abc");
  callback_data back;
  back.what = callback_data::form::reply;
  back.word = reply.handle;
  const callback_outcome released = seam.callback(5, back);
  EXPECT_FALSE(released.fault);
  EXPECT_FALSE(released.returned);

  EXPECT_TRUE(seam.echo(std::string("\0 bytes", 7)));
  EXPECT_TRUE(host.calls.empty() || host.calls.back() != "0:AS");

  host.calls.clear();
  EXPECT_FALSE(seam.destroy());
  EXPECT_EQ(host.calls, (std::vector<std::string>{"0:AS"}));
  // Under the sanitizers, a fault of the runner's own ends it otherwise.
  EXPECT_EQ(seam.finish(), "exit status 0");
}

// Quenlor's one diagnostic, a reply for another property, goes to the
// debugger output: under Wine through OutputDebugStringA, caught by the runner.
TEST(RunnerSeam, ShowsDebuggerOutputWhereItFalls) {
  runner_seam seam = nativeSeam();
  std::string error;
  ASSERT_TRUE(seam.load(world().quenlor, error)) << error;
  recording_host host;
  host.tgReply = "Value=1";
  std::optional<call_fault> fault;
  ASSERT_TRUE(seam.create(host, "/panels", fault));
  host.calls.clear();
  ASSERT_FALSE(seam.callback(2, press("CCU_2")).fault);
  const std::vector<std::string> tail(host.calls.end() - 6, host.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "0:TG '1' '2' 'value'", "5:ours",
                      "debug:textGet: value returned \"Value\" was not the value requested "
                      "\"value\" (value returned was \"Value=1\" from control \"2\", on panel "
                      "\"1\")",
                      "0:CE '1' 'Allocate_A'", "0:CE '1' 'Allocate_C'", "0:CE '1' 'Cancel'"}));
}

struct hand_back_case {
  const char* name;
  const char* behaviour;
  std::vector<std::string> afterRead;  // the calls after "TG"
};
void PrintTo(const hand_back_case& c, std::ostream* out) { *out << c.name; }

class HandBack : public ::testing::TestWithParam<hand_back_case> {};

// What the plug-in does with the runner's copy reaches the host as what it
// would have done with the host's own buffer.
TEST_P(HandBack, ReachesTheHostAsInProcess) {
  runner_seam seam = nativeSeam();
  std::string error;
  ASSERT_TRUE(seam.load(testModule(GetParam().behaviour), error)) << error;
  recording_host host;
  std::optional<call_fault> fault;
  ASSERT_TRUE(seam.create(host, "/p", fault));
  host.calls.clear();
  ASSERT_FALSE(seam.callback(2, press("Lamp")).fault);
  ASSERT_FALSE(host.calls.empty());
  EXPECT_EQ(host.calls.front(), "0:TG '1' 'Lamp' 'value'");
  EXPECT_EQ(std::vector<std::string>(host.calls.begin() + 1, host.calls.end()),
            GetParam().afterRead);
  for (const void* p : host.handedBack) EXPECT_EQ(p, host.buffers[0].c_str());
}

INSTANTIATE_TEST_SUITE_P(Modules, HandBack,
                         ::testing::Values(hand_back_case{"once", "keeps_contract", {"5:ours"}},
                                           hand_back_case{
                                               "twice", "hands_back_twice", {"5:ours", "5:ours"}},
                                           hand_back_case{"never", "keeps_replies", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Answers every "TG" with a big reply of its own, freed when it comes back,
// so that what grows is the runner's, not this host's.
class big_reply_host : public command_receiver {
 public:
  explicit big_reply_host(std::size_t size) : reply_("value=" + std::string(size, 'v')) {}
  char* command(const char* text, int kind) override {
    if (kind == 5) {
      for (auto at = out_.begin(); at != out_.end(); ++at)
        if (at->get() == text) {
          out_.erase(at);
          break;
        }
      return nullptr;
    }
    if (!text || std::strncmp(text, "TG ", 3) != 0) return nullptr;
    out_.emplace_back(new char[reply_.size() + 1]);
    std::memcpy(out_.back().get(), reply_.c_str(), reply_.size() + 1);
    return out_.back().get();
  }
  void diagnostic(const std::string&) override {}
  std::size_t stillOut() const { return out_.size(); }

 private:
  std::string reply_;
  std::vector<std::unique_ptr<char[]>> out_;
};

// The runner keeps the copies of returned replies within the reply window's
// bytes, not one for each of the last 4,096 reads.
TEST(RunnerSeam, KeepsReturnedRepliesWithinTheWindow) {
  runner_seam seam = nativeSeam(60s);
  std::string error;
  ASSERT_TRUE(seam.load(world().quenlor, error)) << error;
  big_reply_host host(256 * 1024);
  std::optional<call_fault> fault;
  ASSERT_TRUE(seam.create(host, "/panels", fault));
  for (int i = 0; i < 1200; ++i) {
    ASSERT_FALSE(seam.callback(2, press("CCU_4")).fault) << i;
    ASSERT_FALSE(seam.callback(2, press("Cancel")).fault) << i;
  }
  EXPECT_EQ(host.stillOut(), 0u);
  EXPECT_FALSE(seam.destroy());
  EXPECT_EQ(seam.finish(), "exit status 0");
  // The largest child reaped so far: the runners of this program.
  rusage children{};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's quarantine holds freed copies on purpose: no figure here.
  (void)children;
#else
  EXPECT_LT(children.ru_maxrss, 40L * 1024) << "kB at the runner's peak";
#endif
}

// Messages larger than a ring go on the pipe, either way, and the next
// ones through the rings again: a reply to "TG" and a kind-3 text the
// host sends, and the parameter the plug-in answers with.
TEST(RunnerSeam, CarriesWhatNoRingHolds) {
  runner_seam seam = nativeSeam(60s);
  std::string error;
  ASSERT_TRUE(seam.load(world().quenlor, error)) << error;
  big_reply_host host(3 * 1024 * 1024 / 2);
  std::optional<call_fault> fault;
  ASSERT_TRUE(seam.create(host, "/panels", fault));
  for (int i = 0; i < 2; ++i) {
    ASSERT_FALSE(seam.callback(2, press("CCU_4")).fault) << i;
    ASSERT_FALSE(seam.callback(2, press("Cancel")).fault) << i;
  }
  EXPECT_EQ(host.stillOut(), 0u);
  // Each reply of the plug-in's is handed back, as a host does.
  const auto ask = [&](const std::string& request) {
    const callback_outcome reply = seam.callback(3, text(request));
    if (reply.returned) {
      callback_data back;
      back.what = callback_data::form::reply;
      back.word = reply.handle;
      EXPECT_FALSE(seam.callback(5, back).fault);
    }
    return reply.text;
  };
  const std::string value(3 * 1024 * 1024 / 2, 'p');
  ask("myParam=" + value);
  EXPECT_EQ(ask("return=myParam"), "myParam=" + value);
  ask("myParam=abc");
  EXPECT_EQ(ask("return=myParam"), "myParam=abc");
  EXPECT_FALSE(seam.destroy());
  EXPECT_EQ(seam.finish(), "exit status 0");
}

TEST(RunnerSeam, ShowsOutputWhereItFalls) {
  runner_seam seam = nativeSeam();
  std::string error;
  ASSERT_TRUE(seam.load(testModule("noisy"), error)) << error;
  recording_host host;
  std::optional<call_fault> fault;
  ASSERT_TRUE(seam.create(host, "/p", fault));
  host.calls.clear();
  ASSERT_FALSE(seam.callback(2, press("Lamp")).fault);
  EXPECT_EQ(host.calls,
            (std::vector<std::string>{"0:TG '1' 'Lamp' 'value'", "debug:noisy: read value=0",
                                      "5:ours", "debug:noisy: a last line without its line feed"}));
}

struct fault_case {
  const char* name;
  const char* behaviour;
  int kind;
  call_fault::kind what;
  const char* cause;
};
void PrintTo(const fault_case& c, std::ostream* out) { *out << c.name; }

class Fault : public ::testing::TestWithParam<fault_case> {};

// A DLL crashes with a Windows exception, and an exception cannot leave it:
// it ends in std::terminate, as it would in the facility's host.
fault_case windowsFault(fault_case c) {
  if (c.what == call_fault::kind::crash)
    c.cause = "crashed with Windows exception 0xc0000005 (an access violation) at 0x";
  if (c.what == call_fault::kind::exception) {
    c.what = call_fault::kind::crash;
    c.cause = "crashed: abort() was called";
  }
  return c;
}

TEST_P(Fault, IsNamed) {
  runner_seam seam = nativeSeam(1500ms);
  std::string error;
  ASSERT_TRUE(seam.load(testModule(GetParam().behaviour), error)) << error;
  recording_host host;
  std::optional<call_fault> fault;
  ASSERT_TRUE(seam.create(host, "/p", fault));
  const auto started = std::chrono::steady_clock::now();
  const callback_outcome outcome = seam.callback(GetParam().kind, callback_data{});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  ASSERT_TRUE(outcome.fault);
  const fault_case expected = world().windows ? windowsFault(GetParam()) : GetParam();
  EXPECT_EQ(outcome.fault->what, expected.what);
  EXPECT_NE(outcome.fault->cause.find(expected.cause), std::string::npos) << outcome.fault->cause;
  // After a crash or a hang there is no plug-in left to call.
  host.calls.clear();
  const std::optional<call_fault> after = seam.destroy();
  if (expected.what == call_fault::kind::exception) {
    EXPECT_FALSE(after);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"0:AS"}));
  } else {
    ASSERT_TRUE(after);
    EXPECT_EQ(after->what, call_fault::kind::lost);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modules, Fault,
    ::testing::Values(fault_case{"crash", "crashes_on_kind6", 6, call_fault::kind::crash,
                                 "crashed with signal 11 (SIGSEGV, an invalid memory access)"},
                      fault_case{"hang", "hangs_on_kind1", 1, call_fault::kind::hang,
                                 "did not return within 1.5 s; the runner was ended"},
                      fault_case{"exception", "throws_on_kind7", 7, call_fault::kind::exception,
                                 "raised an exception: kind 7 is not for me"}),
    [](const auto& info) { return std::string(info.param.name); });

// A call that ends in the middle, after commands the runner answered itself
// and a line of output: the host still sees all of it, in order, first.
struct mid_call_case {
  const char* name;
  const char* behaviour;
  call_fault::kind what;
  const char* line;
};
void PrintTo(const mid_call_case& c, std::ostream* out) { *out << c.name; }

class MidCall : public ::testing::TestWithParam<mid_call_case> {};

TEST_P(MidCall, ShowsWhatWasSentBeforeTheEnd) {
  runner_seam seam = nativeSeam(1500ms);
  std::string error;
  ASSERT_TRUE(seam.load(testModule(GetParam().behaviour), error)) << error;
  recording_host host;
  std::optional<call_fault> fault;
  ASSERT_TRUE(seam.create(host, "/p", fault));
  host.calls.clear();
  const callback_outcome outcome = seam.callback(2, press("Lamp"));
  ASSERT_TRUE(outcome.fault);
  EXPECT_EQ(outcome.fault->what, GetParam().what) << outcome.fault->cause;
  EXPECT_EQ(host.calls, (std::vector<std::string>{"0:TG '1' 'Lamp' 'value'", GetParam().line,
                                                  "5:ours", "0:CE '1' 'Confirm'"}));
}

INSTANTIATE_TEST_SUITE_P(
    Modules, MidCall,
    ::testing::Values(
        mid_call_case{"crash", "crashes_in_press", call_fault::kind::crash, "debug:about to crash"},
        mid_call_case{"hang", "hangs_in_press", call_fault::kind::hang, "debug:about to hang"}),
    [](const auto& info) { return std::string(info.param.name); });

// More than the ring holds in one call goes on the pipe, in its place.
TEST(RunnerSeam, KeepsTheOrderPastWhatTheRingHolds) {
  runner_seam seam = nativeSeam();
  std::string error;
  ASSERT_TRUE(seam.load(testModule("floods_the_ring"), error)) << error;
  recording_host host;
  std::optional<call_fault> fault;
  ASSERT_TRUE(seam.create(host, "/p", fault));
  host.calls.clear();
  const std::uint64_t before = seam.roundTrips();
  ASSERT_FALSE(seam.callback(2, press("Lamp")).fault);
  EXPECT_EQ(seam.roundTrips() - before, 2u) << "the call and its TG";
  std::vector<std::string> seen;
  int sent = 0;
  for (const std::string& call : host.calls) {
    if (call == "0:CE '1' 'Confirm'") {
      ++sent;
    } else if (call.rfind("debug:", 0) == 0) {
      seen.push_back(call + " after " + std::to_string(sent));
    }
  }
  EXPECT_EQ(sent, 30000);
  EXPECT_EQ(seen, (std::vector<std::string>{"debug:sent 10000 after 10000",
                                            "debug:sent 20000 after 20000",
                                            "debug:sent 30000 after 30000"}));
  EXPECT_EQ(host.calls.back(), "5:ours");
  // The next call starts with the ring to itself again.
  host.calls.clear();
  ASSERT_FALSE(seam.callback(1, callback_data{}).fault);
  EXPECT_TRUE(host.calls.empty());
}

TEST(RunnerSeam, KeepsWhatTheCrashedPluginPrinted) {
  runner_seam seam = nativeSeam();
  std::string error;
  ASSERT_TRUE(seam.load(testModule("fake_reports"), error)) << error;
  recording_host host;
  std::optional<call_fault> fault;
  ASSERT_TRUE(seam.create(host, "/p", fault));
  host.calls.clear();
  ASSERT_TRUE(seam.callback(6, callback_data{}).fault);
  // Its standard output too: both are the plug-in's own, shown, not obeyed.
  EXPECT_EQ(host.calls,
            (std::vector<std::string>{"debug:reason: all fine here", "debug:info: nothing happened",
                                      "debug:call: none", "debug:reason: all fine here",
                                      "debug:warning: none"}));
}

std::string scratchFile(const std::string& name, const std::string& content) {
  const std::string path = ::testing::TempDir() + name + std::to_string(::getpid());
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

struct refusal_case {
  const char* name;
  std::vector<std::string> argv;
  std::string module;
  const char* error;
};
void PrintTo(const refusal_case& c, std::ostream* out) { *out << c.name; }

class Refusal : public ::testing::TestWithParam<refusal_case> {};

// The plug-in can read its environment: serve's token and vesk-host's
// other settings stay with vesk-host; what the seam is given to set is set.
TEST(RunnerSeam, StartsTheRunnerWithoutVeskHostsOwnSettings) {
  ::setenv("VESK_TOKEN", "the-web-token", 1);
  ::setenv("VESK_RUNNER", "/some/runner", 1);
  runner_seam seam({"/bin/sh", "-c", "env >&2"}, {"RUNNER_SEAM_SET=yes"}, 2s);
  std::string error;
  EXPECT_FALSE(seam.load(QUENLOR, error));
  ::unsetenv("VESK_TOKEN");
  ::unsetenv("VESK_RUNNER");
  EXPECT_NE(error.find("ended before it spoke"), std::string::npos) << error;
  EXPECT_NE(error.find("\n  RUNNER_SEAM_SET=yes"), std::string::npos) << error;
  EXPECT_NE(error.find("\n  PATH="), std::string::npos) << error;
  EXPECT_EQ(error.find("VESK_"), std::string::npos) << error;
}

TEST_P(Refusal, SaysWhatIsWrong) {
  runner_seam seam(GetParam().argv, {}, 2s);
  std::string error;
  EXPECT_FALSE(seam.load(GetParam().module, error));
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

// A program that says frames and then waits, as a runner would.
std::vector<std::string> speaking(const std::string& frames) {
  static int made = 0;
  return {"/bin/sh", "-c", "cat \"$0\"; sleep 10",
          scratchFile("runner_frames_" + std::to_string(++made) + "_", frames)};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::Values(
        refusal_case{"no_such_program",
                     {"/nonexistent/vesk-plugin-runner"},
                     QUENLOR,
                     "cannot start /nonexistent/vesk-plugin-runner"},
        refusal_case{"silent_program",
                     {"/bin/sh", "-c", "echo not a runner >&2"},
                     QUENLOR,
                     "ended before it spoke (exit status 0); is it a vesk-plugin-runner?\n  "
                     "not a runner"},
        refusal_case{"other_protocol",
                     speaking(vesk_runner::encode(vesk_runner::hello{99, "old runner", 8, false})),
                     QUENLOR,
                     "(old runner) speaks protocol 99, this vesk-host speaks protocol 5: use the "
                     "runner built with this vesk-host"},
        refusal_case{"junk", speaking(std::string("\x05\0\0\0\x42junk", 9)), QUENLOR,
                     "does not speak the runner protocol: a message of unknown type 66"},
        refusal_case{"no_factory", world().argv, testModule("no_factory"),
                     "does not export load_vesk_client_script"},
        refusal_case{"not_a_module", world().argv, PANEL_FILE, "cannot load"}),
    [](const auto& info) { return std::string(info.param.name); });

// A runner that loads, then goes wrong in the first call, as the script says.
struct lost_case {
  const char* name;
  std::string frames;  // after hello and loaded
  const char* then;    // shell, once the frames are out
  call_fault::kind what;
  const char* cause;
};
void PrintTo(const lost_case& c, std::ostream* out) { *out << c.name; }

class LostRunner : public ::testing::TestWithParam<lost_case> {};

TEST_P(LostRunner, EndsTheCallWithTheReason) {
  using namespace vesk_runner;
  const std::string frames = encode(hello{protocolVersion, "scripted", 8, false}) +
                             encode(loaded{true, "", ""}) + GetParam().frames;
  static int made = 0;
  runner_seam seam({"/bin/sh", "-c", std::string("cat \"$0\"; ") + GetParam().then,
                    scratchFile("lost_frames_" + std::to_string(++made) + "_", frames)},
                   {}, 5s);
  std::string error;
  ASSERT_TRUE(seam.load("any.so", error)) << error;
  recording_host host;
  std::optional<call_fault> fault;
  EXPECT_FALSE(seam.create(host, "/p", fault));
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->what, GetParam().what);
  EXPECT_NE(fault->cause.find(GetParam().cause), std::string::npos) << fault->cause;
  const callback_outcome after = seam.callback(1, callback_data{});
  ASSERT_TRUE(after.fault);
  EXPECT_EQ(after.fault->cause, "was not made: the runner is gone");
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, LostRunner,
    ::testing::Values(
        lost_case{"exits", "", "exit 0", call_fault::kind::lost,
                  "ended the runner: it exited during the call (exit status 0)"},
        lost_case{"killed", "", "kill -SEGV $$", call_fault::kind::crash,
                  "crashed with signal 11 (SIGSEGV, an invalid memory access)"},
        lost_case{"answers_out_of_turn", vesk_runner::encode(vesk_runner::destroyed{}), "sleep 10",
                  call_fault::kind::lost,
                  "broke the runner protocol (destroyed where created was due); the runner was "
                  "ended"},
        lost_case{"sends_junk", std::string("\x02\0\0\0\x63\x01", 6), "sleep 10",
                  call_fault::kind::lost,
                  "broke the runner protocol (a message of unknown type 99); the runner was "
                  "ended"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
