/*
 * Drives the plug-in through the host with long runs of calls and leaves it to the context to
 * notice a broken contract. One check presses the enabled buttons of the loaded panels in three
 * passes, with virtual time between them, and then reports how many host replies went out and came
 * back. The other draws presses, time steps, requests and notifications from one seeded generator.
 * Both give up at once if start() fails, and go no further once the context is no longer ok.
 */
#include <fmt/format.h>

#include <random>

#include "check_context.h"
#include "checks.h"
#include "counted.h"

namespace vesk_host {

void checkBufferProtocol(check_context& c) {
  if (!c.start()) return;
  for (int pass = 0; pass < 3 && c.ok(); ++pass) {
    // A press may load panels or change them: work from ids, looked up afresh.
    std::vector<std::string> panelIds;
    for (const panel& p : c.host().panels().all()) panelIds.push_back(p.id);
    for (const std::string& panelId : panelIds) {
      for (std::size_t i = 0;; ++i) {
        // The panel is looked up again for each index, as the last press may have removed it or
        // changed its number of controls.
        const panel* now = c.host().panels().find(panelId);
        if (!now || i >= now->controls.size()) break;
        const control& ctl = now->controls[i];
        if (ctl.kind != control_kind::button || !ctl.enabled) continue;
        // Copied, because ctl points into a panel that the press itself may change.
        const std::string controlId = ctl.id;
        c.host().press(panelId, controlId, "");
        if (!c.ok()) return;
      }
    }
    c.host().advance(1000);
  }
  c.host().request("return=all");
  c.info(fmt::format("{} handed out, {} handed back",
                     counted(c.host().ledger().handedOut(), "host reply", "host replies"),
                     c.host().ledger().handedBack()));
}

void checkRandom(check_context& c) {
  if (!c.start()) return;
  std::mt19937 random(c.options().seed);
  // Needs a count of at least 1, as count - 1 would wrap at 0; hence the test for no buttons
  // before the draw.
  const auto pick = [&random](std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
  };
  std::vector<std::string> names = {"return", "_events", "_commands", "x", ""};
  std::vector<std::string> values = {"all", "abc", "", "1", "a.b", "=="};
  for (const std::string& name : c.learnParameterNames()) {
    names.push_back(name);
    values.push_back(name);
  }
  int step = 0;
  int presses = 0;
  int requests = 0;
  for (; step < c.options().steps && c.ok(); ++step) {
    // Of the rolls 0 to 99, 45 press a button, 30 let time pass, 20 send a request and 5 notify.
    const std::size_t roll = pick(100);
    if (roll < 45) {
      const auto buttons = c.pressable();
      if (buttons.empty()) continue;
      const auto [panelId, controlId] = buttons[pick(buttons.size())];
      c.host().press(panelId, controlId, "");
      ++presses;
    } else if (roll < 75) {
      c.host().advance(static_cast<std::int64_t>(pick(2501)));
    } else if (roll < 95) {
      std::string text = names[pick(names.size())];
      // Two requests in three get a value; the third is the bare name.
      if (pick(3) != 0) text += "=" + values[pick(values.size())];
      c.host().request(text.c_str());
      ++requests;
    } else {
      static const int kinds[] = {1, 6, 7};
      c.host().notify(kinds[pick(3)], callback_data::none(), "null");
    }
  }
  // The loop has already counted the failing step here, so a failure in the first one reads "at
  // step 1".
  if (!c.ok())
    c.fail(fmt::format("at step {} of the sequence; --seed {} repeats it", step, c.options().seed));
  c.info(fmt::format("seed {}: {} ({}, {}, {} of virtual time), then deleted", c.options().seed,
                     counted(step, "step", "steps"), counted(presses, "press", "presses"),
                     counted(requests, "request", "requests"), seconds(c.host().now())));
}

}  // namespace vesk_host
