#pragma once

#include <map>
#include <optional>
#include <string>

namespace vesk_host {

// A request as the guard sees it: header names in lower case.
struct request_view {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> headers;
  // One of the page's own files, which a browser loads before the page can
  // send the token; they hold nothing of the panel's.
  bool page = false;
};

struct access_verdict {
  int status = 0;  // 0: allowed
  std::string reason;
};

// Only the person at the machine: every request but the page's own files
// carries the server's token in a header ("Authorization: Bearer" or
// "X-Vesk-Token"; never a cookie, which a browser would hand to every port
// of the host), names the server in its Host header, so that a page of
// another site that rebinds its own name to this address is refused, and,
// when it changes state, comes from the page's own origin.
class access_guard {
 public:
  // loopbackOnly: the server listens on a loopback address, so only
  // loopback names are valid hosts.
  access_guard(std::string token, int port, bool loopbackOnly);

  access_verdict check(const request_view& request) const;
  const std::string& token() const { return token_; }
  // The port, once bound (a free one may have been picked).
  void setPort(int port) { port_ = port; }

 private:
  bool hostAllowed(const std::string& host) const;

  std::string token_;
  int port_;
  bool loopbackOnly_;
};

// A token of 128 random bits, as 32 hex digits.
std::string randomToken();

// True for the addresses and names that reach this machine only.
bool isLoopback(const std::string& address);

}  // namespace vesk_host
