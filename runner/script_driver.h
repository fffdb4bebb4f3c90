#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "channel.h"
#include "plugin_library.h"
#include "reply_window.h"
#include "vesk_client_callback.h"
#include "vesk_client_host.h"

namespace vesk_runner {

// Holds the one script object and makes the host's calls on it: each request
// from the host becomes one call into the plug-in, each command the plug-in
// sends meanwhile goes to the host and waits for its answer, as in process.
class script_driver {
 public:
  explicit script_driver(channel& link) : link_(link) { face_.owner = this; }
  script_driver(const script_driver&) = delete;
  script_driver& operator=(const script_driver&) = delete;

  // Carries out one request and sends its answer. False once the runner is
  // to end: quit, or a host that went away or broke the protocol.
  bool serve(const message& request);
  bool holdsObject() const { return object_ != nullptr; }

 private:
  struct host_face : vesk_client_host {
    script_driver* owner = nullptr;
    char* command(const char* text, int kind) override { return owner->onCommand(text, kind); }
  };
  char* onCommand(const char* text, int kind);
  void onLoad(const load& m);
  void onCreate(const create& m);
  void onCallback(const callback& m);
  void onDestroy();
  // Runs body as a call into the plug-in; an exception from it is a fault.
  template <typename Body>
  bool guarded(Body&& body);
  // Ends the runner: the host is gone, nobody is left to answer the plug-in.
  [[noreturn]] void lost();

  channel& link_;
  host_face face_;
  std::unique_ptr<plugin_library> module_;
  vesk_client_callback* object_ = nullptr;

  // The host's replies, copied into buffers of ours, by address: what the
  // plug-in hands back is looked up here. Copies that came back are kept
  // while the reply window remembers them, as the host keeps its buffers, so
  // that a second hand-back still names its reply.
  struct reply_copy {
    std::unique_ptr<char[]> text;
    std::size_t size = 0;
    std::uint64_t id = 0;
    bool returned = false;  // a second hand-back is the host's to name, not a new return
  };
  std::map<std::uintptr_t, reply_copy> replyCopies_;
  reply_window<std::uintptr_t> returnedCopies_;

  // What kind 3 returned, by the handle the host gives it back by.
  std::map<std::int64_t, char*> pluginReplies_;
  command asked_;   // kept, so that a command's text costs no allocation
  message answer_;  // the same for its reply
  std::int64_t nextHandle_ = 0;
};

}  // namespace vesk_runner
