#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "panel_model.h"
#include "session_file.h"

namespace vesk_host {

// Writes what an operator did as a session file that "vesk-host run --strict"
// replays: every press, request, notify and tick as its session line, the
// time between them as "advance" lines, and, at stop, "expect" lines for the
// final state of every control that differs from how it was loaded.
//
// Every input since the script object was created is kept (in an unnamed
// temporary file, so a long run costs disk, not memory, and a kill leaves
// nothing behind), so that a recording started part-way still replays from a
// fresh object: the inputs before the start go first, under a comment. While
// recording, each line is written through to the file as it happens.
class recording_writer {
 public:
  recording_writer();
  ~recording_writer();
  recording_writer(const recording_writer&) = delete;
  recording_writer& operator=(const recording_writer&) = delete;

  // A new script object: forgets every input. initial is the panels as the
  // object loaded them.
  void reset(const panel_set& initial, std::int64_t at);
  // A session line that changes the plug-in's state, taken at host time at.
  void input(const std::string& line, std::int64_t at);
  // The plug-in failed at host time at (why: the call and the cause). Noted
  // as a comment; stop then checks no state, since a replay ends there too.
  void failed(const std::string& why, std::int64_t at);

  // Starts recording into file; empty, or why not (then nothing is kept).
  std::string start(session_file file);
  bool recording() const { return file_.open(); }
  const std::string& file() const { return file_.path(); }

  // Writes the final state and closes the file. Empty on success, otherwise
  // the reason (the recording has stopped either way).
  std::string stop(std::int64_t at, const panel_set& now);

  // A write that failed ends the recording at once, the file ending in a
  // comment that says so (session_file::write). The file and why, once,
  // after the call that cut it.
  struct cut_short {
    std::string file;
    std::string why;
  };
  std::optional<cut_short> takeCut();

 private:
  std::string journalText() const;

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> journal_;
  std::string memory_;  // the journal, when no temporary file could be had
  panel_set initial_;
  std::int64_t last_ = 0;  // host time of the last line, for the next advance
  bool failed_ = false;
  session_file file_;
  std::optional<cut_short> cut_;

  // After a write to file_: a failed one ends the recording.
  void wrote(bool ok);
};

// A word as the session language reads it back: bare when it can be,
// otherwise between double quotes, with \", \\, \n, \r, \t and \xNN, so that
// no text can end the line or start one of its own.
std::string sessionWord(const std::string& text);

}  // namespace vesk_host
