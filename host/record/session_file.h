#pragma once

#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace vesk_host {

// A session file being written: lines go out as they are written, so a crash
// or a kill leaves what was recorded up to then.
class session_file {
 public:
  session_file() = default;
  session_file(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~session_file();
  session_file(session_file&& other) noexcept;
  session_file& operator=(session_file&& other) noexcept;
  session_file(const session_file&) = delete;
  session_file& operator=(const session_file&) = delete;

  bool open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // Writes text line by line, each line in one write of the whole line, so
  // that a reader never finds half of one. False once a write failed: the
  // line written in part is taken back, the file ends with a comment line
  // that says it was cut and why (cutMarker; lines before it are dropped when
  // that is what makes room), and nothing more is written. The reason is kept.
  bool write(const std::string& text);
  const std::string& error() const { return error_; }
  // Closes it; empty on success, otherwise why the file is incomplete.
  std::string close();

 private:
  bool writeLine(const char* data, std::size_t size);
  void markCut();

  int fd_ = -1;
  std::string path_;
  std::string error_;
  off_t size_ = 0;                // what was written whole
  std::deque<off_t> lineStarts_;  // of the last lines, to drop for the comment
};

// How the comment line that ends a recording cut short begins: "vesk-host
// run" refuses such a file as a passing test unless asked to replay it.
constexpr char cutMarker[] = "# CUT SHORT while recording: ";

// The first and the last line of every recording. A process killed while
// recording has no chance to write the last, so a file that opens with the
// first and lacks the last was never finished, and "vesk-host run" refuses it
// as a passing test unless asked to replay it. A session written by hand
// has neither and is not judged by them.
constexpr char recordingOpening[] =
    "# Recorded by vesk-host, ending with the line \"# End of the recording\"; replay with: "
    "vesk-host run --strict MODULE FILE";
constexpr char recordingEnd[] = "# End of the recording";

// The one folder a server records into, chosen when it starts. A recording
// is named by a file name alone and created new, so a client that may record
// can write nothing outside this folder, through no link and over no file.
class record_folder {
 public:
  // The folder must exist; its full path is kept (what the banner shows).
  static std::optional<record_folder> open(const std::string& path, std::string& error);
  ~record_folder();
  record_folder(record_folder&& other) noexcept;
  record_folder& operator=(record_folder&& other) noexcept;
  record_folder(const record_folder&) = delete;
  record_folder& operator=(const record_folder&) = delete;

  const std::string& path() const { return path_; }

  // Empty when name is a file name a recording may have: no separator, no
  // NUL or other control character, no "..", ending in ".session".
  static std::string checkName(const std::string& name);
  // Creates name in the folder: new, or over an existing regular file only
  // when overwrite; never through a symbolic link. error says why not.
  std::optional<session_file> create(const std::string& name, bool overwrite,
                                     std::string& error) const;

 private:
  record_folder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

// The prompt's "record FILE": the operator's own path, written over when it
// exists (as a shell redirection would), but never through a link.
std::optional<session_file> createSessionFile(const std::string& path, std::string& error);

}  // namespace vesk_host
