#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "channel.h"

namespace vesk_runner {

namespace {

class win32_channel : public channel {
 public:
  win32_channel(HANDLE in, HANDLE out) : in_(in), out_(out) {}
  ~win32_channel() override {
    ::CloseHandle(in_);
    ::CloseHandle(out_);
  }

  std::uint64_t outputMark() override {
    LARGE_INTEGER at{};
    if (!::SetFilePointerEx(::GetStdHandle(STD_ERROR_HANDLE), LARGE_INTEGER{}, &at, FILE_CURRENT))
      return unknownOutput;
    return static_cast<std::uint64_t>(at.QuadPart);
  }

 protected:
  std::size_t readSome(char* data, std::size_t size) override {
    DWORD got = 0;
    if (!::ReadFile(in_, data, static_cast<DWORD>(size), &got, nullptr)) return 0;
    return got;
  }

  bool writeAll(const char* data, std::size_t size) override {
    while (size > 0) {
      DWORD put = 0;
      if (!::WriteFile(out_, data, static_cast<DWORD>(size), &put, nullptr) || put == 0)
        return false;
      data += put;
      size -= put;
    }
    return true;
  }

 private:
  HANDLE in_;
  HANDLE out_;
};

bool duplicate(HANDLE from, HANDLE& to) {
  return ::DuplicateHandle(::GetCurrentProcess(), from, ::GetCurrentProcess(), &to, 0, FALSE,
                           DUPLICATE_SAME_ACCESS) != 0;
}

}  // namespace

std::unique_ptr<channel> channel::takeStandardStreams(std::string& error) {
  HANDLE in = nullptr;
  HANDLE out = nullptr;
  if (!duplicate(::GetStdHandle(STD_INPUT_HANDLE), in) ||
      !duplicate(::GetStdHandle(STD_OUTPUT_HANDLE), out)) {
    error = "cannot take the standard streams: error " + std::to_string(::GetLastError());
    return nullptr;
  }
  // The C runtime's descriptors 0 and 1 are the plug-in's: msvcrt.dll is
  // shared with the DLL, so this is what its stdio sees.
  const int nothing = ::_open("NUL", _O_RDONLY);
  if (nothing < 0 || ::_dup2(nothing, 0) != 0 || ::_dup2(2, 1) != 0) {
    error = "cannot give the plug-in its own standard streams";
    return nullptr;
  }
  ::_close(nothing);
  ::SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(0)));
  ::SetStdHandle(STD_OUTPUT_HANDLE, ::GetStdHandle(STD_ERROR_HANDLE));
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // Lines end in a line feed, as the .so's do: no carriage return added.
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
  return std::make_unique<win32_channel>(in, out);
}

}  // namespace vesk_runner
