#pragma once

#include <string>

namespace vesk_host {

// What a module file is, read from its header: the name is never trusted, as
// a DLL renamed to .so (or the reverse) must still reach the right runner.
enum class module_format { elf32, elf64, pe32, pe64, unknown };

// The format of the file at path. unknown, with the reason in error (no such
// file, a directory, too short, neither ELF nor PE), when it is neither kind.
module_format readModuleFormat(const std::string& path, std::string& error);

// "a 64-bit Windows DLL", for messages.
std::string describe(module_format format);

}  // namespace vesk_host
