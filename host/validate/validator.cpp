#include "validator.h"

#include <fmt/format.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "emulator.h"

namespace vesk_host {

namespace {

// What a check's child process has to work with: an emulator whose trace is
// watched for contract errors and malformed commands.
class check_context {
 public:
  explicit check_context(const validate_options& options)
      : options_(options),
        out_([this](trace_kind kind, const std::string& line) { watch(kind, line); }) {
    emulator_options settings;
    // Standard error goes straight to the parent, so that a sanitizer's report
    // about a crash inside the plug-in is not lost with the process.
    settings.captureDiagnostics = false;
    host_ = std::make_unique<emulator>(out_, settings);
  }

  emulator& host() { return *host_; }
  const validate_options& options() const { return options_; }

  bool start() {
    if (!host_->load(options_.module)) return false;
    return host_->create(options_.panelDirectory);
  }

  void fail(const std::string& reason) {
    ++failures_;
    for (auto& [text, times] : reasons_)
      if (text == reason) {
        ++times;
        return;
      }
    if (reasons_.size() < 5) reasons_.emplace_back(reason, 1);
  }
  bool ok() const { return failures_ == 0; }
  void info(const std::string& text) { info_ = text; }
  // Shown under the check's line even when it passes.
  void warn(const std::string& text) { warning_ = text; }

  // Buttons a real panel would let the operator press right now.
  std::vector<std::pair<std::string, std::string>> pressable() {
    std::vector<std::pair<std::string, std::string>> buttons;
    for (const panel& p : host_->panels().all())
      for (const control& c : p.controls)
        if (c.kind == control_kind::button && c.enabled) buttons.emplace_back(p.id, c.id);
    return buttons;
  }

  int finish() {
    host_->finish();
    host_.reset();
    int told = 0;
    for (const auto& [text, times] : reasons_) {
      told += times;
      if (times == 1)
        std::printf("reason: %s\n", text.c_str());
      else
        std::printf("reason: %s (%d times)\n", text.c_str(), times);
    }
    if (failures_ > told) std::printf("reason: and %d more\n", failures_ - told);
    if (!ok() && !options_.verbose)
      for (const std::string& line : tail_) std::printf("trace: %s\n", line.c_str());
    if (ok() && !info_.empty()) std::printf("info: %s\n", info_.c_str());
    if (!warning_.empty()) std::printf("warning: %s\n", warning_.c_str());
    std::fflush(stdout);
    return ok() ? 0 : brokenStatus;
  }

  // Not 1: sanitizers stop a process with status 1.
  static constexpr int brokenStatus = 3;

 private:
  void watch(trace_kind kind, const std::string& line) {
    if (options_.verbose) {
      std::printf("trace: %s\n", line.c_str());
    } else {
      tail_.push_back(line);
      if (tail_.size() > 25) tail_.pop_front();
    }
    if (kind == trace_kind::call) {
      lastCall_ = line.substr(trace::prefix(kind).size());
      // Written at once, unbuffered: if the call crashes or hangs, the parent
      // still knows which call it was.
      const std::string note = "call: " + lastCall_ + "\n";
      [[maybe_unused]] const ssize_t written = ::write(1, note.data(), note.size());
    }
    const bool malformed = host_ && host_->malformed() > seenMalformed_;
    if (host_) seenMalformed_ = host_->malformed();
    if (kind == trace_kind::error || kind == trace_kind::failure ||
        (kind == trace_kind::warning && malformed)) {
      const std::string text = line.substr(trace::prefix(kind).size());
      fail(lastCall_.empty() ? text : fmt::format("{} (during: {})", text, lastCall_));
    }
  }

  const validate_options& options_;
  trace out_;
  std::unique_ptr<emulator> host_;
  std::vector<std::pair<std::string, int>> reasons_;
  int failures_ = 0;
  std::deque<std::string> tail_;
  std::string lastCall_;
  std::string info_;
  std::string warning_;
  int seenMalformed_ = 0;
};

std::vector<char> textBlock(const std::string& text) {
  return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

// 63 bytes of 0xa5 and a NUL: data a plug-in must pass on without reading.
std::vector<char> junkBlock() {
  std::vector<char> junk(64, static_cast<char>(0xa5));
  junk.back() = '\0';
  return junk;
}

void checkLoad(check_context& c) {
  if (!c.start()) return;
  std::size_t controls = 0;
  for (const panel& p : c.host().panels().all()) controls += p.controls.size();
  const std::size_t panels = c.host().panels().all().size();
  c.host().destroy();
  c.info(
      fmt::format("the factory made an object; {} panel(s) loaded, {} controls; {} shutdown "
                  "notice(s) at deletion",
                  panels, controls, c.host().shutdownNotices()));
  // Without a panel every press meets an unknown control, and the checks that
  // rest on presses pass without having exercised anything.
  if (panels == 0)
    c.warn(
        "no panel file was loaded from the panel directory, so the presses reached no "
        "control; give --panels DIR");
}

void checkCreateDestroy(check_context& c) {
  if (!c.start()) return;
  c.host().destroy();
  for (int i = 1; i < c.options().cycles && c.ok(); ++i) {
    if (!c.host().create(c.options().panelDirectory)) return;
    c.host().destroy();
  }
  // A panel directory that is empty or names nothing: "PS" fails, the plug-in goes on.
  for (const char* odd : {"", "/nonexistent/vesk-host-validate"}) {
    if (!c.host().create(odd)) return;
    c.host().press("1", "CCU_1", "");
    c.host().destroy();
  }
  c.info(fmt::format("{} objects created and deleted", c.options().cycles + 2));
}

void checkKindsNull(check_context& c) {
  if (!c.start()) return;
  for (int kind = 1; kind <= 7; ++kind) c.host().notify(kind, nullptr, "null");
  c.info("kinds 1 to 7 with null data");
}

void checkKindsOdd(check_context& c) {
  if (!c.start()) return;
  std::vector<char> junk = junkBlock();
  std::vector<char> empty = textBlock("");
  for (const int kind : {1, 6, 7}) {
    c.host().notify(kind, junk.data(), "63 bytes of 0xa5");
    c.host().notify(kind, empty.data(), "an empty text");
  }
  std::vector<std::string> ids = {"",
                                  "CCU_",
                                  "CCU_0",
                                  "CCU_99",
                                  "CCU_-1",
                                  "CCU_2147483648",
                                  "no such control",
                                  "ActionAll",
                                  "AckAll",
                                  std::string(10000, 'x')};
  for (const panel& p : c.host().panels().all())
    for (const control& ctl : p.controls) ids.push_back(ctl.id);
  const std::vector<std::string> messages = {
      "",         "alarm", "alarm=ack", "=", std::string(40, '.'), std::string(32, '.') + "=v",
      "a.b.c=d.e"};
  std::size_t n = 0;
  for (const std::string& id : ids) {
    for (const char* panelId : {"", "0", "01", "2", "1"}) {
      c.host().press(panelId, id, messages[n++ % messages.size()]);
      if (!c.ok()) return;
    }
    c.host().press("1", "Cancel", "");
  }
  for (const std::int32_t id : {0, -1, 2, 7, 1, INT_MAX, INT_MIN}) c.host().tick(id);
  c.host().notify(5, nullptr, "null");
  c.info(fmt::format("{} odd presses, odd ticks, odd data for kinds 1, 6 and 7", n));
}

void checkKindsOutside(check_context& c) {
  if (!c.start()) return;
  std::vector<char> junk = junkBlock();
  for (const int kind : {0, 8, 9, 42, -1, -5, INT_MAX, INT_MIN}) {
    for (void* data : {static_cast<void*>(nullptr), static_cast<void*>(junk.data())}) {
      const int before = c.host().commandCalls();
      c.host().notify(kind, data, data ? "63 bytes of 0xa5" : "null");
      if (c.host().commandCalls() != before)
        c.fail(
            fmt::format("callback kind {} called the host's command(); kinds outside 1 to 7 are "
                        "ignored",
                        kind));
    }
  }
  c.info("kinds 0, 8, 9, 42, -1, -5 and the int limits, with null and odd data");
}

void checkParentRequests(check_context& c) {
  if (!c.start()) return;
  const std::vector<std::string> texts = {"return=all",
                                          "return=myParam",
                                          "return=instance",
                                          "return",
                                          "myParam=abc",
                                          "myParam",
                                          "myParam.a=def",
                                          "instance=x",
                                          "instance=x",
                                          "instance",
                                          "_events",
                                          "_events=1",
                                          "_commands",
                                          "a.b.c",
                                          "a.b=c",
                                          "x=",
                                          "=",
                                          "=v",
                                          "",
                                          std::string(33, '.'),
                                          std::string(32, '.') + "=v",
                                          "a=b=c",
                                          "\x01\x7f\xff",
                                          std::string(65536, 'r'),
                                          "return=all"};
  for (const std::string& text : texts) c.host().request(text.c_str());
  c.host().request(nullptr);
  c.info(
      fmt::format("{} requests: with and without '=', with parts, empty, null; {} replies "
                  "handed back",
                  texts.size() + 1, c.host().ledger().pluginRepliesBack()));
}

void checkBufferProtocol(check_context& c) {
  if (!c.start()) return;
  for (int pass = 0; pass < 3 && c.ok(); ++pass) {
    // A press may load panels or change them: work from ids, looked up afresh.
    std::vector<std::string> panelIds;
    for (const panel& p : c.host().panels().all()) panelIds.push_back(p.id);
    for (const std::string& panelId : panelIds) {
      for (std::size_t i = 0;; ++i) {
        const panel* now = c.host().panels().find(panelId);
        if (!now || i >= now->controls.size()) break;
        const control& ctl = now->controls[i];
        if (ctl.kind != control_kind::button || !ctl.enabled) continue;
        const std::string controlId = ctl.id;
        c.host().press(panelId, controlId, "");
        if (!c.ok()) return;
      }
    }
    c.host().advance(1000);
  }
  c.host().request("return=all");
  c.info(fmt::format("{} host replies handed out, {} handed back", c.host().ledger().handedOut(),
                     c.host().ledger().handedBack()));
}

void checkRandom(check_context& c) {
  if (!c.start()) return;
  std::mt19937 random(c.options().seed);
  const auto pick = [&random](std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
  };
  const std::vector<std::string> names = {"return",    "myParam", "instance", "_events",
                                          "_commands", "x",       ""};
  const std::vector<std::string> values = {"all", "myParam", "abc", "", "1", "a.b", "=="};
  int step = 0;
  int presses = 0;
  int requests = 0;
  for (; step < c.options().steps && c.ok(); ++step) {
    const std::size_t roll = pick(100);
    if (roll < 45) {
      const auto buttons = c.pressable();
      if (buttons.empty()) continue;
      const auto [panelId, controlId] = buttons[pick(buttons.size())];
      c.host().press(panelId, controlId, "");
      ++presses;
    } else if (roll < 75) {
      c.host().advance(static_cast<std::int64_t>(pick(2501)));
    } else if (roll < 95) {
      std::string text = names[pick(names.size())];
      if (pick(3) != 0) text += "=" + values[pick(values.size())];
      c.host().request(text.c_str());
      ++requests;
    } else {
      static const int kinds[] = {1, 6, 7};
      c.host().notify(kinds[pick(3)], nullptr, "null");
    }
  }
  if (!c.ok())
    c.fail(fmt::format("at step {} of the sequence; --seed {} repeats it", step, c.options().seed));
  c.info(
      fmt::format("seed {}: {} steps ({} presses, {} requests, {} of virtual time), then "
                  "deleted",
                  c.options().seed, step, presses, requests, seconds(c.host().now())));
}

struct check {
  const char* name;
  void (*run)(check_context&);
};

constexpr check checks[] = {
    {"load", checkLoad},
    {"create-destroy", checkCreateDestroy},
    {"kinds-null-data", checkKindsNull},
    {"kinds-odd-data", checkKindsOdd},
    {"kinds-outside-1-7", checkKindsOutside},
    {"parent-requests", checkParentRequests},
    {"buffer-protocol", checkBufferProtocol},
    {"random-sequence", checkRandom},
};

struct child_outcome {
  bool passed = false;
  std::string verdict;
  std::vector<std::string> lines;
};

[[noreturn]] void runChild(const check& which, const validate_options& options, int report) {
  ::dup2(report, 1);
  ::dup2(report, 2);
  ::close(report);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int code = check_context::brokenStatus;
  {
    check_context context(options);
    which.run(context);
    code = context.finish();
  }
  std::fflush(nullptr);
  std::exit(code);
}

child_outcome runIsolated(const check& which, const validate_options& options) {
  child_outcome outcome;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    outcome.verdict = fmt::format("could not make a pipe: {}", std::strerror(errno));
    return outcome;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    outcome.verdict = fmt::format("could not fork: {}", std::strerror(errno));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return outcome;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    ::close(pipeFds[0]);
    runChild(which, options, pipeFds[1]);
  }
  ::setpgid(pid, pid);  // as the child does: no race over which runs first
  ::close(pipeFds[1]);

  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(
                                           static_cast<long long>(options.timeoutSeconds * 1000));
  std::string output;
  bool eof = false;
  bool reaped = false;
  bool timedOut = false;
  int status = 0;
  clock::time_point reapedAt;
  while (!(eof && reaped)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (!reaped && left <= 0) {
      timedOut = true;
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      reaped = true;
      break;
    }
    // Something the child started may hold the pipe open; stop reading soon after.
    if (reaped && clock::now() - reapedAt > std::chrono::milliseconds(200)) break;
    if (!eof) {
      pollfd readable{pipeFds[0], POLLIN, 0};
      if (::poll(&readable, 1, static_cast<int>(std::clamp<long long>(left, 1, 50))) > 0) {
        char chunk[4096];
        const ssize_t got = ::read(pipeFds[0], chunk, sizeof chunk);
        if (got <= 0) {
          eof = true;
        } else {
          output.append(chunk, static_cast<std::size_t>(got));
          if (output.size() > (1u << 20)) output.erase(0, output.size() - (1u << 19));
        }
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
      reapedAt = clock::now();
    }
  }
  ::close(pipeFds[0]);

  for (std::size_t start = 0; start < output.size();) {
    const std::size_t end = output.find('\n', start);
    outcome.lines.push_back(output.substr(start, end - start));
    start = end == std::string::npos ? output.size() : end + 1;
  }
  if (timedOut) {
    outcome.verdict =
        fmt::format("did not finish within {} s and was killed", options.timeoutSeconds);
  } else if (WIFSIGNALED(status)) {
    outcome.verdict =
        fmt::format("crashed with signal {} ({})", WTERMSIG(status), ::strsignal(WTERMSIG(status)));
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    outcome.passed = true;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == check_context::brokenStatus) {
    outcome.verdict = "contract broken";
  } else {
    outcome.verdict =
        fmt::format("stopped with status {}", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return outcome;
}

}  // namespace

int validate(const validate_options& options, std::ostream& out) {
  bool known = options.only.empty();
  for (const check& c : checks) known = known || options.only == c.name;
  if (!known) {
    out << "validate: no check named " << options.only << "; the checks are:";
    for (const check& c : checks) out << ' ' << c.name;
    out << '\n';
    return 2;
  }
  out << fmt::format("validate {} (panel directory {}, seed {}, {} random steps)\n", options.module,
                     options.panelDirectory, options.seed, options.steps);
  int passed = 0;
  int failed = 0;
  for (const check& c : checks) {
    if (!options.only.empty() && options.only != c.name) continue;
    out.flush();
    const child_outcome result = runIsolated(c, options);
    std::string info;
    std::string warning;
    std::string lastCall;
    std::vector<std::string> reasons;
    std::vector<std::string> rest;
    for (const std::string& line : result.lines) {
      if (line.rfind("call: ", 0) == 0)
        lastCall = line.substr(6);
      else if (line.rfind("info: ", 0) == 0)
        info = line.substr(6);
      else if (line.rfind("warning: ", 0) == 0)
        warning = line.substr(9);
      else if (line.rfind("reason: ", 0) == 0)
        reasons.push_back(line.substr(8));
      else
        rest.push_back(line.rfind("trace: ", 0) == 0 ? line.substr(7) : line);
    }
    if (result.passed) {
      ++passed;
      out << fmt::format("  pass  {:<18} {}\n", c.name, info);
      if (!warning.empty()) out << "        warning: " << warning << '\n';
      if (options.verbose)
        for (const std::string& line : rest) out << "        | " << line << '\n';
      continue;
    }
    ++failed;
    std::string verdict = result.verdict;
    // A crash or a hang leaves no reason of its own: name the call it happened in.
    if (reasons.empty() && !lastCall.empty()) verdict += " (during: " + lastCall + ")";
    out << fmt::format("  FAIL  {:<18} {}\n", c.name, reasons.empty() ? verdict : reasons.front());
    for (std::size_t i = 1; i < reasons.size(); ++i) out << "        " << reasons[i] << '\n';
    if (!reasons.empty() && result.verdict != "contract broken")
      out << "        " << verdict << '\n';
    const std::size_t from = rest.size() > 40 ? rest.size() - 40 : 0;
    for (std::size_t i = from; i < rest.size(); ++i) out << "        | " << rest[i] << '\n';
    if (std::strcmp(c.name, "load") == 0) {
      out << "validate: the module cannot even be loaded and deleted; the other checks were not "
             "run\n";
      break;
    }
  }
  out << fmt::format("validate: {} passed, {} failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace vesk_host
