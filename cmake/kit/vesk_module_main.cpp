// A panel module's start-up, added to every module by vesk_add_panel. On
// Windows it turns off the per-thread notifications and does nothing else;
// elsewhere a module needs none.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
#endif
