#include "serve_command.h"

#include <fmt/format.h>
#include <signal.h>

#include <cstdio>
#include <thread>

#include "access_guard.h"
#include "crash_guard.h"
#include "web_server.h"

namespace vesk_host {

namespace {

void print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // The trace so far is out before every call, in case the call crashes.
  std::fflush(stdout);
}

bool tokenUsable(const std::string& token) {
  if (token.size() < 16 || token.size() > 128) return false;
  for (const char c : token)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

}  // namespace

int serve(const serve_command_options& options) {
  if (!isLoopback(options.bind) && options.token.empty() && !options.allowRemote) {
    std::fprintf(stderr,
                 "vesk-host serve: --bind %s lets other machines reach the panel and press its "
                 "buttons; add --allow-remote to mean it (with a random token), or --token TOKEN "
                 "to share a token of your own\n",
                 options.bind.c_str());
    return 2;
  }
  if (!options.token.empty() && !tokenUsable(options.token)) {
    std::fprintf(stderr,
                 "vesk-host serve: a --token is 16 to 128 letters, digits, '-' or '_'; one that "
                 "short or odd is too easy to guess or to mistype\n");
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

  web_options web;
  web.owner.module = options.module;
  web.owner.panelDirectory = options.panelDirectory;
  web.owner.recordDirectory = options.recordDirectory;
  web.owner.speed = options.speed;
  web.owner.watch = options.watch;
  web.owner.print = print;
  web.owner.crashGuard = true;
  web.bind = options.bind;
  web.port = options.port;
  web.token = options.token;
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
  print(fmt::format("vesk-host serve: open {}", server.url()));
  print(fmt::format("vesk-host serve: recordings go to {}", server.owner().recordDirectory()));
  print("vesk-host serve: Ctrl-C stops the server");

  std::thread waiter([&server, stopSignals] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    if (sig == SIGINT || sig == SIGTERM) server.stop();
  });
  const bool listened = server.run();
  server.stop();
  // The waiter may still be waiting when listening failed.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  server.owner().stop();
  if (const int failures = server.owner().failures(); failures > 0) {
    print(fmt::format("result: the plug-in failed {} while served, last: {} (exit status {})",
                      failures == 1 ? std::string("once") : fmt::format("{} times", failures),
                      server.owner().lastFailure(), crash_guard::exitStatus));
    return crash_guard::exitStatus;
  }
  if (!listened) {
    std::fprintf(stderr, "vesk-host serve: listening failed\n");
    return 2;
  }
  return server.owner().contractErrors() > 0 ? 1 : 0;
}

}  // namespace vesk_host
