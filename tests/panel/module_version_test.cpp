// The contract version in each built module, read from the file as a host
// would before loading it: the note of owner "vesk" in a PT_NOTE segment.
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "vesk_contract_version.h"

namespace {

// The descriptor of the first note of that owner and type, or none.
std::optional<std::string> noteOf(const std::vector<char>& file, const char* owner,
                                  std::uint32_t type) {
  // ElfW takes the word size of this test's own build, so the modules must be built for the same
  // one.
  ElfW(Ehdr) header;
  if (file.size() < sizeof header) return std::nullopt;
  // Copied out rather than cast, because an offset in a byte buffer need not be aligned for the
  // struct.
  std::memcpy(&header, file.data(), sizeof header);
  for (int i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment;
    const std::size_t at = header.e_phoff + static_cast<std::size_t>(i) * header.e_phentsize;
    // A program header past the end of the file ends the search, whereas a segment that runs past
    // it is only skipped.
    if (at + sizeof segment > file.size()) return std::nullopt;
    std::memcpy(&segment, file.data() + at, sizeof segment);
    if (segment.p_type != PT_NOTE || segment.p_offset + segment.p_filesz > file.size()) continue;
    for (std::size_t n = segment.p_offset;
         n + sizeof(ElfW(Nhdr)) <= segment.p_offset + segment.p_filesz;) {
      ElfW(Nhdr) note;
      std::memcpy(&note, file.data() + n, sizeof note);
      const char* name = file.data() + n + sizeof note;
      // Name and descriptor are padded to 4 bytes. The owner "vesk" has size 5 with its zero byte,
      // which rounds to 8, so the descriptor starts 8 bytes after the name.
      const char* descriptor = name + ((note.n_namesz + 3u) & ~3u);
      // Sizes are compared first, so the byte comparison covers the closing zero and a longer
      // owner with the same start does not match.
      if (note.n_type == type && note.n_namesz == std::strlen(owner) + 1 &&
          std::memcmp(name, owner, note.n_namesz) == 0)
        return std::string(descriptor, note.n_descsz);
      // The only step of the loop: on to the next note, past both padded parts.
      n += sizeof note + ((note.n_namesz + 3u) & ~3u) + ((note.n_descsz + 3u) & ~3u);
    }
  }
  return std::nullopt;
}

class ModuleVersion : public ::testing::TestWithParam<const char*> {};

TEST_P(ModuleVersion, TheFileCarriesTheContractVersionItWasBuiltAgainst) {
  std::ifstream in(GetParam(), std::ios::binary);
  ASSERT_TRUE(in) << GetParam();
  const std::vector<char> file{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
  const std::optional<std::string> version =
      noteOf(file, VESK_CONTRACT_NOTE_OWNER, VESK_CONTRACT_NOTE_TYPE);
  ASSERT_TRUE(version) << "no contract note in " << GetParam();
  // sizeof counts the literal's closing zero, so the note must hold that byte too.
  EXPECT_EQ(*version, std::string(VESK_CONTRACT_VERSION_TEXT, sizeof VESK_CONTRACT_VERSION_TEXT));
}

INSTANTIATE_TEST_SUITE_P(EveryPanel, ModuleVersion, ::testing::Values(QUENLOR_MODULE, TALLY_MODULE),
                         [](const auto& info) {
                           // Follows the order of the values above; a third module would need a
                           // name of its own here, as names must be unique.
                           return std::string(info.index == 0 ? "Quenlor" : "Tally");
                         });

}  // namespace
