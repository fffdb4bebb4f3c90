#pragma once

#include <memory>
#include <string>

#include "vesk_factory.h"

namespace vesk_runner {

// The one module this runner holds, loaded by path, and its factory.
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
