#include <fmt/format.h>

#include <climits>

#include "check_context.h"
#include "checks.h"

namespace vesk_host {

void checkKindsNull(check_context& c) {
  if (!c.start()) return;
  for (int kind = 1; kind <= 7; ++kind) c.host().notify(kind, nullptr, "null");
  c.info("kinds 1 to 7 with null data");
}

void checkKindsOdd(check_context& c) {
  if (!c.start()) return;
  std::vector<char> junk = junkBlock();
  std::vector<char> empty = textBlock("");
  for (const int kind : {1, 6, 7}) {
    c.host().notify(kind, junk.data(), "63 bytes of 0xa5");
    c.host().notify(kind, empty.data(), "an empty text");
  }
  std::vector<std::string> ids = {"",
                                  "CCU_",
                                  "CCU_0",
                                  "CCU_99",
                                  "CCU_-1",
                                  "CCU_2147483648",
                                  "no such control",
                                  "ActionAll",
                                  "AckAll",
                                  std::string(10000, 'x')};
  for (const panel& p : c.host().panels().all())
    for (const control& ctl : p.controls) ids.push_back(ctl.id);
  const std::vector<std::string> messages = {
      "",         "alarm", "alarm=ack", "=", std::string(40, '.'), std::string(32, '.') + "=v",
      "a.b.c=d.e"};
  std::size_t n = 0;
  for (const std::string& id : ids) {
    for (const char* panelId : {"", "0", "01", "2", "1"}) {
      c.host().press(panelId, id, messages[n++ % messages.size()]);
      if (!c.ok()) return;
    }
    c.host().press("1", "Cancel", "");
  }
  for (const std::int32_t id : {0, -1, 2, 7, 1, INT_MAX, INT_MIN}) c.host().tick(id);
  c.host().notify(5, nullptr, "null");
  c.info(fmt::format("{} odd presses, odd ticks, odd data for kinds 1, 6 and 7", n));
}

void checkKindsOutside(check_context& c) {
  if (!c.start()) return;
  std::vector<char> junk = junkBlock();
  for (const int kind : {0, 8, 9, 42, -1, -5, INT_MAX, INT_MIN}) {
    for (void* data : {static_cast<void*>(nullptr), static_cast<void*>(junk.data())}) {
      const int before = c.host().commandCalls();
      c.host().notify(kind, data, data ? "63 bytes of 0xa5" : "null");
      if (c.host().commandCalls() != before)
        c.fail(
            fmt::format("callback kind {} called the host's command(); kinds outside 1 to 7 are "
                        "ignored",
                        kind));
    }
  }
  c.info("kinds 0, 8, 9, 42, -1, -5 and the int limits, with null and odd data");
}

}  // namespace vesk_host
