// The kit's cell model: text output, boxes and windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cells_probe.h"
#include "hooks/test_hooks.h"
#include "vantok/kit.h"

namespace vantok {
namespace {

using test::chars;
using test::same;
using test::snapshot;

// Every cell a different character and attribute, so that a restore that
// misplaces anything shows.
void fill_pattern() {
  // The last cell can be filled like the others because writing to row 25, column 80 does not
  // scroll by itself. If it did, the pattern would move up by a row.
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      od_set_cursor(row, col);
      od_set_attrib((row * 7 + col) & 0xff);
      char c = static_cast<char>('a' + (row * 80 + col) % 26);
      od_repeat(c, 1);
    }
}

// The horizontal and vertical single-line characters of the PC character set, code page 437. The
// corners are written out where they are used.
const std::string H = "\xC4", V = "\xB3";
std::string lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += H;
  return s;
}

// The screen, cursor and attribute are shared by the whole program, so they are reset on both
// sides of each test: before it for a known start, after it so that nothing leaks into other
// tests.
class KitCells : public ::testing::Test {
 protected:
  void SetUp() override { od_reset_for_tests(); }
  void TearDown() override { od_reset_for_tests(); }
};

TEST_F(KitCells, TextGoesToTheCursorAndWraps) {
  od_set_attrib(0x1e);
  // Three cells are left in the row from column 78, so "ABC" fills them and "DE" goes on in row 4,
  // leaving the cursor at column 3.
  od_set_cursor(3, 78);
  od_disp_str("ABCDE");
  EXPECT_EQ(chars(3, 78, 80), "ABC");
  EXPECT_EQ(chars(4, 1, 3), "DE ");
  EXPECT_EQ(od_screen_cell(4, 2).attr, 0x1e);
  EXPECT_EQ(od_cursor_row(), 4);
  EXPECT_EQ(od_cursor_col(), 3);

  od_set_cursor(10, 5);
  // A line feed also returns to column 1, so X lands at the start of row 11. The carriage return
  // stays in that row, and Y then overwrites X.
  od_printf("%d-%s\nX\rY", 42, "ok");
  EXPECT_EQ(chars(10, 5, 9), "42-ok");
  EXPECT_EQ(chars(11, 1, 2), "Y ");

  od_set_cursor(12, 1);
  od_repeat('*', 0);
  EXPECT_EQ(od_screen_cell(12, 1).ch, ' ');
  // 255 is 3 * 80 + 15: rows 12 to 14 are filled and row 15 gets 15 stars, so its 16th cell must
  // still be blank.
  od_repeat('*', 255);  // three rows and 15 cells
  EXPECT_EQ(chars(14, 80, 80), "*");
  EXPECT_EQ(chars(15, 1, 16), std::string(15, '*') + " ");
}

TEST_F(KitCells, TheLastCellDoesNotScrollUntilMoreFollows) {
  od_set_cursor(24, 1);
  od_disp_str("above");
  od_set_cursor(25, 1);
  od_repeat('z', 80);
  EXPECT_EQ(chars(24, 1, 5), "above");
  EXPECT_EQ(chars(25, 1, 80), std::string(80, 'z'));
  // Column 81 means that the row is full and the wrap is pending. This lets a program fill the
  // bottom right cell without losing the top row.
  EXPECT_EQ(od_cursor_col(), 81);
  // The pending wrap and the line feed together scroll by one row, not two: "above" moves from row
  // 24 to row 23.
  od_disp_str("\n");
  EXPECT_EQ(chars(23, 1, 5), "above");
  EXPECT_EQ(chars(24, 1, 80), std::string(80, 'z'));
  EXPECT_EQ(chars(25, 1, 80), std::string(80, ' '));
}

TEST_F(KitCells, StatusLineOffBlanksTheLastTwoRows) {
  fill_pattern();
  std::vector<od_cell> before = snapshot();
  // This call clears rows 24 and 25 to blanks in attribute 7, whatever they held before. It must
  // not move or repaint the rows above.
  od_set_statusline(8);
  for (int row = 24; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      EXPECT_EQ(od_screen_cell(row, col).ch, ' ');
      EXPECT_EQ(od_screen_cell(row, col).attr, 7);
    }
  std::vector<od_cell> after = snapshot();
  // The snapshot goes row by row, so the first 23 * 80 cells are exactly the rows that have to be
  // unchanged.
  after.resize(23 * 80);
  before.resize(23 * 80);
  EXPECT_TRUE(same(before, after));
}

TEST_F(KitCells, BoxIsASingleLineFrameInTheCurrentAttribute) {
  fill_pattern();
  std::vector<od_cell> before = snapshot();
  od_set_attrib(0x1e);
  // The order is left, top, right, bottom, so columns come before rows, while chars takes the row
  // first. Columns 3 to 10 make a width of 8: two corners and six line cells.
  od_draw_box(3, 2, 10, 5);
  EXPECT_EQ(chars(2, 3, 10), "\xDA" + lines(6) + "\xBF");
  EXPECT_EQ(chars(3, 3, 10), V + "      " + V);
  EXPECT_EQ(chars(4, 3, 10), V + "      " + V);
  EXPECT_EQ(chars(5, 3, 10), "\xC0" + lines(6) + "\xD9");
  std::vector<od_cell> after = snapshot();
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      // Rows and columns count from 1 but the snapshot from 0, so row 2, column 3 is at index 82.
      size_t i = (row - 1) * 80 + (col - 1);
      bool inside = row >= 2 && row <= 5 && col >= 3 && col <= 10;
      SCOPED_TRACE(testing::Message() << "row " << row << " col " << col);
      // The inside of the box takes the current attribute as well as its frame; the text checks
      // above show that it is blanked.
      if (inside) {
        EXPECT_EQ(after[i].attr, 0x1e);
      } else {
        EXPECT_EQ(after[i].ch, before[i].ch);
        EXPECT_EQ(after[i].attr, before[i].attr);
      }
    }
}

TEST_F(KitCells, WindowsSaveAndRestoreTheCellsUnderThem) {
  fill_pattern();
  std::vector<od_cell> before = snapshot();
  // The three attributes are for the frame, the title and the inside, in this order. Between the
  // corners are 14 cells; " Hi " takes 4 of them, so 5 line cells remain on each side and the
  // title covers columns 11 to 14.
  od_window* a = od_window_create(5, 3, 20, 9, "Hi", 0x4f, 0x1e, 0x17, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(chars(3, 5, 20), "\xDA" + lines(5) + " Hi " + lines(5) + "\xBF");
  EXPECT_EQ(chars(6, 5, 20), V + std::string(14, ' ') + V);
  EXPECT_EQ(chars(9, 5, 20), "\xC0" + lines(14) + "\xD9");
  EXPECT_EQ(od_screen_cell(3, 5).attr, 0x4f);   // corner
  EXPECT_EQ(od_screen_cell(3, 10).attr, 0x4f);  // last line before the title
  for (int col = 11; col <= 14; ++col)
    EXPECT_EQ(od_screen_cell(3, col).attr, 0x1e);
  EXPECT_EQ(od_screen_cell(3, 15).attr, 0x4f);
  EXPECT_EQ(od_screen_cell(6, 5).attr, 0x4f);
  EXPECT_EQ(od_screen_cell(6, 12).attr, 0x17);
  EXPECT_EQ(od_screen_cell(9, 20).attr, 0x4f);
  // These two cells touch the frame from outside, at row 2, column 5 and at row 3, column 21. They
  // would change first if the window were drawn one cell too large.
  EXPECT_EQ(od_screen_cell(2, 5).ch, before[80 + 4].ch);  // above: untouched
  EXPECT_EQ(od_screen_cell(3, 21).ch, before[2 * 80 + 20].ch);

  // A second window over the first; removed last-in first-out.
  std::vector<od_cell> with_a = snapshot();
  // The second window covers part of the first and saves those cells as they look now. If the
  // first were removed before it, restoring the second would bring pieces of the first back to the
  // screen.
  od_window* b = od_window_create(15, 7, 40, 12, nullptr, 0x70, 0x70, 0x70, 0);
  ASSERT_NE(b, nullptr);
  od_set_cursor(8, 16);
  // Text written into a window is not kept: removing the window puts back the saved cells over it.
  od_disp_str("text inside b");
  EXPECT_EQ(od_window_remove(b), 1);
  EXPECT_TRUE(same(snapshot(), with_a));
  EXPECT_EQ(od_window_remove(a), 1);
  EXPECT_TRUE(same(snapshot(), before));

  EXPECT_EQ(od_window_remove(a), 0);  // already freed
  EXPECT_EQ(od_window_remove(nullptr), 0);
}

// A title is framed by a blank on each side, and the blanks take the title's attribute. At least
// one line cell must remain next to each corner, so the title may have the inside width less 4. In
// the first case the inside is 68 and the title with its blanks 16, which leaves 26 line cells on
// each side.
TEST_F(KitCells, WindowTitlePlacement) {
  struct Case {
    int left, right;
    const char* title;
    std::string edge;   // '-' a line, '+' a corner
    std::string attrs;  // 'F' frame attribute, 'T' title attribute
  } cases[] = {
      {6, 75, "  Processing  ",
       "+" + std::string(26, '-') + "   Processing   " + std::string(26, '-') +
           "+",
       std::string(27, 'F') + std::string(16, 'T') + std::string(27, 'F')},
      // Inside width 10: a title longer than 6 characters is cut to 6.
      {1, 12, "ABCDEFGHIJKL", "+- ABCDEF -+", "FFTTTTTTTTFF"},
      // Odd room: the extra line goes after the title.
      {1, 11, "AB", "+-- AB ---+", "FFFTTTTFFFF"},
      {1, 6, "X", "+----+", "FFFFFF"},  // no room for any title
      {1, 8, "", "+------+", "FFFFFFFF"},
      {1, 8, nullptr, "+------+", "FFFFFFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    od_reset_for_tests();
    od_window* w =
        od_window_create(c.left, 2, c.right, 5, c.title, 0x1f, 0x4e, 0x07, 0);
    ASSERT_NE(w, nullptr);
    std::string edge, attrs;
    for (int col = c.left; col <= c.right; ++col) {
      od_cell cell = od_screen_cell(2, col);
      // Frame characters are turned into plain '-' and '+' so that the table can be read as a
      // drawing. Any other character, such as a title letter, is kept.
      edge += cell.ch == 0xC4                      ? '-'
              : cell.ch == 0xDA || cell.ch == 0xBF ? '+'
                                                   : static_cast<char>(cell.ch);
      attrs += cell.attr == 0x1f ? 'F' : cell.attr == 0x4e ? 'T' : '?';
    }
    EXPECT_EQ(edge, c.edge);
    EXPECT_EQ(attrs, c.attrs);
    EXPECT_EQ(od_window_remove(w), 1);
  }
}

// The first four cases leave the screen by one cell on each side in turn. The next two are just
// two cells wide or high, with no inside, and the last has its right edge left of its left edge.
TEST_F(KitCells, WindowsThatCannotBeMadeChangeNothing) {
  struct Case {
    int left, top, right, bottom;
  } refused[] = {
      {0, 1, 10, 5}, {1, 0, 10, 5}, {70, 1, 81, 5}, {1, 20, 10, 26},
      {1, 1, 2, 5},  {1, 1, 10, 2}, {5, 5, 3, 8},
  };
  fill_pattern();
  std::vector<od_cell> before = snapshot();
  for (const Case& c : refused) {
    SCOPED_TRACE(testing::Message() << c.left << "," << c.top << "," << c.right
                                    << "," << c.bottom);
    EXPECT_EQ(
        od_window_create(c.left, c.top, c.right, c.bottom, "T", 1, 2, 3, 0),
        nullptr);
  }
  // The whole screen is a valid size, so null can come from the armed failure alone. Nothing may
  // be drawn before the memory for the saved cells is there.
  od_fail_next_window_for_tests();
  EXPECT_EQ(od_window_create(1, 1, 80, 25, "T", 1, 2, 3, 0), nullptr);
  EXPECT_TRUE(same(snapshot(), before));

  // The smallest window, in the corner: the failure was for one call only.
  od_window* w = od_window_create(78, 23, 80, 25, "T", 1, 2, 3, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(chars(24, 78, 80), V + " " + V);
  EXPECT_EQ(od_window_remove(w), 1);
  EXPECT_TRUE(same(snapshot(), before));
}

}  // namespace
}  // namespace vantok
