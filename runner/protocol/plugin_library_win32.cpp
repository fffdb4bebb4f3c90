/*
 * Loads a plug-in module on Windows, looks up its factory and reads its version record into text.
 * open builds the plugin_library only once both the module and its factory are found; from then on
 * the object owns the module handle, and its destructor gives it back. A missing or unreadable
 * version record does not fail the load, it only leaves the version empty.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugin_library.h"
#include "windows_path.h"

namespace vesk_runner {

namespace {

// The first call only measures. Given -1 as the length, Windows counts the NUL as well, so "abc"
// measures 4 and the last character is dropped afterwards. A failed measurement gives an empty
// text.
std::string narrow(const WCHAR* text) {
  const int size = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size > 0) ::WideCharToMultiByte(CP_ACP, 0, text, -1, &out[0], size, nullptr, nullptr);
  if (!out.empty()) out.pop_back();  // the NUL
  return out;
}

std::string versionRecord(const std::wstring& file) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return "";
  std::vector<char> info(size);
  if (!::GetFileVersionInfoW(file.c_str(), 0, size, info.data())) return "";
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  // The pointers VerQueryValueW hands out point into info, so they are good only while that buffer
  // lives; the text is copied out before returning.
  if (!::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) || !fixed)
    return "";
  std::string out = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                    std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                    std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                    std::to_string(LOWORD(fixed->dwFileVersionLS));
  struct translation {
    WORD language;
    WORD codePage;
  };
  translation* languages = nullptr;
  UINT languagesSize = 0;
  if (::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                       reinterpret_cast<void**>(&languages), &languagesSize) &&
      languagesSize >= sizeof(translation)) {
    // Only the first translation listed is used. Language 0x0409 with code page 0x04b0 gives the
    // key \StringFileInfo\040904b0\FileDescription, 40 characters, which fits the buffer.
    char key[64];
    std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\FileDescription",
                  languages->language, languages->codePage);
    // The key is plain ASCII, so widening it character by character is enough.
    const std::wstring wideKey(key, key + std::strlen(key));
    WCHAR* description = nullptr;
    // Counted in characters with the NUL, so a size of 1 is an empty description and adds no
    // brackets.
    UINT descriptionSize = 0;
    if (::VerQueryValueW(info.data(), wideKey.c_str(), reinterpret_cast<void**>(&description),
                         &descriptionSize) &&
        description && descriptionSize > 1)
      out += " (" + narrow(description) + ")";
  }
  return out;
}

}  // namespace

std::unique_ptr<plugin_library> plugin_library::open(const std::string& path, std::string& error) {
  // Wide, so that a module deeper than MAX_PATH loads too.
  const std::wstring file = windowsWidePath(path);
  // Its own dependencies are looked for beside it, as a host loading it does.
  HMODULE handle = ::LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!handle) {
    error = "cannot load " + path + ": Windows error " + std::to_string(::GetLastError());
    return nullptr;
  }
  FARPROC symbol = ::GetProcAddress(handle, vesk_factory_name);
  if (!symbol) {
    ::FreeLibrary(handle);
    error = path + " does not export " + vesk_factory_name;
    return nullptr;
  }
  // The step through void (*)() turns one function pointer type into another without a compiler
  // warning about mismatched signatures.
  const auto factory =
      reinterpret_cast<vesk_factory_function>(reinterpret_cast<void (*)()>(symbol));
  return std::unique_ptr<plugin_library>(new plugin_library(handle, factory, versionRecord(file)));
}

plugin_library::~plugin_library() { ::FreeLibrary(static_cast<HMODULE>(handle_)); }

}  // namespace vesk_runner
