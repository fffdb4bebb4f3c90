// The panel file's optional layout, and the terminal grid drawn from it.
#include <gtest/gtest.h>

#include "panel_file.h"
#include "panel_grid.h"

namespace {

using vesk_host::panel;
using vesk_host::panel_file_result;
using vesk_host::parsePanelText;

// Loads the shipped panel and gives it the id "1", which the grid title then shows. The panel is
// returned by value, so a test may change its copy without affecting the others. EXPECT is used
// because gtest's ASSERT macros need a function that returns void.
panel quenlor() {
  const panel_file_result r = vesk_host::readPanelFile(VESK_PANEL_DIR "/CCU_Allocate.vesk_ui");
  EXPECT_FALSE(r.error) << r.error->message();
  panel p = r.loaded;
  p.id = "1";
  return p;
}

TEST(PanelLayout, QuenlorsButtonsArePlacedAndItsValuesNamed) {
  const panel p = quenlor();
  EXPECT_EQ(p.find("CCU_4")->layout.row, 1);
  EXPECT_EQ(p.find("CCU_4")->layout.column, 4);
  EXPECT_EQ(p.find("CCU_10")->layout.row, 2);
  EXPECT_EQ(p.find("Confirm")->layout.column, 4);
  const auto* allocation = p.find("4");
  EXPECT_EQ(allocation->layout.owner, "CCU_4");
  // The file sets this value to "0"; shownValue() gives the name for it, while the property itself
  // stays "0".
  EXPECT_EQ(allocation->shownValue(), "free");
  // Layout is not a property: "TG ... 'all'" reads what it read before.
  ASSERT_EQ(allocation->properties.size(), 1u);
  EXPECT_EQ(allocation->properties[0].first, "value");
}

TEST(PanelLayout, ValuesWithoutANameShowAsThemselves) {
  panel p = quenlor();
  auto* allocation = p.find("4");
  // The names are looked up when the value is shown: "3" has the name C, while "7" has none and
  // comes back unchanged.
  allocation->setProperty("value", "3");
  EXPECT_EQ(allocation->shownValue(), "C");
  allocation->setProperty("value", "7");
  EXPECT_EQ(allocation->shownValue(), "7");
}

TEST(PanelLayout, AFileWithoutLayoutStillLoadsAndHasNoGrid) {
  const panel_file_result r = parsePanelText("button Lamp \"Lamp\" enabled\n", "plain.vesk_ui");
  ASSERT_FALSE(r.error);
  // Loading does not depend on layout. With no control placed, panelGrid returns no lines at all,
  // not even a title.
  EXPECT_FALSE(r.loaded.controls[0].layout.placed());
  EXPECT_TRUE(vesk_host::panelGrid(r.loaded, false, 80).empty());
}

struct layout_error {
  const char* name;
  const char* text;
  int line;
  const char* reason;
};

// Named in test output by its name, not by its bytes.
void PrintTo(const layout_error& c, std::ostream* out) { *out << c.name; }

class PanelLayoutErrors : public ::testing::TestWithParam<layout_error> {};

TEST_P(PanelLayoutErrors, RefuseTheFileWithLineAndReason) {
  const layout_error& c = GetParam();
  const panel_file_result r = parsePanelText(c.text, "bad.vesk_ui");
  ASSERT_TRUE(r.error);
  // The line has to be that of the control at fault: with @for it is the value's line, and with a
  // shared cell the later of the two buttons.
  EXPECT_EQ(r.error->line, c.line);
  EXPECT_NE(r.error->reason.find(c.reason), std::string::npos) << r.error->reason;
}

INSTANTIATE_TEST_SUITE_P(
    cases, PanelLayoutErrors,
    ::testing::Values(
        layout_error{"RowZero", "button A \"A\" enabled @at=0,1\n", 1, "ROW,COLUMN"},
        layout_error{"NoColumn", "button A \"A\" enabled @at=3\n", 1, "ROW,COLUMN"},
        layout_error{"NotANumber", "button A \"A\" enabled @at=one,2\n", 1, "ROW,COLUMN"},
        layout_error{"ForOnAButton", "button A \"A\" enabled @for=B\n", 1, "value controls"},
        layout_error{"NamesOnAButton", "button A \"A\" enabled @names=0:off\n", 1,
                     "value controls"},
        layout_error{"NameWithoutValue", "value V \"V\" enabled @names=:off\n", 1, "VALUE:NAME"},
        layout_error{"NameMissing", "value V \"V\" enabled @names=0:off,1\n", 1, "VALUE:NAME"},
        layout_error{"UnknownAttribute", "button A \"A\" enabled @colour=red\n", 1,
                     "@at, @for and @names"},
        layout_error{"ForANameNotInTheFile",
                     "button A \"A\" enabled\nvalue V \"V\" enabled @for=B\n", 2,
                     "no button of that id"},
        layout_error{"ForAValue", "value W \"W\" enabled\nvalue V \"V\" enabled @for=W\n", 2,
                     "no button of that id"},
        layout_error{"TwoOnOneCell",
                     "button A \"A\" enabled @at=1,1\n# between\nbutton B \"B\" enabled @at=1,1\n",
                     3, "B is placed at @at=1,1, where A on line 1 already is"}),
    [](const ::testing::TestParamInfo<layout_error>& info) { return info.param.name; });

TEST(PanelLayout, ForMayNameAButtonFurtherDown) {
  const panel_file_result r =
      parsePanelText("value V \"V\" enabled value=0 @for=A\nbutton A \"A\" enabled @at=1,1\n", "f");
  ASSERT_FALSE(r.error) << r.error->message();
  EXPECT_EQ(r.loaded.find("V")->layout.owner, "A");
}

TEST(PanelGrid, QuenlorFitsEightyColumnsWithLabelsAndValueNames) {
  panel p = quenlor();
  // A disabled button is drawn in parentheses and an enabled one in square brackets, as the checks
  // on grid[1] show.
  p.find("CCU_1")->enabled = false;
  p.find("4")->setProperty("value", "3");
  p.find("Confirm")->setProperty("statesheet", "TQ_TakeHigh");
  const std::vector<std::string> grid = vesk_host::panelGrid(p, false, 80);
  ASSERT_EQ(grid.size(), 10u) << "a title, then three lines for each of three rows";
  // The limit is one less than the terminal's width, so the last column stays free.
  for (const std::string& line : grid) EXPECT_LE(line.size(), 79u) << line;
  EXPECT_EQ(grid[1].find("(CCU 1)"), 0u) << grid[1];
  EXPECT_NE(grid[1].find("[CCU 4]"), std::string::npos);
  // The value sits under its own button.
  EXPECT_EQ(grid[2].find("= C"), grid[1].find("[CCU 4]")) << grid[2];
  EXPECT_NE(grid[7].find("(Confirm)"), std::string::npos) << grid[7];
  EXPECT_EQ(grid[9].find("TQ_TakeHigh"), grid[7].find("(Confirm)")) << grid[9];
}

// The title names the panel file, whole where it fits, else its right end:
// the file and its folder, which tell it best.
TEST(PanelGrid, TheTitleFitsTheWidthWhateverThePathsDepth) {
  // The fixed tail is 36 characters long. At 80 columns "panel 1 (..." plus the tail and ")" takes
  // 49 of 79; the 60-letter folder would add 61 more, so it goes. At 40 columns the file name
  // alone gives 34 of 39, and adding "/Quenlor" would make 42. At 20 not even the file name fits,
  // yet the title must keep its start and its width.
  panel p = quenlor();
  const std::string file = "/panels/Quenlor/CCU_Allocate.vesk_ui";
  p.source = "/w" + file;
  EXPECT_EQ(vesk_host::panelGrid(p, false, 80)[0], "panel 1 (" + p.source + ")");

  p.source = "/" + std::string(120, 'd') + "/" + std::string(60, 'e') + file;
  for (const int columns : {80, 60, 20}) {
    const std::string title = vesk_host::panelGrid(p, false, columns)[0];
    EXPECT_LE(title.size(), static_cast<std::size_t>(columns - 1)) << title;
    EXPECT_EQ(title.rfind("panel 1 (...", 0), 0u) << title;
  }
  EXPECT_EQ(vesk_host::panelGrid(p, false, 80)[0], "panel 1 (..." + file + ")");
  EXPECT_EQ(vesk_host::panelGrid(p, false, 40)[0], "panel 1 (.../CCU_Allocate.vesk_ui)");
}

// A style name shows whole wherever the terminal has the room for it, and is
// cut, marked, only where it has not.
TEST(PanelGrid, StyleNamesAreAsWideAsTheTerminalAllows) {
  // The style name has 32 characters. In 200 columns a cell is 33 wide with its gap, so B in
  // column 4 starts at 3 * 33 = 99.
  const std::string style = "TQ_SourceSelectedForTransmission";
  const panel_file_result r = parsePanelText(
      "button A \"A\" enabled @at=1,1 statesheet=" + style + "\nbutton B \"B\" enabled @at=1,4\n",
      "f");
  ASSERT_FALSE(r.error) << r.error->message();
  const std::vector<std::string> wide = vesk_host::panelGrid(r.loaded, false, 200);
  ASSERT_EQ(wide.size(), 4u);
  EXPECT_EQ(wide[3], style);
  EXPECT_EQ(wide[1].find("[B]"), 3 * (style.size() + 1)) << wide[1];

  const std::vector<std::string> narrow = vesk_host::panelGrid(r.loaded, false, 80);
  for (const std::string& line : narrow) EXPECT_LE(line.size(), 79u) << line;
  // Four cells of 18 characters and a gap take 76 columns, which fits the 79 available; the last
  // of the 18 is the "~" that marks the cut.
  EXPECT_EQ(narrow[3], style.substr(0, 17) + "~");
}

TEST(PanelGrid, ControlsThatAreNotPlacedFollowTheGrid) {
  const panel_file_result r = parsePanelText(
      "button A \"Alpha\" enabled @at=1,1\nbutton Lamp \"Lamp\" disabled statesheet=On\n"
      "value Level \"Level\" enabled value=4\n",
      "f");
  ASSERT_FALSE(r.error) << r.error->message();
  const std::vector<std::string> grid = vesk_host::panelGrid(r.loaded, false, 80);
  ASSERT_FALSE(grid.empty());
  // Controls without a place share one closing line: a disabled button shows its state and its
  // style in brackets, and a value shows as id=value.
  EXPECT_EQ(grid.back(), "also: Lamp(disabled)[On] Level=4");
}

}  // namespace
