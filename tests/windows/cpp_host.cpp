// A panel host written in ordinary C++ and compiled in Microsoft's ABI
// (clang for i686-pc-windows-msvc, linked by lld-link against the system
// DLLs alone), so the vtable layout, __thiscall and what `delete` calls are
// the compiler's choice, not tables written by hand. Without that compiler's
// runtime it declares the few system functions it uses and starts at
// hostMain. Exit status 0 when every check holds.

extern "C" {
__declspec(dllimport) void* __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) int __stdcall FreeLibrary(void* module);
__declspec(dllimport) unsigned long __stdcall GetModuleFileNameA(void* module, char* name,
                                                                 unsigned long size);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int status);
int __cdecl printf(const char* format, ...);
int __cdecl fflush(void* stream);
void* __cdecl malloc(decltype(sizeof 0) size);
void __cdecl free(void* memory);
decltype(sizeof 0) __cdecl strlen(const char* text);
int __cdecl strcmp(const char* a, const char* b);
int __cdecl strncmp(const char* a, const char* b, decltype(sizeof 0) n);
char* __cdecl strcpy(char* to, const char* from);
char* __cdecl strrchr(const char* text, int c);
// What the compiler calls for a pure virtual function and for `delete`.
int __cdecl _purecall() {
  printf("FAILED: a pure virtual function was called\n");
  ExitProcess(3);
  return 0;
}
}

void* operator new(decltype(sizeof 0) size) { return malloc(size); }
void operator delete(void* memory) noexcept { free(memory); }
void operator delete(void* memory, decltype(sizeof 0)) noexcept { free(memory); }

#include "ccu4_road.h"

namespace {

// The two classes as a host's own headers declare them: the host object the
// plug-in calls, and the script object the factory makes.
class panel_host {
 public:
  virtual ~panel_host() {}
  virtual char* command(const char* text, int kind) = 0;
};

class script_object {
 public:
  virtual ~script_object() {}
  virtual char* callback(void* data, int kind) = 0;
};

using factory = script_object*(__cdecl*)(panel_host* host, const char* path);

struct button_record {
  unsigned int hostWord1;
  unsigned int hostWord2;
  const char* panel;
  const char* control;
  void* message;
};

int failures = 0;

void check(bool holds, const char* what) {
  if (!holds) {
    ++failures;
    printf("FAILED: %s\n", what);
  }
}

char* copy(const char* text) {
  char* out = static_cast<char*>(malloc(strlen(text) + 1));
  strcpy(out, text);
  return out;
}

class recording_host : public panel_host {
 public:
  ~recording_host() override {
    forget();
    check(!outstanding_, "a reply was never handed back");
  }

  char* command(const char* text, int kind) override {
    if (!text) {
      check(false, "command with a null text");
      return nullptr;
    }
    if (count_ == maxCalls) {
      check(false, "too many commands");
      return nullptr;
    }
    // A pointer handed back that is not the reply out may point at freed
    // memory: it is not read.
    const bool known = kind != 5 || text == outstanding_;
    if (!known) text = "(a pointer that is not the reply out)";
    char* line = static_cast<char*>(malloc(strlen(text) + 3));
    line[0] = static_cast<char>('0' + kind);
    line[1] = ':';
    strcpy(line + 2, text);
    calls_[count_++] = line;
    if (kind == 5) {
      check(known, "kind 5 with a pointer that is not the reply out (handed back twice?)");
      if (known) {
        free(outstanding_);
        outstanding_ = nullptr;
      }
      return nullptr;
    }
    check(kind == 0, "command kind neither 0 nor 5");
    check(!outstanding_, "a reply was still out at the next command");
    if (strncmp(text, "PS ", 3) == 0) return const_cast<char*>(panelShown_);
    if (strncmp(text, "TG ", 3) != 0 || !tgReply) return nullptr;
    outstanding_ = copy(tgReply);
    return outstanding_;
  }

  // The commands since the last look, against the expected ones in order.
  void expect(const char* step, const char* const* expected, int count) {
    bool same = count_ == count;
    for (int i = 0; same && i < count; ++i) same = strcmp(calls_[i], expected[i]) == 0;
    if (!same) {
      check(false, step);
      for (int i = 0; i < count_; ++i) printf("  got %s\n", calls_[i]);
      for (int i = 0; i < count; ++i) printf("  expected %s\n", expected[i]);
    }
    check(!outstanding_, "a reply was still out after the call returned");
    forget();
  }

  const char* tgReply = nullptr;

 private:
  void forget() {
    for (int i = 0; i < count_; ++i) free(calls_[i]);
    count_ = 0;
  }

  static constexpr int maxCalls = 64;
  char* calls_[maxCalls] = {};
  int count_ = 0;
  char* outstanding_ = nullptr;
  const char panelShown_[2] = {'1', '\0'};
};

// Runs one call and checks that the stack pointer is where it was: a callee
// that pops too much or too little for its convention moves it.
int stackMoves = 0;
template <typename Call>
auto stackChecked(const char* what, Call call) {
  unsigned int before = 0;
  unsigned int after = 0;
  asm volatile("movl %%esp, %0" : "=r"(before));
  auto result = call();
  asm volatile("movl %%esp, %0" : "=r"(after));
  if (before != after) {
    ++stackMoves;
    printf("stack pointer moved by %d bytes across %s\n", static_cast<int>(after - before), what);
  }
  return result;
}

// The check itself is live: a __stdcall function called as __cdecl pops its
// argument where the caller does not expect it.
extern "C" int __stdcall popsItsArgument(int x) { return x; }

char* press(script_object* script, const char* control) {
  button_record record{0x11, 0x22, "1", control, nullptr};
  return stackChecked(control, [&] { return script->callback(&record, 2); });
}

#define EXPECT(host, step, list) (host).expect(step, list, sizeof list / sizeof list[0])

void drive(factory create) {
  recording_host* host = new recording_host;
  script_object* script = stackChecked("the factory", [&] { return create(host, "C:\\panels"); });
  check(script != nullptr, "the factory made an object");
  if (!script) return;
  EXPECT(*host, "creation shows the panel file", created);

  host->tgReply = "value=0";
  check(press(script, "CCU_4") == nullptr, "kind 2 returns null");
  EXPECT(*host, "taking CCU 4", takeCcu4);
  press(script, "Allocate_C");
  EXPECT(*host, "choosing Allocate_C", chooseC);
  stackChecked("a tick", [&] { return script->callback(reinterpret_cast<void*>(1), 4); });
  EXPECT(*host, "the first tick of timer 1", firstTick);
  press(script, "Confirm");
  EXPECT(*host, "confirming", confirm);

  char set[] = "myParam=abc";
  check(stackChecked("a parent request", [&] { return script->callback(set, 3); }) == nullptr,
        "setting myParam replies null");
  char ask[] = "return=myParam";
  char* reply = stackChecked("a parent request", [&] { return script->callback(ask, 3); });
  check(reply && strcmp(reply, "myParam=abc") == 0, "return=myParam replies myParam=abc");
  if (reply) stackChecked("handing back the reply", [&] { return script->callback(reply, 5); });
  host->expect("parent requests send no command", nullptr, 0);

  // The compiler's own delete: entry 0, the deleting destructor, freeing the
  // object with the module's allocator.
  stackChecked("delete", [&] {
    delete script;
    return 0;
  });
  EXPECT(*host, "deletion", destroyed);
  delete host;
}

}  // namespace

extern "C" void __cdecl hostMain() {
  using cdecl_call = int(__cdecl*)(int);
  // Through a volatile, so the optimiser cannot see the mismatch and trap.
  cdecl_call volatile wrong = reinterpret_cast<cdecl_call>(&popsItsArgument);
  stackChecked("a __stdcall function called as __cdecl", [&] { return wrong(7); });
  check(stackMoves == 1, "the stack check sees a call of the wrong convention");
  stackMoves = 0;

  char path[260];
  const unsigned long length = GetModuleFileNameA(nullptr, path, sizeof path);
  char* slash = length ? strrchr(path, '\\') : nullptr;
  void* module = nullptr;
  if (slash) {
    strcpy(slash + 1, "Quenlor.dll");
    module = LoadLibraryA(path);
  }
  check(module != nullptr, "loading Quenlor.dll from beside this program");
  if (module) {
    const auto create =
        reinterpret_cast<factory>(GetProcAddress(module, "load_vesk_client_script"));
    check(create != nullptr, "the export load_vesk_client_script");
    if (create) drive(create);
    check(FreeLibrary(module) != 0, "unloading");
  }
  check(stackMoves == 0, "the stack pointer is the same after every call into the module");
  if (failures == 0)
    printf("the C++ host in Microsoft's ABI drove Quenlor.dll: every check held\n");
  fflush(nullptr);
  ExitProcess(failures == 0 ? 0 : 1);
}
