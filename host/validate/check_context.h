#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "emulator.h"
#include "report_protocol.h"
#include "validator.h"

namespace vesk_host {

// What a check's child process has to work with: an emulator whose trace is
// watched for contract errors and for commands the host could not carry out,
// and the report descriptor, on which only this side writes. The plug-in's
// own output goes elsewhere, so nothing it prints can pass for a result.
class check_context {
 public:
  check_context(const validate_options& options, int reportFd);

  emulator& host() { return *host_; }
  const validate_options& options() const { return options_; }

  bool start();
  // Tells the parent that the module loads and makes objects, so that the
  // other checks can run even when this one fails.
  void created() { report(report_key::created, "yes"); }

  void fail(const std::string& reason);
  bool ok() const { return failures_ == 0; }
  void info(const std::string& text) { info_ = text; }
  // Shown under the check's line even when it passes.
  void warn(const std::string& text) { warning_ = text; }

  // While held, the host itself sends what a real host never would (odd
  // records, a panel directory that holds nothing), so commands the plug-in
  // cannot get carried out in answer are expected: neither warnings nor, with
  // --strict, failures. A malformed command still fails.
  class odd_input {
   public:
    explicit odd_input(check_context& c) : c_(c) { ++c_.oddInput_; }
    ~odd_input() { --c_.oddInput_; }
    odd_input(const odd_input&) = delete;
    odd_input& operator=(const odd_input&) = delete;

   private:
    check_context& c_;
  };

  // Buttons a real panel would let the operator press right now.
  std::vector<std::pair<std::string, std::string>> pressable() const;

  // Parameter names the plug-in itself gives away: the names before "=" in
  // its replies to the generic probes ("return=all", "_commands", "_events").
  // listed, when given, receives those that "return=all" names; emptyTo the
  // probes answered with an empty text.
  std::vector<std::string> learnParameterNames(std::vector<std::string>* listed = nullptr,
                                               std::vector<std::string>* emptyTo = nullptr);

  // Ends the check: the object deleted, the result sent. The exit status.
  int finish();

  // Not 1: sanitizers stop a process with status 1.
  static constexpr int brokenStatus = 3;
  // The plug-in crashed or hung in a runner: the check's process itself did
  // not, yet the check ends as a crash or a timeout does in process.
  static constexpr int runnerCrashedStatus = 4;
  static constexpr int runnerHungStatus = 5;

 private:
  void watch(trace_kind kind, const std::string& line);
  void report(const char* key, const std::string& text);

  const validate_options& options_;
  int reportFd_;
  trace out_;
  std::unique_ptr<emulator> host_;
  std::vector<std::pair<std::string, int>> reasons_;
  int failures_ = 0;
  std::string lastCall_;
  std::string info_;
  std::string warning_;
  int seenMalformed_ = 0;
  int seenLeftRunning_ = 0;
  int leftRunning_ = 0;
  std::string firstLeftRunning_;
  int oddInput_ = 0;
  std::vector<std::string> tail_;
};

std::vector<char> textBlock(const std::string& text);
// 63 bytes of 0xa5 and a NUL: data a plug-in must pass on without reading.
std::vector<char> junkBlock();

}  // namespace vesk_host
