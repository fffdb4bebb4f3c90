/*
 * Runs the child's side of a check: it drives an emulator, listens to its trace and writes "key:
 * text" lines to the report descriptor. start() loads the module and creates the object, the check
 * then calls the host, and watch() turns trace lines into failures, warnings and a short history.
 * Calls and crashes are reported at once, while reasons and warnings are gathered for finish().
 * finish() must come last, since it gives up the emulator that host() refers to.
 */
#include "check_context.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vesk_host {

check_context::check_context(const validate_options& options, int reportFd)
    : options_(options),
      reportFd_(reportFd),
      out_([this](trace_kind kind, const std::string& line) { watch(kind, line); }) {
  emulator_options settings;
  // The plug-in's standard error goes to the parent as it is written, so that
  // a sanitizer's report about a crash inside the plug-in is not lost with
  // the process.
  settings.captureDiagnostics = false;
  settings.seam = options.seam;
  // out_ can call watch() while host_ is still null, here and again while finish() destroys the
  // emulator, which is why watch() tests host_ before using it.
  host_ = std::make_unique<emulator>(out_, settings);
}

// False means the check cannot go on. No reason is added here; trace lines written on the way have
// gone through watch().
bool check_context::start() {
  if (!host_->load(options_.module)) return false;
  return host_->create(options_.panelDirectory);
}

void check_context::report(const char* key, const std::string& text) {
  // Written at once, unbuffered: if the next call crashes or hangs, the
  // parent still has everything up to it.
  std::string line = fmt::format("{}: {}\n", key, text);
  const char* at = line.data();
  std::size_t left = line.size();
  // write() may take only part of the line, so the loop goes on from where it stopped. An error or
  // a zero ends the report without a word.
  while (left > 0) {
    const ssize_t done = ::write(reportFd_, at, left);
    if (done <= 0) return;
    at += done;
    left -= static_cast<std::size_t>(done);
  }
}

// The first failure also reports the call it followed. Equal texts share one entry with a count,
// and only five different texts are kept; later ones show up in failures_ alone.
void check_context::fail(const std::string& reason) {
  if (failures_++ == 0 && !lastCall_.empty()) report(report_key::failedCall, lastCall_);
  for (auto& [text, times] : reasons_)
    if (text == reason) {
      ++times;
      return;
    }
  if (reasons_.size() < 5) reasons_.emplace_back(reason, 1);
}

// Pairs of panel id and control id, copied, so they outlive the panels: checkCreateDestroy uses
// them after destroying the object. They show the state at this moment, and a later command may
// disable a button.
std::vector<std::pair<std::string, std::string>> check_context::pressable() const {
  std::vector<std::pair<std::string, std::string>> buttons;
  for (const panel& p : host_->panels().all())
    for (const control& c : p.controls)
      if (c.kind == control_kind::button && c.enabled) buttons.emplace_back(p.id, c.id);
  return buttons;
}

std::vector<std::string> check_context::learnParameterNames(std::vector<std::string>* listed,
                                                            std::vector<std::string>* emptyTo) {
  std::vector<std::string> names;
  for (const char* probe : {"return=all", "_commands", "_events"}) {
    const bool fromAll = std::string_view(probe) == "return=all";
    const std::optional<std::string> reply = host_->request(probe).reply;
    if (!reply) continue;
    if (reply->empty() && emptyTo) emptyTo->push_back(probe);
    // Entries are joined by line feeds or commas: "name=value".
    std::size_t start = 0;
    // "a=1\nb,c=2" gives a and c, since b has no "=". The test is <= so that an end equal to the
    // size still moves start past it and ends the loop; a separator at the end gives an empty
    // entry, which is not usable.
    while (start <= reply->size()) {
      std::size_t end = reply->find_first_of("\n,", start);
      if (end == std::string::npos) end = reply->size();
      const std::string entry = reply->substr(start, end - start);
      const std::size_t equals = entry.find('=');
      const std::string name = entry.substr(0, equals);
      const bool usable = equals != std::string::npos && !name.empty() && name.size() <= 64;
      if (usable && std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
      // Unlike names, listed keeps repeats.
      if (usable && fromAll && listed) listed->push_back(name);
      start = end + 1;
    }
  }
  return names;
}

void check_context::watch(trace_kind kind, const std::string& line) {
  if (options_.verbose) report(report_key::trace, line);
  if (kind == trace_kind::call) {
    lastCall_ = line.substr(trace::prefix(kind).size());
    report(report_key::call, lastCall_);
  }
  // The host only keeps running totals, so a rise since the last trace line marks this line as the
  // one that tells of it. The seen values must be updated on every line, whatever its kind, or a
  // later warning would be blamed.
  const bool malformed = host_ && host_->malformed() > seenMalformed_;
  if (host_) seenMalformed_ = host_->malformed();
  const bool leftRunning = host_ && host_->timersLeftRunning() > seenLeftRunning_;
  if (host_) seenLeftRunning_ = host_->timersLeftRunning();
  const std::string text = line.substr(trace::prefix(kind).size());
  const std::string during =
      lastCall_.empty() ? text : fmt::format("{} (during: {})", text, lastCall_);
  // The order matters: malformed commands and timers left running are dealt with before oddInput_
  // is looked at, so odd input silences neither.
  if (kind == trace_kind::error || kind == trace_kind::failure ||
      (kind == trace_kind::warning && malformed)) {
    fail(during);
  } else if (kind == trace_kind::warning && leftRunning) {
    // A warning even under --strict: the panels' own rules leave a prompt's
    // timer running at deletion, and the host stops it.
    if (leftRunning_++ == 0) firstLeftRunning_ = during;
  } else if (kind == trace_kind::warning && oddInput_ == 0) {
    if (options_.strict)
      fail(fmt::format("not carried out: {}", during));
    else
      report(report_key::notCarriedOut, during);
  }
  // Keeps the last 25 lines for finish() to send if the check fails. In verbose mode each line has
  // already gone out.
  if (!options_.verbose) tail_.push_back(line);
  if (tail_.size() > 25) tail_.erase(tail_.begin());
  // A crash in the runner ends the check here, as a crash in this process
  // does: no call follows it, so nothing after is charged to the plug-in.
  if (kind == trace_kind::crash && host_ && host_->failure()) {
    report(report_key::call, host_->failure()->call);
    report(report_key::crash, host_->failure()->fault.cause);
    // _Exit runs no destructors, so finish() never gets its turn and buffered output has to be
    // flushed by hand.
    std::fflush(nullptr);
    std::_Exit(runnerCrashedStatus);
  }
}

int check_context::finish() {
  host_->finish();
  // Read after host_->finish(), so that a fault during deletion counts, and before the emulator is
  // destroyed.
  const std::optional<call_fault::kind> fault = host_->faultKind();
  host_.reset();
  int told = 0;
  for (const auto& [text, times] : reasons_) {
    told += times;
    report(report_key::reason, times == 1 ? text : fmt::format("{} ({} times)", text, times));
  }
  // With nine failures, one text seen three times and four seen once, told is 7 and the line says
  // "and 2 more".
  if (failures_ > told) report(report_key::reason, fmt::format("and {} more", failures_ - told));
  if (!ok() && !options_.verbose)
    for (const std::string& line : tail_) report(report_key::trace, line);
  if (ok() && !info_.empty()) report(report_key::info, info_);
  if (leftRunning_ > 0) {
    const std::string more =
        leftRunning_ == 1 ? "" : fmt::format(" ({} timers in all)", leftRunning_);
    warning_ += (warning_.empty() ? "" : "; ") + firstLeftRunning_ + more;
  }
  if (!warning_.empty()) report(report_key::warning, warning_);
  // A fault decides the status ahead of the recorded reasons, even if there are none.
  if (fault == call_fault::kind::crash) return runnerCrashedStatus;
  if (fault == call_fault::kind::hang) return runnerHungStatus;
  return ok() ? 0 : brokenStatus;
}

std::vector<char> textBlock(const std::string& text) {
  // The extra byte takes in the closing NUL: "ab" gives three bytes, and an empty text gives one.
  return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

std::vector<char> junkBlock() {
  std::vector<char> junk(64, static_cast<char>(0xa5));
  junk.back() = '\0';
  return junk;
}

}  // namespace vesk_host
