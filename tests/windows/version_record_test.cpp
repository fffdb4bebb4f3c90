// The version record of Quenlor.dll, read back as Explorer and a host do.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

// The test programs and the DLL share one output folder.
std::string dllBesideThisProgram() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string here(path, n);
  return here.substr(0, here.find_last_of('\\') + 1) + "Quenlor.dll";
}

class VersionRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dll = dllBesideThisProgram();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(dll.c_str(), &ignored);
    ASSERT_NE(size, 0u) << "no version record in " << dll << ", error " << GetLastError();
    data.resize(size);
    ASSERT_TRUE(GetFileVersionInfoA(dll.c_str(), 0, size, data.data()));
  }

  void* query(const char* block, UINT* length) {
    void* value = nullptr;
    return VerQueryValueA(data.data(), block, &value, length) ? value : nullptr;
  }

  std::vector<char> data;
};

TEST_F(VersionRecord, FixedInfoIsVersion1001OfADll) {
  UINT length = 0;
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(query("\\", &length));
  ASSERT_NE(fixed, nullptr);
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);  // 1, 0
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);  // 0, 1
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(VersionRecord, TextsUnderTheRecordsOwnTranslation) {
  UINT length = 0;
  const auto* translation = static_cast<const WORD*>(query("\\VarFileInfo\\Translation", &length));
  ASSERT_NE(translation, nullptr);
  ASSERT_GE(length, 2 * sizeof(WORD));
  char table[32];
  snprintf(table, sizeof table, "\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);

  const struct {
    const char* name;
    const char* text;
  } expected[] = {
      {"FileDescription", "Panel used to assign CCU to Studio"},
      {"FileVersion", "1, 0, 0, 1"},
      {"ProductVersion", "1, 0, 0, 1"},
      {"Comments", "VESK V4.5 Script Component"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    const auto* text =
        static_cast<const char*>(query((table + std::string(e.name)).c_str(), &length));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, e.text);
  }
}

}  // namespace
