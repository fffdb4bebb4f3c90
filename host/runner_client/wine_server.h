#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vesk_host {

struct wine_installation;
struct wine_prefix_files;

// The prefix's Wine server, kept for as long as some vesk-host uses the
// prefix. Under the prefix's lock.
class wine_server {
 public:
  // Starts a server and Wine's services when none runs (the pid is kept
  // beside the prefix); one that runs is used as it is. False, with the end
  // of Wine's log in error.
  bool startIfNeeded(const wine_installation& wine, const wine_prefix_files& files,
                     const std::vector<std::string>& environment, std::string& error);
  // Stops the server this process started, if it did (a start that went no
  // further).
  void stopOwn(const wine_installation& wine, const std::vector<std::string>& environment);
  // Reaps the server once it has been stopped; one another vesk-host still
  // uses runs on and is left to init.
  void reapIfEnded();

  pid_t started() const { return server_; }

 private:
  pid_t server_ = -1;  // the server, when this process started it
};

}  // namespace vesk_host
