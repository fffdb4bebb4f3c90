// The built module, loaded the way a host loads it. On purpose this file
// includes no header of the project: it declares the two interfaces and the
// records itself, from their published layout, so a change that breaks the
// binary interface breaks this test even when the project still agrees with
// itself.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef QUENLOR_MODULE
#error "QUENLOR_MODULE must name the built module"
#endif
#ifndef VESK_NM
#error "VESK_NM must name the nm program"
#endif

// The class names are the published ones too: the module's sanitizer build
// checks the dynamic type of the host by its name.

// What the host implements: entry 0 is the host's own, entry 1 is command.
class vesk_client_host {
 public:
  virtual void hostEntry() {}
  virtual char* command(const char* text, int kind) = 0;

 protected:
  ~vesk_client_host() = default;
};

// What the host holds: entry 0 the destructor, entry 1 callback.
class vesk_client_callback {
 public:
  virtual ~vesk_client_callback() = default;
  virtual char* callback(void* data, int kind) = 0;
};

struct vesk_parsed_message {
  const char* head;
  const char* parts[32];
  const char* value;
  std::int32_t partCount;
  bool hasValue;
  char* buffer;
};

struct vesk_button_record {
  std::uintptr_t hostWord1;
  std::uintptr_t hostWord2;
  const char* panel;
  const char* control;
  vesk_parsed_message* message;
};

namespace {

using factory = vesk_client_callback* (*)(vesk_client_host*, const char*);

// Answers "PS" with a static text that is never handed back, and a property
// read with a buffer of its own that must come back exactly once.
class test_host final : public vesk_client_host {
 public:
  ~test_host() { EXPECT_TRUE(out_.empty()) << out_.size() << " reply(s) never handed back"; }

  char* command(const char* text, int kind) override {
    if (kind == 5) {
      auto it = out_.find(text);
      EXPECT_NE(it, out_.end()) << "handed back a pointer this host did not give out";
      if (it != out_.end()) {
        received.push_back("(handed back) " + it->second.first);
        delete[] it->second.second;
        out_.erase(it);
      }
      return nullptr;
    }
    EXPECT_EQ(kind, 0) << text;
    received.push_back(text);
    if (std::strncmp(text, "PS ", 3) == 0) return const_cast<char*>(shown_);
    auto scripted = replies.find(text);
    if (scripted == replies.end()) return nullptr;
    char* buffer = new char[scripted->second.size() + 1];
    std::memcpy(buffer, scripted->second.c_str(), scripted->second.size() + 1);
    out_[buffer] = {scripted->second, buffer};
    return buffer;
  }

  std::map<std::string, std::string> replies;
  std::vector<std::string> received;

 private:
  const char* shown_ = "1";
  std::map<const void*, std::pair<std::string, char*>> out_;
};

class loaded_module {
 public:
  loaded_module() : handle_(dlopen(QUENLOR_MODULE, RTLD_NOW | RTLD_LOCAL)) {}
  ~loaded_module() {
    if (handle_) dlclose(handle_);
  }
  loaded_module(const loaded_module&) = delete;
  loaded_module& operator=(const loaded_module&) = delete;

  void* handle() const { return handle_; }
  factory load() const {
    return reinterpret_cast<factory>(dlsym(handle_, "load_vesk_client_script"));
  }

 private:
  void* handle_;
};

void press(vesk_client_callback* script, const char* control) {
  // The host builds the message record itself; the plug-in reads its head
  // and value only.
  static const char empty[] = "";
  char text[] = "press";
  vesk_parsed_message message{};
  message.head = text;
  for (const char*& part : message.parts) part = empty;
  message.value = empty;
  message.buffer = text;
  vesk_button_record record{0, 0, "1", control, &message};
  EXPECT_EQ(script->callback(&record, 2), nullptr) << control;
}

char* tick(vesk_client_callback* script) {
  return script->callback(reinterpret_cast<void*>(std::intptr_t{1}), 4);
}

TEST(ModuleTest, AHostLoadsTheModuleAndAllocatesACcu) {
  loaded_module module;
  ASSERT_NE(module.handle(), nullptr) << dlerror();
  const factory load = module.load();
  ASSERT_NE(load, nullptr) << dlerror();

  test_host host;
  host.replies["TG '1' '4' 'value'"] = "value=0";
  vesk_client_callback* script = load(&host, "/srv/panels");
  ASSERT_NE(script, nullptr);
  ASSERT_EQ(host.received, std::vector<std::string>{"PS '1' '/srv/panels/CCU_Allocate.vesk_ui'"});

  press(script, "CCU_4");
  press(script, "Allocate_C");
  EXPECT_EQ(tick(script), nullptr);
  EXPECT_EQ(tick(script), nullptr);

  char* reply = script->callback(const_cast<char*>("myParam=abc"), 3);
  EXPECT_EQ(reply, nullptr);
  reply = script->callback(const_cast<char*>("return=all"), 3);
  ASSERT_NE(reply, nullptr);
  EXPECT_STREQ(reply, "myParam=abc");
  EXPECT_EQ(script->callback(reply, 5), nullptr);

  press(script, "Confirm");
  delete script;

  const std::vector<std::string>& got = host.received;
  ASSERT_GE(got.size(), 4u);
  const auto at = [&got](const std::string& text) {
    for (std::size_t i = 0; i < got.size(); ++i)
      if (got[i] == text) return static_cast<long>(i);
    return -1L;
  };
  // The read's reply comes straight back, before anything else is sent.
  ASSERT_GE(at("TG '1' '4' 'value'"), 0);
  EXPECT_EQ(at("(handed back) value=0"), at("TG '1' '4' 'value'") + 1);
  EXPECT_GE(at("TP 'statesheet=TQ_TakeHigh' '1' 'Confirm'"), 0);
  EXPECT_GE(at("ET 1 1000"), 0);
  EXPECT_GE(at("TP 'statesheet=TQ_TakeLow' '1' 'Confirm'"), 0);
  const long write = at("TP 'value=3' '1' '4'");
  ASSERT_GE(write, 0);
  EXPECT_LT(write, at("ET 1"));
  EXPECT_EQ(got.back(), "AS");
  EXPECT_EQ(std::count(got.begin(), got.end(), "AS"), 1);
}

TEST(ModuleTest, EachObjectIsBoundToItsOwnHost) {
  loaded_module module;
  ASSERT_NE(module.handle(), nullptr) << dlerror();
  const factory load = module.load();
  ASSERT_NE(load, nullptr) << dlerror();

  test_host first;
  test_host second;
  vesk_client_callback* a = load(&first, "");
  vesk_client_callback* b = load(&second, "");
  vesk_client_callback* hostless = load(nullptr, "");
  ASSERT_TRUE(a && b && hostless);
  first.received.clear();
  second.received.clear();

  press(a, "Cancel");  // nothing open on a
  press(b, "CCU_2");
  press(hostless, "CCU_2");
  EXPECT_TRUE(first.received.empty());
  EXPECT_FALSE(second.received.empty());

  delete hostless;
  delete b;
  delete a;
  EXPECT_EQ(first.received, std::vector<std::string>{"AS"});
  EXPECT_EQ(second.received.back(), "AS");
}

TEST(ModuleTest, TheFactoryIsTheOnlyExport) {
  const std::string command =
      std::string("'") + VESK_NM + "' -D --defined-only '" + QUENLOR_MODULE + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_NE(pipe, nullptr) << command;
  std::string listing;
  char chunk[512];
  while (std::fgets(chunk, sizeof chunk, pipe.get())) listing += chunk;
  ASSERT_EQ(pclose(pipe.release()), 0) << command << "\n" << listing;

  // Each line: address, type letter, name.
  std::vector<std::string> exported;
  std::istringstream lines(listing);
  std::string address, type, name;
  while (lines >> address >> type >> name) exported.push_back(type + " " + name);
  EXPECT_EQ(exported, std::vector<std::string>{"T load_vesk_client_script"}) << listing;
}

// Nothing reads the bridge's signature, so a linker is free to drop it: the
// module's own bytes must still hold it, whole, with an author after it.
TEST(ModuleTest, TheBridgeSignatureIsCarriedInTheModule) {
  std::ifstream file(QUENLOR_MODULE, std::ios::binary);
  ASSERT_TRUE(file) << QUENLOR_MODULE;
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::string head =
      "VESK_SIG,name=vesk_script_helper,type=LIB,version=4.8.6.0,date=16/06/2017,author=";
  const std::size_t at = bytes.find(head);
  ASSERT_NE(at, std::string::npos) << "the module does not carry the signature";
  const std::size_t end = bytes.find('\0', at);
  ASSERT_NE(end, std::string::npos);
  EXPECT_GT(end, at + head.size()) << "the signature names no author";
}

}  // namespace
