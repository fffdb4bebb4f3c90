// The change events built from what the emulator noted are the events a diff
// of the whole state before and after gives: the same bytes, over presses,
// ticks, a restart, a reload beside the running object, a trial that fails,
// a crash in a runner, and the owner's own members.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "emulator.h"
#include "panel_state.h"
#include "serve_fixture.h"
#include "state_changes.h"
#include "trace.h"
#include "trace_log.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The events as the owner made them by diffing the whole state: the
// reference the events by change are held to.
class diffed_events {
 public:
  std::string change(const vesk_host::owner_view& view, const vesk_host::trace_log& log) {
    json state = vesk_host::stateJson(view);
    const json& last = last_;
    json change = json::object();
    for (const auto& [name, value] : state.items()) {
      if (name == "now" || name == "panels" || name == "timers") continue;
      if (!last.contains(name) || last[name] != value) change[name] = value;
    }
    const auto dues = [](const json& timers) {
      json out = json::array();
      for (const auto& t : timers) out.push_back({t["id"], t["interval"], t["due"]});
      return out;
    };
    if (!last.contains("timers") || dues(last["timers"]) != dues(state["timers"]))
      change["timers"] = state["timers"];
    const json& panels = state["panels"];
    bool sameMakeUp = last.contains("panels") && last["panels"].size() == panels.size();
    for (std::size_t p = 0; sameMakeUp && p < panels.size(); ++p)
      sameMakeUp = makeUp(last["panels"][p]) == makeUp(panels[p]);
    if (!sameMakeUp) {
      change["panels"] = panels;
    } else {
      json controls = json::array();
      for (std::size_t p = 0; p < panels.size(); ++p)
        for (std::size_t c = 0; c < panels[p]["controls"].size(); ++c)
          if (last["panels"][p]["controls"][c] != panels[p]["controls"][c])
            controls.push_back({{"panel", p}, {"index", c}, {"control", panels[p]["controls"][c]}});
      if (!controls.empty()) change["controls"] = std::move(controls);
    }
    const std::vector<std::string> lines = log.since(traceSent_);
    if (!lines.empty()) {
      change["traceFrom"] = std::max(traceSent_, log.first());
      change["trace"] = lines;
    }
    traceSent_ = log.next();
    last_ = std::move(state);
    if (change.empty()) return "";
    change["now"] = view.now;
    change["seq"] = ++seq_;
    return "id: " + std::to_string(seq_) +
           "\nevent: change\ndata: " + change.dump(-1, ' ', false, json::error_handler_t::replace) +
           "\n\n";
  }
  const json& last() const { return last_; }

 private:
  static json makeUp(const json& panel) {
    json out = {panel["id"], panel["source"], panel["styleSheet"]};
    for (const auto& c : panel["controls"])
      out.push_back({c["id"], c.value("idBytes", ""), c["kind"], c["label"], c.value("row", 0),
                     c.value("column", 0), c.value("for", "")});
    return out;
  }

  std::uint64_t seq_ = 0;
  json last_ = json::object();
  std::size_t traceSent_ = 0;
};

// A plug-in shown as the owner shows it, every step published both ways.
class shown_plugin : public ::testing::Test {
 protected:
  vesk_host::trace_log log;
  vesk_host::trace out{
      [this](vesk_host::trace_kind, const std::string& line) { log.append(line); }};
  vesk_host::state_changes changes;
  std::unique_ptr<vesk_host::emulator> host;
  bool remade = false;
  int loads = 0;
  bool withSheets = false;
  std::string recording;
  vesk_host::state_events byChange;
  diffed_events byDiff;
  int events = 0;

  std::unique_ptr<vesk_host::emulator> made(const std::string& module,
                                            const std::string& panelDirectory,
                                            vesk_host::seam_factory seam = {}) {
    vesk_host::emulator_options settings;
    settings.changes = &changes;
    settings.seam = std::move(seam);
    auto next = std::make_unique<vesk_host::emulator>(out, settings);
    EXPECT_TRUE(next->load(module));
    EXPECT_TRUE(next->create(panelDirectory));
    return next;
  }
  void replace(std::unique_ptr<vesk_host::emulator> next) {
    if (host) host->finish();
    host = std::move(next);
    ++loads;
    remade = true;
  }
  bool running() const { return host && host->alive() && !host->failure(); }

  vesk_host::owner_view view() const {
    vesk_host::owner_view v;
    v.module = "Quenlor.so";
    v.alive = running();
    if (host && host->failure()) v.fault = host->failure();
    v.recording = recording;
    v.now = host ? host->now() : 0;
    v.loads = loads;
    if (host) v.panels = &host->panels();
    if (running()) v.timers = &host->timers();
    v.hasStyleSheet = [this](const vesk_host::panel&) { return withSheets; };
    return v;
  }

  // One publish: both events, byte for byte, and the state each leaves.
  void publish(const char* step) {
    SCOPED_TRACE(step);
    const vesk_host::owner_view v = view();
    const std::string fromChanges = byChange.change(v, changes, remade, log);
    changes.clear();
    remade = false;
    const std::string fromDiff = byDiff.change(v, log);
    EXPECT_EQ(fromChanges, fromDiff);
    // What a GET answers from; each countdown it makes from the clock then.
    const auto withoutCountdowns = [](json state) {
      state.erase("now");
      for (json& t : state["timers"]) t.erase("dueInMs");
      return state;
    };
    EXPECT_EQ(withoutCountdowns(byChange.last().json()), withoutCountdowns(byDiff.last()));
    events += !fromDiff.empty();
  }
};

TEST_F(shown_plugin, BuildsTheEventsADiffOfTheWholeStateGives) {
  replace(made(QUENLOR, PANEL_DIR));
  publish("start");
  publish("nothing happened");

  const auto press = [&](const char* control) {
    host->press(std::nullopt, control, "");
    publish(control);
  };
  press("CCU_4");
  press("Allocate_C");
  for (int i = 0; i < 16; ++i) {
    host->advance(100);
    publish("a tick");
  }
  press("Allocate_A");
  press("Confirm");
  press("CCU_4");
  press("Cancel");
  press("CCU_7");
  host->catchUp(host->now() + 5000);
  publish("a late clock");
  press("NoSuchControl");
  host->request("myParam=abc");
  publish("a request");
  press("Confirm");

  recording = "/records/a.session";
  publish("a recording started");
  withSheets = true;
  remade = true;
  publish("a style sheet read");

  // A restart: the old object's deletion, a fresh one on the same panels.
  replace(made(QUENLOR, PANEL_DIR));
  publish("restart");
  press("CCU_4");

  // A reload whose trial fails after its panel loaded: the running one stays.
  made(QUENLOR, PANEL_DIR).reset();
  publish("a failed trial");
  press("Allocate_C");

  // A reload under --watch: the panel file gained a control, so the new
  // object's panel is made up otherwise.
  const fs::path dir = fs::path(::testing::TempDir()) / ("change_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    std::ifstream in(fs::path(PANEL_DIR) / "CCU_Allocate.vesk_ui");
    std::ostringstream text;
    text << in.rdbuf() << "button  Extra  \"Extra\"  enabled\n";
    std::ofstream(dir / "CCU_Allocate.vesk_ui") << text.str();
  }
  replace(made(QUENLOR, dir.string()));
  publish("reload");
  press("CCU_4");
  press("Extra");

  // A crash in a runner: down, its fault shown, its timers gone.
  replace(made(TEST_MODULE_DIR "/test_module_crashes_in_press" MODULE_SUFFIX, PANEL_DIR,
               vesk_test::nativeRunner()));
  publish("a module that crashes");
  host->press(std::nullopt, "CCU_1", "");
  ASSERT_TRUE(host->failure());
  publish("the crash");
  host->press(std::nullopt, "CCU_1", "");
  publish("a press refused while down");
  host->finish();
  host.reset();
  remade = true;
  publish("no object");
  fs::remove_all(dir);

  EXPECT_GT(events, 30) << "most steps changed something";
}

}  // namespace
