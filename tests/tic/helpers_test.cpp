// The file copy and the ticket line helpers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "cells_probe.h"
#include "hooks/test_hooks.h"
#include "tempdir.h"
#include "vantok/dos.h"
#include "vantok/dos_seam.h"
#include "vantok/kit.h"
#include "vantok/tic.h"

namespace vantok::test {
namespace {

// The text on the progress screen's error line, row 14 from column 18.
std::string error_line() {
  std::string s = chars(14, 18, 80);
  // For an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
  // empty string.
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Only a to z change, by subtracting 32; digits, dots and other characters stay. The argument is a
// copy, so the caller keeps its own spelling.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// Each test starts with the screen state reset and ends by disarming the fault, so that a failure
// armed for one copy does not carry over into the next test.
class Copy : public ::testing::Test {
 protected:
  void SetUp() override { od_reset_for_tests(); }
  void TearDown() override { dos_inject_fault(0); }
  TempDir dir;
};

TEST_F(Copy, CopiesInBlocksOfTwentyFiveThousand) {
  struct Case {
    size_t size;
    long writes;
  } cases[] = {{0, 0}, {1, 1}, {25000, 1}, {25001, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string bytes(c.size, '\0');
    // The pattern repeats after 256 bytes, which does not divide the block of 25000. In the
    // 25001-byte file the last byte is 152 while the first is 0, so a second block copied from the
    // start of the source would show.
    for (size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>(i * 7);
    std::string src = dir.file("src" + std::to_string(c.size));
    std::string dst = dir.file("DST" + std::to_string(c.size));
    write_file(src, bytes);
    // The copies here make at most two writes, so a fault set this far off does not strike. Arming
    // it again in each pass starts the count afresh for that file.
    dos_inject_fault(1 << 30, dos_fault_write);  // count the writes
    EXPECT_EQ(copyfile(bbs_board{}, src.c_str(), dst.c_str()), 2);
    EXPECT_EQ(dos_fault_count(), c.writes);
    EXPECT_EQ(read_file(dst), bytes);
  }
}

// copyfile answers 2 for a copy made, 1 for a destination already there and 0 for a failure. The
// destination is asked for in upper case while the file on disk is in lower case, so it must be
// found whatever its case.
TEST_F(Copy, ExistingDestinationIsLeftAlone) {
  for (const char* name : {"old.zip", ".hidden"}) {
    SCOPED_TRACE(name);
    write_file(dir.file("src"), "new");
    write_file(dir.file(name), "old");
    EXPECT_EQ(copyfile(bbs_board{}, dir.file("src").c_str(),
                       dir.file(upper(name)).c_str()),
              1);
    EXPECT_EQ(read_file(dir.file(name)), "old");
    EXPECT_EQ(read_file(dir.file("src")), "new");
  }
}

TEST_F(Copy, MissingSourceShowsBothPathsInUpperCase) {
  // Short relative paths, so the whole message fits on the screen's row.
  char old[4096];
  ASSERT_EQ(getcwd(old, sizeof old), old);
  // This changes the directory of the whole test process. The EXPECT checks below do not leave the
  // test when they fail, so the chdir back at the end is still reached.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  EXPECT_EQ(copyfile(bbs_board{}, "tick\\gone.zip", "out.zip"), 0);
  EXPECT_EQ(error_line(), "Copy Error: TICK\\GONE.ZIP -> OUT.ZIP");
  EXPECT_EQ(od_screen_cell(14, 18).attr, 63);
  EXPECT_FALSE(file_exists(dir.file("out.zip")));
  EXPECT_FALSE(file_exists(dir.file("OUT.ZIP")));
  ASSERT_EQ(chdir(old), 0);
}

TEST_F(Copy, FailedWriteLeavesNoDestination) {
  write_file(dir.file("big"), std::string(60000, 'b'));
  // 60000 bytes go out as 25000, 25000 and 10000, so the fault hits the first, the middle and the
  // last write in turn. At k = 3 there are 50000 bytes written already, and the partial file must
  // still go.
  for (long k : {1, 2, 3}) {
    SCOPED_TRACE(k);
    dos_inject_fault(k, dos_fault_write);
    EXPECT_EQ(
        copyfile(bbs_board{}, dir.file("big").c_str(), dir.file("out").c_str()),
        0);
    EXPECT_FALSE(file_exists(dir.file("OUT")));
    EXPECT_EQ(read_file(dir.file("big")).size(), 60000u);
  }
  dos_inject_fault(1, dos_fault_read);
  EXPECT_EQ(
      copyfile(bbs_board{}, dir.file("big").c_str(), dir.file("out").c_str()),
      0);
  EXPECT_FALSE(file_exists(dir.file("OUT")));
}

class Lines : public ::testing::Test {
 protected:
  std::string line(const std::string& content, uint16_t n) {
    write_file(dir.file("t.tic"), content);
    dos_file f = dos_open(dir.file("t.tic"), dos_read | dos_text);
    EXPECT_TRUE(f.is_open());
    // The old content shows whether ticket_line clears the buffer when the line asked for does not
    // exist. The size of 100 leaves room for 99 characters and the terminator.
    char buf[100] = "junk";
    ticket_line(n, buf, &f);
    return buf;
  }
  TempDir dir;
};

TEST_F(Lines, NumberedLines) {
  // A line longer than the buffer counts as several: 150 characters are read as 99 and then 51
  // with the line feed, so the text after them is number 3.
  std::string long_line(150, 'x');
  struct Case {
    std::string content;
    uint16_t n;
    std::string line;
  } cases[] = {
      {"Area FOO\r\nFile A\r\n", 1, "Area FOO\n"},
      {"Area FOO\r\nFile A\r\n", 2, "File A\n"},
      {"Area FOO\r\nFile A\r\n", 3, ""},
      {"Area FOO\r\nFile A", 2, ""},  // the last line has no line feed
      {long_line + "\r\nnext\r\n", 1, std::string(99, 'x')},
      {long_line + "\r\nnext\r\n", 2, std::string(51, 'x') + "\n"},
      {long_line + "\r\nnext\r\n", 3, "next\n"},
      {"a\rb\n", 1, "ab\n"},        // text mode drops a lone CR
      {"one\n\x1astill\n", 2, ""},  // Ctrl-Z ends the ticket
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 20) + " line " + std::to_string(c.n));
    EXPECT_EQ(line(c.content, c.n), c.line);
  }
}

TEST_F(Lines, NoStreamIsReportedToTheCaller) {
  char buf[100] = "junk";
  EXPECT_FALSE(ticket_line(1, buf, nullptr));
  EXPECT_STREQ(buf, "");
  dos_file closed;
  EXPECT_FALSE(ticket_line(1, buf, &closed));
}

// The number is how many leading characters to drop, 5 for "Area ". "Tag" with its line feed has
// only 4, so the cut must stop at the end of the text; -1 drops nothing.
TEST(Ssl, DropsTheKeywordAndTrims) {
  struct Case {
    const char* in;
    int16_t n;
    const char* out;
  } cases[] = {
      {"Area FOO\n", 5, "FOO"},
      {"  x  ", 0, "x"},
      {"", 5, ""},
      {"Tag\n", 5, ""},
      {"Desc \t a b \n", 5, "a b"},
      {"abc", -1, "abc"},
  };
  for (const Case& c : cases) {
    char buf[100];
    std::snprintf(buf, sizeof buf, "%s", c.in);
    EXPECT_STREQ(after_keyword(buf, c.n), c.out) << c.in;
  }
}

TEST(UnsafeNames, PathsDrivesAndWildcards) {
  for (const char* bad : {"..\\..\\evil.txt", "/etc/passwd", "C:AUTOEXEC.BAT",
                          "sub/x.zip", "a*.zip", "a?.zip", ".", ".."})
    EXPECT_TRUE(unsafe_file_name(bad)) << bad;
  // Dots are refused only as the whole name "." or "..", and an empty name passes this check.
  for (const char* good : {"FOO.ZIP", "foo", "..hidden", "a.b.c", ""})
    EXPECT_FALSE(unsafe_file_name(good)) << good;
}

}  // namespace
}  // namespace vantok::test
