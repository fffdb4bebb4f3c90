#include "module_loader.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vesk_host {

#ifdef _WIN32

std::unique_ptr<plugin_module> plugin_module::open(const std::string& path, std::string& error) {
  HMODULE handle = ::LoadLibraryA(path.c_str());
  if (!handle) {
    error = "cannot load " + path + ": error " + std::to_string(::GetLastError());
    return nullptr;
  }
  FARPROC symbol = ::GetProcAddress(handle, factoryName);
  if (!symbol) {
    ::FreeLibrary(handle);
    error = path + " does not export " + factoryName;
    return nullptr;
  }
  // Through the generic function type, as GetProcAddress results are meant to be.
  const auto entry = reinterpret_cast<factory>(reinterpret_cast<void (*)()>(symbol));
  return std::unique_ptr<plugin_module>(new plugin_module(handle, entry, path));
}

plugin_module::~plugin_module() { ::FreeLibrary(static_cast<HMODULE>(handle_)); }

#else

std::unique_ptr<plugin_module> plugin_module::open(const std::string& path, std::string& error) {
  // A name without a slash would be searched for on the library path; the
  // module is always meant as a file.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    error = "cannot load " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  ::dlerror();
  void* symbol = ::dlsym(handle, factoryName);
  if (!symbol) {
    ::dlclose(handle);
    error = path + " does not export " + factoryName;
    return nullptr;
  }
  return std::unique_ptr<plugin_module>(
      new plugin_module(handle, reinterpret_cast<factory>(symbol), path));
}

plugin_module::~plugin_module() { ::dlclose(handle_); }

#endif

}  // namespace vesk_host
