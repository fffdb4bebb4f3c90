/*
 * Sits between the prompt and the recorder. command carries out record and stop itself and returns
 * false for other lines; run does a session line's work and hands the line to the recorder if it
 * counts as input and added no failure. The recorder is reset on construction, so its journal and
 * the state that stop compares against date from then.
 */
#include "prompt_recording.h"

#include <fmt/format.h>

#include <optional>

#include "words.h"

namespace vesk_host {

prompt_recording::prompt_recording(emulator& host) : host_(host) {
  recorder_.reset(host_.panels(), host_.now());
}

bool prompt_recording::command(const std::string& line, std::string& said) {
  const word_split split = splitWords(line);
  // A quoted "stop" or "record" is not a command here, and a line that does not split is left to
  // the caller.
  if (!split.error.empty() || split.words.empty() || split.words[0].quoted) return false;
  const std::string& verb = split.words[0].text;
  if (verb == "stop") {
    said = split.words.size() == 1 ? stop() : "FAILED: stop takes nothing more";
    return true;
  }
  if (verb != "record") return false;
  if (split.words.size() != 2) {
    said = "FAILED: record takes one file name: record FILE ... stop";
    return true;
  }
  const std::string& file = split.words[1].text;
  // Tested before createSessionFile, which empties an existing file: naming the file under way
  // again would wipe it.
  if (recorder_.recording()) {
    said = fmt::format("FAILED: record: already recording to {}; stop first", recorder_.file());
    return true;
  }
  std::string problem;
  std::optional<session_file> created = createSessionFile(file, problem);
  if (created) problem = recorder_.start(std::move(*created));
  said = problem.empty() ? fmt::format("recording to {}; stop writes it", file)
                         : "FAILED: record: " + problem;
  return true;
}

void prompt_recording::run(const std::string& line, const std::function<void()>& work) {
  const word_split split = splitWords(line);
  const bool input = split.error.empty() && !split.words.empty() && !split.words[0].quoted &&
                     (split.words[0].text == "press" || split.words[0].text == "request" ||
                      split.words[0].text == "notify" || split.words[0].text == "tick");
  // Both are read before work runs: the line is recorded at the time it began, and a changed
  // failure count afterwards shows that it failed.
  const std::int64_t at = host_.now();
  const int failures = host_.out().failures();
  work();
  // A line that failed (a control that does not exist) would fail the replay too.
  if (input && host_.out().failures() == failures) recorder_.input(line, at);
}

std::string prompt_recording::stop() {
  if (!recorder_.recording()) return "FAILED: not recording; record FILE starts";
  // A copy, because the recorder's stop replaces its file and with it the path that file() refers
  // to.
  const std::string file = recorder_.file();
  const std::string problem = recorder_.stop(host_.now(), host_.panels());
  if (!problem.empty()) return "FAILED: record: " + problem;
  return fmt::format("recorded {}; replay it with vesk-host run --strict", file);
}

std::string prompt_recording::finish() { return recorder_.recording() ? stop() : ""; }

}  // namespace vesk_host
