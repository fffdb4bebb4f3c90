#pragma once

#include <memory>
#include <string>

#include "vesk_client_callback.h"
#include "vesk_client_host.h"

namespace vesk_host {

// A plug-in module loaded by path, and its factory. Unloaded when destroyed,
// so every object made by the factory must be deleted first.
class plugin_module {
 public:
  using factory = vesk_client_callback* (*)(vesk_client_host* host, const char* path);
  static constexpr const char* factoryName = "load_vesk_client_script";

  // Null, with the reason in error, when the module cannot be loaded or does
  // not export the factory.
  static std::unique_ptr<plugin_module> open(const std::string& path, std::string& error);
  ~plugin_module();
  plugin_module(const plugin_module&) = delete;
  plugin_module& operator=(const plugin_module&) = delete;

  factory entry() const { return entry_; }
  const std::string& path() const { return path_; }

 private:
  plugin_module(void* handle, factory entry, std::string path)
      : handle_(handle), entry_(entry), path_(std::move(path)) {}

  void* handle_;
  factory entry_;
  std::string path_;
};

}  // namespace vesk_host
