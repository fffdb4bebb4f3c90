// Heap use, counted by the counting allocator linked into this test program: a parsed record makes
// one allocation, short texts none, and sending a command none in the common case.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Quenlor.h"
#include "counting_allocator.h"
#include "recording_host.h"
#include "vesk_factory.h"
#include "vesk_parsed_message.h"

namespace {

// Sizes of the allocations made while it lives.
class allocation_count {
 public:
  allocation_count() { counting_allocator::start(); }
  ~allocation_count() { counting_allocator::stop(); }
  std::vector<std::size_t> stop() {
    counting_allocator::stop();
    return counting_allocator::sizes();
  }
};

// Replies like a panel host but keeps nothing, so the count is the plug-in's.
class quiet_host : public vesk_client_host {
 public:
  char* command(const char* text, int kind) override {
    ++sent;
    if (kind != vesk_command_run) return nullptr;
    if (std::strncmp(text, "TG ", 3) == 0) return reply;
    return ok;
  }
  char reply[16] = "value=0";
  char ok[2] = "1";
  int sent = 0;
};

void press(Quenlor& panel, const char* control) {
  vesk_button_record record{0, 0, "1", control, nullptr};
  panel.callback(&record, 2);
}

TEST(Allocation, OneAllocationPerParsedRecord) {
  const std::string longText = "head" + std::string(40, '.') + "=" + std::string(300, 'v');
  for (const char* text : {"x", "x.y.z=v.w", "myParam=def", longText.c_str()}) {
    allocation_count count;
    vesk_parsed_message message(text);
    const std::vector<std::size_t> seen = count.stop();  // before the expected vector exists
    EXPECT_EQ(seen, std::vector<std::size_t>{std::strlen(text) + 1}) << text;
  }
  for (const char* text : {static_cast<const char*>(nullptr), ""}) {
    allocation_count count;
    vesk_parsed_message message(text);
    EXPECT_TRUE(count.stop().empty());
  }
}

TEST(Allocation, ShortTextsStayOffTheHeap) {
  allocation_count count;
  vesk_string id("Allocate_A");
  vesk_string copy(id);
  vesk_string joined = vesk_string("CCU_") + vesk_string(10, 0, 0, 10);
  const char limitText[vesk_string::inlineCapacity + 1] = "abcdefghijklmnopqrstuvw";
  vesk_string limit(limitText);
  vesk_string value;
  vesk_string name;
  vesk_string("value=3").split("=", name, value);
  EXPECT_TRUE(count.stop().empty());

  const char overText[] = "abcdefghijklmnopqrstuvwx";
  static_assert(sizeof overText == vesk_string::inlineCapacity + 2, "one past the inline text");
  allocation_count longer;
  vesk_string over(overText);
  EXPECT_EQ(longer.stop().size(), 1u);
}

TEST(Allocation, AWholeCcuInteractionSendsWithoutTouchingTheHeap) {
  quiet_host host;
  Quenlor panel(&host, "/srv/panels");
  allocation_count count;
  press(panel, "CCU_4");
  press(panel, "Allocate_C");
  for (int tick = 0; tick < 3; ++tick) panel.callback(reinterpret_cast<void*>(std::intptr_t{1}), 4);
  press(panel, "Allocate_A");
  press(panel, "Confirm");
  EXPECT_TRUE(count.stop().empty());
  EXPECT_GT(host.sent, 30);
}

TEST(Allocation, ParentReplyBufferHoldsTheTextAndItsNul) {
  quiet_host host;
  Quenlor panel(&host, "");
  char set[] = "myParam=abc";
  panel.callback(set, 3);
  char request[] = "return=myParam";
  allocation_count count;
  char* reply = panel.callback(request, 3);
  // The request is parsed in a copy on the stack: only the reply, "myParam=abc"
  // and its NUL, takes the heap.
  const std::vector<std::size_t> seen = count.stop();
  EXPECT_EQ(seen, (std::vector<std::size_t>{12}));
  ASSERT_NE(reply, nullptr);
  EXPECT_STREQ(reply, "myParam=abc");
  panel.callback(reply, 5);
}

TEST(Allocation, FactoryOutOfMemoryGivesNullAndConstructsNothing) {
  recording_host host;
  counting_allocator::failAll(true);
  vesk_client_callback* object = load_vesk_client_script(&host, "/srv/panels");
  counting_allocator::failAll(false);
  EXPECT_EQ(object, nullptr);
  EXPECT_TRUE(host.calls().empty()) << "no panel was made, so no PS";

  object = load_vesk_client_script(&host, "/srv/panels");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(host.commands(), std::vector<std::string>{"PS '1' '/srv/panels/CCU_Allocate.vesk_ui'"});
  delete object;
}

}  // namespace
