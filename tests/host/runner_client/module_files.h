#pragma once

#include <string>

// Module headers made by hand, for the kinds no build here produces.
namespace module_files {

inline std::string elfHeader(unsigned char elfClass) {
  std::string bytes =
      "\x7f"
      "ELF";
  bytes += static_cast<char>(elfClass);
  bytes += std::string(59, '\0');
  return bytes;
}

// A DOS stub pointing at a PE header whose optional header has this magic.
inline std::string peHeader(unsigned magic) {
  std::string bytes(0x40, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[0x3c] = 0x40;
  bytes += std::string("PE\0\0", 4);
  bytes += std::string(20, '\0');  // the file header
  bytes += static_cast<char>(magic & 0xff);
  bytes += static_cast<char>(magic >> 8);
  bytes += std::string(200, '\0');
  return bytes;
}

}  // namespace module_files
