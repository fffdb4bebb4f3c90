#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vesk_host {

struct wine_installation;
struct wine_prefix_files;

// Stops the prefix's Wine when the last vesk-host on it ends, however it
// ends (Ctrl-C, a signal, a crash included): a small process of its own
// that waits for this one to end. It then takes the prefix's lock, and if no
// other vesk-host holds the users' lock, stops the server and ends what
// Wine left running on the prefix (its services, once a killed server has
// left them behind).
class wine_watcher {
 public:
  // users: this process's descriptor of the users' lock, held shared; the
  // watcher holds it from now on. False, with why in error.
  bool start(const wine_installation& wine, const wine_prefix_files& files,
             const std::vector<std::string>& environment, int users, std::string& error);
  // Lets it go to work, and waits for it.
  void release();
  ~wine_watcher() { release(); }

 private:
  pid_t pid_ = -1;
  int pipe_ = -1;
};

}  // namespace vesk_host
