#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vesk_host {

// A program to start, and how.
struct spawn_request {
  // argv[0] is searched on PATH when it has no slash.
  std::vector<std::string> argv;
  // The whole environment ("NAME=value"); see childEnvironment.
  std::vector<std::string> environment;
  // Its standard input, output and error; -1: /dev/null. Nothing else of
  // this process's descriptors goes with it.
  int in = -1;
  int out = -1;
  int err = -1;
  // A session of its own (out of the terminal's reach: Ctrl-C does not
  // touch it) rather than a process group of its own.
  bool ownSession = false;
  // Killed (SIGKILL) when this process ends, however it ends. Off only for
  // what must outlive it: the one that cleans up after it.
  bool diesWithParent = true;
};

// Starts the program: its pid, which is also its process group; -1, with
// why in error, when it could not be started (the program missing included).
//
// Dying with the parent is tied by Linux to the thread that forks, so a
// spawn from any thread but the main one is made by a thread that lasts as
// long as the process.
pid_t spawnChild(const spawn_request& request, std::string& error);

// texts as execve takes an argv or an environment: pointers into them,
// ended by a null.
std::vector<char*> execArray(std::vector<std::string>& texts);

}  // namespace vesk_host
