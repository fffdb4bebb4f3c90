#pragma once

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "emulator.h"
#include "validator.h"

namespace vesk_host {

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

inline std::vector<char> textBlock(const std::string& text) {
  return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

// 63 bytes of 0xa5 and a NUL: data a plug-in must pass on without reading.
inline std::vector<char> junkBlock() {
  std::vector<char> junk(64, static_cast<char>(0xa5));
  junk.back() = '\0';
  return junk;
}

}  // namespace vesk_host
