#include "runner_seam.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iostream>

#include "source_lines.h"

namespace vesk_host {

namespace {

using namespace vesk_runner;

// What the host is given for a pointer the runner never handed out: an
// address the host has never seen either.
const char foreignPointer[1] = {'\0'};

// The plug-in's output file starts as this many zeros, mapped by both ends:
// a look at the byte where the output last stood tells whether it grew.
constexpr std::uint64_t outputWindow = std::uint64_t{16} << 20;

// Starting Wine on a busy machine takes seconds before the first call.
constexpr std::chrono::milliseconds startAllowance{20000};

std::string seconds(std::chrono::milliseconds limit) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(limit.count()) / 1000.0);
  return text;
}

std::string absolute(const std::string& path) {
  char resolved[PATH_MAX];
  if (!path.empty() && path[0] != '/' && ::realpath(path.c_str(), resolved)) return resolved;
  return path;
}

call_fault lostFault(std::string cause) { return call_fault{call_fault::kind::lost, cause}; }

// Read at every call's answer: the coarse clock, which moves in ticks of a
// few milliseconds, costs a fifth of the fine one (6 ns against 25 here)
// and is fine enough for the 5 ms it is held to.
std::int64_t coarseMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

runner_seam::runner_seam(std::vector<std::string> argv, std::vector<std::string> environment,
                         std::chrono::milliseconds callTimeout, bool captureOutput)
    : argv_(std::move(argv)),
      environment_(std::move(environment)),
      callTimeout_(callTimeout),
      captureOutput_(captureOutput) {
  if (!captureOutput_) {
    outputFile_ = ::dup(2);
  } else if (std::FILE* f = std::tmpfile()) {
    outputFile_ = ::dup(::fileno(f));
    std::fclose(f);
    if (outputFile_ >= 0 && ::ftruncate(outputFile_, static_cast<off_t>(outputWindow)) == 0) {
      void* view = ::mmap(nullptr, outputWindow, PROT_READ, MAP_SHARED, outputFile_, 0);
      if (view != MAP_FAILED) {
        // The look at the next byte must not read ahead: the file is a hole,
        // and a fault would have the kernel zero a large run of it each time.
        ::madvise(view, outputWindow, MADV_RANDOM);
        outputView_ = static_cast<const char*>(view);
      }
    }
  }
}

std::string runner_seam::finish() {
  if (!process_ || dead_) return "";
  dead_ = true;
  process_->send(quit{});
  return process_->reap(std::chrono::milliseconds(2000));
}

runner_seam::~runner_seam() {
  finish();
  process_.reset();
  // What the module writes as it is unloaded comes after the last call, and
  // goes where it would in process: to standard error.
  host_ = nullptr;
  drainOutput(true);
  for (const std::string& line : earlyOutput_) std::cerr << line << '\n';
  if (outputView_) ::munmap(const_cast<char*>(outputView_), outputWindow);
  if (outputFile_ >= 0) ::close(outputFile_);
}

std::string runner_seam::mode() const {
  if (!process_) return "runner";
  return hello_.windows ? "Windows runner under Wine" : "native runner";
}

void runner_seam::deliver(const std::string& line) {
  if (host_) {
    host_->diagnostic(line);
  } else {
    earlyOutput_.push_back(line);
  }
}

bool runner_seam::outputGrew() const {
  // Output is only ever added where it stands: a zero there means none since.
  if (outputView_ && static_cast<std::uint64_t>(outputRead_) < outputWindow)
    return outputView_[outputRead_] != '\0';
  return true;
}

void runner_seam::drainOutput(bool all, std::uint64_t upTo) {
  if (outputFile_ < 0 || !captureOutput_) return;
  const bool bounded = upTo != unknownOutput;
  // What the runner says was written before a message may be held already.
  if ((!bounded || upTo > static_cast<std::uint64_t>(outputRead_)) && outputGrew()) {
    // A file made long beforehand ends where the output does: at the offset
    // the runner's descriptor shares with ours.
    const long long end = outputView_ ? ::lseek(outputFile_, 0, SEEK_CUR) : LLONG_MAX;
    char chunk[4096];
    while (outputRead_ < end) {
      const auto wanted = static_cast<std::size_t>(
          std::min<long long>(static_cast<long long>(sizeof chunk), end - outputRead_));
      const ssize_t got = ::pread(outputFile_, chunk, wanted, static_cast<off_t>(outputRead_));
      if (got <= 0) break;
      outputRead_ += got;
      partialLine_.append(chunk, static_cast<std::size_t>(got));
    }
  }
  if (partialLine_.empty()) return;
  // Only the lines that end before upTo were written before the message.
  const std::uint64_t held = static_cast<std::uint64_t>(outputRead_) - partialLine_.size();
  std::size_t start = 0;
  for (std::size_t end; (end = partialLine_.find('\n', start)) != std::string::npos &&
                        (!bounded || held + end < upTo);
       start = end + 1)
    deliver(partialLine_.substr(start, end - start));
  partialLine_.erase(0, start);
  if (all && !bounded && !partialLine_.empty()) {
    deliver(partialLine_);
    partialLine_.clear();
  }
}

bool runner_seam::load(const std::string& modulePath, std::string& error) {
  if (process_) {
    error = "this runner already holds a module";
    return false;
  }
  if (outputFile_ < 0) {
    error = "cannot make a temporary file for the plug-in's output (is TMPDIR writable?)";
    return false;
  }
  ring_ = ring_file::make(error);
  if (!ring_) return false;
  {
    std::unique_ptr<runner_process> started =
        runner_process::start(argv_, environment_, outputFile_, error);
    if (!started) return false;
    started->useRings(ring_->link());
    const std::lock_guard<std::mutex> lock(interrupting_);
    process_ = std::move(started);
  }
  // What the runner (or Wine) says before it speaks the protocol goes with
  // a failure; on success, to standard error, as a module's own would.
  const auto fail = [&](const std::string& why) {
    end();
    ring_->release();
    error = why;
    for (const std::string& line : earlyOutput_) error += "\n  " + line;
    earlyOutput_.clear();
    return false;
  };
  message m;
  std::string broken;
  switch (process_->receive(callTimeout_ + startAllowance, m, broken)) {
    case runner_process::received::message:
      break;
    case runner_process::received::timeout:
      return fail("the runner " + argv_.front() + " did not start within " +
                  seconds(callTimeout_ + startAllowance));
    case runner_process::received::closed:
      return fail("the runner " + argv_.front() + " ended before it spoke (" +
                  process_->reap(std::chrono::milliseconds(2000)) +
                  "); is it a vesk-plugin-runner?");
    case runner_process::received::broken:
      return fail("the runner " + argv_.front() + " does not speak the runner protocol: " + broken);
  }
  if (typeOf(m) != message_type::hello)
    return fail("the runner " + argv_.front() + " began with " + name(typeOf(m)) +
                " instead of hello");
  hello_ = std::get<hello>(m);
  if (hello_.protocol != protocolVersion)
    return fail("the runner " + argv_.front() + " (" + hello_.build + ") speaks protocol " +
                std::to_string(hello_.protocol) + ", this vesk-host speaks protocol " +
                std::to_string(protocolVersion) + ": use the runner built with this vesk-host");

  std::optional<call_fault> fault;
  vesk_runner::load asked{absolute(modulePath), ring_->path(), 0, {}};
  if (outputView_) {
    asked.outputWindow = outputWindow;
    // Opened by whoever asks for it: under Wine, its server.
    asked.outputPath = descriptorPath(outputFile_);
  }
  std::optional<message> answer = exchange(asked, message_type::loaded, fault);
  // Mapped by the runner, or never to be: the descriptor goes.
  ring_->release();
  if (!answer) return fail("the runner failed while loading " + modulePath + ": " + fault->cause);
  const loaded& result = std::get<loaded>(*answer);
  drainOutput(true);
  for (const std::string& line : earlyOutput_) std::cerr << line << '\n';
  earlyOutput_.clear();
  if (!result.ok) {
    error = result.error;
    return false;
  }
  // The runner reads its ring from now on.
  process_->sendThroughRings();
  moduleVersion_ = result.version;
  modulePath_ = absolute(modulePath);
  loadedAt_ = result.base;
  return true;
}

module_process runner_seam::holder() const {
  module_process runner;
  if (!process_ || dead_) return runner;
  runner.pid = static_cast<int>(process_->pid());
  runner.windows = hello_.windows;
  runner.loadedAt = loadedAt_;
  return runner;
}

std::optional<message> runner_seam::exchange(const message& request, message_type answer,
                                             std::optional<call_fault>& fault) {
  if (!process_ || dead_) {
    fault = lostFault("was not made: the runner is gone");
    return std::nullopt;
  }
  // A runner that is gone may have said something first: read on either way.
  process_->send(request);
  ++roundTrips_;
  // One message for them all: a command's text keeps its room for the next.
  message m;
  for (;;) {
    std::string broken;
    const runner_process::received got = process_->receive(callTimeout_, m, broken);
    switch (got) {
      case runner_process::received::message:
        break;
      case runner_process::received::timeout:
        drainOutput(false);
        end();
        fault = call_fault{call_fault::kind::hang,
                           "did not return within " + seconds(callTimeout_) +
                               "; the runner was ended (--call-timeout sets the limit)"};
        return std::nullopt;
      case runner_process::received::closed:
        drainOutput(false);
        fault = gone(std::nullopt);
        return std::nullopt;
      case runner_process::received::broken:
        drainOutput(false);
        end();
        fault = lostFault("broke the runner protocol (" + broken + "); the runner was ended");
        return std::nullopt;
    }
    switch (typeOf(m)) {
      case message_type::command: {
        const command& asked = std::get<command>(m);
        drainOutput(false, asked.answered ? asked.output : unknownOutput);
        answerCommand(asked);
        continue;
      }
      case message_type::release: {
        const vesk_runner::release& back = std::get<vesk_runner::release>(m);
        drainOutput(false, back.output);
        handBack(back);
        continue;
      }
      case message_type::fault: {
        const vesk_runner::fault& said = std::get<vesk_runner::fault>(m);
        drainOutput(true);
        if (said.what == fault_kind::exception) {
          fault = call_fault{call_fault::kind::exception, said.cause};
          return std::nullopt;
        }
        fault = gone(
            call_fault{call_fault::kind::crash, said.cause + crashPlace(modulePath_, said.frames)});
        return std::nullopt;
      }
      default:
        drainOutput(true);
        if (typeOf(m) == answer) {
          answeredAtMs_ = coarseMilliseconds();
          return m;
        }
        end();
        fault = lostFault(std::string("broke the runner protocol (") + name(typeOf(m)) + " where " +
                          name(answer) + " was due); the runner was ended");
        return std::nullopt;
    }
  }
}

void runner_seam::end() {
  dead_ = true;
  process_->kill();
  drainOutput(true);
}

call_fault runner_seam::gone(std::optional<call_fault> said) {
  dead_ = true;
  const std::string ended = process_->reap(std::chrono::milliseconds(2000));
  drainOutput(true);
  {
    const std::lock_guard<std::mutex> lock(interrupting_);
    if (!interrupted_.empty()) return lostFault("was ended by the host: " + interrupted_);
  }
  if (said) return *said;
  // The host's own SIGKILL, once the runner outlived its pipe, is no crash.
  if (process_->endedByHost())
    return lostFault(
        "closed the runner's protocol descriptor (the runner went on without it); the runner "
        "was ended");
  if (process_->endedBySignal() != 0)
    return call_fault{call_fault::kind::crash, "crashed with " + ended};
  return lostFault("ended the runner: it exited during the call (" + ended + ")");
}

std::optional<call_fault> runner_seam::endedBetweenCalls() {
  if (!process_ || dead_) return std::nullopt;
  // It was there a moment ago; the next look, when the owner wakes, sees.
  if (coarseMilliseconds() - answeredAtMs_ < 5) return std::nullopt;
  if (process_->ended()) {
    dead_ = true;
    const std::string ended = process_->reap(std::chrono::milliseconds(0));
    drainOutput(true);
    if (process_->endedBySignal() != 0)
      return call_fault{call_fault::kind::crash,
                        "the runner was killed by " + ended + " while idle"};
    return lostFault("the runner ended while idle (" + ended + ")");
  }
  if (process_->hungUp()) {
    dead_ = true;
    process_->kill();
    drainOutput(true);
    return lostFault(
        "the runner closed its protocol descriptor while idle (it went on without it); the "
        "runner was ended");
  }
  return std::nullopt;
}

void runner_seam::interrupt(const std::string& why) {
  const std::lock_guard<std::mutex> lock(interrupting_);
  if (!process_) return;
  interrupted_ = why;
  process_->interrupt();
}

void runner_seam::answerCommand(const command& m) {
  if (m.answered) {
    // The runner gave the plug-in null, which is what the host answers.
    if (host_) host_->command(m.null ? nullptr : m.text.c_str(), m.kind);
    return;
  }
  command_reply reply;
  if (host_) {
    const char* result = host_->command(m.null ? nullptr : m.text.c_str(), m.kind);
    if (result) {
      reply.nonNull = true;
      reply.text = result;
      reply.id = ++nextReply_;
      replies_[reply.id] = given_reply{result, reply.text.size() + 1};
    }
  }
  process_->send(reply);
  ++roundTrips_;
}

void runner_seam::handBack(const vesk_runner::release& m) {
  if (!host_) return;
  switch (m.form) {
    case release_form::null:
      host_->command(nullptr, 5);
      return;
    case release_form::foreign:
      host_->command(foreignPointer, 5);
      return;
    case release_form::reply:
      break;
  }
  const auto found = replies_.find(m.id);
  if (found == replies_.end()) {
    host_->command(foreignPointer, 5);
    return;
  }
  host_->command(found->second.pointer, 5);
  if (found->second.returned) return;
  found->second.returned = true;
  returned_.remember(m.id, found->second.size,
                     [this](std::uint64_t forgotten) { replies_.erase(forgotten); });
}

bool runner_seam::create(command_receiver& host, const std::string& panelDirectory,
                         std::optional<call_fault>& fault) {
  host_ = &host;
  for (const std::string& line : earlyOutput_) host_->diagnostic(line);
  earlyOutput_.clear();
  std::optional<message> answer =
      exchange(vesk_runner::create{panelDirectory}, message_type::created, fault);
  if (!answer) return false;
  return std::get<created>(*answer).made;
}

callback_outcome runner_seam::callback(int kind, const callback_data& data) {
  // Made as the message it is sent as: one made from a callback would copy its texts.
  message sent(std::in_place_type<vesk_runner::callback>);
  vesk_runner::callback& request = std::get<vesk_runner::callback>(sent);
  request.kind = kind;
  request.form = data.what;
  request.bytes = data.bytes;
  request.panel = data.panel;
  request.control = data.control;
  request.message = data.message;
  request.serial = data.serial;
  request.word = data.word;
  callback_outcome outcome;
  std::optional<message> answer = exchange(sent, message_type::returned, outcome.fault);
  if (!answer) return outcome;
  const returned& result = std::get<returned>(*answer);
  outcome.returned = result.nonNull;
  outcome.text = result.text;
  outcome.handle = static_cast<std::intptr_t>(result.handle);
  return outcome;
}

bool runner_seam::echo(const std::string& bytes) {
  std::optional<call_fault> fault;
  return exchange(vesk_runner::echo{bytes}, message_type::echo, fault).has_value();
}

std::optional<call_fault> runner_seam::destroy() {
  std::optional<call_fault> fault;
  exchange(vesk_runner::destroy{}, message_type::destroyed, fault);
  return fault;
}

}  // namespace vesk_host
