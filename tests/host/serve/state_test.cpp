// The state the pages are sent: ids whole, change events that carry only what
// changed, a trace bounded by bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "panel_state.h"
#include "published_state.h"
#include "serve_fixture.h"
#include "trace.h"
#include "trace_log.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The id goes through the panel file, the JSON state, a press sent over HTTP and the session
// recording. JSON text must be UTF-8, so the state shows an escaped form and adds the true bytes
// as hex, and a press can name the control by that hex.
TEST(state_ids, AnIdThatIsNotUtf8RoundTripsThroughTheStateAndAPress) {
  const fs::path root =
      fs::path(::testing::TempDir()) / ("serve_ids_" + std::to_string(::getpid()));
  // A failed ASSERT returns before the removal at the end of the test, so leftovers under a reused
  // process id are cleared here.
  fs::remove_all(root);
  fs::create_directories(root);
  // The bytes ff and fe occur nowhere in UTF-8. With X, which is 58 in hex, the id must come back
  // as "fffe58".
  const std::string odd =
      "\xff\xfe"
      "X";
  {
    std::ifstream in(fs::path(PANEL_DIR) / "CCU_Allocate.vesk_ui");
    std::ostringstream text;
    // A surrogate's bytes look like UTF-8 but are not: a JSON writer would lose them.
    text << in.rdbuf() << "button  " << odd << "  \"odd\"  enabled\n"
         << "button  \xed\xa0\x80  \"surrogate\"  enabled\n";
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before the server starts and reads it.
    std::ofstream(root / "CCU_Allocate.vesk_ui", std::ios::binary) << text.str();
  }
  vesk_host::web_options options;
  options.owner.panelDirectory = root.string();
  options.owner.recordDirectory = root.string();
  vesk_test::served_panel panel(options);
  ASSERT_TRUE(panel.started()) << panel.error();

  const json state = panel.state();
  // The doubled backslashes are C++ escaping: the shown id is the text \xff\xfeX, with the
  // printable X left as it is.
  const json* shown = vesk_test::findControl(state, "\\xff\\xfeX");
  ASSERT_NE(shown, nullptr) << state.dump();
  ASSERT_TRUE(shown->contains("idBytes"));
  EXPECT_EQ((*shown)["idBytes"], "fffe58");
  // An id that can be shown as it stands gets no idBytes, so a page can tell from the field's
  // presence which form to send.
  EXPECT_FALSE((*vesk_test::findControl(state, "CCU_1")).contains("idBytes"));
  const json* surrogate = vesk_test::findControl(state, "\\xed\\xa0\\x80");
  ASSERT_NE(surrogate, nullptr) << state.dump();
  EXPECT_EQ(surrogate->value("idBytes", ""), "eda080");

  // The shown form names no control; the bytes name this one.
  EXPECT_EQ(panel.post("/api/press", {{"control", (*shown)["id"]}}).status, 404);
  ASSERT_EQ(panel.post("/api/record", {{"file", "odd.session"}}).status, 200);
  const auto res = panel.post("/api/press", {{"controlBytes", (*shown)["idBytes"]}});
  ASSERT_EQ(res.status, 200) << res.body;
  ASSERT_EQ(panel.post("/api/record/stop", json::object()).status, 200);
  const std::string line = "> press " + vesk_host::shownId(odd) + " on 1";
  // The body is JSON text, where each backslash of the shown id is written twice. Dumping the line
  // as a JSON string gives the form to search for, quotes included, so the whole trace line has to
  // match.
  EXPECT_NE(panel.get("/api/trace").body.find(json(line).dump()), std::string::npos) << line;
  // Five hex digits leave half a byte. That is a malformed request, answered 400, unlike the 404
  // for a well-formed name that fits no control.
  EXPECT_EQ(panel.post("/api/press", {{"controlBytes", "fffe5"}}).status, 400);

  // The recorded press holds the same bytes, for a replay on the same panel file.
  std::ifstream recorded(root / "odd.session", std::ios::binary);
  std::ostringstream text;
  text << recorded.rdbuf();
  // The newlines on both sides make this match a whole line holding the raw bytes, not the escaped
  // form the trace uses.
  EXPECT_NE(text.str().find("\npress " + odd + " on 1\n"), std::string::npos) << text.str();
  fs::remove_all(root);
}

// Builds panel "1" with CCU_1, CCU_2 and Confirm at indexes 0, 1 and 2. The tests mark changes by
// these indexes, so the order matters.
vesk_host::panel onePanel(bool confirmEnabled) {
  vesk_host::panel p;
  p.id = "1";
  p.source = "/panels/one.vesk_ui";
  for (const char* id : {"CCU_1", "CCU_2", "Confirm"}) {
    vesk_host::control c;
    c.id = id;
    c.label = id;
    p.controls.push_back(c);
  }
  p.controls[2].enabled = confirmEnabled;
  return p;
}

// Skips the 6 characters of "data: " and parses the rest, which works because the data is the
// event's last field. An empty event, meaning nothing was sent, gives a null json.
json eventData(const std::string& event) {
  const std::size_t data = event.find("data: ");
  return data == std::string::npos ? json() : json::parse(event.substr(data + 6));
}

// The state_events object remembers what it last sent, while state_changes only marks where to
// look. An event comes out when a marked place really differs, and the caller clears the marks
// afterwards.
TEST(state_events, AChangeCarriesOnlyWhatChanged) {
  vesk_host::panel_set panels;
  panels.put(onePanel(false));
  vesk_host::timer_table timers;
  vesk_host::trace_log log;
  vesk_host::owner_view view;
  view.module = "m.so";
  view.alive = true;
  view.panels = &panels;
  view.timers = &timers;
  vesk_host::state_changes changes;
  vesk_host::state_events events;

  const json first = eventData(events.change(view, changes, false, log));
  EXPECT_EQ(first["seq"], 1);
  EXPECT_EQ(first["panels"].size(), 1u) << "the first event has everything";
  EXPECT_EQ(events.change(view, changes, false, log), "") << "nothing changed, nothing sent";
  changes.control(0, 0);
  EXPECT_EQ(events.change(view, changes, false, log), "") << "set to what it was: no change";
  changes.clear();

  panels.find("1")->controls[2].enabled = true;
  changes.control(0, 2);
  log.append("> press CCU_1 on 1");
  view.now = 40;
  const std::string text = events.change(view, changes, false, log);
  changes.clear();
  // Searching backwards from position 0 is a starts-with test. The number is 2 because the two
  // calls that returned nothing used up no sequence number.
  EXPECT_EQ(text.rfind("id: 2\nevent: change\ndata: ", 0), 0u) << text;
  const json change = eventData(text);
  EXPECT_FALSE(change.contains("panels"));
  EXPECT_FALSE(change.contains("module"));
  ASSERT_EQ(change["controls"].size(), 1u) << change.dump();
  EXPECT_EQ(change["controls"][0]["index"], 2);
  EXPECT_EQ(change["controls"][0]["control"]["enabled"], true);
  EXPECT_EQ(change["trace"], json::array({"> press CCU_1 on 1"}));
  EXPECT_EQ(change["traceFrom"], 0);

  // A panel made up differently is sent whole; a late page gets the whole state.
  vesk_host::panel bigger = onePanel(true);
  bigger.controls.push_back(bigger.controls[0]);
  bigger.controls.back().id = "CCU_3";
  // The same id "1" replaces the old panel, so panels[0] is then expected to hold 3 + 1 = 4
  // controls.
  panels.put(bigger);
  changes.panelLoaded();
  EXPECT_EQ(eventData(events.change(view, changes, false, log))["panels"][0]["controls"].size(),
            4u);
  // The whole state carries the trace line again, although an earlier change already delivered it,
  // since a late page has seen no events.
  const json whole =
      vesk_host::state_events::whole(events.last().json(), events.seq(), log.next(), log);
  EXPECT_EQ(whole["seq"], 3);
  EXPECT_TRUE(whole["full"].get<bool>());
  EXPECT_EQ(whole["panels"][0]["controls"].size(), 4u);
  EXPECT_EQ(whole["trace"].size(), 1u);
}

// A null panels pointer stands for no shared text and adds nothing between the two parts.
std::string joined(const vesk_host::published_state::whole_text& text) {
  return text.before + (text.panels ? *text.panels : "") + text.after;
}

// A page's first event is written in parts, the panels made once for each
// state published and shared by every page; joined, they are the state's dump.
TEST(published_state, APagesStateTextIsTheDumpOfTheWholeStateWithItsPanelsShared) {
  vesk_host::panel_set panels;
  panels.put(onePanel(false));
  vesk_host::panel second = onePanel(true);
  // The literal is split because a hex escape takes in every hex digit that follows: "\xff2" would
  // be read as one escape, too large for a char.
  second.id =
      "\xff"
      "2";
  second.controls[0].properties = {{"value", "1"}, {"statesheet", "TQ"}};
  panels.put(second);
  vesk_host::timer_table timers;
  timers.start(7, 500, 0);
  vesk_host::trace_log log;
  vesk_host::owner_view view;
  view.module = "m.so";
  view.panels = &panels;
  view.timers = &timers;
  vesk_host::state_changes changes;
  vesk_host::state_events events;
  vesk_host::published_state published;
  const auto dumpedWhole = [&] {
    // With the default strict handler, dump throws on a string that is not UTF-8; replace writes a
    // substitute character instead.
    return published.whole(log).dump(-1, ' ', false, json::error_handler_t::replace);
  };
  // What GET /api/state answers is made from the same shared text.
  const auto stateTextIsItsDump = [&] {
    return published.stateText() ==
           published.state().dump(-1, ' ', false, json::error_handler_t::replace);
  };
  // Does the publishing in the order it needs: change() first, since last(), seq() and traceSent()
  // describe the state that call leaves behind. The event text itself is not used here.
  const auto publish = [&] {
    events.change(view, changes, false, log);
    changes.clear();
    vesk_host::published_state::snapshot s;
    s.state = events.last();
    s.seq = events.seq();
    s.traceEnd = events.traceSent();
    published.set(std::move(s));
  };

  const auto none = published.wholeText(log);
  EXPECT_EQ(none.panels, nullptr) << "before the first change there are no panels";
  EXPECT_EQ(joined(none), dumpedWhole());
  EXPECT_TRUE(stateTextIsItsDump());

  log.append("> load m.so");
  publish();
  published.setNow(120);
  const auto first = published.wholeText(log);
  ASSERT_NE(first.panels, nullptr);
  EXPECT_EQ(first.seq, 1u);
  EXPECT_EQ(joined(first), dumpedWhole());
  // This compares pointers, not text: a second page must get the very same panels string, not an
  // equal copy.
  EXPECT_EQ(published.wholeText(log).panels, first.panels) << "made once, shared";
  EXPECT_TRUE(stateTextIsItsDump());

  panels.find("1")->controls[2].enabled = true;
  changes.control(0, 2);
  publish();
  const auto next = published.wholeText(log);
  EXPECT_NE(next.panels, first.panels) << "a new state, its panels anew";
  EXPECT_EQ(joined(next), dumpedWhole());
  EXPECT_TRUE(stateTextIsItsDump());
  // nlohmann::json keeps object keys sorted, so "enabled" comes directly before "id". A new
  // control field whose name sorts between them would break this search.
  EXPECT_NE(next.panels->find(R"("enabled":true,"id":"Confirm")"), std::string::npos);
}

// A thousand lines of 256 KiB must fit a 64 KiB log, so long lines are cut and old ones dropped.
// Numbers are never reused: 1000 + 1 lines take 0 to 1000, and next() is 1001.
TEST(trace_log, IsBoundedByBytesAndKeepsItsNumbers) {
  vesk_host::trace_log log(64 * 1024, 4 * 1024);
  for (int i = 0; i < 1000; ++i) log.append(std::string(256 * 1024, 'r'));
  log.append("> press CCU_4 on 1");
  EXPECT_LE(log.bytes(), 64u * 1024);
  EXPECT_EQ(log.next(), 1001u);
  EXPECT_GT(log.first(), 900u);
  const auto lines = log.since(0);
  ASSERT_EQ(lines.size(), log.next() - log.first());
  EXPECT_EQ(lines.back(), "> press CCU_4 on 1");
  EXPECT_NE(lines.front().find("bytes more)"), std::string::npos)
      << "a huge line is cut, saying so";
  std::size_t start = 0;
  // The 100 is a budget in bytes. The last line has 18 characters and the cut line before it does
  // not fit, so one line comes back and start is its number, 1000.
  EXPECT_EQ(log.tail(100, &start), std::vector<std::string>{"> press CCU_4 on 1"});
  EXPECT_EQ(start, 1000u);
}

// What the server shows names the module as the user gave it, never its private copy.
struct copy_name_case {
  // Becomes the end of the test's name, so it may hold only letters and digits and must differ
  // between cases.
  const char* name;
  const char* text;
  const char* shown;
};

class copy_names : public ::testing::TestWithParam<copy_name_case> {};

// A numbered copy inside the private folder becomes the full path given, and a bare one such as
// 2-Router.dll loses just its number. Text stays when a letter stands before the number, the
// number is missing or the module name differs. In another folder only the number goes.
TEST_P(copy_names, AreShownAsTheModuleGiven) {
  EXPECT_EQ(vesk_host::namedAsGiven(GetParam().text, "/tmp/vesk-serve-7-ab", "/src/Router.dll"),
            GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    , copy_names,
    ::testing::Values(copy_name_case{"FullPath",
                                     "cannot load /tmp/vesk-serve-7-ab/12-Router.dll: bad",
                                     "cannot load /src/Router.dll: bad"},
                      copy_name_case{"FrameOfACrash", "crashed in 2-Router.dll+0x1f (main.cpp:3)",
                                     "crashed in Router.dll+0x1f (main.cpp:3)"},
                      copy_name_case{"Both", "/tmp/vesk-serve-7-ab/1-Router.dll, 1-Router.dll",
                                     "/src/Router.dll, Router.dll"},
                      copy_name_case{"OtherModuleKept", "x1-Router.dll and 1-Routers.dllx",
                                     "x1-Router.dll and 1-Routers.dllx"},
                      copy_name_case{"NoDigits", "-Router.dll", "-Router.dll"},
                      copy_name_case{"AnotherFolder", "/tmp/vesk-serve-8-cd/1-Router.dll",
                                     "/tmp/vesk-serve-8-cd/Router.dll"}),
    [](const ::testing::TestParamInfo<copy_name_case>& info) { return info.param.name; });

}  // namespace
