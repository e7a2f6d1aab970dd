// Loading, saving and growing the settings text, and the line helpers.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "hooks/test_hooks.h"
#include "ini_fixture.h"
#include "vantok/dos.h"
#include "vantok/dos_seam.h"
#include "vantok/ini.h"
#include "vantok/kit.h"

namespace vantok::test {
namespace {

// The text shown on a screen row from column 1, trailing blanks dropped.
std::string screen_row(int row) {
  std::string s;
  for (int col = 1; col <= 80; ++col) {
    uint8_t ch = od_screen_cell(row, col).ch;
    // A cell that holds 0 counts as a blank, so the end of a row where nothing was drawn is
    // trimmed like spaces.
    s += ch == 0 ? ' ' : static_cast<char>(ch);
  }
  // On a row of blanks only, find_last_not_of gives npos; adding 1 wraps to 0, and the result is
  // the empty string that LoadLimit compares with.
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

TEST(StripString, TrimsCWhiteSpaceOnlyAtBothEnds) {
  struct {
    std::string in, out;
  } cases[] = {
      {"  a b  ", "a b"}, {"\t\n\v\f\r x \r\n", "x"}, {" \t\n ", ""},
      {"", ""},           {"\xA0x\xFF", "\xA0x\xFF"},  // bytes from 0x80 up are
                                                       // not white space
  };
  for (const auto& c : cases) {
    std::string buf = c.in;
    // The pointer that comes back must be the buffer's own start, so the text is moved to the
    // front rather than a pointer past the blanks being returned. The string object keeps its old
    // size, which is why the next check compares up to the NUL.
    EXPECT_EQ(strip_string(buf.data()), buf.data());
    EXPECT_STREQ(buf.c_str(), c.out.c_str()) << "input: " << c.in;
  }
}

TEST(AllocateBlock, GivesOneByteMoreOrShowsTheMessage) {
  heap_block p = allocate_block(0);
  ASSERT_NE(p, nullptr);
  p.get()[0] = 'x';  // n + 1 bytes: one here

  od_reset_for_tests();
  // Puts the message at row 1, column 1, where screen_row(1) looks for it.
  od_set_cursor(1, 1);
  ini_fail_next_allocation_for_tests();
  EXPECT_EQ(allocate_block(1234), nullptr);
  // The message names the 1234 bytes asked for, not the 1235 that include the extra one.
  EXPECT_EQ(screen_row(1), "Ran out of memory, needed 1234 bytes!");
  // The fault is used up: the next request succeeds again.
  EXPECT_NE(allocate_block(10), nullptr);
}

TEST(Filesize, KeepsThePosition) {
  scratch_dir dir;
  dir.write("f.bin", "0123456789");
  dos_file f = dos_open(dir.path("f.bin"), dos_read);
  ASSERT_TRUE(f);
  char buf[3];
  ASSERT_EQ(f.read(buf, 3), 3);
  EXPECT_EQ(filesize(f), 10);
  // Three bytes were read before the size was asked for, so the next byte must be the '3' at
  // offset 3. A filesize that stayed at the end would make this read give 0.
  ASSERT_EQ(f.read(buf, 1), 1);
  EXPECT_EQ(buf[0], '3');
}

TEST(OpenIniFile, MissingFileIsCreatedEmpty) {
  scratch_dir dir;
  ini_info info;
  std::string path = dir.path("NEW.INI");
  ASSERT_TRUE(open_ini_file(path.c_str(), &info));
  EXPECT_EQ(info.length, 0);
  // An empty text still gets the full head-room: 0 + 2000.
  EXPECT_EQ(info.allocated, 2000);
  EXPECT_EQ(info.changed, 0);
  EXPECT_STREQ(info.text, "");
  EXPECT_STREQ(info.filename, path.c_str());
  EXPECT_TRUE(dir.exists("NEW.INI"));
  EXPECT_EQ(dir.read("NEW.INI"), "");
  free_ini_info(&info);
}

TEST(OpenIniFile, LoadsTextModeContent) {
  struct {
    const char* name;
    std::string bytes, text;
  } cases[] = {
      {"CR LF ends become line feeds", "[A]\r\nk=v\r\n", "[A]\nk=v\n"},
      {"Ctrl-Z ends the data", "[A]\nk=v\n\x1Ajunk\n", "[A]\nk=v\n"},
      {"a NUL ends the text", std::string("[A]\nk\0=v\n", 9), "[A]\nk"},
      {"no final line feed", "[A]\nk=v", "[A]\nk=v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    dir.write("T.INI", c.bytes);
    ini_info info;
    ASSERT_TRUE(open_ini_file(dir.path("T.INI").c_str(), &info));
    EXPECT_EQ(std::string(info.text), c.text);
    // The length counts the converted text, not the bytes on disk: the CR LF case has 10 bytes in
    // the file and a length of 8, so 2008 are allocated.
    EXPECT_EQ(info.length, static_cast<int32_t>(c.text.size()));
    EXPECT_EQ(info.allocated, info.length + 2000);
    free_ini_info(&info);
  }
}

TEST(OpenIniFile, LoadLimit) {
  scratch_dir dir;
  dir.write("OK.INI", std::string(59999, 'x'));
  dir.write("BIG.INI", std::string(60000, 'x'));
  ini_info info;
  ASSERT_TRUE(open_ini_file(dir.path("OK.INI").c_str(), &info));
  EXPECT_EQ(info.length, 59999);
  // 59999 is the largest size that loads; with the head-room it takes 59999 + 2000 bytes.
  EXPECT_EQ(info.allocated, 61999);
  free_ini_info(&info);

  // Clears the screen first, so that the empty row checked below proves that this failure printed
  // nothing.
  od_reset_for_tests();
  const std::string big = dir.path("BIG.INI");
  result<void> opened = open_ini_file(big.c_str(), &info);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().err, EFBIG);
  EXPECT_EQ(opened.error().text,
            big + ": 60000 bytes or more, too long to load");
  EXPECT_EQ(info.text, nullptr);
  EXPECT_EQ(screen_row(1), "");  // no message at the limit
  free_ini_info(&info);          // does nothing
  // A refused file must keep its bytes; it is not to be treated like a missing one and created
  // anew.
  EXPECT_EQ(dir.read("BIG.INI"), std::string(60000, 'x'));
}

// The cause a failed open gives, and that it leaves no text.
void expect_failure(const std::string& path, int err, const std::string& what) {
  ini_info info;
  result<void> opened = open_ini_file(path.c_str(), &info);
  // An ASSERT returns from this helper only; the calling test goes on with its next case.
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().err, err);
  EXPECT_EQ(opened.error().text, path + ": " + what);
  EXPECT_EQ(info.text, nullptr);
}

TEST(OpenIniFile, FailuresGiveTheirCause) {
  scratch_dir dir;
  dir.write("T.INI", "[A]\nk=v\n");
  const std::string path = dir.path("T.INI");

  // No memory: the message names size + 2000 bytes.
  od_reset_for_tests();
  od_set_cursor(1, 1);
  ini_fail_next_allocation_for_tests();
  // The file has 8 bytes, so the request that fails is for 8 + 2000 = 2008.
  expect_failure(path, ENOMEM, "no memory for its text");
  EXPECT_EQ(screen_row(1), "Ran out of memory, needed 2008 bytes!");

  // A read that fails halfway gives no text, rather than half of one.
  dos_inject_fault(1, dos_fault_read);
  expect_failure(path, EIO, "cannot be read whole");
  // The next case has to fail because of its path, so the read fault must not be carried into it.
  dos_inject_fault(0);

  // Neither readable nor creatable.
  expect_failure(dir.path("NO/SUCH/DIR.INI"), ENOENT,
                 "can be neither read nor created");
  dos_set_syscalls(nullptr);
}

TEST(OpenIniFile, PathOf150CharactersAtMost) {
  scratch_dir dir;
  std::string base = dir.root() + "/";
  // The subtractions below are unsigned: a root longer than 150 characters would wrap to a huge
  // count. The bound also leaves at least 10 characters for the name.
  ASSERT_LT(base.size(), 140u);
  std::string fits = base + std::string(150 - base.size(), 'a');
  std::string over = base + std::string(151 - base.size(), 'b');
  ini_info info;
  ASSERT_TRUE(open_ini_file(fits.c_str(), &info));
  EXPECT_STREQ(info.filename, fits.c_str());
  free_ini_info(&info);
  // Refused rather than cut: a cut name would load or create another file.
  expect_failure(over, ENAMETOOLONG, "the path is longer than 150 characters");
  EXPECT_FALSE(std::filesystem::exists(over));
}

TEST(IncreaseIniAllocation, GrowsBy2000UpTo65535) {
  struct {
    // The edge is the size after growing: 63535 + 2000 = 65535 is still allowed, 63536 + 2000 =
    // 65536 is not.
    int32_t allocated;
    bool grows;
  } cases[] = {{2000, true}, {63535, true}, {63536, false}, {65535, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.allocated);
    // The text has 8 bytes and mem_ini adds the head-room to that, so taking 8 off makes allocated
    // exactly the case's number.
    mem_ini m("[A]\nk=v\n", c.allocated - 8);
    char* before = m.info.text;
    char* got = increase_ini_allocation(&m.info);
    if (c.grows) {
      // Growing may move the block, so the result is compared with the record's new pointer; the
      // old one is used only where growth is refused.
      EXPECT_EQ(got, m.info.text);
      EXPECT_EQ(m.info.allocated, c.allocated + 2000);
    } else {
      EXPECT_EQ(got, nullptr);
      EXPECT_EQ(m.info.text, before);
      EXPECT_EQ(m.info.allocated, c.allocated);
    }
    EXPECT_EQ(m.text(), "[A]\nk=v\n");
    // The new bytes are usable (ASan checks).
    m.info.text[m.info.allocated - 1] = '\0';
  }
}

TEST(IncreaseIniAllocation, FailedResizeLeavesTheRecord) {
  mem_ini m("[A]\n");
  char* before = m.info.text;
  ini_fail_next_allocation_for_tests();
  EXPECT_EQ(increase_ini_allocation(&m.info), nullptr);
  // The old block must stay in the record after a failed resize: its text is still needed, and
  // mem_ini frees it at the end.
  EXPECT_EQ(m.info.text, before);
  EXPECT_EQ(m.info.allocated, 2004);
  EXPECT_EQ(m.text(), "[A]\n");
}

TEST(IncreaseIniAllocation, LargestFileGrowsOnceThenInsertionsFail) {
  scratch_dir dir;
  // 4 + 59994 + 1 = 59999 bytes, the most that open_ini_file loads.
  dir.write("T.INI", "[A]\n" + std::string(59994, 'x') + "\n");
  ini_info info;
  ASSERT_TRUE(open_ini_file(dir.path("T.INI").c_str(), &info));
  std::string value(100, 'v');
  int written = 0;
  // Every read under an empty section name appends its default.
  while (read_ini_string(&info, "", "k", value.data(), 100) ==
         ini_read::section_added)
    ++written;
  EXPECT_EQ(info.allocated, 63999);  // 61999 and one growth
  // Each line is "k = ", 100 letters and a line feed, 105 bytes, and one byte is kept for the NUL:
  // 3999 / 105 gives 38 lines. A second growth would need 65999 bytes, above the 65535 limit.
  EXPECT_EQ(written, (63999 - 59999 - 1) / 105);
  EXPECT_EQ(std::strlen(info.text), static_cast<size_t>(info.length));
  EXPECT_LT(info.length, info.allocated);
  free_ini_info(&info);
}

// A line longer than the maximum is one line: its first max characters,
// the rest passed over up to its line feed.
TEST(GetIniLine, ReadsOneLineCutToMax) {
  const std::string l300(300, 'a');
  const std::string l255(255, 'b');
  // The semicolon and 254 letters fill the maximum of 255 exactly. If the rest were not passed
  // over, the next call would return "SETTLE = 99999" as a setting. The line ends at 255 + 14 + 1
  // = 270.
  const std::string comment = ";" + std::string(254, 'c') + "SETTLE = 99999";
  struct {
    const char* name;
    std::string text;
    int32_t pos;
    int max;
    bool line;
    std::string want;
    // Where the next call starts: behind the line feed, or at the text's length if there is none.
    // "abc\ndef" read from 0 ends at 4, and from 4 at 7.
    int32_t end;
  } cases[] = {
      {"first line", "abc\ndef", 0, 255, true, "abc", 4},
      {"last line without line feed", "abc\ndef", 4, 255, true, "def", 7},
      {"end of text", "abc\ndef", 7, 255, false, "", 7},
      {"empty line", "\nx", 0, 255, true, "", 1},
      {"comment cut", "k=v ;c\n", 0, 255, true, "k=v ", 7},
      {"comment only", ";c\n", 0, 255, true, "", 3},
      {"300", l300 + "\nx", 0, 255, true, l300.substr(0, 255), 301},
      {"the line after 300", l300 + "\nx", 301, 255, true, "x", 302},
      {"300 without line feed", l300, 0, 255, true, l300.substr(0, 255), 300},
      {"exactly the maximum", l255 + "\nx", 0, 255, true, l255, 256},
      {"a long comment's tail", comment + "\nx", 0, 255, true, "", 270},
      {"small maximum", "abcdef\n", 0, 3, true, "abc", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Room for the largest maximum used, 255, and the NUL.
    char line[256];
    int32_t pos = c.pos;
    char* got = get_ini_line(line, c.max, &pos, c.text.c_str());
    EXPECT_EQ(pos, c.end);
    if (!c.line) {
      EXPECT_EQ(got, nullptr);
      // At the end of the text nothing is promised about the buffer, which this test never filled,
      // so it is not looked at.
      continue;
    }
    ASSERT_EQ(got, line);
    EXPECT_EQ(std::string(line), c.want);
  }
}

TEST(BreakUpIni, SplitsAtTheFirstEquals) {
  const std::string k200(200, 'k');
  const std::string v200(200, 'v');
  struct {
    std::string line, key, value;
  } cases[] = {
      {"  key = value  ", "key", "value"},
      {"\tkey\t=\tvalue\t", "key", "value"},
      {"key", "key", ""},
      {"a = b = c", "a", "b = c"},
      {"= v", "", "v"},
      {"", "", ""},
      {k200 + "=v", k200.substr(0, 127), "v"},
      {"k=" + v200, "k", v200.substr(0, 127)},
      {"k=" + std::string(126, 'v') + " w", "k", std::string(126, 'v')},
  };
  for (const auto& c : cases) {
    // break_up_ini takes a writable line, so it gets a copy and the table stays as it is.
    std::string line = c.line;
    char key[128], value[128];
    // Key and value are cut to 127 characters to fit these buffers with their NUL, and blanks are
    // stripped after the cut: 126 letters, a blank and "w" are cut behind the blank, which then
    // goes too, leaving 126.
    break_up_ini(line.data(), key, value);
    EXPECT_EQ(std::string(key), c.key) << c.line;
    EXPECT_EQ(std::string(value), c.value) << c.line;
  }
}

TEST(FindIniArea, PositionAfterTheHeader) {
  struct {
    const char* name;
    std::string text, section;
    // The offset behind the header's line feed, or the text's length if no header matches. A
    // header on the last line gives that same length, so a caller can't tell it from a missing
    // one. An unclosed header stops the search with the offset behind its own line: "[B\n" gives
    // 3, whatever name was asked for.
    int32_t want;
  } cases[] = {
      {"found", "[A]\nk=v\n", "A", 4},
      {"case", "x\n[main]\nk\n", "MAIN", 9},
      {"second section", "[A]\n[B]\nk\n", "B", 8},
      {"header last line", "[A]\n", "A", 4},
      {"missing", "[A]\nk\n", "B", 6},
      {"blanks inside the brackets", "[ A ]\nk\n", "A", 8},
      {"text after the bracket", "[A] x ]\nk\n", "A", 8},
      {"blanks around the header", "  [A]  \nk\n", "A", 8},
      {"unclosed header ends the lookup", "[B\nk\n[A]\n", "A", 3},
      {"a comment cuts the header", "[A;x]\nk\n[A]\n", "A", 6},
      {"key line that mentions the name", "k=[A]\n[A]\n", "A", 10},
      {"empty text", "", "A", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_ini_area(c.text.c_str(), c.section.c_str()), c.want)
        << c.name;
  }
}

}  // namespace
}  // namespace vantok::test
