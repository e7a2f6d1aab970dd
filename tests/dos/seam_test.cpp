/*
 * Checks the seam under the DOS file layer, through which calls can be counted, failed, killed or
 * replaced, and the fixed clock. The file tests share a fixture that maps drive T to a host
 * directory: they arm the seam, work through the dos_ functions, then read the call count and the
 * bytes left on the host. The seam's state is global, so the fixture clears it after each test;
 * the clock test has no fixture and restores its own settings.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "drive.h"
#include "hooks/test_hooks.h"
#include "support/tempdir.h"
#include "vantok/dos.h"
#include "vantok/dos_seam.h"

namespace vantok {
namespace {

using test::file_exists;
using test::mapped_drive;
using test::read_file;

class DosSeam : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends a test body early, so a fault armed there can't strike the next
  // test.
  void TearDown() override {
    dos_fault_kill(false);
    dos_inject_fault(0);
    dos_set_syscalls(nullptr);
  }

  // Writes the three pieces in binary mode, one call each.
  void write_three() {
    // ASSERT leaves only this helper, and results then keeps its former contents. The file closes
    // as f goes out of scope, which is the close the counts include.
    dos_file f = dos_open("T:\\OUT.DAT", dos_readwrite | dos_create);
    ASSERT_TRUE(f);
    results.clear();
    for (const char* piece : {"aaaa", "bbbb", "cccc"})
      results.push_back(f.write(piece, 4));
  }

  mapped_drive t{'T'};
  std::vector<long> results;
};

TEST_F(DosSeam, CountsEveryFileCallOfTheSelectedKinds) {
  struct {
    unsigned kinds;
    long calls;
  } cases[] = {
      {dos_fault_all, 5},  // open, three writes, close
      {dos_fault_write, 3},
      {dos_fault_open | dos_fault_close, 2},
      {dos_fault_read | dos_fault_seek | dos_fault_rename, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kinds);
    // A first argument of 0 lets every call succeed; arming again also restarts the count.
    dos_inject_fault(0, c.kinds);
    write_three();
    EXPECT_EQ(dos_fault_count(), c.calls);
    EXPECT_EQ(results, (std::vector<long>{4, 4, 4}));
  }
  dos_inject_fault(0);
  ASSERT_TRUE(dos_rename("T:\\OUT.DAT", "T:\\B.DAT"));
  ASSERT_TRUE(dos_replace("T:\\B.DAT", "T:\\C.DAT"));
  ASSERT_TRUE(dos_delete("T:\\C.DAT"));
  EXPECT_EQ(dos_fault_count(), 3);
}

TEST_F(DosSeam, KthWriteStoresHalfAndReportsDiskFull) {
  dos_inject_fault(2, dos_fault_write);
  write_three();
  // The second write stores "bb" and returns -1, the third carries on behind it: 4 + 2 + 4 bytes.
  // Calls after the fault are still counted.
  EXPECT_EQ(results, (std::vector<long>{4, -1, 4}));
  EXPECT_EQ(read_file(t.host("OUT.DAT")), "aaaabbcccc");
  EXPECT_EQ(dos_fault_count(), 3);
}

TEST_F(DosSeam, OtherCallsFailWithIoError) {
  test::write_file(t.host("OUT.DAT"), "aaaabbbbcccc");
  struct {
    unsigned kind;
    bool (*op)();
  } cases[] = {
      {dos_fault_open,
       [] { return dos_open("T:\\OUT.DAT", dos_read).is_open(); }},
      {dos_fault_read,
       [] {
         char c;
         return dos_open("T:\\OUT.DAT", dos_read).read(&c, 1) == 1;
       }},
      {dos_fault_seek,
       [] { return dos_open("T:\\OUT.DAT", dos_read).seek(1, dos_seek_set); }},
      {dos_fault_close,
       [] { return dos_open("T:\\OUT.DAT", dos_read).close(); }},
      {dos_fault_rename, [] { return dos_rename("T:\\OUT.DAT", "T:\\X.DAT"); }},
      {dos_fault_unlink, [] { return dos_delete("T:\\OUT.DAT"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    dos_inject_fault(1, c.kind);
    // The temporary file closes inside op(), so in the read and seek cases that later close must
    // leave EIO in place.
    EXPECT_FALSE(c.op());
    EXPECT_EQ(dos_last_error(), EIO);
    EXPECT_EQ(dos_fault_count(), 1);
  }
  EXPECT_EQ(read_file(t.host("OUT.DAT")), "aaaabbbbcccc");
}

TEST_F(DosSeam, ShortTextWriteCountsCallersBytes) {
  // A disk that takes three bytes and is then full.
  static long room;
  // Static because a lambda turned into a plain function pointer can't capture; set here so a
  // repeated test starts afresh.
  room = 3;
  dos_syscalls calls = dos_real_syscalls();
  calls.write = [](int fd, const void* buf, size_t n) -> long {
    if (room == 0) {
      errno = ENOSPC;
      return -1;
    }
    long w = dos_real_syscalls().write(fd, buf,
                                       std::min(n, static_cast<size_t>(room)));
    room -= w;
    return w;
  };
  dos_set_syscalls(&calls);
  dos_file f = dos_open("T:\\LOG", dos_readwrite | dos_create | dos_text);
  ASSERT_TRUE(f);
  // Text mode makes six bytes, "ab\r\ncd", of which three fit. A newline whose "\n" is missing
  // doesn't count, hence 2.
  EXPECT_EQ(f.write("ab\ncd", 5), 2);  // "ab\r" reached the disk
  EXPECT_EQ(dos_last_error(), ENOSPC);
  f.close();
  EXPECT_EQ(read_file(t.host("LOG")), "ab\r");
}

TEST_F(DosSeam, KillOptionEndsTheProcessAtThatCall) {
  // The forked child shares this fixture's directory.
  GTEST_FLAG_SET(death_test_style, "fast");
  // The fast style forks without starting the program again. Reaching exit(0) would fail the test,
  // as no signal ended the child.
  EXPECT_EXIT(
      {
        dos_fault_kill(true);
        dos_inject_fault(2, dos_fault_write);
        write_three();
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(read_file(t.host("OUT.DAT")), "aaaabb");
}

TEST(DosClock, FixedInstantAndLocalTimeHonouringTz) {
  const char* old_tz = std::getenv("TZ");
  // Copied, since setenv may invalidate the pointer from getenv.
  std::string saved = old_tz ? old_tz : "";
  dos_set_fixed_time(1041775507);  // 2003-01-05 14:05:07 UTC, a Sunday
  EXPECT_EQ(dos_time(), 1041775507);
  struct {
    const char* tz;
    dos_datetime want;
  } cases[] = {
      {"UTC0", {2003, 1, 5, 14, 5, 7, 0}},
      {"EST5", {2003, 1, 5, 9, 5, 7, 0}},
      {"XYZ-12", {2003, 1, 6, 2, 5, 7, 1}},
  };
  // POSIX zones count westward: EST5 gives 14 - 5 = 9, XYZ-12 gives 14 + 12 = 26, so 02:05 on
  // Monday.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    dos_datetime d = dos_localtime(dos_time());
    EXPECT_EQ(d.year, c.want.year);
    EXPECT_EQ(d.month, c.want.month);
    EXPECT_EQ(d.day, c.want.day);
    EXPECT_EQ(d.hour, c.want.hour);
    EXPECT_EQ(d.minute, c.want.minute);
    EXPECT_EQ(d.second, c.want.second);
    EXPECT_EQ(d.weekday, c.want.weekday);
  }
  if (old_tz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  dos_set_fixed_time(std::nullopt);
  EXPECT_NE(dos_time(), 1041775507);
}

}  // namespace
}  // namespace vantok
