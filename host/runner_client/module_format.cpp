/*
 * Tells the kind of a module file from its first bytes, without loading it. The path is checked
 * with stat first, then 64 bytes are read and matched against the ELF signature and then the MZ
 * one. ELF is settled by those bytes alone, while a Windows file needs a second read at the offset
 * its DOS header gives. Each way to unknown sets error, and success leaves error untouched.
 */
#include "module_format.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace vesk_host {

namespace {

std::uint32_t littleEndian(const unsigned char* bytes, int count) {
  std::uint32_t value = 0;
  // Goes from the last byte down, so bytes 0b 01 give 0x01 and then 0x010b. The result holds 32
  // bits, so count may be 4 at most.
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

}  // namespace

module_format readModuleFormat(const std::string& path, std::string& error) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    error = path + ": " + std::strerror(errno);
    return module_format::unknown;
  }
  if (S_ISDIR(status.st_mode)) {
    error = path + ": a directory, not a module; name the .so or .dll file in it";
    return module_format::unknown;
  }
  // Checked before opening, because opening a FIFO for reading would block until a writer came.
  if (!S_ISREG(status.st_mode)) {
    error = path + ": not a regular file, so not a module";
    return module_format::unknown;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read (" + std::strerror(errno) + ")";
    return module_format::unknown;
  }
  const std::string neither =
      path + ": neither a Linux module (ELF) nor a Windows DLL (PE); is it the built module?";

  // 64 bytes just reach the end of the four-byte field at 0x3c. A shorter file leaves the rest
  // zero, so got must be checked before a byte is relied on.
  std::array<unsigned char, 64> head{};
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  const std::streamsize got = in.gcount();

  // The literal is in two pieces because E is a hex digit and would be taken into the \x7f escape.
  if (got >= 4 && std::memcmp(head.data(),
                              "\x7f"
                              "ELF",
                              4) == 0) {
    if (got < 5) {
      error = path + ": an ELF file cut short";
      return module_format::unknown;
    }
    if (head[4] == 1) return module_format::elf32;
    if (head[4] == 2) return module_format::elf64;
    error = path + ": an ELF file of no known class (" + std::to_string(head[4]) + ")";
    return module_format::unknown;
  }

  if (got >= 2 && head[0] == 'M' && head[1] == 'Z') {
    // The DOS header points at the PE header; the optional header's magic
    // after it tells PE32 from PE32+.
    const std::string cut =
        path + ": a Windows program (MZ) with no whole PE header; is the file cut short?";
    if (got < 0x40) {
      error = cut;
      return module_format::unknown;
    }
    const std::uint32_t peAt = littleEndian(head.data() + 0x3c, 4);
    // Four bytes of signature, 20 of COFF header and the two of the optional header's magic, which
    // therefore starts at 24.
    std::array<unsigned char, 26> pe{};
    in.clear();
    in.seekg(peAt);
    in.read(reinterpret_cast<char*>(pe.data()), pe.size());
    // An offset beyond the end of the file shows up here, as a read that comes back short.
    if (!in || in.gcount() != static_cast<std::streamsize>(pe.size())) {
      error = cut;
      return module_format::unknown;
    }
    if (std::memcmp(pe.data(), "PE\0\0", 4) != 0) {
      error = path + ": a DOS program, not a Windows DLL (no PE header)";
      return module_format::unknown;
    }
    const std::uint32_t magic = littleEndian(pe.data() + 24, 2);
    if (magic == 0x10b) return module_format::pe32;
    if (magic == 0x20b) return module_format::pe64;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(magic));
    error = path + ": a PE header of no known kind (magic " + hex + ")";
    return module_format::unknown;
  }

  error = got == 0 ? path + ": empty, not a module" : neither;
  return module_format::unknown;
}

std::string describe(module_format format) {
  switch (format) {
    case module_format::elf32:
      return "a 32-bit Linux module";
    case module_format::elf64:
      return "a 64-bit Linux module";
    case module_format::pe32:
      return "a 32-bit Windows DLL";
    case module_format::pe64:
      return "a 64-bit Windows DLL";
    case module_format::unknown:
      break;
  }
  // Reached through unknown; with no default in the switch, a compiler can warn when a new format
  // is not handled.
  return "not a module";
}

}  // namespace vesk_host
