/*
 * Decides whether an HTTP request may go on, answering with status 0 or with an error and its
 * reason. check() works in a fixed order: the Host header first, then, unless the request is for a
 * page file, the token, and for methods other than GET and HEAD also Origin and Sec-Fetch-Site.
 * The first test that fails gives the answer. Host is compared with the port held at that moment,
 * so setPort must have brought in the bound port before requests are checked.
 */
#include "access_guard.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <sys/random.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace vesk_host {

namespace {

// The pointer leads into the request's own map, so it is good only while r lives; name must be in
// lower case, as the keys are.
const std::string* header(const request_view& r, const std::string& name) {
  const auto it = r.headers.find(name);
  return it == r.headers.end() ? nullptr : &it->second;
}

// Compares in time independent of where the texts differ.
bool sameSecret(const std::string& a, const std::string& b) {
  // The loop indexes both texts by a's size, so the lengths must agree first.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The token of "Bearer TOKEN"; the scheme in any case, one or more spaces.
std::optional<std::string> bearerToken(const std::string& credentials) {
  const std::size_t space = credentials.find(' ');
  if (space == std::string::npos || lower(credentials.substr(0, space)) != "bearer")
    return std::nullopt;
  // "Bearer  abc" gives "abc". With nothing after the spaces the token is empty but still counts
  // as given, so check() reports it as wrong, not missing.
  const std::size_t token = credentials.find_first_not_of(' ', space);
  return token == std::string::npos ? std::string() : credentials.substr(token);
}

bool isIpLiteral(const std::string& host) {
  unsigned char buffer[16];
  // inet_pton takes no brackets, so "[::1]" is tested as "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), buffer) == 1;
  return inet_pton(AF_INET, host.c_str(), buffer) == 1;
}

}  // namespace

std::string randomToken() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may return fewer bytes than asked for, hence the loop.
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) throw std::runtime_error("no random bytes for the access token");
    got += static_cast<std::size_t>(n);
  }
  std::string out;
  for (const unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

bool isLoopback(const std::string& address) {
  if (address == "localhost" || address == "::1" || address == "[::1]") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return false;
}

access_guard::access_guard(std::string token, int port, bool loopbackOnly)
    : token_(std::move(token)), port_(port), loopbackOnly_(loopbackOnly) {}

bool access_guard::hostAllowed(const std::string& given) const {
  // host:port, with [v6]:port; names are case-insensitive.
  const std::string hostHeader = lower(given);
  // The last colon, as an IPv6 host has its own: "[::1]:8080" splits into "[::1]" and "8080".
  const std::size_t colon = hostHeader.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  const std::string host = hostHeader.substr(0, colon);
  if (hostHeader.substr(colon + 1) != std::to_string(port_)) return false;
  if (host.find(']') != std::string::npos && host.back() != ']') return false;
  if (isLoopback(host)) return true;
  if (loopbackOnly_) return false;
  // A name other than the machine's own could be rebound to this address by
  // whoever controls it; an address cannot.
  if (isIpLiteral(host)) return true;
  // Zeroed, with one byte held back, so that the name ends in a NUL even when it is cut off.
  char own[256] = {};
  return ::gethostname(own, sizeof own - 1) == 0 && host == lower(own);
}

access_verdict access_guard::check(const request_view& r) const {
  const std::string* host = header(r, "host");
  if (!host || !hostAllowed(*host))
    return {403, fmt::format("the Host header {} does not name this server; open the URL that "
                             "vesk-host printed",
                             host ? "\"" + *host + "\"" : "(none)")};
  if (r.page) return {};

  std::optional<std::string> given;
  if (const std::string* credentials = header(r, "authorization"))
    given = bearerToken(*credentials);
  if (!given)
    if (const std::string* direct = header(r, "x-vesk-token")) given = *direct;
  if (!given || !sameSecret(*given, token_))
    return {401, given ? "wrong access token; open the URL that vesk-host printed"
                       : "no access token; open the URL that vesk-host printed, or send the "
                         "token as \"Authorization: Bearer TOKEN\""};

  const bool changesState = r.method != "GET" && r.method != "HEAD";
  if (changesState) {
    if (const std::string* origin = header(r, "origin");
        origin && lower(*origin) != "http://" + lower(*host))
      return {403, fmt::format("a request from {} may not change this panel", *origin)};
    if (const std::string* site = header(r, "sec-fetch-site");
        site && *site != "same-origin" && *site != "none")
      return {403, fmt::format("a {} request may not change this panel", *site)};
  }
  return {};
}

}  // namespace vesk_host
