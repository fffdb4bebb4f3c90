#pragma once

#include <string>

namespace vesk_host {

// The private folder the module is loaded from, as a copy, so that rebuilding
// the module cannot corrupt the running one. Named vesk-serve-PID-XXXXXX in
// the temporary directory; a folder whose server is gone (killed, so it could
// not remove its own) is removed by the next server that starts.
class module_folder {
 public:
  module_folder() = default;
  ~module_folder();
  module_folder(const module_folder&) = delete;
  module_folder& operator=(const module_folder&) = delete;

  // Removes folders left by servers no longer running, then makes this one.
  bool make(std::string& error);
  const std::string& path() const { return path_; }

  // A fresh copy of module in the folder (the nth of this server); its path,
  // or empty with the reason.
  std::string copy(const std::string& module, std::string& error);

  // Removes the folder and whatever is in it.
  void remove();

 private:
  std::string path_;
  int copies_ = 0;
};

}  // namespace vesk_host
