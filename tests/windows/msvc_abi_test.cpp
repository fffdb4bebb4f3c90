// The script object as a host built with Microsoft's compiler calls it: entry
// 0 is the scalar deleting destructor, entry 1 is callback, both __thiscall.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "Quenlor.h"
#include "recording_host.h"

// __thiscall on plain function pointer types is what this file is about;
// GCC's pedantic mode remarks on each of them.
#pragma GCC diagnostic ignored "-Wattributes"

namespace {

using deleting_destructor = void*(__attribute__((thiscall)) *)(void* self, unsigned int flags);
using callback_entry = char*(__attribute__((thiscall)) *)(void* self, void* data, int kind);

template <typename Entry>
Entry entry(void* object, int index) {
  return reinterpret_cast<Entry>((*static_cast<void***>(object))[index]);
}

// Counts its destructions and the frees of its own memory.
class counted_panel : public Quenlor {
 public:
  using Quenlor::Quenlor;
  ~counted_panel() override { ++destroyed; }
  static void operator delete(void* memory) {
    ++freed;
    ::operator delete(memory);
  }
  static int destroyed;
  static int freed;
};
int counted_panel::destroyed = 0;
int counted_panel::freed = 0;

TEST(MsvcVtable, EntryZeroDestroysAndFreesOnlyWithBitZero) {
  struct {
    unsigned int flags;
    bool frees;
  } const cases[] = {{1, true}, {3, true}, {0, false}, {2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    recording_host host;
    alignas(counted_panel) unsigned char storage[sizeof(counted_panel)];
    void* object = c.frees ? static_cast<void*>(new counted_panel(&host, ""))
                           : static_cast<void*>(new (storage) counted_panel(&host, ""));
    host.clear();
    counted_panel::destroyed = counted_panel::freed = 0;

    EXPECT_EQ(entry<deleting_destructor>(object, 0)(object, c.flags), object);
    EXPECT_EQ(counted_panel::destroyed, 1) << "the most derived destructor runs";
    EXPECT_EQ(counted_panel::freed, c.frees ? 1 : 0);
    EXPECT_EQ(host.commands(), std::vector<std::string>{"AS"});
  }
}

TEST(MsvcVtable, EntryOneIsCallback) {
  recording_host host;
  vesk_client_callback* object = new Quenlor(&host, "");
  const auto callback = entry<callback_entry>(object, 1);
  char request[] = "myParam=7";
  EXPECT_EQ(callback(object, request, vesk_kind_parent_request), nullptr);
  char query[] = "return=myParam";
  char* reply = callback(object, query, vesk_kind_parent_request);
  ASSERT_NE(reply, nullptr);
  EXPECT_STREQ(reply, "myParam=7");
  EXPECT_EQ(callback(object, reply, vesk_kind_release_reply), nullptr);
  EXPECT_EQ(callback(object, nullptr, vesk_kind_1), nullptr);
  // This module's own code still deletes through the ordinary destructor.
  host.clear();
  delete object;
  EXPECT_EQ(host.commands(), std::vector<std::string>{"AS"});
}

}  // namespace
