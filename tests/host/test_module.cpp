// A small plug-in module for testing the emulator, built once per behaviour
// (TEST_MODULE_<behaviour> defined). It loads the panel file named
// CCU_Allocate.vesk_ui from its panel directory and, on a press, reads the
// pressed control's "value", as a panel would; each behaviour then breaks
// the host contract in its own way, except "keeps_contract", which keeps it,
// "noisy", which also writes debugger output, "fast_timer", which runs a timer
// of 1 ms, and "no_panel", which shows no panel at all. "writes_unknown_control"
// names a control no panel file holds, "fake_reports" prints lines shaped like
// the validator's reports before it crashes on kind 6, "crashes_on_press"
// crashes on a press (built with and without debug information, for the
// crash's source lines), "hangs_in_press" hangs after a hand-back and a
// command whose reply it does not use, "floods_the_ring" sends 30,000 of
// those in one press. The rest commit one
// breach each: a result from kind 1 ("returns_result"), a command of kind 2
// ("command_kind_2"), a null command text ("null_command"), kind 5 with the
// "PS" reply, a pointer of its own or null ("hands_back_ps_reply",
// "hands_back_foreign", "hands_back_null"), a parameter that reads back other
// than it was set ("reads_back_wrong"), an empty reply to kind 3 rather than
// null ("empty_reply"), and a timer left running at deletion
// ("leaves_timer_running").
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "vesk_button_record.h"
#include "vesk_client_callback.h"
#include "vesk_client_host.h"

namespace {

// A real invalid access, even in a sanitizer build, whose check for a null
// store would otherwise end the process before the access is made.
__attribute__((no_sanitize("undefined"))) [[maybe_unused]] void crash() {
  *static_cast<volatile int*>(nullptr) = 6;
}

class test_script : public vesk_client_callback {
 public:
  test_script(vesk_client_host* host, [[maybe_unused]] const char* path) : host_(host) {
#if !defined(TEST_MODULE_no_panel)
    const std::string text = std::string("PS '1' '") + path + "/CCU_Allocate.vesk_ui'";
    [[maybe_unused]] char* const shown = host_->command(text.c_str(), 0);
#endif
#if defined(TEST_MODULE_hands_back_ps_reply)
    if (shown) host_->command(shown, 5);
#endif
#if defined(TEST_MODULE_leaves_timer_running)
    host_->command("ET 7 1000", 0);
#endif
#if defined(TEST_MODULE_fast_timer)
    host_->command("ET 1 1", 0);
#endif
  }
  ~test_script() override { host_->command("AS", 0); }

  char* callback(void* data, int kind) override {
    if (kind == 2 && data) press(*static_cast<const vesk_button_record*>(data));
#if defined(TEST_MODULE_returns_result)
    static char mine[] = "mine";
    if (kind == 1) return mine;
#endif
#if defined(TEST_MODULE_reads_back_wrong) || defined(TEST_MODULE_empty_reply)
    if (kind == 3) return request(static_cast<const char*>(data));
    if (kind == 5) delete[] static_cast<char*>(data);
#endif
#if defined(TEST_MODULE_fake_reports)
    if (kind == 6) {
      // Lines shaped like the validator's reports, then a crash.
      std::fputs("reason: all fine here\ninfo: nothing happened\ncall: none\n", stdout);
      std::fflush(stdout);
      std::fputs("reason: all fine here\nwarning: none\n", stderr);
    }
#endif
#if defined(TEST_MODULE_crashes_on_kind6) || defined(TEST_MODULE_fake_reports)
    if (kind == 6) crash();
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
  void press(const vesk_button_record& record) {
#if defined(TEST_MODULE_crashes_on_press)
    crash();  // the press's crash line
#endif
#if defined(TEST_MODULE_malformed_command)
    host_->command("CE '1' 'Confirm", 0);
#endif
#if defined(TEST_MODULE_writes_unknown_control)
    // A typo a panel file does not forgive.
    host_->command("TP 'value=1' '1' 'Lmap'", 0);
#endif
    const std::string read =
        std::string("TG '") + record.panel + "' '" + record.control + "' 'value'";
    char* reply = host_->command(read.c_str(), 0);
#if defined(TEST_MODULE_command_kind_2)
    host_->command("CE '1' 'Confirm'", 2);
#endif
#if defined(TEST_MODULE_null_command)
    host_->command(nullptr, 0);
#endif
#if defined(TEST_MODULE_hands_back_foreign)
    char own[] = "value=0";
    host_->command(own, 5);
#endif
#if defined(TEST_MODULE_hands_back_null)
    host_->command(nullptr, 5);
#endif
#if defined(TEST_MODULE_noisy)
    std::fprintf(stderr, "noisy: read %s\n", reply ? reply : "nothing");
    std::fputs("noisy: a last line without its line feed", stderr);
#endif
#if defined(TEST_MODULE_crashes_in_press)
    std::fputs("about to crash\n", stderr);
    if (reply) host_->command(reply, 5);
    host_->command("CE '1' 'Confirm'", 0);
    crash();
#endif
#if defined(TEST_MODULE_hangs_in_press)
    std::fputs("about to hang\n", stderr);
    if (reply) host_->command(reply, 5);
    host_->command("CE '1' 'Confirm'", 0);
    for (volatile unsigned spin = 0;;) spin = spin + 1;
#endif
#if defined(TEST_MODULE_floods_the_ring)
    // More sent without waiting than the runner's ring holds, a line of
    // output after every ten thousand.
    for (int sent = 1; sent <= 30000; ++sent) {
      host_->command("CE '1' 'Confirm'", 0);
      if (sent % 10000 == 0) std::fprintf(stderr, "sent %d\n", sent);
    }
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

#if defined(TEST_MODULE_reads_back_wrong) || defined(TEST_MODULE_empty_reply)
  static char* reply(const std::string& text) {
    char* const buffer = new char[text.size() + 1];
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
  }

  char* request(const char* text) {
#if defined(TEST_MODULE_empty_reply)
    (void)text;
    return reply("");
#else
    if (!text) return nullptr;
    const std::string request(text);
    if (request == "return=all") return reply("level=" + level_);
    // Reads back one character too many.
    if (request == "return=level") return reply("level=" + level_ + "x");
    if (request.rfind("level=", 0) == 0) level_ = request.substr(6);
    return nullptr;
#endif
  }

  std::string level_;
#endif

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
