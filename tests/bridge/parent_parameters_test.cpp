/*
 * Sends request texts to a panel and checks the reply and the two kept parameter values
 * afterwards. Each table case builds a fresh parameter_panel, sends the texts in `before`, then
 * the text under test, through the same callback the host would use; the panel hands each notice
 * to its vesk_parent_parameters, which answers listings and reads and applies sets. The last test
 * calls answer directly on an object with nothing declared, without a panel or dispatcher.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vesk_parent_parameters.h"
#include "vesk_script_helper.h"

namespace {

// A panel that opts in: two kept parameters and a reading of its own state.
class parameter_panel : public vesk_script_helper {
 public:
  parameter_panel() : vesk_script_helper(nullptr, "") {
    // The reading is a lambda run when the name is asked for, so it reports `count` as it is then.
    // It captures `this`, so a panel must stay at its address once built.
    parameters.keep("caption").keep("mode", "auto").reading("count", [this] {
      return vesk_string(count, 0, 0, 10);
    });
  }
  void onButton(const vesk_button_notice&) override {}
  int onKind1(const vesk_data_notice&) override { return 0; }
  vesk_string onParentRequest(const vesk_parent_notice& notice) override {
    return parameters.answer(notice);
  }
  void onTimer(int) override {}

  // As the host sends it, through the dispatcher; nullopt for a null reply.
  std::optional<std::string> request(const char* text) {
    // A non-null reply has to be given back with a release call. The text is copied first because
    // the buffer must not be read after that call; a null reply has nothing to release.
    char* reply = callback(const_cast<char*>(text), vesk_kind_parent_request);
    if (!reply) return std::nullopt;
    std::string copy(reply);
    callback(reply, vesk_kind_release_reply);
    return copy;
  }

  vesk_parent_parameters parameters;
  int count = 3;
};

// `caption` and `mode` are checked for reads and listings too, so a request that should only read
// fails its case if it alters a value.
struct request_case {
  const char* name;
  std::vector<const char*> before;  // sent first, their replies unread
  const char* text;                 // null: the host's null
  std::optional<std::string> reply;
  const char* caption;  // its value afterwards
  const char* mode;
};

void PrintTo(const request_case& c, std::ostream* out) { *out << c.name; }

class ParentParameters : public ::testing::TestWithParam<request_case> {};

TEST_P(ParentParameters, AnswersByTheConvention) {
  const request_case& c = GetParam();
  parameter_panel panel;
  for (const char* text : c.before) panel.request(text);
  EXPECT_EQ(panel.request(c.text), c.reply);
  EXPECT_STREQ(panel.parameters.value("caption"), c.caption);
  EXPECT_STREQ(panel.parameters.value("mode"), c.mode);
}

// Stands for a null reply in the table. It is distinct from an empty text: an optional holding ""
// would not compare equal to it.
const std::optional<std::string> null;

// In "caption.a=def" the head is caption and the value def, so caption becomes def and the part a
// has no effect. A bare "mode" is a set with no value, which turns "auto" into "".
INSTANTIATE_TEST_SUITE_P(
    Requests, ParentParameters,
    ::testing::Values(
        request_case{"AllListsKeptParametersInOrderWithoutReadings",
                     {},
                     "return=all",
                     "caption=\nmode=auto",
                     "",
                     "auto"},
        request_case{"AllAfterASet",
                     {"caption=Studio"},
                     "return=all",
                     "caption=Studio\nmode=auto",
                     "Studio",
                     "auto"},
        request_case{"ReturnNameReadsBackExactlyAsSet",
                     {"caption=a b=c,d"},
                     "return=caption",
                     "caption=a b=c,d",
                     "a b=c,d",
                     "auto"},
        request_case{
            "ReturnOfAnEmptyValueStillNamesIt", {}, "return=caption", "caption=", "", "auto"},
        request_case{"ReturnOfAReadingAsksThePanel", {}, "return=count", "count=3", "", "auto"},
        request_case{"ReturnOfAnUnknownName", {}, "return=other", null, "", "auto"},
        request_case{"ReturnAlone", {}, "return", null, "", "auto"},
        request_case{"SetRepliesNull", {}, "mode=manual", null, "", "manual"},
        request_case{"SetWithoutEqualsEmpties", {}, "mode", null, "", ""},
        request_case{"SetByTheHeadOfADottedName", {}, "caption.a=def", null, "def", "auto"},
        request_case{"AReadingCannotBeSet", {"count=9"}, "return=count", "count=3", "", "auto"},
        request_case{"CommandsListWhatMayBeSet",
                     {},
                     "_commands",
                     "caption=[value]\nmode=[value]",
                     "",
                     "auto"},
        request_case{"EventsWhateverTheValue", {}, "_events=1", "notify=*", "", "auto"},
        request_case{"AnUnknownNameChangesNothing", {"caption=x"}, "other=y", null, "x", "auto"},
        request_case{"TheHostsNull", {"caption=x"}, nullptr, null, "x", "auto"},
        request_case{"TheEmptyText", {}, "", null, "", "auto"}),
    [](const ::testing::TestParamInfo<request_case>& info) { return info.param.name; });

// A panel with nothing declared answers null to every listing: no empty text
// reaches the host.
TEST(ParentParametersNone, ListingsAreNullButEventsStayAnswered) {
  // The events listing does not depend on declared parameters, so it is the one request here with
  // a text to return.
  vesk_parent_parameters none;
  vesk_parsed_message all("return=all");
  vesk_parsed_message commands("_commands");
  vesk_parsed_message events("_events");
  EXPECT_TRUE(none.answer(vesk_parent_notice(&all)).isEmpty());
  EXPECT_TRUE(none.answer(vesk_parent_notice(&commands)).isEmpty());
  EXPECT_STREQ(none.answer(vesk_parent_notice(&events)), "notify=*");
}

}  // namespace
