// The panel through its script object, as a careless host drives it: every
// callback kind with null and odd data, presses of real and made-up controls,
// ticks of real and made-up timers, parent requests of any text. The host's
// "TG"/"XI" replies are drawn from the input too (empty, without '=', the
// wrong name, 64 KiB, full of '%' markers), and the host checks the buffer
// protocol on every call.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_text.h"
#include "vesk_button_record.h"
#include "vesk_client_callback.h"
#include "vesk_client_host.h"
#include "vesk_factory.h"
#include "vesk_parsed_message.h"

namespace {

const char* const realControls[] = {"CCU_1",   "CCU_2", "CCU_3",      "CCU_4",      "CCU_5",
                                    "CCU_6",   "CCU_7", "CCU_8",      "CCU_9",      "CCU_10",
                                    "1",       "4",     "Allocate_A", "Allocate_C", "Deallocate",
                                    "Confirm", "Cancel"};

class fuzz_host : public vesk_client_host {
 public:
  explicit fuzz_host(FuzzedDataProvider& in) : in_(in) {}

  char* command(const char* text, int kind) override {
    if (!text) fuzzFail("command with a null text");
    if (kind == vesk_command_release_reply) {
      if (!outstanding_ || text != outstanding_.get())
        fuzzFail(
            "kind 5 with a pointer that is not the reply out (handed back twice, or never "
            "handed out)");
      outstanding_.reset();
      return nullptr;
    }
    if (kind != vesk_command_run) fuzzFail("command kind " + std::to_string(kind));
    if (outstanding_) fuzzFail(std::string("a reply was still out at the next command: ") + text);
    if (std::strcmp(text, "AS") == 0) ++shutdowns_;
    if (std::strncmp(text, "PS ", 3) == 0) {
      kept_.push_back(std::make_unique<char[]>(2));
      kept_.back()[0] = '1';
      return kept_.back().get();
    }
    if (std::strncmp(text, "TG ", 3) != 0 && std::strncmp(text, "XI ", 3) != 0) return nullptr;
    if (in_.ConsumeBool()) return nullptr;
    const std::string reply = replyText();
    outstanding_ = std::make_unique<char[]>(reply.size() + 1);
    std::memcpy(outstanding_.get(), reply.c_str(), reply.size() + 1);
    return outstanding_.get();
  }

  // Every reply must be back before the call that got it returns.
  void settled(const char* call) const {
    if (outstanding_) fuzzFail(std::string("a reply still out after ") + call);
  }
  int shutdowns() const { return shutdowns_; }

 private:
  std::string replyText() {
    switch (in_.ConsumeIntegralInRange<int>(0, 6)) {
      case 0:
        return "";
      case 1:
        return "value=" + std::to_string(in_.ConsumeIntegralInRange<int>(-1, 4));
      case 2:
        return "novalue";
      case 3:
        return "statesheet=" + in_.ConsumeRandomLengthString(16);
      case 4:
        return std::string(64 * 1024, 'v').insert(0, "value=");
      case 5:
        return "%1=%2%3%9%%" + in_.ConsumeRandomLengthString(16);
      default:
        return in_.ConsumeRandomLengthString(64);
    }
  }

  FuzzedDataProvider& in_;
  std::unique_ptr<char[]> outstanding_;
  std::vector<std::unique_ptr<char[]>> kept_;  // "PS" replies: must never come back
  int shutdowns_ = 0;
};

std::string nulFree(std::string s) {
  for (char& c : s)
    if (c == '\0') c = '_';
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  fuzz_host host(in);
  vesk_client_callback* object = load_vesk_client_script(&host, "panels");
  if (!object) fuzzFail("no script object");
  host.settled("the factory");

  int steps = 0;
  while (in.remaining_bytes() > 0 && steps++ < 200) {
    char* result = nullptr;
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
      case 0:
      case 1: {  // a press the host builds as a real one would
        const std::string control = in.ConsumeBool() ? in.PickValueInArray(realControls)
                                                     : nulFree(in.ConsumeRandomLengthString(12));
        const std::string panel = in.ConsumeBool() ? "1" : nulFree(in.ConsumeRandomLengthString(4));
        const std::string text = nulFree(in.ConsumeRandomLengthString(24));
        vesk_parsed_message message(in.ConsumeBool() ? text.c_str() : nullptr);
        vesk_button_record record{in.ConsumeIntegral<std::uintptr_t>(),
                                  in.ConsumeIntegral<std::uintptr_t>(),
                                  in.ConsumeIntegralInRange<int>(0, 7) ? panel.c_str() : nullptr,
                                  in.ConsumeIntegralInRange<int>(0, 7) ? control.c_str() : nullptr,
                                  in.ConsumeIntegralInRange<int>(0, 7) ? &message : nullptr};
        result = object->callback(&record, vesk_kind_button);
        break;
      }
      case 2:
        result = object->callback(nullptr, vesk_kind_button);
        break;
      case 3: {  // the timer id travels in the data word
        const std::intptr_t id =
            in.ConsumeBool() ? 1 : static_cast<std::intptr_t>(in.ConsumeIntegral<std::int32_t>());
        result = object->callback(reinterpret_cast<void*>(id), vesk_kind_timer);
        break;
      }
      case 4: {  // a parent request of any text
        const std::string text = nulFree(in.ConsumeRandomLengthString(80));
        char* reply = object->callback(
            in.ConsumeIntegralInRange<int>(0, 9) ? const_cast<char*>(text.c_str()) : nullptr,
            vesk_kind_parent_request);
        host.settled("a parent request");
        if (reply) {
          if (*reply == '\0') fuzzFail("an empty reply instead of null");
          object->callback(reply, vesk_kind_release_reply);
        }
        break;
      }
      case 5: {  // myParam written and read back: an expectation of our own
        const std::string myParam = nulFree(in.ConsumeRandomLengthString(40));
        const std::string set = "myParam=" + myParam;
        if (object->callback(const_cast<char*>(set.c_str()), vesk_kind_parent_request))
          fuzzFail("setting myParam replied");
        const char* ask = in.ConsumeBool() ? "return=myParam" : "return=all";
        char* reply = object->callback(const_cast<char*>(ask), vesk_kind_parent_request);
        if (!reply || std::string(reply) != "myParam=" + myParam)
          fuzzFail(std::string(ask) + " replied \"" + (reply ? reply : "(null)") +
                   "\", expected \"myParam=" + myParam + "\"");
        object->callback(reply, vesk_kind_release_reply);
        break;
      }
      case 6: {  // kinds 1, 6, 7 with any data, passed on unread
        static const int kinds[] = {vesk_kind_1, vesk_kind_6, vesk_kind_7};
        void* odd = reinterpret_cast<void*>(in.ConsumeIntegral<std::uintptr_t>());
        result = object->callback(odd, in.PickValueInArray(kinds));
        break;
      }
      case 7: {  // kinds outside the table
        // A drawn kind of 1 to 7 moves out of the table: odd data for kinds 2, 3
        // and 5 would be the host breaking the contract, not the panel.
        int kind = in.ConsumeBool() ? in.ConsumeIntegral<int>() : 0;
        if (kind >= 1 && kind <= 7) kind += 100;
        result =
            object->callback(reinterpret_cast<void*>(in.ConsumeIntegral<std::uintptr_t>()), kind);
        break;
      }
      case 8: {
        static const int kinds[] = {vesk_kind_1, vesk_kind_button, vesk_kind_timer, vesk_kind_6,
                                    vesk_kind_7};
        result = object->callback(nullptr, in.PickValueInArray(kinds));
        break;
      }
      default: {  // kind 5 with null: nothing to free
        result = object->callback(nullptr, vesk_kind_release_reply);
        break;
      }
    }
    host.settled("a callback");
    if (result) fuzzFail("a callback other than a parent request returned a result");
  }

  if (host.shutdowns() != 0) fuzzFail("\"AS\" before deletion");
  delete object;
  host.settled("deletion");
  if (host.shutdowns() != 1) fuzzFail("\"AS\" sent " + std::to_string(host.shutdowns()) + " times");
  return 0;
}
