#pragma once

#include <memory>
#include <string>

#include "ring_link.h"

namespace vesk_host {

// The name another process (the runner, or Wine's server for it) opens this
// process's descriptor by: /proc/<host>/fd/<n>.
std::string descriptorPath(int file);

// The host's end of the rings: zero-filled memory of a file of its own
// (memfd), mapped here and by the runner, which opens it by descriptorPath
// (Wine's server too). Memory, not a file in TMPDIR: nothing is written back
// to a disk, and nothing is left behind however the host ends. The descriptor
// is held only until the runner has mapped it.
class ring_file {
 public:
  // Null, with why in error, when the memory cannot be had or mapped.
  static std::unique_ptr<ring_file> make(std::string& error);
  ~ring_file();
  ring_file(const ring_file&) = delete;
  ring_file& operator=(const ring_file&) = delete;

  // Empty once released.
  const std::string& path() const { return path_; }
  // Once the runner has mapped it, or never will: the mapping stays.
  void release();
  vesk_runner::ring_link& link() { return link_; }

 private:
  ring_file(int file, void* mapped);

  int file_;
  std::string path_;
  void* mapped_;
  vesk_runner::ring_link link_;
};

}  // namespace vesk_host
