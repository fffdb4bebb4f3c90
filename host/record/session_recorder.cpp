/*
 * Keeps the session lines fed to one script object with their host times, and turns them into a
 * replayable session text. reset() starts a new history, input() appends to it whether or not a
 * recording is on, and start() only marks where in that history the recording begins. stop()
 * writes the whole text in one go, so the history held in memory is the source of the file.
 */
#include "session_recorder.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace vesk_host {

namespace {

bool isKeyword(const std::string& text) {
  static const char* const keywords[] = {"on",      "message",  "force",   "expect",
                                         "null",    "timer",    "running", "stopped",
                                         "enabled", "disabled", "style"};
  for (const char* k : keywords)
    if (text == k) return true;
  return false;
}

bool plain(const std::string& text) {
  if (text.empty() || text[0] == '#') return false;
  for (const char c : text) {
    // Bytes of UTF-8 text are negative where char is signed and would compare below the space; as
    // unsigned they count as plain.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 0x7f || c == '"' || c == '\\') return false;
  }
  return true;
}

std::string durationWord(std::int64_t ms) { return fmt::format("{}ms", ms); }

// One control's state as checks: the enabled state, then each property.
std::string checks(const control& c) {
  std::string out = c.enabled ? "enabled" : "disabled";
  for (const auto& [name, value] : c.properties) {
    // A name the language cannot write bare cannot be checked at all.
    if (!plain(name) || name.find('=') != std::string::npos) continue;
    // A keyword may stay bare here, since it follows the equals sign and does not stand as a word
    // alone.
    out += " " + name + "=" + (plain(value) ? value : sessionWord(value));
  }
  return out;
}

}  // namespace

std::string sessionWord(const std::string& text) {
  // A word that is empty, opens with # or matches a keyword is quoted, so a control called timer
  // is written as "timer".
  if (plain(text) && !isKeyword(text)) return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// file_ is left alone, so a recording under way goes on with the new object; with firstRecorded_
// at 0 its text gets neither of the two section comments.
void session_recorder::reset(const panel_set& initial, std::int64_t at) {
  inputs_.clear();
  initial_ = initial;
  createdAt_ = at;
  firstRecorded_ = 0;
}

void session_recorder::input(const std::string& line, std::int64_t at) {
  inputs_.push_back({line, at});
}

const std::string& session_recorder::file() const {
  static const std::string none;
  return file_ ? *file_ : none;
}

std::string session_recorder::start(const std::string& file) {
  if (file_) return fmt::format("already recording to {}; stop first", *file_);
  if (file.empty()) return "record needs a file name";
  // Opened for appending so that an existing file is not cut before stop.
  std::FILE* probe = std::fopen(file.c_str(), "a");
  if (!probe) return fmt::format("cannot write {}: {}", file, std::strerror(errno));
  std::fclose(probe);
  file_ = file;
  // The index the next input will get: with three inputs held it is 3, and entries 0 to 2 count as
  // earlier.
  firstRecorded_ = inputs_.size();
  return "";
}

std::string session_recorder::text(std::int64_t at, const panel_set& now) const {
  std::string out = "# Recorded by vesk-host; replay with: vesk-host run --strict MODULE FILE\n";
  std::int64_t last = createdAt_;
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    if (i == 0 && firstRecorded_ > 0)
      out +=
          "# What happened before the recording started, so that it replays from a fresh "
          "object\n";
    if (i == firstRecorded_ && firstRecorded_ > 0) out += "# The recording\n";
    const entry& e = inputs_[i];
    // Created at 1000 with inputs at 1000 and 1250, this writes nothing before the first and
    // "advance 250ms" before the second.
    if (e.at > last) out += "advance " + durationWord(e.at - last) + "\n";
    last = e.at;
    out += e.line + "\n";
  }
  if (at > last) out += "advance " + durationWord(at - last) + "\n";

  out += "# The state it left\n";
  for (const panel& p : now.all()) {
    const panel* before = initial_.find(p.id);
    for (const control& c : p.controls) {
      const control* was = before ? before->find(c.id) : nullptr;
      // A control that was not there at load has nothing to compare with and is written out.
      if (was && was->enabled == c.enabled && was->properties == c.properties) continue;
      out += fmt::format("expect {} on {} {}\n", sessionWord(c.id), sessionWord(p.id), checks(c));
    }
  }
  return out;
}

std::string session_recorder::stop(std::int64_t at, const panel_set& now) {
  if (!file_) return "not recording";
  const std::string file = *file_;
  // Cleared before the write, so a failed write also leaves the recorder stopped.
  file_.reset();
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text(at, now);
  // Closing flushes what is buffered, so the check after it also sees a write that fails only
  // then.
  out.close();
  if (!out) return fmt::format("cannot write {}", file);
  return "";
}

}  // namespace vesk_host
