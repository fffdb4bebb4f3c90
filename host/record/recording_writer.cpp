/*
 * Keeps a journal of session lines since the last reset and makes session files from it. input
 * adds each line, after an advance for the time gone by, to the journal and, while recording, to
 * the file as well. start writes the journal so far into the new file, and stop adds the controls
 * that differ from the panels given to reset. last_ carries the time from one line to the next, up
 * to the closing advance.
 */
#include "recording_writer.h"

#include <fmt/format.h>

#include "text_escape.h"

namespace vesk_host {

namespace {

// sessionWord quotes a text equal to one of these, so that it is not read as part of the line's
// grammar; checks leaves such a value bare, as it follows an equals sign.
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
    // Where char is signed, UTF-8 bytes are negative and would count as control characters without
    // the cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 0x7f || c == '"' || c == '\\') return false;
  }
  return true;
}

// One control's state as checks: the enabled state, then each property.
std::string checks(const control& c) {
  std::string out = c.enabled ? "enabled" : "disabled";
  for (const auto& [name, value] : c.properties) {
    // A name the language cannot write bare cannot be checked at all.
    if (!plain(name) || name.find('=') != std::string::npos) continue;
    out += " " + name + "=" + (plain(value) ? value : sessionWord(value));
  }
  return out;
}

}  // namespace

std::string sessionWord(const std::string& text) {
  if (plain(text) && !isKeyword(text)) return text;
  // The session language reads the trace's escapes back, so a text is
  // written as the trace shows it.
  return "\"" + escapeText(text, traceEscapes) + "\"";
}

recording_writer::recording_writer() : journal_(nullptr, &std::fclose) {}

recording_writer::~recording_writer() = default;

void recording_writer::reset(const panel_set& initial, std::int64_t at) {
  journal_.reset(std::tmpfile());
  memory_.clear();
  initial_ = initial;
  last_ = at;
  failed_ = false;
}

void recording_writer::input(const std::string& line, std::int64_t at) {
  std::string text;
  // A line at 1250 after one at 1000 gets "advance 250ms" before it; an equal or earlier time gets
  // none, and last_ never goes back.
  if (at > last_) text = fmt::format("advance {}ms\n", at - last_);
  last_ = std::max(last_, at);
  text += line + "\n";
  if (journal_)
    std::fwrite(text.data(), 1, text.size(), journal_.get());
  else
    memory_ += text;
  if (recording()) wrote(file_.write(text));
}

void recording_writer::wrote(bool ok) {
  if (ok) return;
  // Path and reason are taken out first, as they go with the file replaced below; the empty one
  // makes recording() false.
  cut_ = cut_short{file_.path(), file_.error()};
  file_.close();
  file_ = session_file();
}

std::optional<recording_writer::cut_short> recording_writer::takeCut() {
  std::optional<cut_short> taken = std::move(cut_);
  // A moved-from optional still holds a value, so without this the same cut would be reported
  // again.
  cut_.reset();
  return taken;
}

void recording_writer::failed(const std::string& why, std::int64_t at) {
  if (failed_) return;
  // A line break in why would end the comment and leave the rest as a session line of its own.
  std::string comment = why;
  for (char& c : comment)
    if (c == '\n' || c == '\r') c = ' ';
  // The advance brings a replay to the tick that failed.
  input("# The plug-in failed here: " + comment, at);
  failed_ = true;
}

std::string recording_writer::journalText() const {
  if (!journal_) return memory_;
  std::fflush(journal_.get());
  std::string text;
  std::rewind(journal_.get());
  char chunk[16384];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, journal_.get())) > 0;)
    text.append(chunk, got);
  // A stream that was read needs a seek before it is written again; this one also puts the next
  // input at the end.
  std::fseek(journal_.get(), 0, SEEK_END);
  return text;
}

std::string recording_writer::start(session_file file) {
  if (recording()) return fmt::format("already recording to {}; stop first", file_.path());
  std::string text = std::string(recordingOpening) + "\n";
  const std::string before = journalText();
  if (!before.empty())
    text +=
        "# What happened before the recording started, so that it replays from a fresh "
        "object\n" +
        before;
  text += "# The recording\n";
  // The file is taken over only once its opening is written, so a failure leaves recording()
  // false, and close returns the write's error.
  if (!file.write(text)) return file.close();
  file_ = std::move(file);
  return "";
}

std::string recording_writer::stop(std::int64_t at, const panel_set& now) {
  if (!recording()) return "not recording";
  std::string text;
  if (failed_) {
    text = "# No state is checked: a replay ends where the plug-in failed\n";
  } else {
    if (at > last_) text = fmt::format("advance {}ms\n", at - last_);
    text += "# The state it left\n";
    for (const panel& p : now.all()) {
      const panel* before = initial_.find(p.id);
      for (const control& c : p.controls) {
        const control* was = before ? before->find(c.id) : nullptr;
        // A control or panel that was not there at reset has no earlier state and is written in
        // full; one that has gone since gets no line.
        if (was && was->enabled == c.enabled && was->properties == c.properties) continue;
        text +=
            fmt::format("expect {} on {} {}\n", sessionWord(c.id), sessionWord(p.id), checks(c));
      }
    }
  }
  text += std::string(recordingEnd) + "\n";
  (void)file_.write(text);
  // Moved out before closing, so recording() is false whatever comes of it. A failed write above
  // still shows, since close returns the error the file kept.
  session_file done = std::move(file_);
  file_ = session_file();
  return done.close();
}

}  // namespace vesk_host
