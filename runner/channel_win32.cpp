/*
 * Carries the channel's frames over Windows handles and maps the files shared with the host.
 * takeStandardStreams duplicates the pipe handles for the channel, then redirects both the C
 * runtime's descriptors and the process's standard handles, since a plug-in may write through
 * either. Its input then reads nothing and its output joins standard error, whose handle also
 * gives the output position and, where it can be read, the output view.
 */
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "channel.h"
#include "protocol/windows_path.h"

namespace vesk_runner {

namespace {

// The first size bytes of file, read-only; the view keeps the file mapped.
const char* mapView(HANDLE file, std::size_t size) {
  // A read-only mapping cannot grow its file, so this fails when the file is shorter than size.
  // watchOutput admits at most 1 << 30 bytes, which a DWORD holds.
  const HANDLE mapping =
      ::CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, static_cast<DWORD>(size), nullptr);
  if (!mapping) return nullptr;
  void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size);
  ::CloseHandle(mapping);
  return static_cast<const char*>(view);
}

class win32_channel : public channel {
 public:
  win32_channel(HANDLE in, HANDLE out) : in_(in), out_(out) {}
  ~win32_channel() override {
    ::CloseHandle(in_);
    ::CloseHandle(out_);
  }

  const char* mapOutput(std::size_t size, const std::string& path) override {
    if (const char* view = mapView(::GetStdHandle(STD_ERROR_HANDLE), size)) return view;
    // Wine hands the runner its standard error open for writing only: the
    // same file opened again, to read, by the name the host gives it.
    if (path.empty()) return nullptr;
    // Sharing has to allow writing, because standard error already holds the file open for it;
    // without that the open would fail.
    const HANDLE again = ::CreateFileW(windowsWidePath(path).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, so a null test would miss
    // it.
    if (again == INVALID_HANDLE_VALUE) return nullptr;
    const char* view = mapView(again, size);
    ::CloseHandle(again);
    return view;
  }

  std::uint64_t outputPosition() override {
    LARGE_INTEGER at{};
    // A move of zero bytes from the current position changes nothing and only reports where the
    // file stands.
    if (!::SetFilePointerEx(::GetStdHandle(STD_ERROR_HANDLE), LARGE_INTEGER{}, &at, FILE_CURRENT))
      return unknownOutput;
    return static_cast<std::uint64_t>(at.QuadPart);
  }

 protected:
  std::size_t readSome(char* data, std::size_t size) override {
    DWORD got = 0;
    // Reading a pipe whose other end is closed fails here, so the end of the stream and an error
    // both come back as 0.
    if (!::ReadFile(in_, data, static_cast<DWORD>(size), &got, nullptr)) return 0;
    return got;
  }

  bool writeAll(const char* data, std::size_t size) override {
    while (size > 0) {
      DWORD put = 0;
      // A write that succeeds but takes nothing counts as failure, or the loop could run forever.
      if (!::WriteFile(out_, data, static_cast<DWORD>(size), &put, nullptr) || put == 0)
        return false;
      data += put;
      size -= put;
    }
    return true;
  }

  void* mapShared(const std::string& path, std::size_t size, std::string& error) override {
    const HANDLE file = ::CreateFileA(windowsPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      error = "cannot open " + path + ": Windows error " + std::to_string(::GetLastError());
      return nullptr;
    }
    // Zero sizes make the mapping as long as the file; size only bounds the view, which fails if
    // the file is shorter.
    const HANDLE mapping = ::CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    void* view = mapping ? ::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size) : nullptr;
    // GetLastError is read before the handles are closed, as closing could replace the code. It
    // tells why whichever of the two calls failed last did so.
    if (!view) error = "cannot map " + path + ": Windows error " + std::to_string(::GetLastError());
    // The view keeps the file mapped.
    if (mapping) ::CloseHandle(mapping);
    ::CloseHandle(file);
    return view;
  }

 private:
  HANDLE in_;
  HANDLE out_;
};

// The copy keeps the access rights of the original and is not inherited by child processes.
bool duplicate(HANDLE from, HANDLE& to) {
  return ::DuplicateHandle(::GetCurrentProcess(), from, ::GetCurrentProcess(), &to, 0, FALSE,
                           DUPLICATE_SAME_ACCESS) != 0;
}

}  // namespace

std::unique_ptr<channel> channel::takeStandardStreams(std::string& error) {
  HANDLE in = nullptr;
  HANDLE out = nullptr;
  // The duplicates come first: _dup2 below closes what descriptors 0 and 1 held.
  if (!duplicate(::GetStdHandle(STD_INPUT_HANDLE), in) ||
      !duplicate(::GetStdHandle(STD_OUTPUT_HANDLE), out)) {
    error = "cannot take the standard streams: error " + std::to_string(::GetLastError());
    return nullptr;
  }
  // The C runtime's descriptors 0 and 1 are the plug-in's: msvcrt.dll is
  // shared with the DLL, so this is what its stdio sees.
  const int nothing = ::_open("NUL", _O_RDONLY);
  // _dup2 returns 0 on success, unlike the POSIX dup2, which returns the new descriptor.
  if (nothing < 0 || ::_dup2(nothing, 0) != 0 || ::_dup2(2, 1) != 0) {
    error = "cannot give the plug-in its own standard streams";
    return nullptr;
  }
  ::_close(nothing);
  ::SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(0)));
  ::SetStdHandle(STD_OUTPUT_HANDLE, ::GetStdHandle(STD_ERROR_HANDLE));
  // Without a buffer, text reaches the file at each write, so outputMark sees it and a crash loses
  // none.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // Lines end in a line feed, as the .so's do: no carriage return added.
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
  return std::make_unique<win32_channel>(in, out);
}

}  // namespace vesk_runner
