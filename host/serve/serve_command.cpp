#include "serve_command.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "access_guard.h"
#include "crash_guard.h"
#include "web_server.h"

namespace vesk_host {

namespace {

// Under this many connections a few pages and scripts already run out.
constexpr int lowConnections = 256;

void print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // Each line as it happens, for whoever reads the server's output live.
  std::fflush(stdout);
}

bool tokenUsable(const std::string& token) {
  if (token.size() < 16 || token.size() > 128) return false;
  for (const char c : token)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

// The token asked for, from --token-file or VESK_TOKEN; empty for a random one.
bool chosenToken(const serve_command_options& options, std::string& token) {
  if (options.commandLineToken) {
    std::fprintf(stderr,
                 "vesk-host serve: --token is not taken, as every user of this machine can read "
                 "the command line; put the token in a file only you can read and pass "
                 "--token-file FILE, or set VESK_TOKEN\n");
    return false;
  }
  if (!options.tokenFile.empty()) {
    std::string why;
    if (!readTokenFile(options.tokenFile, token, why)) {
      std::fprintf(stderr, "vesk-host serve: --token-file %s: %s\n", options.tokenFile.c_str(),
                   why.c_str());
      return false;
    }
  } else if (const char* fromEnvironment = std::getenv("VESK_TOKEN")) {
    token = fromEnvironment;
  }
  if (!token.empty() && !tokenUsable(token)) {
    std::fprintf(stderr,
                 "vesk-host serve: a token is 16 to 128 letters, digits, '-' or '_'; one that "
                 "short or odd is too easy to guess or to mistype\n");
    return false;
  }
  return true;
}

}  // namespace

bool readTokenFile(const std::string& path, std::string& token, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct stat info {};
  char text[257];
  ssize_t got = -1;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    why = "not a regular file";
  } else if (info.st_size > static_cast<off_t>(sizeof text - 1)) {
    why = "longer than a token can be";
  } else {
    got = ::read(fd, text, sizeof text - 1);
    if (got < 0) why = std::strerror(errno);
  }
  ::close(fd);
  if (got < 0) return false;
  token.assign(text, static_cast<std::size_t>(got));
  // One line: what an editor or echo leaves at its end is not part of it.
  while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
  if (token.empty()) {
    why = "the file is empty";
    return false;
  }
  return true;
}

int serve(const serve_command_options& options) {
  std::string token;
  if (!chosenToken(options, token)) return 2;
  if (!isLoopback(options.bind) && token.empty() && !options.allowRemote) {
    std::fprintf(stderr,
                 "vesk-host serve: --bind %s lets other machines reach the panel and press its "
                 "buttons; add --allow-remote to mean it (with a random token), or --token-file "
                 "FILE to share a token of your own\n",
                 options.bind.c_str());
    return 2;
  }
  // Ctrl-C and termination are taken by one thread of their own, so that the
  // server stops the way it always does: the object deleted, the counts shown.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  // A file size limit fails the recording's write, which says so, rather than end the server.
  ::signal(SIGXFSZ, SIG_IGN);

  web_options web;
  web.owner.module = options.module;
  web.owner.panelDirectory = options.panelDirectory;
  web.owner.recordDirectory = options.recordDirectory;
  web.owner.speed = options.speed;
  web.owner.watch = options.watch;
  web.owner.print = print;
  web.owner.seam = options.seam;
  web.bind = options.bind;
  web.port = options.port;
  web.token = token;
  // A thousand pages or connections need more files than the usual soft limit.
  raiseOpenFileLimit();
  web_server server(web);
  std::string error;
  if (!server.start(error)) {
    std::fprintf(stderr, "vesk-host serve: %s\n", error.c_str());
    return 2;
  }
  if (!isLoopback(options.bind))
    print(
        fmt::format("vesk-host serve: listening on {}: other machines can reach the panel with "
                    "the token",
                    options.bind));
  // Few files make few connections: said at once, not found out from a 503.
  if (const web_limits& limits = server.limits(); limits.maxConnections < lowConnections)
    print(fmt::format(
        "vesk-host serve: warning: this process may open only {} files, so at most {} "
        "connections and {} pages are served at once; raise the limit (ulimit -n, and its "
        "hard limit ulimit -Hn as root) for more",
        server.openFiles(), limits.maxConnections, limits.maxStreams));
  print(fmt::format("vesk-host serve: the module runs {}", options.mode));
  print(fmt::format("vesk-host serve: open {}", server.url()));
  print(fmt::format("vesk-host serve: recordings go to {}", server.owner().recordDirectory()));
  print("vesk-host serve: Ctrl-C stops the server");

  std::thread waiter([&server, stopSignals] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    // Whoever waits for the plug-in is answered before the server goes.
    if (sig == SIGINT || sig == SIGTERM) server.finish(std::chrono::milliseconds(200));
  });
  server.run();
  server.stop();
  // The waiter still waits when the plug-in ended the server.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  server.owner().stop();
  if (const int failures = server.owner().failures(); failures > 0) {
    print(fmt::format("result: the plug-in failed {} while served, last: {} (exit status {})",
                      failures == 1 ? std::string("once") : fmt::format("{} times", failures),
                      server.owner().lastFailure(), crash_guard::exitStatus));
    return crash_guard::exitStatus;
  }
  return server.owner().contractErrors() > 0 ? 1 : 0;
}

}  // namespace vesk_host
