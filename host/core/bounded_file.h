#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vesk_host {

struct bounded_read {
  std::optional<std::string> text;  // none: see error
  std::string error;                // "is not a regular file", "is larger than N bytes", ...
  bool missing = false;             // the path names nothing (ENOENT, ENOTDIR)
};

// Reads a file named for the plug-in: only a regular file of at most maxBytes.
// A FIFO, a device or a folder is refused without blocking, and a file that
// grows while it is read is refused rather than read without end.
bounded_read readBoundedFile(const std::string& path, std::size_t maxBytes);

}  // namespace vesk_host
