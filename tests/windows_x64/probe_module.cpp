// A script object built against the contract alone by GCC for MinGW x86_64:
// what the hand-written vtable entry gives on a 64-bit Windows target. It
// reports each step to its host as a command, so that the host, built with
// Microsoft's ABI, sees which entry it reached.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "vesk_factory.h"

namespace {

vesk_client_host* lastHost = nullptr;

class probe final : public vesk_client_callback {
 public:
  explicit probe(vesk_client_host* host) : host_(host) { lastHost = host; }
  ~probe() override { host_->command(vesk_verb_shutdown, vesk_command_run); }
  probe(const probe&) = delete;
  probe& operator=(const probe&) = delete;

  // Kind 3 echoes its text in a new buffer; kind 5 frees it; any other kind
  // is reported with its data word.
  char* callback(void* data, int kind) override {
    if (kind == vesk_kind_parent_request) {
      const char* text = static_cast<const char*>(data);
      char* reply = new char[std::strlen(text) + 1];
      std::strcpy(reply, text);
      return reply;
    }
    if (kind == vesk_kind_release_reply) {
      delete[] static_cast<char*>(data);
      return nullptr;
    }
    char line[64];
    std::snprintf(line, sizeof line, "kind %d data %llu", kind,
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(data)));
    host_->command(line, vesk_command_run);
    return nullptr;
  }

  // The module's own allocator frees the object: the host hears of it.
  static void operator delete(void* memory) {
    lastHost->command("freed", vesk_command_run);
    ::operator delete(memory);
  }

 private:
  vesk_client_host* host_;
};

}  // namespace

extern "C" VESK_EXPORT vesk_client_callback* load_vesk_client_script(vesk_client_host* host,
                                                                     const char*) {
  return new (std::nothrow) probe(host);
}
