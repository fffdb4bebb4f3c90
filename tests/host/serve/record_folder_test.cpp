// Recordings through the API: one folder, names only, created new, every
// text quoted so that it replays as itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "file_text.h"
#include "recording_writer.h"
#include "serve_fixture.h"
#include "session_parser.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vesk_test::replay;
using vesk_test::served_panel;

using vesk_test::readText;

// Every entry under root, links as their targets' names: what a refused
// recording must leave as it was.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_symlink())
      out[name] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_regular_file())
      out[name] = readText(entry.path());
    else
      out[name] = "(folder)";
  }
  return out;
}

class recording : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::path(::testing::TempDir()) / ("serve_record_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "records/sub");
    fs::create_directories(root / "outside");
    std::ofstream(root / "records/taken.session") << "keep me\n";
    fs::create_symlink(root / "outside/target.session", root / "records/link.session");
  }
  void TearDown() override { fs::remove_all(root); }

  vesk_host::web_options options() {
    vesk_host::web_options o;
    o.owner.recordDirectory = (root / "records").string();
    return o;
  }

  fs::path root;
};

struct attack {
  const char* name;
  std::string file;  // relative names are in the recording folder
  bool overwrite;
};

class record_attack : public recording, public ::testing::WithParamInterface<attack> {};

TEST_P(record_attack, IsRefusedWith400AndWritesNothing) {
  served_panel panel(options());
  ASSERT_TRUE(panel.started()) << panel.error();
  const auto before = snapshot(root);
  std::string file = GetParam().file;
  if (file.rfind("ROOT", 0) == 0) file = root.string() + file.substr(4);
  const auto res = panel.post("/api/record", {{"file", file}, {"overwrite", GetParam().overwrite}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res.status, 400) << res.body;
  EXPECT_FALSE(json::parse(res.body)["error"].get<std::string>().empty());
  EXPECT_TRUE(panel.state()["recording"].is_null());
  EXPECT_EQ(panel.post("/api/press", {{"control", "CCU_4"}}).status, 200);
  EXPECT_EQ(snapshot(root), before);
}

INSTANTIATE_TEST_SUITE_P(
    Names, record_attack,
    ::testing::Values(attack{"ParentFolder", "../outside/escape.session", false},
                      attack{"DotDotAlone", "..session", false},
                      attack{"AbsolutePath", "ROOT/outside/absolute.session", false},
                      attack{"Separator", "sub/inner.session", false},
                      attack{"Nul", std::string("cut.session\0.txt", 16), false},
                      attack{"NulBeforeSuffix", std::string("cut\0.session", 12), false},
                      attack{"LineFeed", "two\nlines.session", false},
                      attack{"NoSuffix", "notes.txt", false},
                      attack{"SuffixAlone", ".session", false},
                      attack{"Symlink", "link.session", false},
                      attack{"SymlinkWithOverwrite", "link.session", true},
                      attack{"ExistingFile", "taken.session", false}),
    [](const ::testing::TestParamInfo<attack>& info) { return info.param.name; });

TEST_F(recording, OverwriteIsTakenOnlyWhenAskedAndTheAnswerIsTheFullPath) {
  served_panel panel(options());
  ASSERT_TRUE(panel.started()) << panel.error();
  const auto res = panel.post("/api/record", {{"file", "taken.session"}, {"overwrite", true}});
  ASSERT_EQ(res.status, 200) << res.body;
  const fs::path full = fs::canonical(root / "records") / "taken.session";
  EXPECT_EQ(json::parse(res.body)["recording"], full.string());
  EXPECT_EQ(panel.state()["recordDirectory"], fs::canonical(root / "records").string());
  ASSERT_EQ(panel.post("/api/record/stop", json::object()).status, 200);
  EXPECT_EQ(readText(full).rfind("# Recorded by vesk-host", 0), 0u) << readText(full);
}

TEST_F(recording, LinesAreOnDiskBeforeTheRecordingStops) {
  served_panel panel(options());
  ASSERT_TRUE(panel.started()) << panel.error();
  ASSERT_EQ(panel.post("/api/record", {{"file", "live.session"}}).status, 200);
  ASSERT_EQ(panel.post("/api/press", {{"control", "CCU_4"}}).status, 200);
  EXPECT_NE(readText(root / "records/live.session").find("press CCU_4 on 1\n"), std::string::npos);
}

// The server's trace line of the call that names what; the replay must show
// the very same line.
std::string callLine(const std::string& trace, const std::string& what) {
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("> ", 0) == 0 && line.find(what) != std::string::npos) return line;
  return "";
}

TEST_F(recording, ALineFeedInARequestOrAMessageReplaysAsTheSameText) {
  served_panel panel(options());
  ASSERT_TRUE(panel.started()) << panel.error();
  ASSERT_EQ(panel.post("/api/record", {{"file", "texts.session"}}).status, 200);
  ASSERT_EQ(panel.post("/api/request", {{"text", "myParam=one\nexpect 1 disabled\r\t\x01"}}).status,
            200);
  ASSERT_EQ(panel.post("/api/request", {{"text", "return=myParam"}}).status, 200);
  ASSERT_EQ(panel.post("/api/press", {{"control", "CCU_4"}, {"message", "x\npress CCU_1"}}).status,
            200);
  ASSERT_EQ(panel.post("/api/record/stop", json::object()).status, 200);

  const std::string text = readText(root / "records/texts.session");
  EXPECT_EQ(text.find("\npress CCU_1"), std::string::npos) << "a text started a line:\n" << text;
  EXPECT_EQ(text.find("\nexpect 1 disabled"), std::string::npos) << text;
  const auto run = replay((root / "records/texts.session").string());
  EXPECT_EQ(run.exit, 0) << text << "\n---\n" << run.output;
  // The reply is checked by the replay's expect; the message by its trace line.
  const std::string trace = json::parse(panel.get("/api/trace").body)["lines"].dump();
  const std::string press = callLine(run.output, "press CCU_4");
  ASSERT_FALSE(press.empty()) << run.output;
  EXPECT_NE(trace.find(json(press).dump()), std::string::npos) << press << "\n" << trace;
}

// The name comes from a client; the printed command must run the replay of
// that file and nothing else when pasted into a shell.
TEST_F(recording, TheReplayCommandItPrintsRunsNoShellOfTheName) {
  served_panel panel(options());
  ASSERT_TRUE(panel.started()) << panel.error();
  const std::string name = "a;touch${IFS}pwned;$(touch${IFS}pwned2)'q.session";
  ASSERT_EQ(panel.post("/api/record", {{"file", name}}).status, 200);
  ASSERT_EQ(panel.post("/api/press", {{"control", "CCU_4"}}).status, 200);
  ASSERT_EQ(panel.post("/api/record/stop", json::object()).status, 200);
  const auto lines = json::parse(panel.get("/api/trace").body)["lines"];
  std::string command;
  for (const auto& line : lines) {
    const std::string text = line.is_string() ? line.get<std::string>() : line.dump();
    const auto at = text.find("replay it with: ");
    if (at != std::string::npos) command = text.substr(at + 16);
  }
  ASSERT_FALSE(command.empty()) << lines.dump();
  if (command.back() == '"') command.pop_back();
  // The program is replaced by one that prints its words, one a line.
  const std::string words =
      "vesk-host() { printf '%s\\n' \"$@\"; }; cd '" + root.string() + "' && " + command;
  const auto shown = vesk_test::runProgram("/bin/bash", "-c " + vesk_test::shellQuoted(words));
  EXPECT_FALSE(fs::exists(root / "pwned")) << command;
  EXPECT_FALSE(fs::exists(root / "pwned2")) << command;
  EXPECT_NE(shown.output.find("\n" + (fs::canonical(root / "records") / name).string() + "\n"),
            std::string::npos)
      << command << "\n"
      << shown.output;
}

TEST(session_word, EveryTextReadsBackAsItself) {
  std::vector<std::string> texts = {"", "null", "on", "#hash", "two words", "a\"b\\c"};
  std::string everyByte;
  for (int b = 1; b < 256; ++b) {
    texts.push_back(std::string("a") + static_cast<char>(b) + "b");
    everyByte += static_cast<char>(b);
  }
  texts.push_back(everyByte);
  for (const std::string& text : texts) {
    const std::string word = vesk_host::sessionWord(text);
    EXPECT_EQ(word.find_first_of("\n\r"), std::string::npos) << word;
    const auto p = vesk_host::parseSessionLine("request " + word);
    ASSERT_TRUE(p.command) << word << ": " << p.error;
    EXPECT_EQ(p.command->text, text) << word;
  }
}

}  // namespace
