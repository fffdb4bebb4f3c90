// Parent requests: the host sets myParam and instance, reads myParam back and
// asks for the panel's events and commands.
#include <optional>
#include <string>

#include "panel_fixture.h"

namespace {

// Rows start from the same state, myParam "abc" and instance "x", so the last two columns show
// what the row's own request changed. "myParam" without "=" empties the value, while "=abc" and
// "Return=all" change nothing and get null: names match by case.
TEST_F(PanelTest, RequestsAndRepliesThroughTheDispatcher) {
  struct row {
    const char* text;
    std::optional<std::string> reply;  // nullopt: callback returns null
    const char* myParam;               // afterwards
    const char* instance;
  };
  const auto none = std::nullopt;
  const row rows[] = {
      {"return=all", "myParam=abc", "abc", "x"},
      {"return=myParam", "myParam=abc", "abc", "x"},
      {"return=instance", none, "abc", "x"},
      {"return", none, "abc", "x"},
      {"return=", none, "abc", "x"},
      {"return.read=all", "myParam=abc", "abc", "x"},
      {"Return=all", none, "abc", "x"},
      {"instance=y", none, "abc", "y"},
      {"instance=x", none, "abc", "x"},
      {"instance", none, "abc", ""},
      {"myParam=def", none, "def", "x"},
      {"myParam", none, "", "x"},
      {"myParam.a=def", none, "def", "x"},
      {"myParam=a=b.c", none, "a=b.c", "x"},
      {"_events", "notify=*", "abc", "x"},
      {"_events=1", "notify=*", "abc", "x"},
      {"_commands", "myParam=[value]", "abc", "x"},
      {"_commands.x=y", "myParam=[value]", "abc", "x"},
      {"colour=red", none, "abc", "x"},
      {"=abc", none, "abc", "x"},
      {"", none, "abc", "x"},
      {nullptr, none, "abc", "x"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text ? r.text : "(null request)");
    // The reset takes the same route as the request under test. It is asserted because the
    // expectations below mean nothing unless this state was reached.
    ASSERT_EQ(request("myParam=abc"), std::nullopt);
    ASSERT_EQ(request("instance=x"), std::nullopt);

    EXPECT_EQ(request(r.text), r.reply);
    EXPECT_EQ(std::string(panel->myParam), r.myParam);
    EXPECT_EQ(std::string(panel->instance), r.instance);
    // An answer travels back as the return value; no row may send a command to the host.
    EXPECT_EQ(host.take(), commands{});
  }
}

TEST_F(PanelTest, TheValueOfMyParamIsReportedAsItStands) {
  struct row {
    const char* name;
    std::string value;
  };
  const row rows[] = {
      {"empty", ""},
      // Markers in the value must not be filled by the reply's own formatting.
      {"markers", "%1 and %2"},
      {"long", std::string(300, 'v')},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The 300-character row has to pass through the request whole, and "%1 and %2" must come back
    // as the same nine characters.
    ASSERT_EQ(request(("myParam=" + r.value).c_str()), std::nullopt);
    EXPECT_EQ(request("return=all"), "myParam=" + r.value);
    EXPECT_EQ(request("return=myParam"), "myParam=" + r.value);
  }
}

TEST_F(PanelTest, RequestsLeaveTheWorkflowAlone) {
  pressCcu(4, "value=0");
  press("Allocate_C");
  // The snapshot is taken with CCU 4 open and the prompt flashing. Its two request fields are then
  // set by hand, so a change to another field breaks the comparison.
  panel_state expected = stateOf(*panel);
  request("myParam=abc");
  request("instance=x");
  request("return=all");
  request("_events");
  expected.myParam = "abc";
  expected.instance = "x";
  EXPECT_EQ(stateOf(*panel), expected);
  // The presses hand back their own commands, so what is left here could come from the requests
  // alone.
  EXPECT_EQ(host.take(), commands{});
}

}  // namespace
