// The progress screen as a terminal shows it: the screen program run in
// tmux at 80 x 25 and its pane read back as UTF-8 text and colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tmux.h"

namespace vantok::test {
namespace {

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Colours of each character of each row of a capture with escape
// sequences, as "fg/bg" SGR numbers (39/49 for the defaults). The colours
// in force carry over from row to row.
std::vector<std::vector<std::string>> colours_of(const std::string& row) {
  std::vector<std::vector<std::string>> rows(1);
  int fg = 39, bg = 49;
  for (size_t i = 0; i < row.size();) {
    if (row[i] == '\n') {
      rows.emplace_back();
      ++i;
      continue;
    }
    if (row[i] == '\x1b' && i + 1 < row.size() && row[i + 1] == '[') {
      size_t end = row.find_first_of("ABCDEFGHJKmsu", i + 2);
      if (end == std::string::npos) break;
      if (row[end] == 'm') {
        std::string params = row.substr(i + 2, end - i - 2);
        size_t p = 0;
        do {
          int n = std::atoi(params.c_str() + p);
          if (n == 0) fg = 39, bg = 49;
          if ((n >= 30 && n <= 39) || (n >= 90 && n <= 97)) fg = n;
          if ((n >= 40 && n <= 49) || (n >= 100 && n <= 107)) bg = n;
          p = params.find(';', p);
          if (p != std::string::npos) ++p;
        } while (p != std::string::npos);
      }
      i = end + 1;
      continue;
    }
    // One character: skip the continuation bytes of its UTF-8 form.
    size_t len = 1;
    while (i + len < row.size() && (row[i + len] & 0xC0) == 0x80) ++len;
    rows.back().push_back(std::to_string(fg) + "/" + std::to_string(bg));
    i += len;
  }
  return rows;
}

TEST(ScreenTerminal, TheProgressScreenOnARealTerminal) {
  std::string tmux = find_tmux();
  if (tmux.empty())
    GTEST_SKIP() << "tmux is not installed; this test draws the screen on a "
                    "real terminal through it (apt-get install tmux)";
  tmux_session s(tmux, SCREEN_DEMO);
  ASSERT_TRUE(s.started());
  EXPECT_EQ(s.format("#{pane_width}x#{pane_height}"), "80x25");

  const std::string H = "\u2500", V = "\u2502", shade = "\u2591";
  std::string capture;
  ASSERT_TRUE(s.wait_for(
      [](const std::string& c) {
        return c.find("Copying File") != std::string::npos;
      },
      capture))
      << capture;
  std::vector<std::string> rows = rows_of(capture);
  ASSERT_GE(rows.size(), 24u) << capture;
  auto inside = [&](const std::string& text) {
    return repeat(shade, 5) + V + text + std::string(68 - text.size(), ' ') +
           V + repeat(shade, 5);
  };
  struct Row {
    int row;
    std::string text;
  } want[] = {
      {1, "\u250c" + repeat(H, 78) + "\u2510"},
      {2, V + "                    VANTOK v1.0 - WWIV TIC file Processor" +
              std::string(21, ' ') + V},
      {4, "\u2514" + repeat(H, 78) + "\u2518"},
      {5, repeat(shade, 80)},
      {6, repeat(shade, 5) + "\u250c" + repeat(H, 26) + "   Processing   " +
              repeat(H, 26) + "\u2510" + repeat(shade, 5)},
      {7, inside("")},
      {8, inside("  Area : ONE")},
      {10, inside("  File : FOO.ZIP")},
      {12, inside("  Desc : A fine file")},
      {14, inside("  Action : Copying File")},
      {15, repeat(shade, 5) + "\u2514" + repeat(H, 68) + "\u2518" +
               repeat(shade, 5)},
      {16, repeat(shade, 80)},
      {24, repeat(shade, 80)},
  };
  for (const Row& r : want)
    EXPECT_EQ(rows[r.row - 1], r.text) << "row " << r.row;
  // Row 25 is blank; capture-pane drops trailing blanks.
  if (rows.size() >= 25) {
    EXPECT_EQ(rows[24], "");
  }

  // Colours: 31 is bright white on blue, 63 bright white on cyan, 15 bright
  // white on black.
  std::vector<std::vector<std::string>> colours =
      colours_of(s.run({"capture-pane", "-e", "-p", "-t", "t"}).output);
  ASSERT_GE(colours.size(), 14u);
  const std::vector<std::string>& title = colours[1];
  const std::vector<std::string>& action = colours[13];
  ASSERT_GE(title.size(), 80u);
  ASSERT_GE(action.size(), 80u);
  EXPECT_EQ(title[0], "97/44");
  EXPECT_EQ(title[40], "97/44");
  EXPECT_EQ(action[0], "97/40");   // shading
  EXPECT_EQ(action[5], "97/46");   // window frame
  EXPECT_EQ(action[8], "97/44");   // " Action : Copying File"
  EXPECT_EQ(action[60], "97/46");  // the window's inside

  // A line of input ends the program: the window removed, the screen
  // cleared, the terminal given back.
  s.run({"send-keys", "-t", "t", "q", "Enter"});
  EXPECT_EQ(s.wait_exit(capture), 0) << capture;
  EXPECT_EQ(s.format("#{alternate_on}"), "0");
  EXPECT_EQ(s.format("#{cursor_flag}"), "1");
  EXPECT_EQ(capture.find("VANTOK v1.0"), std::string::npos) << capture;
}

}  // namespace
}  // namespace vantok::test
