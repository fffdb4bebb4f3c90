// --watch's settling, on the clock the owner hands it.
#include "module_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

class settling : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("module_watch_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    write("module", "one");
    write("panel", "one");
  }
  void TearDown() override { fs::remove_all(dir); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << text;
  }
  std::string file(const std::string& name) { return (dir / name).string(); }

  fs::path dir;
  vesk_host::module_watch watch{500ms};
  clock_type::time_point t0 = clock_type::now();
};

TEST_F(settling, AChangeIsReportedOnlyOnceEveryFileHeldStill) {
  watch.watch({file("module"), file("panel")});
  EXPECT_TRUE(watch.look(t0).empty());
  write("module", "two, part");
  EXPECT_TRUE(watch.look(t0 + 100ms).empty()) << "just changed";
  write("module", "two, part and the rest");
  EXPECT_TRUE(watch.look(t0 + 400ms).empty()) << "changed again: the settle time starts over";
  EXPECT_TRUE(watch.look(t0 + 800ms).empty());
  EXPECT_EQ(watch.look(t0 + 900ms), std::vector<std::string>{file("module")});

  // Reloaded (or not): what is there now is the new baseline.
  watch.watch({file("module"), file("panel")});
  EXPECT_TRUE(watch.look(t0 + 2s).empty());
}

TEST_F(settling, AFileWatchedLaterKeepsAChangeUnderWayOfTheOthers) {
  watch.watch({file("module")});
  write("module", "two");
  EXPECT_TRUE(watch.look(t0).empty());
  watch.extend({file("module"), file("panel")});
  EXPECT_EQ(watch.look(t0 + 600ms), std::vector<std::string>{file("module")});
}

TEST_F(settling, AFileThatGoesOrComesIsAChange) {
  watch.watch({file("module"), file("sheet")});
  fs::remove(dir / "module");
  write("sheet", "new");
  watch.look(t0);
  EXPECT_EQ(watch.look(t0 + 500ms), (std::vector<std::string>{file("module"), file("sheet")}));
}

}  // namespace
