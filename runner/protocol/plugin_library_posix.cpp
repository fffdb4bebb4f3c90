#include <dlfcn.h>

#include "plugin_library.h"

namespace vesk_runner {

std::unique_ptr<plugin_library> plugin_library::open(const std::string& path, std::string& error) {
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
  void* symbol = ::dlsym(handle, vesk_factory_name);
  if (!symbol) {
    ::dlclose(handle);
    error = path + " does not export " + vesk_factory_name;
    return nullptr;
  }
  // An ELF module carries no version record.
  return std::unique_ptr<plugin_library>(
      new plugin_library(handle, reinterpret_cast<vesk_factory_function>(symbol), ""));
}

plugin_library::~plugin_library() { ::dlclose(handle_); }

}  // namespace vesk_runner
