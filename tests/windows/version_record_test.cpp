// The version record of each panel DLL, read back as Explorer and a host do:
// vesk_add_panel writes it from the panel's VERSION and DESCRIPTION.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "vesk_contract_version.h"

namespace {

// One row of expectations per DLL. The two DWORDs pack the four version parts as 16-bit halves,
// high half first: 1, 0, 0, 1 becomes versionMS 0x00010000 and versionLS 0x00000001. versionText
// must spell the same four numbers.
struct panel_dll {
  const char* name;
  const char* description;
  DWORD versionMS;
  DWORD versionLS;
  const char* versionText;
};

// The test programs and the DLLs share one output folder.
std::string dllBesideThisProgram(const char* name) {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string here(path, n);
  // The + 1 keeps the backslash. If no path came back, find_last_of gives npos, npos + 1 wraps to
  // 0, and the bare file name is left.
  return here.substr(0, here.find_last_of('\\') + 1) + name + ".dll";
}

class VersionRecord : public ::testing::TestWithParam<panel_dll> {
 protected:
  // Loads the whole record into data before each test; a fatal assertion here keeps the test body
  // from running on an empty buffer.
  void SetUp() override {
    const std::string dll = dllBesideThisProgram(GetParam().name);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(dll.c_str(), &ignored);
    ASSERT_NE(size, 0u) << "no version record in " << dll << ", error " << GetLastError();
    data.resize(size);
    ASSERT_TRUE(GetFileVersionInfoA(dll.c_str(), 0, size, data.data()));
  }

  // The result points into data, so it is valid only while data is neither resized nor destroyed.
  // A block that is not found gives null.
  void* query(const char* block, UINT* length) {
    void* value = nullptr;
    return VerQueryValueA(data.data(), block, &value, length) ? value : nullptr;
  }

  std::vector<char> data;
};

TEST_P(VersionRecord, FixedInfoIsTheVersionOfADll) {
  UINT length = 0;
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(query("\\", &length));
  ASSERT_NE(fixed, nullptr);
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, GetParam().versionMS);
  EXPECT_EQ(fixed->dwFileVersionLS, GetParam().versionLS);
  EXPECT_EQ(fixed->dwProductVersionMS, GetParam().versionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, GetParam().versionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_P(VersionRecord, TextsUnderTheRecordsOwnTranslation) {
  UINT length = 0;
  const auto* translation = static_cast<const WORD*>(query("\\VarFileInfo\\Translation", &length));
  ASSERT_NE(translation, nullptr);
  ASSERT_GE(length, 2 * sizeof(WORD));
  char table[32];
  // The string table is named by language then code page, four hex digits each: 0x0409 and 0x04b0
  // give \StringFileInfo\040904b0\, 25 characters plus the terminator, within the 32 bytes.
  snprintf(table, sizeof table, "\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);

  // A named local because expected keeps its c_str() pointer through the loop below.
  const std::string fileName = std::string(GetParam().name) + ".dll";
  const struct {
    const char* name;
    const char* text;
  } expected[] = {
      {"FileDescription", GetParam().description}, {"FileVersion", GetParam().versionText},
      {"ProductVersion", GetParam().versionText},  {"Comments", "VESK V4.5 Script Component"},
      {"OriginalFilename", fileName.c_str()},      {"VeskContract", VESK_CONTRACT_VERSION_TEXT},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    const auto* text =
        static_cast<const char*>(query((table + std::string(e.name)).c_str(), &length));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, e.text);
  }
}

// The DLL name also becomes the test name suffix, so it must be unique here and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Panels, VersionRecord,
    ::testing::Values(panel_dll{"Quenlor", "Panel used to assign CCU to Studio", 0x00010000u,
                                0x00000001u, "1, 0, 0, 1"},
                      panel_dll{"Tally", "Tally lamps for four sources", 0x00010000u, 0x00000000u,
                                "1, 0, 0, 0"}),
    [](const ::testing::TestParamInfo<panel_dll>& info) { return std::string(info.param.name); });

}  // namespace
