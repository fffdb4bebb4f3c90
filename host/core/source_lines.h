#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk_host {

// A crash's place in the plug-in's module in words, to follow its cause:
//   ", in Router.dll at offset 0x19e7: onButton at Router.cpp:26, called from
//    callback at Router.cpp:40"
// frames are as a crash report carries them (offsets from the module's load
// address, the faulting one first or 0 when the fault lies outside it). The
// lines come from the module's debug information (DWARF in a .so or a MinGW
// DLL, a PDB beside an MSVC one), read by llvm-symbolizer in a process of its
// own within deadline; without them the offsets stay, with what to do. Empty
// when no frame lies in the module.
std::string crashPlace(const std::string& modulePath, const std::vector<std::uint64_t>& frames,
                       std::chrono::milliseconds deadline = std::chrono::seconds(5));

// A PE image's preferred base (where a symbolizer or a debugger reads it);
// 0 for anything else, an ELF module included.
std::uint64_t preferredImageBase(const std::string& modulePath);

}  // namespace vesk_host
