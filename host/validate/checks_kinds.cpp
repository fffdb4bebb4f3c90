/*
 * Calls the plug-in's callback with null data, with odd data and with kinds outside 1 to 7. Each
 * check starts its own object and then drives the host. The first two make no judgement of their
 * own: failures reach the context through the trace it watches. The third also compares the host's
 * command count before and after each call.
 */
#include <fmt/format.h>

#include <algorithm>
#include <climits>

#include "check_context.h"
#include "checks.h"

namespace vesk_host {

void checkKindsNull(check_context& c) {
  if (!c.start()) return;
  // Taken after start(), so warnings while the object is created still count. It needs a name to
  // last until the function ends.
  const check_context::odd_input expected(c);
  for (int kind = 1; kind <= 7; ++kind) c.host().notify(kind, callback_data::none(), "null");
  c.info("kinds 1 to 7 with null data");
}

namespace {

// Ids a panel does not hold, made from the ids it does: a letter more, one
// less, and for an id that ends in a number, other numbers in its place.
std::vector<std::string> oddIds(const panel_set& panels) {
  std::vector<std::string> ids = {"", "no such control", "\x01\x7f\xff", std::string(10000, 'x')};
  for (const panel& p : panels.all())
    for (const control& ctl : p.controls) {
      ids.push_back(ctl.id);
      ids.push_back(ctl.id + "x");
      if (ctl.id.size() > 1) ids.push_back(ctl.id.substr(0, ctl.id.size() - 1));
      // The index where the closing digits begin. "valve12" gives 5, hence "valve0", "valve99" and
      // so on; "12" gives 0, as npos + 1 wraps round; "stop" gives 4, its size, and adds nothing.
      const std::size_t digits = ctl.id.find_last_not_of("0123456789") + 1;
      if (digits < ctl.id.size())
        for (const char* number : {"0", "99", "-1", "2147483648"})
          ids.push_back(ctl.id.substr(0, digits) + number);
    }
  // unique() drops only neighbours that are equal, so the sort has to come first. Without this, an
  // id made from two controls would be pressed twice as often.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::vector<std::string> oddPanelIds(const panel_set& panels) {
  std::vector<std::string> ids = {"", "no such panel"};
  for (const panel& p : panels.all()) {
    ids.push_back(p.id);
    ids.push_back("0" + p.id);
    ids.push_back(p.id + "0");
  }
  return ids;
}

}  // namespace

void checkKindsOdd(check_context& c) {
  if (!c.start()) return;
  const check_context::odd_input expected(c);
  const std::vector<char> junk = junkBlock();
  const std::vector<char> empty = textBlock("");
  for (const int kind : {1, 6, 7}) {
    c.host().notify(kind, callback_data::block({junk.begin(), junk.end()}), "63 bytes of 0xa5");
    c.host().notify(kind, callback_data::block({empty.begin(), empty.end()}), "an empty text");
  }
  // Both lists are copies made before the first press, so panels that change during the presses do
  // not disturb the loops.
  const std::vector<std::string> ids = oddIds(c.host().panels());
  const std::vector<std::string> panelIds = oddPanelIds(c.host().panels());
  const std::vector<std::string> messages = {
      "",         "alarm", "alarm=ack", "=", std::string(40, '.'), std::string(32, '.') + "=v",
      "a.b.c=d.e"};
  // Counts the presses and also picks the message: the seven take turns, so press 7 gets the same
  // empty message as press 0.
  std::size_t n = 0;
  for (const std::string& id : ids)
    for (const std::string& panelId : panelIds) {
      // Forced: these are the presses no panel would hand on.
      c.host().press(panelId, id, messages[n++ % messages.size()], true);
      // Stops at the first failure, before the remaining pairs and the ticks.
      if (!c.ok()) return;
    }
  for (const std::int32_t id : {0, -1, 2, 7, 1, INT_MAX, INT_MIN}) c.host().tick(id);
  c.host().notify(5, callback_data::none(), "null");
  c.info(
      fmt::format("{} odd presses ({} control ids on {} panel ids), odd ticks, odd data for "
                  "kinds 1, 6 and 7",
                  n, ids.size(), panelIds.size()));
}

void checkKindsOutside(check_context& c) {
  if (!c.start()) return;
  const std::vector<char> junk = junkBlock();
  for (const int kind : {0, 8, 9, 42, -1, -5, INT_MAX, INT_MIN}) {
    for (const bool odd : {false, true}) {
      // Read afresh before each call, so a command is charged to the call that sent it. The reason
      // names only the kind: if both null and odd data draw a command, it is reported once with
      // "(2 times)".
      const int before = c.host().commandCalls();
      c.host().notify(
          kind, odd ? callback_data::block({junk.begin(), junk.end()}) : callback_data::none(),
          odd ? "63 bytes of 0xa5" : "null");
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
