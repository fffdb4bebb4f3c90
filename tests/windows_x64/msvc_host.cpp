// A host in ordinary C++ compiled in Microsoft's x64 ABI (clang for
// x86_64-pc-windows-msvc, linked by lld-link against the system DLLs alone),
// driving the probe module that GCC for MinGW x86_64 built from the contract:
// the compiler, not a table written by hand, decides which vtable entry
// `delete`, an explicit destructor call and callback reach. Exit status 0
// when every check holds.

extern "C" {
__declspec(dllimport) void* LoadLibraryA(const char* name);
__declspec(dllimport) void* GetProcAddress(void* module, const char* name);
__declspec(dllimport) void ExitProcess(unsigned int status);
int printf(const char* format, ...);
int strcmp(const char* a, const char* b);
char* strcpy(char* to, const char* from);
int _purecall() {
  printf("FAILED: a pure virtual function was called\n");
  ExitProcess(3);
  return 0;
}
}

namespace {

// The two classes as a host's own headers declare them.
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

using factory = script_object* (*)(panel_host* host, const char* path);

int failures = 0;
void check(bool holds, const char* what) {
  if (!holds) {
    ++failures;
    printf("FAILED: %s\n", what);
  }
}

// Keeps the commands since the last look, one line each.
class recording_host : public panel_host {
 public:
  char* command(const char* text, int kind) override {
    check(kind == 0, "a command of kind 0");
    if (count_ < maxCalls) strcpy(calls_[count_++], text);
    return nullptr;
  }
  void expect(const char* step, const char* const* expected, int count) {
    bool same = count_ == count;
    for (int i = 0; same && i < count; ++i) same = strcmp(calls_[i], expected[i]) == 0;
    if (!same) {
      check(false, step);
      for (int i = 0; i < count_; ++i) printf("  got %s\n", calls_[i]);
      for (int i = 0; i < count; ++i) printf("  expected %s\n", expected[i]);
    }
    count_ = 0;
  }

 private:
  static constexpr int maxCalls = 8;
  char calls_[maxCalls][64] = {};
  int count_ = 0;
};

#define EXPECT(host, step, list) (host).expect(step, list, sizeof list / sizeof list[0])

const char* const tick[] = {"kind 4 data 7"};
const char* const notice[] = {"kind 6 data 0"};
const char* const destroyedOnly[] = {"AS"};
const char* const destroyedAndFreed[] = {"AS", "freed"};

void drive(factory create) {
  recording_host host;

  script_object* first = create(&host, "C:\\panels");
  check(first != nullptr, "the factory made an object");
  if (!first) return;
  check(first->callback(reinterpret_cast<void*>(7), 4) == nullptr, "kind 4 returns null");
  EXPECT(host, "callback is entry 1, with data and kind in place", tick);
  check(first->callback(nullptr, 6) == nullptr, "kind 6 returns null");
  EXPECT(host, "a host notice reaches callback", notice);
  char request[] = "myParam=64";
  char* reply = first->callback(request, 3);
  check(reply && strcmp(reply, "myParam=64") == 0, "kind 3 returns the module's reply");
  if (reply) first->callback(reply, 5);
  // This compiler's `delete`: entry 0, flags 1, freed by the module.
  delete first;
  EXPECT(host, "delete destroys and frees", destroyedAndFreed);

  // An explicit destructor call: entry 0, flags 0, destroyed only (the
  // memory is left to the module, unfreed, as this compiler intends).
  script_object* second = create(&host, "C:\\panels");
  check(second != nullptr, "the factory made a second object");
  if (!second) return;
  second->~script_object();
  EXPECT(host, "an explicit destructor call destroys only", destroyedOnly);
}

}  // namespace

extern "C" void hostMain() {
  // By its bare name the loader looks beside this program first, at any depth;
  // a path built in a MAX_PATH buffer failed from a deep checkout.
  void* module = LoadLibraryA("vtable_probe64.dll");
  check(module != nullptr, "vtable_probe64.dll loads");
  void* entry = module ? GetProcAddress(module, "load_vesk_client_script") : nullptr;
  check(entry != nullptr, "the factory is exported");
  if (entry) drive(reinterpret_cast<factory>(entry));
  printf(failures ? "%d checks FAILED\n" : "every check passed\n", failures);
  ExitProcess(failures ? 1u : 0u);
}
