#pragma once

#include <memory>
#include <string>

#include "ring_link.h"

namespace vesk_host {

// The host's end of the rings: a zero-filled file in the temporary folder,
// mapped here and by the runner. Its name is kept only until the
// runner has mapped it, so that no file is left behind.
class ring_file {
 public:
  // Null, with why in error, when the file cannot be made or mapped.
  static std::unique_ptr<ring_file> make(std::string& error);
  ~ring_file();
  ring_file(const ring_file&) = delete;
  ring_file& operator=(const ring_file&) = delete;

  const std::string& path() const { return path_; }
  void unlink();
  vesk_runner::ring_link& link() { return link_; }

 private:
  ring_file(std::string path, void* mapped)
      : path_(std::move(path)),
        mapped_(mapped),
        link_(mapped, vesk_runner::ring_link::side::host) {}

  std::string path_;
  void* mapped_;
  vesk_runner::ring_link link_;
};

}  // namespace vesk_host
