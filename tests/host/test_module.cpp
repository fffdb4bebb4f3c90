// A small plug-in module for testing the emulator, built once per behaviour
// (TEST_MODULE_<behaviour> defined). It loads the panel file named
// CCU_Allocate.vesk_ui from its panel directory and, on a press, reads the
// pressed control's "value", as a panel would; each behaviour then breaks
// the host contract in its own way, except "noisy", which keeps it and writes
// debugger output, "fast_timer", which runs a timer of 1 ms, and "no_panel",
// which shows no panel at all.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "vesk_client_callback.h"
#include "vesk_client_host.h"

namespace {

class test_script : public vesk_client_callback {
 public:
  test_script(vesk_client_host* host, const char* path) : host_(host) {
#if !defined(TEST_MODULE_no_panel)
    const std::string text = std::string("PS '1' '") + path + "/CCU_Allocate.vesk_ui'";
    host_->command(text.c_str(), 0);
#endif
#if defined(TEST_MODULE_fast_timer)
    host_->command("ET 1 1", 0);
#endif
  }
  ~test_script() override { host_->command("AS", 0); }

  char* callback(void* data, int kind) override {
    if (kind == 2 && data) press();
#if defined(TEST_MODULE_crashes_on_kind6)
    if (kind == 6) *static_cast<volatile int*>(nullptr) = 6;
#endif
#if defined(TEST_MODULE_throws_on_kind7)
    if (kind == 7) throw std::runtime_error("kind 7 is not for me");
#endif
#if defined(TEST_MODULE_hangs_on_kind1)
    if (kind == 1) {
      volatile unsigned spin = 0;
      for (;;) spin = spin + 1;
    }
#endif
    return nullptr;
  }

 private:
  void press() {
#if defined(TEST_MODULE_malformed_command)
    host_->command("CE '1' 'Confirm", 0);
#endif
    char* reply = host_->command("TG '1' 'CCU_1' 'value'", 0);
#if defined(TEST_MODULE_noisy)
    std::fprintf(stderr, "noisy: read %s\n", reply ? reply : "nothing");
    std::fputs("noisy: a last line without its line feed", stderr);
#endif
#if defined(TEST_MODULE_keeps_replies)
    (void)reply;
#else
    if (reply) host_->command(reply, 5);
#endif
#if defined(TEST_MODULE_hands_back_twice)
    if (reply) host_->command(reply, 5);
#endif
  }

  vesk_client_host* host_;
};

}  // namespace

#if defined(TEST_MODULE_no_factory)
#define FACTORY_NAME load_some_other_script
#else
#define FACTORY_NAME load_vesk_client_script
#endif

extern "C" __attribute__((visibility("default"))) vesk_client_callback* FACTORY_NAME(
    vesk_client_host* host, const char* path) {
  return new test_script(host, path);
}
