// The main of every Windows test program. On Windows GoogleTest starts a
// watcher thread for a thread the first time something thread-local is kept
// for it (a recorded result, a trace). Under Wine 8.0 (i386) a process that
// ends while a thread it has just created is still starting can die of
// SIGSEGV after every test passed: the new thread's signal handler runs before
// its %gs is set. So the watcher of the main thread is started here, before
// any test, and the program goes on only once that thread runs.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

namespace {

HANDLE threadAttached = nullptr;

// Runs in each new thread once the loader has set it up, before its own code.
void NTAPI onThreadAttach(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH && threadAttached) ::SetEvent(threadAttached);
}

}  // namespace

// The loader calls every TLS callback of the program for each new thread.
extern "C" __attribute__((section(".CRT$XLV"), used))
const PIMAGE_TLS_CALLBACK vesk_on_thread_attach = onThreadAttach;

int main(int argc, char** argv) {
  threadAttached = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  {
    // The first trace on this thread makes GoogleTest start its watcher.
    const ::testing::ScopedTrace startUp(__FILE__, __LINE__, "start-up");
  }
  if (::WaitForSingleObject(threadAttached, 30000) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "windows_test_main: GoogleTest's watcher thread did not start\n");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
