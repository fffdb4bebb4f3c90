// Creation, destruction and the callback kinds the panel does not act on.
#include <memory>
#include <string>
#include <vector>

#include "panel_fixture.h"

namespace {

using namespace cmd;

TEST(PanelStartTest, AFreshPanelIsClearAndHasOnlyAskedForItsPanelFile) {
  struct row {
    const char* path;
    const char* shown;
  };
  // The slash is added only after a path that has text; null counts as empty.
  const row rows[] = {
      {"/srv/panels", "PS '1' '/srv/panels/CCU_Allocate.vesk_ui'"},
      {"", "PS '1' 'CCU_Allocate.vesk_ui'"},
      {nullptr, "PS '1' 'CCU_Allocate.vesk_ui'"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.path ? r.path : "(null path)");
    recording_host host;
    Quenlor panel(&host, r.path);
    host.settled();
    ASSERT_EQ(host.calls().size(), 1u);  // and so no hand-back of the "PS" reply
    EXPECT_EQ(host.calls()[0].text, r.shown);
    EXPECT_EQ(host.calls()[0].kind, vesk_command_run);
    EXPECT_EQ(flagsOf(panel), "");
    EXPECT_EQ(std::string(panel.myParam), "");
    EXPECT_EQ(std::string(panel.instance), "");
    EXPECT_EQ(std::string(panel.allocation), "");
  }
}

TEST(PanelStartTest, APanelFileTheHostCannotLoadStillLeavesAWorkingPanel) {
  recording_host host;
  // Has to be scripted before the panel exists, since the constructor sends "PS" at once.
  host.replyNull("PS '1' 'CCU_Allocate.vesk_ui'");
  Quenlor panel(&host, "");
  EXPECT_EQ(host.take(), commands{"PS '1' 'CCU_Allocate.vesk_ui'"});

  vesk_parsed_message message("press");
  vesk_button_record record{0, 0, "1", "CCU_3", &message};
  panel.callback(&record, vesk_kind_button);
  // No reply is scripted for the read either, and the panel then offers the choices of an
  // unallocated CCU.
  EXPECT_EQ(host.take(), takeCcu(3, false));
}

// Without a host nothing can be sent, but the state still follows every
// press and tick.
TEST(PanelStartTest, WithoutAHostTheWorkflowStillRuns) {
  Quenlor panel(nullptr, "/srv/panels");
  vesk_parsed_message message("press");
  const auto press = [&](const char* control) {
    vesk_button_record record{0, 0, "1", control, &message};
    EXPECT_EQ(panel.callback(&record, vesk_kind_button), nullptr);
  };
  press("CCU_4");
  EXPECT_EQ(flagsOf(panel), "ccuSelected");
  // No host means no reading, yet the CCU counts as taken and unallocated, so Allocate_C can still
  // be chosen.
  EXPECT_EQ(std::string(panel.allocation), "");
  press("Allocate_C");
  EXPECT_EQ(flagsOf(panel), "ccuSelected allocateCChosen flashing");
  // The data word is the timer id itself, not an address. Arming sets the count to 15, so one tick
  // fewer would leave the prompt flashing.
  for (int i = 0; i < 15; ++i) panel.callback(reinterpret_cast<void*>(1), vesk_kind_timer);
  EXPECT_EQ(flagsOf(panel), "ccuSelected");
  press("Cancel");
  EXPECT_EQ(flagsOf(panel), "");

  char* reply = panel.callback(const_cast<char*>("_events"), vesk_kind_parent_request);
  ASSERT_NE(reply, nullptr);
  EXPECT_STREQ(reply, "notify=*");
  // The reply buffer is the panel's to free, so it goes back through the release kind, even with
  // no host.
  panel.callback(reply, vesk_kind_release_reply);
}

TEST_F(PanelTest, DestructionSendsOnlyTheShutdownNotice) {
  struct row {
    const char* name;
    std::vector<const char*> presses;
    int ticks;
  };
  const row rows[] = {
      {"fresh", {}, 0},
      {"CCU taken", {"CCU_4"}, 0},
      {"Allocate_A chosen", {"CCU_4", "Allocate_A"}, 0},
      // The running prompt timer is the host's to drop with the object.
      {"prompt flashing", {"CCU_4", "Allocate_C"}, 5},
      {"prompt lapsed", {"CCU_4", "Deallocate"}, 15},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The new panel is built before the old one is destroyed, so the host hears the new "PS" and
    // then the old "AS". The clear further down removes both, along with the presses' commands,
    // leaving only what destruction sends.
    panel = std::make_unique<Quenlor>(&host, "/srv/panels");
    for (const char* p : r.presses) press(p);
    ticks(r.ticks);
    host.clear();
    panel.reset();
    ASSERT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(host.calls()[0].text, "AS");
    EXPECT_EQ(host.calls()[0].kind, vesk_command_run);
  }
}

TEST(PanelStartTest, DestroyingAPanelWithoutAHostSendsNothing) {
  auto panel = std::make_unique<Quenlor>(nullptr, "");
  panel.reset();  // must not reach for a host; ASan reports if it does
}

TEST_F(PanelTest, KindsThePanelDoesNotActOnReturnNullAndChangeNothing) {
  // Moves the panel off its initial values first, down to a count of 14 in mid-prompt, so that an
  // unwanted reset would show in the comparison.
  ASSERT_EQ(request("myParam=abc"), std::nullopt);
  pressCcu(4, "value=0");
  press("Allocate_C");
  tick();
  const panel_state before = stateOf(*panel);

  int hostData = 42;
  // Kinds 2 to 5 are left out because the panel acts on them: press, request, tick and release. 0,
  // 8 and -1 lie on either side of the rest.
  for (int kind : {1, 6, 7, 0, 8, -1}) {
    for (void* data : {static_cast<void*>(&hostData), static_cast<void*>(nullptr)}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + (data ? ", data" : ", null data"));
      EXPECT_EQ(panel->callback(data, kind), nullptr);
      EXPECT_EQ(host.take(), commands{});
      EXPECT_EQ(stateOf(*panel), before);
    }
  }
  // The panel was handed this address and must not have written through it.
  EXPECT_EQ(hostData, 42);
  EXPECT_EQ(panel->onKind1(vesk_data_notice(&hostData)), 0);
}

}  // namespace
