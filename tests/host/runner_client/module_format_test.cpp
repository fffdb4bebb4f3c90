// A module's kind comes from its header, never its name.
#include "module_format.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <string>

#include "module_files.h"

namespace {

using vesk_host::module_format;

// A row gives its module in one of two ways: a non-null real is used as the path, and file may
// then be null, or contents are written under file.
struct format_case {
  const char* name;
  const char* file;  // written with contents, unless real
  // Two values are markers and not bytes: "<directory>" makes a folder at the path, and
  // "<missing>" leaves nothing there.
  std::string contents;
  const char* real;  // a built module instead, or null
  module_format expected;
  const char* error;  // part of the error, for unknown
};

// Named by its case, not by its bytes, in test lists.
void PrintTo(const format_case& c, std::ostream* out) { *out << c.name; }

// The process id keeps test programs running at the same time apart. Rows in one process share the
// folder, so mkdir failing because it exists is ignored, and rows with the same file name, such as
// the two a.dll rows, overwrite each other.
std::string scratch(const std::string& name) {
  const std::string folder = ::testing::TempDir() + "module_format_" + std::to_string(::getpid());
  ::mkdir(folder.c_str(), 0700);
  return folder + "/" + name;
}

class ModuleFormat : public ::testing::TestWithParam<format_case> {};

TEST_P(ModuleFormat, IsReadFromTheHeader) {
  const format_case& c = GetParam();
  std::string path;
  if (c.real) {
    path = c.real;
    ASSERT_EQ(::access(path.c_str(), R_OK), 0) << path << " is not built: build the Quenlor target";
  } else {
    path = scratch(c.file);
    if (c.contents == "<directory>") {
      ::mkdir(path.c_str(), 0700);
    } else if (c.contents != "<missing>") {
      // The unnamed stream closes at the end of this statement, so the bytes are on file before
      // the module is read. Empty contents still make an empty file.
      std::ofstream(path, std::ios::binary) << c.contents;
    }
  }
  std::string error;
  EXPECT_EQ(vesk_host::readModuleFormat(path, error), c.expected) << error;
  // The error is checked both ways: a known kind has to leave it empty, an unknown one has to say
  // why.
  if (c.expected == module_format::unknown)
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  else
    EXPECT_EQ(error, "");
}

// This header has 290 bytes: 64 of stub, 4 of signature, 20 of file header, 2 of magic and 200
// zeros. The cut rows take prefixes of it: 20 bytes end before the offset at 0x3c, and 0x50 bytes
// end inside the file header, before the magic at 0x58.
std::string pe32 = module_files::peHeader(0x10b);

INSTANTIATE_TEST_SUITE_P(
    , ModuleFormat,
    ::testing::Values(
        format_case{"real_so", nullptr, "", QUENLOR, module_format::elf64, ""},
        format_case{"elf32", "a.so", module_files::elfHeader(1), nullptr, module_format::elf32, ""},
        format_case{"pe32", "a.dll", pe32, nullptr, module_format::pe32, ""},
        format_case{"pe64", "a.dll", module_files::peHeader(0x20b), nullptr, module_format::pe64,
                    ""},
        format_case{"dll_named_so", "renamed.so", pe32, nullptr, module_format::pe32, ""},
        format_case{"elf_cut_short", "cut.so",
                    "\x7f"
                    "ELF",
                    nullptr, module_format::unknown, "cut short"},
        format_case{"elf_of_no_class", "odd.so", module_files::elfHeader(7), nullptr,
                    module_format::unknown, "no known class"},
        format_case{"mz_cut_short", "cut.dll", pe32.substr(0, 20), nullptr, module_format::unknown,
                    "no whole PE header"},
        format_case{"pe_header_cut_short", "cut2.dll", pe32.substr(0, 0x50), nullptr,
                    module_format::unknown, "no whole PE header"},
        format_case{"dos_program", "dos.dll", std::string("MZ") + std::string(200, '\0'), nullptr,
                    module_format::unknown, "DOS program"},
        format_case{"pe_of_no_kind", "odd.dll", module_files::peHeader(0x107), nullptr,
                    module_format::unknown, "magic 0x107"},
        format_case{"text", "notes.so", "press CCU_4\n", nullptr, module_format::unknown,
                    "neither a Linux module (ELF) nor a Windows DLL (PE)"},
        format_case{"empty", "empty.dll", "", nullptr, module_format::unknown,
                    ": empty, not a module"},
        format_case{"directory", "folder.so", "<directory>", nullptr, module_format::unknown,
                    ": a directory, not a module"},
        format_case{"missing", "missing.dll", "<missing>", nullptr, module_format::unknown,
                    "No such file"}),
    [](const ::testing::TestParamInfo<format_case>& info) { return std::string(info.param.name); });

}  // namespace
