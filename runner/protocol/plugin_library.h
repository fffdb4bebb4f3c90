#pragma once

#include <memory>
#include <string>

#include "vesk_factory.h"

namespace vesk_runner {

// A plug-in module loaded by path, and its factory: the runner's one module,
// and the emulator's when it runs the module in its own process. Unloaded
// when destroyed, so every object made by the factory must be deleted first.
class plugin_library {
 public:
  // Null, with the reason in error, when the module cannot be loaded or does
  // not export the factory.
  static std::unique_ptr<plugin_library> open(const std::string& path, std::string& error);
  ~plugin_library();
  plugin_library(const plugin_library&) = delete;
  plugin_library& operator=(const plugin_library&) = delete;

  vesk_factory_function factory() const { return factory_; }
  // "1.0.0.1 (Panel used to assign CCU to Studio)", or empty without a record.
  const std::string& version() const { return version_; }

 private:
  plugin_library(void* handle, vesk_factory_function factory, std::string version)
      : handle_(handle), factory_(factory), version_(std::move(version)) {}
  void* handle_;
  vesk_factory_function factory_;
  std::string version_;
};

}  // namespace vesk_runner
