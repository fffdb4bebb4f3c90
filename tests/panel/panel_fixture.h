#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Quenlor.h"
#include "recording_host.h"
#include "vesk_button_record.h"
#include "vesk_parsed_message.h"

using commands = std::vector<std::string>;

inline commands concat(commands first) { return first; }

template <typename... More>
commands concat(commands first, const commands& next, const More&... more) {
  first.insert(first.end(), next.begin(), next.end());
  return concat(std::move(first), more...);
}

// The command texts the panel sends, spelled out once so that the tables
// below read as the panel's behaviour rather than as string plumbing.
namespace cmd {

inline std::string style(const std::string& styleName, const std::string& control) {
  return "TP 'statesheet=" + styleName + "' '1' '" + control + "'";
}
inline std::string selected(const std::string& control) {
  return style("TQSourceSelected", control);
}
inline std::string deselected(const std::string& control) {
  return style("TQSourceDeselected", control);
}
inline std::string enable(const std::string& control) { return "CE '1' '" + control + "'"; }
inline std::string disable(const std::string& control) { return "CD '1' '" + control + "'"; }
inline std::string readAllocation(int ccu) {
  return "TG '1' '" + std::to_string(ccu) + "' 'value'";
}
inline std::string writeAllocation(int ccu, int value) {
  return "TP 'value=" + std::to_string(value) + "' '1' '" + std::to_string(ccu) + "'";
}
inline std::string button(int ccu) { return "CCU_" + std::to_string(ccu); }

inline const std::string promptStart = "ET 1 1000";
inline const std::string promptStop = "ET 1";

inline commands disableCcuButtons() {
  commands out;
  for (int n = 1; n <= 10; ++n) out.push_back(disable(button(n)));
  return out;
}
inline commands enableCcuButtons() {
  commands out;
  for (int n = 1; n <= 10; ++n) out.push_back(enable(button(n)));
  return out;
}

// A CCU press with no selection open; control is the id as pressed.
inline commands takeCcu(const std::string& control, int ccu, bool allocated) {
  commands out = disableCcuButtons();
  out.push_back(enable(control));
  out.push_back(selected(control));
  out.push_back(readAllocation(ccu));
  if (allocated) return concat(out, {enable("Deallocate"), enable("Cancel")});
  return concat(out, {enable("Allocate_A"), enable("Allocate_C"), enable("Cancel")});
}
inline commands takeCcu(int ccu, bool allocated) { return takeCcu(button(ccu), ccu, allocated); }

inline commands armPrompt() {
  return {enable("Confirm"), style("TQ_TakeHigh", "Confirm"), promptStart};
}

// The tail of every reset, after any choice restyle and timer stop.
inline commands closeSelection(int ccu) {
  commands out;
  for (const char* action : {"Confirm", "Cancel", "Deallocate", "Allocate_A", "Allocate_C"})
    out.push_back(disable(action));
  out.push_back(deselected(button(ccu)));
  return concat(out, enableCcuButtons());
}

inline commands lapse(const std::string& withdrawn) {
  return {style("TQ_TakeLow", "Confirm"), promptStop, deselected(withdrawn), deselected("Confirm"),
          disable("Confirm")};
}

}  // namespace cmd

// The five flags as one readable text, in declared order.
inline std::string flagsOf(const Quenlor& panel) {
  std::string out;
  const auto add = [&out](bool on, const char* name) {
    if (!on) return;
    if (!out.empty()) out += ' ';
    out += name;
  };
  add(panel.ccuSelected, "ccuSelected");
  add(panel.deallocateChosen, "deallocateChosen");
  add(panel.allocateAChosen, "allocateAChosen");
  add(panel.allocateCChosen, "allocateCChosen");
  add(panel.flashing, "flashing");
  return out;
}

// Every field of the panel, for "nothing changed" checks.
struct panel_state {
  std::string myParam, instance, allocation;
  std::int32_t ccu, mode, flashCount;
  std::string flags;

  bool operator==(const panel_state& o) const {
    return myParam == o.myParam && instance == o.instance && allocation == o.allocation &&
           ccu == o.ccu && mode == o.mode && flashCount == o.flashCount && flags == o.flags;
  }
  friend void PrintTo(const panel_state& s, std::ostream* os) {
    *os << "{myParam '" << s.myParam << "', instance '" << s.instance << "', allocation '"
        << s.allocation << "', ccu " << s.ccu << ", mode " << s.mode << ", flashCount "
        << s.flashCount << ", flags '" << s.flags << "'}";
  }
};

inline panel_state stateOf(const Quenlor& p) {
  return {p.myParam.c_str(), p.instance.c_str(), p.allocation.c_str(), p.ccu, p.mode,
          p.flashCount,      flagsOf(p)};
}

// A panel on a recording host, driven only through callback as a host would.
class PanelTest : public ::testing::Test {
 protected:
  PanelTest() : panel(std::make_unique<Quenlor>(&host, "/srv/panels")) { host.clear(); }

  // A kind-2 press; returns the commands it caused.
  commands press(const char* control, const char* panelId = "1") {
    vesk_parsed_message message("press");
    vesk_button_record record{0, 0, panelId, control, &message};
    EXPECT_EQ(panel->callback(&record, vesk_kind_button), nullptr);
    host.settled();
    return host.take();
  }

  // A kind-4 tick; the id travels in the data word.
  commands tick(int id = 1) {
    void* word = reinterpret_cast<void*>(static_cast<std::intptr_t>(id));
    EXPECT_EQ(panel->callback(word, vesk_kind_timer), nullptr);
    host.settled();
    return host.take();
  }

  commands ticks(int count) {
    commands out;
    for (int i = 0; i < count; ++i) out = concat(out, tick());
    return out;
  }

  // Scripts the allocation control's reply, then presses the CCU button.
  commands pressCcu(int ccu, const std::string& reply) {
    host.reply(cmd::readAllocation(ccu), reply);
    return press(cmd::button(ccu).c_str());
  }

  // A kind-3 request through the dispatcher; a reply buffer is handed back
  // with kind 5 as a host does, so a wrong size or allocator shows under ASan.
  std::optional<std::string> request(const char* text) {
    char* reply = panel->callback(const_cast<char*>(text), vesk_kind_parent_request);
    host.settled();
    if (!reply) return std::nullopt;
    std::string copy(reply);
    EXPECT_EQ(panel->callback(reply, vesk_kind_release_reply), nullptr);
    return copy;
  }

  recording_host host;  // declared first: it must outlive the panel
  std::unique_ptr<Quenlor> panel;
};
