// A panel module's start-up, added to every module by vesk_add_panel. On
// Windows it turns off the per-thread notifications and does nothing else;
// elsewhere a module needs none. An ELF module carries the contract version
// as a note here (the version record carries it on Windows), so a host reads
// it from the file without a second export.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
#elif defined(__ELF__)
#include <cstdint>

#include "vesk_contract_version.h"

namespace {

// An ELF note: three words, then the owner and the descriptor, each padded
// to four bytes.
constexpr std::uint32_t padded(std::uint32_t size) { return (size + 3u) & ~3u; }

struct contract_note {
  std::uint32_t ownerSize;
  std::uint32_t descriptorSize;
  std::uint32_t type;
  char owner[padded(sizeof VESK_CONTRACT_NOTE_OWNER)];
  char descriptor[padded(sizeof VESK_CONTRACT_VERSION_TEXT)];
};

__attribute__((used, section(".note.vesk.contract"), aligned(4))) const contract_note note = {
    sizeof VESK_CONTRACT_NOTE_OWNER, sizeof VESK_CONTRACT_VERSION_TEXT, VESK_CONTRACT_NOTE_TYPE,
    VESK_CONTRACT_NOTE_OWNER, VESK_CONTRACT_VERSION_TEXT};

}  // namespace
#endif
