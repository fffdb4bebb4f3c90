// The module's one export, and its start-up on Windows.
#include "module.h"

#include <new>

#include "Quenlor.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

vesk_client_callback* load_vesk_client_script(vesk_client_host* host, const char* path) {
  // Out of memory: no object, and nothing constructed.
  return new (std::nothrow) Quenlor(host, path);
}

#ifdef _WIN32
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
#endif
