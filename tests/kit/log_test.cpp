// The activity log and the two ends of a run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "hooks/test_hooks.h"
#include "tempdir.h"
#include "vantok/bytes.h"
#include "vantok/dos.h"
#include "vantok/kit.h"

namespace vantok::test {
namespace {

// Seconds since the epoch. The two Sunday values lie 18000 seconds, or five hours, apart, which
// gives one hour of a single digit and one of two digits.
constexpr int64_t sunday_0905 = 1041757507;  // Sun 5 Jan 2003 09:05:07 UTC
constexpr int64_t sunday_1405 = 1041775507;  // the same day, 14:05:07
// Covers two edges at once: hour zero, and the year that a count from 1900 turns into 100.
constexpr int64_t y2k_0000 = 946684809;      // Sat 1 Jan 2000 00:00:09

// The errorlevel od_exit ends with; -1 when it returned or threw nothing.
int exit_level(int errorlevel) {
  // od_exit ends by throwing, so the errorlevel arrives in the signal and not as a return value.
  try {
    od_exit(errorlevel, 0);
  } catch (const od_exit_signal& e) {
    return e.errorlevel;
  }
  // None of the tests passes -1 to od_exit, so an od_exit that came back fails the caller's
  // comparison.
  return -1;
}

class Log : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected lines hold UTC hours. Without this the fixed times would be shown in the zone
    // of the machine that runs the tests.
    setenv("TZ", "UTC0", 1);
    // A reset begins a new run but keeps the settings in od_control: the tests below reset halfway
    // and still get the same log name and texts.
    od_reset_for_tests();
    copy_text(od_control().od_prog_name, sizeof od_control().od_prog_name - 1,
              "VANTOK v1.0");
    od_control().od_logfile_enabled = true;
    copy_text(od_control().od_logfile_name, 80, log_path);
    copy_text(od_control().od_log_start, 80, "VANTOK Beginning Operations");
    copy_text(od_control().od_log_shutdown, 80, "VANTOK Shutting Down");
    copy_text(od_control().od_log_exit, 80,
              "Exiting VANTOK with errorlevel %d");
    dos_set_fixed_time(sunday_1405);
  }
  void TearDown() override {
    // The control block and the fixed time are global to the process, so they are undone here for
    // the tests that follow. The log name needs its own line because the reset leaves it alone.
    od_reset_for_tests();
    dos_set_fixed_time(std::nullopt);
    od_control().od_logfile_name[0] = 0;
  }

  // Must stay above log_path: members are initialised in order of declaration, and log_path is
  // built from dir.
  TempDir dir;
  std::string log_path = dir.file("VANTOK.LOG");
};

TEST_F(Log, HeaderAndBothHourFormatsOnDiskWithCrLf) {
  // Set before the first entry because the header and the opening line take their time from that
  // entry. SetUp left the clock at 14:05:07, yet both show 9:05:07 below.
  dos_set_fixed_time(sunday_0905);
  EXPECT_EQ(od_log_write("first"), 1);
  dos_set_fixed_time(sunday_1405);
  EXPECT_EQ(od_log_write("second"), 1);
  EXPECT_EQ(od_main_return(7), 7);
  // Years are counted from 1900, so 2003 reads 103. The hour is padded with a blank to two
  // columns, which keeps the texts aligned.
  std::string first_run =
      "\r\n----------  Sun 05 Jan 103, VANTOK v1.0\r\n"
      ">  9:05:07  VANTOK Beginning Operations\r\n"
      ">  9:05:07  first\r\n"
      "> 14:05:07  second\r\n"
      "> 14:05:07  VANTOK Shutting Down\r\n";
  EXPECT_EQ(read_file(log_path), first_run);

  // The next run appends, with a header of its own; the year 2000 is 100.
  od_reset_for_tests();
  dos_set_fixed_time(y2k_0000);
  EXPECT_EQ(od_log_write("Invalid Command line. VANTOK or VANTOK /P only."), 1);
  EXPECT_EQ(exit_level(2), 2);
  EXPECT_EQ(
      read_file(log_path),
      first_run +
          "\r\n----------  Sat 01 Jan 100, VANTOK v1.0\r\n"
          ">  0:00:09  VANTOK Beginning Operations\r\n"
          ">  0:00:09  Invalid Command line. VANTOK or VANTOK /P only.\r\n"
          ">  0:00:09  Exiting VANTOK with errorlevel 2\r\n");
}

// Formatted entries are whole at every length, short or long.
TEST_F(Log, FormattedEntriesOfAnyLengthAreWhole) {
  // All entries belong to one run, so the header and opening line are expected once, ahead of the
  // loop.
  std::string expected =
      "\r\n----------  Sun 05 Jan 103, VANTOK v1.0\r\n"
      "> 14:05:07  VANTOK Beginning Operations\r\n";
  // 251 to 253 make entries of 255 to 257 characters.
  for (size_t length : {0u, 1u, 251u, 252u, 253u, 1000u}) {
    const std::string text(length, 'x');
    // The length after the bar proves that the tail survived: for 1000 the entry is 1000 letters,
    // the bar and four digits, 1005 characters in all.
    EXPECT_EQ(od_log_printf("%s|%zu", text.c_str(), length), 1);
    expected += "> 14:05:07  " + text + "|" + std::to_string(length) + "\r\n";
  }
  EXPECT_EQ(od_main_return(0), 0);
  EXPECT_EQ(read_file(log_path),
            expected + "> 14:05:07  VANTOK Shutting Down\r\n");
}

// Text from a ticket or a name in the tick directory is logged, never
// acted on: every entry is one line, with no byte a terminal that shows
// the log would obey (ESC, BEL, DEL, a line feed or carriage return of its
// own); code page 437 characters stay.
TEST_F(Log, ControlCharactersInAnEntryAreMadeInert) {
  const std::string forged =
      "from 1:2/3\r> 12:00:00  FORGED\nENTRY\x1b[2K\x1b]0;pwned\x07\x7f"
      "\ttab \xb0\xb1";
  EXPECT_EQ(od_log_write(forged.c_str()), 1);
  EXPECT_EQ(od_log_summary("Crc %s is not a CRC-32", "1\x1b[2J"), 1);
  EXPECT_EQ(od_main_return(0), 0);
  EXPECT_EQ(read_file(log_path),
            "\r\n----------  Sun 05 Jan 103, VANTOK v1.0\r\n"
            "> 14:05:07  VANTOK Beginning Operations\r\n"
            "> 14:05:07  from 1:2/3?> 12:00:00  FORGED?ENTRY?[2K?]0;pwned??"
            " tab \xb0\xb1\r\n"
            "> 14:05:07  Crc 1?[2J is not a CRC-32\r\n"
            "> 14:05:07  VANTOK Shutting Down\r\n");
}

TEST_F(Log, BothEndsClearTheScreenAndCloseTheLog) {
  for (bool by_exit : {true, false}) {
    SCOPED_TRACE(by_exit ? "od_exit" : "od_main_return");
    od_reset_for_tests();
    std::remove(log_path.c_str());
    od_set_attrib(31);
    // Moves cells, colour and cursor away from their starting values, so that the checks below can
    // tell a cleared screen from an untouched one.
    od_draw_box(1, 1, 80, 25);
    od_set_cursor(10, 10);
    od_disp_str("busy");
    ASSERT_EQ(od_log_write("entry"), 1);
    if (by_exit)
      EXPECT_EQ(exit_level(3), 3);
    else
      EXPECT_EQ(od_main_return(1), 1);
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col) {
        // ASSERT stops at the first wrong cell, where EXPECT could report up to 2000 of them.
        ASSERT_EQ(od_screen_cell(row, col).ch, ' ') << row << "," << col;
        ASSERT_EQ(od_screen_cell(row, col).attr, 7) << row << "," << col;
      }
    EXPECT_EQ(od_cursor_row(), 1);
    EXPECT_EQ(od_cursor_col(), 1);
    EXPECT_EQ(od_current_attrib(), 7);
    std::string log = read_file(log_path);
    const char* closing =
        by_exit ? "> 14:05:07  Exiting VANTOK with errorlevel 3\r\n"
                : "> 14:05:07  VANTOK Shutting Down\r\n";
    // Compares only the end of the log, where the two ways of ending differ.
    EXPECT_EQ(log.substr(log.size() - std::string(closing).size()), closing);
    // Closed: the file can go away without the kit noticing.
    EXPECT_EQ(std::remove(log_path.c_str()), 0);
  }
}

TEST_F(Log, ARunWithoutAnEntryLeavesTheLogAlone) {
  for (bool by_exit : {true, false}) {
    SCOPED_TRACE(by_exit ? "od_exit" : "od_main_return");
    od_reset_for_tests();
    std::remove(log_path.c_str());
    // Screen text is not a log entry, so it must not cause the log to be created.
    od_printf("CONFIG.DAT NOT FOUND.\n");
    if (by_exit)
      EXPECT_EQ(exit_level(1), 1);
    else
      EXPECT_EQ(od_main_return(0), 0);
    EXPECT_FALSE(file_exists(log_path));

    // An existing log is not touched either.
    write_file(log_path, "old\r\n");
    // Starts a second run, this time with a log already there. Neither a header nor a closing line
    // may be added to it.
    od_reset_for_tests();
    if (by_exit)
      EXPECT_EQ(exit_level(1), 1);
    else
      EXPECT_EQ(od_main_return(0), 0);
    EXPECT_EQ(read_file(log_path), "old\r\n");
  }
}

TEST_F(Log, ALogThatCannotBeOpenedIsToldAtTheEnd) {
  // The directory "missing" is never made, so opening the log fails with "No such file or
  // directory".
  std::string bad = dir.file("missing/VANTOK.LOG");
  copy_text(od_control().od_logfile_name, 80, bad);
  EXPECT_EQ(od_log_write("lost"), 0);
  EXPECT_EQ(od_log_write("lost too"), 0);

  // The note goes to standard error, once.
  std::string note_path = dir.file("stderr");
  // Redirects descriptor 2 itself, so the note is caught whichever way it is written. The copy in
  // saved restores it afterwards.
  int saved = dup(2);
  int fd = ::open(note_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, 2);
  close(fd);
  // Both failed writes came before the redirection, so the exact match below shows that the note
  // is written here, and as one line for two lost entries.
  EXPECT_EQ(od_main_return(0), 0);
  dup2(saved, 2);
  close(saved);
  EXPECT_EQ(read_file(note_path), "VANTOK: Could not open the log " + bad +
                                      ": No such file or directory\n");
  EXPECT_FALSE(file_exists(bad));

  // Logging off: no entry, no file, no complaint.
  od_reset_for_tests();
  // A path that can be opened again, so that the missing file below is due to the switch alone.
  copy_text(od_control().od_logfile_name, 80, log_path);
  od_control().od_logfile_enabled = false;
  EXPECT_EQ(od_log_write("entry"), 0);
  EXPECT_EQ(od_main_return(0), 0);
  EXPECT_FALSE(file_exists(log_path));
}

}  // namespace
}  // namespace vantok::test
