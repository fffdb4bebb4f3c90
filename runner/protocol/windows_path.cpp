/*
 * Turns a path as Linux names it into one Windows calls accept, by asking Wine's own converter in
 * kernel32. The converter is looked up at run time, and where it is absent the path is not
 * translated. One form answers in the ANSI code page, the other wide.
 */
#define WIN32_LEAN_AND_MEAN
#include "windows_path.h"

#include <windows.h>

namespace vesk_runner {

std::string windowsPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  using converter = WCHAR* (*)(const char*);
  const auto convert = reinterpret_cast<converter>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
  if (!convert) return path;
  WCHAR* wide = convert(path.c_str());
  if (!wide) return path;
  // With -1 for the length the count includes the NUL: Z:\a gives size 5, and the pop_back below
  // leaves 4.
  const int size = ::WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size > 0) ::WideCharToMultiByte(CP_ACP, 0, wide, -1, &out[0], size, nullptr, nullptr);
  ::HeapFree(::GetProcessHeap(), 0, wide);
  if (!out.empty()) out.pop_back();  // the NUL
  return out.empty() ? path : out;
}

std::wstring windowsWidePath(const std::string& path) {
  std::wstring out;
  using converter = WCHAR* (*)(const char*);
  const auto convert =
      path.empty() || path[0] != '/'
          ? nullptr
          : reinterpret_cast<converter>(reinterpret_cast<void (*)()>(
                ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
  if (WCHAR* wide = convert ? convert(path.c_str()) : nullptr) {
    out = wide;
    ::HeapFree(::GetProcessHeap(), 0, wide);
  } else {
    const int size = ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    out.assign(size > 0 ? static_cast<std::size_t>(size) : 0, L'\0');
    if (size > 0) ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &out[0], size);
    if (!out.empty()) out.pop_back();  // the NUL
  }
  const bool drive = out.size() > 2 && out[1] == L':' && out[2] == L'\\';
  // MAX_PATH, 260, counts the NUL: a path of 259 characters stays as it is, one of 260 gets the
  // prefix and becomes 264.
  if (drive && out.size() >= MAX_PATH) out.insert(0, L"\\\\?\\");
  return out;
}

}  // namespace vesk_runner
