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
  std::optional<std::string> queryToken;  // ?token=, accepted on the page alone
};

struct access_verdict {
  int status = 0;  // 0: allowed
  std::string reason;
  bool setCookie = false;  // the token came in the URL: keep it in a cookie
};

// Only the person at the machine: every request carries the server's token
// (cookie, "Authorization: Bearer" or "X-Vesk-Token"), names the server in
// its Host header, so that a page of another site that rebinds its own name
// to this address is refused, and, when it changes state, comes from the
// page's own origin, so that another site cannot make the browser press.
class access_guard {
 public:
  // loopbackOnly: the server listens on a loopback address, so only
  // loopback names are valid hosts.
  access_guard(std::string token, int port, bool loopbackOnly);

  access_verdict check(const request_view& request) const;
  const std::string& token() const { return token_; }

  static constexpr const char* cookieName = "vesk_token";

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
