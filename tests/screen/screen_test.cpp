// The progress screen on the kit's cell model.
#include "vantok/screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cells_probe.h"
#include "hooks/test_hooks.h"
#include "tempdir.h"
#include "vantok/bytes.h"
#include "vantok/dos.h"
#include "vantok/kit.h"

namespace vantok::test {
namespace {

// Returns "" when the columns from..to all carry attr, and otherwise names the first column that
// differs with the attribute found there. Comparing the result with "" therefore prints the
// mismatch in the failure message.
std::string attrs_equal(int row, int from, int to, int attr) {
  for (int col = from; col <= to; ++col)
    if (od_screen_cell(row, col).attr != attr)
      return "col " + std::to_string(col) + " has " +
             std::to_string(od_screen_cell(row, col).attr);
  return "";
}

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// One byte for each cell, so a string's size() is also the number of columns it covers.
const std::string H = "\xC4", V = "\xB3", shade = "\xB0";

// The kit's screen is shared by the whole process, so each test starts from a reset and a freshly
// drawn screen, and resets again afterwards to leave nothing for the next.
class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    od_reset_for_tests();
    od_set_statusline(8);
    draw_screen();
  }
  void TearDown() override { od_reset_for_tests(); }
};

// Paints the expected picture into an array and compares it with the screen. The rows of the table
// cover all 80 columns of all 25 rows, so no cell is left unchecked.
TEST_F(Screen, LayoutCellByCell) {
  struct Area {
    int top, bottom, left;
    std::string text;  // the same on each row, from column left
    int attr;
  };
  // 20 blanks and 37 characters of text make 57, so the layout pads the row with 21 more to fill
  // the 78 columns between the frame lines.
  std::string title =
      "                    VANTOK v1.0 - WWIV TIC file Processor";
  std::string credit =
      "         Free software; see LICENSE. Made for WWIV sysops.        ";
  // The layout adds a fixed 12 blanks after this text, and 66 + 12 has to give the 78 columns
  // inside the frame.
  ASSERT_EQ(credit.size(), 66u);
  const Area layout[] = {
      {1, 1, 1, "\xDA" + repeat(H, 78) + "\xBF", 31},
      {2, 2, 1, V + title + std::string(78 - title.size(), ' ') + V, 31},
      {3, 3, 1, V + credit + std::string(12, ' ') + V, 31},
      {4, 4, 1, "\xC0" + repeat(H, 78) + "\xD9", 31},
      {5, 24, 1, repeat(shade, 80), 15},
      {6, 6, 6,
       "\xDA" + repeat(H, 26) + "   Processing   " + repeat(H, 26) + "\xBF",
       63},
      {7, 14, 6, V + std::string(68, ' ') + V, 63},
      {15, 15, 6, "\xC0" + repeat(H, 68) + "\xD9", 63},
      {8, 8, 8, " Area : ", 31},
      {10, 10, 8, " File : ", 31},
      {12, 12, 8, " Desc : ", 31},
      {14, 14, 8, " Action : ", 31},
      {25, 25, 1, std::string(80, ' '), 7},
  };
  // Later areas lie over earlier ones, as they are drawn.
  od_cell want[25][80] = {};
  // Screen rows and columns count from 1, the array from 0. The window's corner at row 6, column 6
  // goes to want[5][5], replacing the shading put there by the area for rows 5 to 24.
  for (const Area& a : layout)
    for (int row = a.top; row <= a.bottom; ++row)
      for (size_t i = 0; i < a.text.size(); ++i)
        want[row - 1][a.left - 1 + i] = {static_cast<uint8_t>(a.text[i]),
                                         static_cast<uint8_t>(a.attr)};
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      od_cell got = od_screen_cell(row, col);
      od_cell w = want[row - 1][col - 1];
      // ASSERT rather than EXPECT: one shifted line would otherwise report hundreds of cells.
      ASSERT_EQ(got.ch, w.ch) << "row " << row << " col " << col;
      ASSERT_EQ(got.attr, w.attr) << "row " << row << " col " << col;
    }
  // These are the outer corners of the frame. The positions given to bnw are added to left and
  // top, so 10, 2 means column 16, row 8.
  EXPECT_EQ(progress_window().left, 6);
  EXPECT_EQ(progress_window().top, 6);
  EXPECT_EQ(progress_window().right, 75);
  EXPECT_EQ(progress_window().bottom, 15);
  EXPECT_EQ(progress_window().colour, 63);
}

TEST_F(Screen, ValuesClearOnlyThirtyColumnsAndAreNotClipped) {
  bnw(&progress_window(), std::string(40, 'A').c_str(), 10, 2);
  EXPECT_EQ(chars(8, 16, 55), std::string(40, 'A'));
  bnw(&progress_window(), "short", 10, 2);
  // The 40 letters filled columns 16 to 55. The second value blanks only 16 to 45, so it shows 5
  // letters and 25 blanks, and the last ten of the old letters remain.
  EXPECT_EQ(chars(8, 16, 55),
            "short" + std::string(25, ' ') + std::string(10, 'A'));
  EXPECT_EQ(attrs_equal(8, 16, 55, 31), "");
  EXPECT_EQ(od_current_attrib(), 31);

  // Over the right frame at 75 and into the shading.
  bnw(&progress_window(), std::string(62, 'B').c_str(), 10, 4);
  // 62 letters from column 16 end at column 77: they replace the frame at 75 and two columns of
  // shading, and leave 78 to 80 alone.
  EXPECT_EQ(chars(10, 16, 77), std::string(62, 'B'));
  EXPECT_EQ(attrs_equal(10, 16, 77, 31), "");
  EXPECT_EQ(chars(10, 78, 80), repeat(shade, 3));
}

// A ticket's text is shown, never acted on: a carriage return or line
// feed in a value or an error moves no cursor, and no control character
// reaches a cell; what is left of the row stays as drawn.
TEST_F(Screen, ControlCharactersInValuesAreShownInert) {
  bnw(&progress_window(), "AREA\r\nX\x1b[2K\x07\t\x7f", 10, 2);
  // Each control character still takes one cell, so the 14 characters sent fill columns 16 to 29.
  // The tab becomes a blank, the others a question mark.
  EXPECT_EQ(chars(8, 16, 29), "AREA??X?[2K? ?");
  EXPECT_EQ(chars(9, 7, 74), std::string(68, ' ')) << "the next row";
  EXPECT_EQ(chars(8, 8, 15), " Area : ") << "the label";
  error("Copy Error: \rA\n.ZIP");
  EXPECT_EQ(chars(14, 18, 36), "Copy Error: ?A?.ZIP");
  EXPECT_EQ(chars(14, 8, 17), " Action : ");
}

TEST_F(Screen, ErrorOverAnActionAndAnActionOverALongError) {
  action(0);
  EXPECT_EQ(chars(14, 18, 29), "Copying File");
  // The text ends at column 29, but the attribute is checked to 47 because the action also blanks
  // 30 columns from 18.
  EXPECT_EQ(attrs_equal(14, 18, 47, 31), "");

  // The 40 blanks take the attribute left by the action; the text is 63.
  std::string message =
      "Copy Error: C:\\IN\\FOO.ZIP -> D:\\FILES\\ONE\\FOO.ZIP";
  // The message has 49 characters. It must be longer than the 40 columns that an error blanks, so
  // that its end lies beyond them.
  ASSERT_GT(message.size(), 40u);
  error(message.c_str());
  int end = 18 + static_cast<int>(message.size()) - 1;  // column 66
  EXPECT_EQ(chars(14, 18, end), message);
  EXPECT_EQ(attrs_equal(14, 18, end, 63), "");
  EXPECT_EQ(od_current_attrib(), 63);

  // The next action clears 30 columns; the rest of the error stays.
  action(3);
  EXPECT_EQ(chars(14, 18, 47), "Updating WWIV File Database   ");
  EXPECT_EQ(attrs_equal(14, 18, 47, 31), "");
  // The action blanked columns 18 to 47, the first 30 characters of the message, so what is left
  // starts at its index 30, in column 48.
  EXPECT_EQ(chars(14, 48, end), message.substr(30));
  EXPECT_EQ(attrs_equal(14, 48, end, 63), "");

  // A short error after a short action: blanks in 31 up to column 57.
  action(2);
  error("Oops");
  EXPECT_EQ(chars(14, 18, 21), "Oops");
  EXPECT_EQ(attrs_equal(14, 18, 21, 63), "");
  EXPECT_EQ(chars(14, 22, 57), std::string(36, ' '));
  // Columns 48 to 57 still held the long error in 63. Finding 31 there shows that the blanks were
  // written, and in the attribute the action left current, before the text switched to 63.
  EXPECT_EQ(attrs_equal(14, 22, 57, 31), "");
}

TEST_F(Screen, ActionTextsAndNumbersOutsideTheTable) {
  const char* texts[] = {"Copying File", "Posting Announcement", "Unknown Area",
                         "Updating WWIV File Database"};
  // The index in texts is the action number. Padding to 30 also proves that nothing of a longer
  // earlier text remains, as when action 2 follows action 1.
  for (int16_t n = 0; n < 4; ++n) {
    action(n);
    std::string want = texts[n];
    EXPECT_EQ(chars(14, 18, 47), want + std::string(30 - want.size(), ' '));
  }
  std::vector<od_cell> before = snapshot();
  // Numbers on either side of 0 to 3 must leave the whole screen as it was, the text of action 3
  // included.
  for (int16_t n : {-1, 4, 100}) action(n);
  EXPECT_TRUE(same(snapshot(), before));
}

TEST_F(Screen, RemovingTheWindowBringsTheShadingBack) {
  bnw(&progress_window(), "AREA1", 10, 2);
  action(0);
  error("Copy Error");
  EXPECT_EQ(remove_w(&progress_window()), 1);
  // Rows 5 to 24 take in the window's rows 6 to 15 and the shading around them. The value, action
  // and error written since the window opened must all be gone.
  for (int row = 5; row <= 24; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(chars(row, 1, 80), repeat(shade, 80));
    EXPECT_EQ(attrs_equal(row, 1, 80, 15), "");
  }
  EXPECT_EQ(remove_w(&progress_window()), 0);  // nothing left to remove
}

// A plain TEST, since the Screen fixture would already have drawn the window before the failure
// could be arranged.
TEST(ScreenFailure, NoWindowLogsAndEndsWithErrorlevelThree) {
  TempDir dir;
  setenv("TZ", "UTC0", 1);
  od_reset_for_tests();
  // With the zone set to UTC and the clock fixed, the log can be compared byte for byte.
  dos_set_fixed_time(1041775507);  // Sun 5 Jan 2003 14:05:07
  copy_text(od_control().od_prog_name, sizeof od_control().od_prog_name - 1,
            "VANTOK v1.0");
  copy_text(od_control().od_logfile_name, 80, dir.file("VANTOK.LOG"));
  copy_text(od_control().od_log_start, 80, "VANTOK Beginning Operations");
  copy_text(od_control().od_log_exit, 80, "Exiting VANTOK with errorlevel %d");
  od_control().od_logfile_enabled = true;

  // Applies to the next window opened, so it has to come directly before draw_screen.
  od_fail_next_window_for_tests();
  EXPECT_FALSE(draw_screen());
  // What the run then does.
  int level = -1;
  // od_exit leaves by throwing, and the signal carries the errorlevel. If nothing were thrown,
  // level would stay -1 and the check below would fail.
  try {
    od_exit(3, 0);
  } catch (const od_exit_signal& e) {
    level = e.errorlevel;
  }
  EXPECT_EQ(level, 3);
  // The year 103 is 2003 counted from 1900. The allocation error stands between the start and exit
  // entries, and the %d of od_log_exit is filled with the 3.
  EXPECT_EQ(read_file(dir.file("VANTOK.LOG")),
            "\r\n----------  Sun 05 Jan 103, VANTOK v1.0\r\n"
            "> 14:05:07  VANTOK Beginning Operations\r\n"
            "> 14:05:07  Error Allocating memory. \r\n"
            "> 14:05:07  Exiting VANTOK with errorlevel 3\r\n");
  EXPECT_EQ(od_screen_cell(1, 1).ch, ' ');  // the exit cleared the screen

  // The clock and the log name outlive this test unless put back, and the log name points into its
  // temporary directory.
  od_reset_for_tests();
  dos_set_fixed_time(std::nullopt);
  od_control().od_logfile_name[0] = 0;
}

}  // namespace
}  // namespace vantok::test
