#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "emulator.h"
#include "session_parser.h"

namespace vesk_host {

// Runs session lines against the emulator, in order, one at a time.
class session {
 public:
  session(emulator& host, bool colour = false) : host_(host), colour_(colour) {}

  // False once the line asked to quit.
  bool run(std::string_view line, int number);
  bool quitting() const { return quit_; }

  // What went wrong on a line. Every FAILED line is counted under one.
  enum class failure { check, badLine, unknownName, stoppedAdvance, notRun };

  int badLines() const { return badLines_; }
  int checksPassed() const { return passed_; }
  int checksFailed() const { return failed_; }
  // Lines that named a panel or control the loaded panels do not hold.
  int unknownNames() const { return unknownNames_; }
  int stoppedAdvances() const { return stoppedAdvances_; }
  // Lines that found no script object to call.
  int notRun() const { return notRun_; }
  int failures() const { return failed_ + badLines_ + unknownNames_ + stoppedAdvances_ + notRun_; }
  // The closing line of a run: every count above.
  std::string summary() const;

 private:
  void pass(int number, std::string_view line);
  void fail(int number, failure why, const std::string& what);
  void show(const session_command& c, int number);
  void press(const session_command& c, int number);
  void request(const session_command& c, int number, std::string_view line);
  void expect(const session_command& c, int number, std::string_view line);
  void expectTimer(const session_command& c, int number, std::string_view line);
  std::optional<std::string> panelFor(const session_command& c, int number);
  // False, with the line failed, when the host had no script object to call.
  bool ran(const host_answer& answer, int number);

  emulator& host_;
  bool colour_;
  bool quit_ = false;
  int badLines_ = 0;
  int passed_ = 0;
  int failed_ = 0;
  int unknownNames_ = 0;
  int stoppedAdvances_ = 0;
  int notRun_ = 0;
};

}  // namespace vesk_host
