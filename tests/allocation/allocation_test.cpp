// Heap use, counted by replacing the global allocation functions in this test
// program: a parsed record makes one allocation, short texts none, and sending a
// command none in the common case.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Quenlor.h"
#include "module.h"
#include "recording_host.h"
#include "vesk_parsed_message.h"

namespace {

// Recording uses a fixed array: an allocation inside the allocator would
// count itself.
bool counting = false;
std::size_t seenSizes[64];
std::size_t seenCount = 0;
bool outOfMemory = false;  // every allocation fails while set

void* allocate(std::size_t n) {
  if (counting && seenCount < 64) seenSizes[seenCount++] = n;
  void* p = outOfMemory ? nullptr : std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

// Sizes of the allocations made while it lives.
class allocation_count {
 public:
  allocation_count() {
    seenCount = 0;
    counting = true;
  }
  ~allocation_count() { counting = false; }
  std::vector<std::size_t> stop() {
    counting = false;
    return std::vector<std::size_t>(seenSizes, seenSizes + seenCount);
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
  outOfMemory = true;
  vesk_client_callback* object = load_vesk_client_script(&host, "/srv/panels");
  outOfMemory = false;
  EXPECT_EQ(object, nullptr);
  EXPECT_TRUE(host.calls().empty()) << "no panel was made, so no PS";

  object = load_vesk_client_script(&host, "/srv/panels");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(host.commands(), std::vector<std::string>{"PS '1' '/srv/panels/CCU_Allocate.vesk_ui'"});
  delete object;
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The nothrow forms too: a sanitizer runtime would otherwise answer them itself.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept {
  return operator new(n, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
