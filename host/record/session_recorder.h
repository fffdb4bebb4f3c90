#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "panel_model.h"

namespace vesk_host {

// Writes what an operator did as a session file that "vesk-host run --strict"
// replays: every press, request, notify and tick as its session line, the
// time between them as "advance" lines, and "expect" lines for the final state
// of every control that differs from how it was loaded.
//
// Every input since the script object was created is kept, so that a
// recording started part-way still replays from a fresh object: the inputs
// before "record" go first, under a comment that says so.
class session_recorder {
 public:
  // A new script object: forgets every input. initial is the panels as the
  // object loaded them.
  void reset(const panel_set& initial, std::int64_t at);
  // A session line that changes the plug-in's state, taken at host time at.
  void input(const std::string& line, std::int64_t at);

  // Empty when the file can be written; otherwise why not. Nothing is
  // written until stop().
  std::string start(const std::string& file);
  bool recording() const { return file_.has_value(); }
  const std::string& file() const;

  // Writes the file. Empty on success, otherwise the reason (the recording
  // has stopped either way).
  std::string stop(std::int64_t at, const panel_set& now);

  // The session text stop() would write.
  std::string text(std::int64_t at, const panel_set& now) const;

 private:
  struct entry {
    std::string line;
    std::int64_t at;
  };
  std::vector<entry> inputs_;
  panel_set initial_;
  std::int64_t createdAt_ = 0;
  std::optional<std::string> file_;
  std::size_t firstRecorded_ = 0;
};

// A word as the session language reads it back: bare when it can be,
// otherwise between double quotes with \" and \\.
std::string sessionWord(const std::string& text);

}  // namespace vesk_host
