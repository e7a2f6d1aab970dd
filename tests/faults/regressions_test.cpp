// The faults the whole-run injection found, pinned at the operation that
// had them.
#include <gtest/gtest.h>

#include <cstring>

#include "hooks/test_hooks.h"
#include "tempdir.h"
#include "vantok/dos.h"
#include "vantok/dos_seam.h"
#include "vantok/ini.h"
#include "vantok/kit.h"
#include "vantok/tic.h"
#include "archive_file.h"

namespace vantok::test {
namespace {

class Injected : public testing::Test {
 protected:
  void SetUp() override { od_reset_for_tests(); }
  void TearDown() override { dos_set_syscalls(nullptr); }
  TempDir dir;
};

// A settings file that is there but cannot be opened now was emptied by
// the fallback that creates a missing one.
TEST_F(Injected, SettingsThatCannotBeOpenedAreNotEmptied) {
  std::string path = dir.file("VANTOK.INI");
  write_file(path, "[MAIN]\nNETNUM = 1\n");
  dos_inject_fault(1, dos_fault_open);
  ini_info info;
  EXPECT_FALSE(open_ini_file(path.c_str(), &info));
  dos_set_syscalls(nullptr);
  EXPECT_EQ(read_file(path), "[MAIN]\nNETNUM = 1\n");
  // A missing one is still created.
  std::string fresh = dir.file("NEW.INI");
  ASSERT_TRUE(open_ini_file(fresh.c_str(), &info));
  free_ini_info(&info);
  EXPECT_TRUE(file_exists(fresh));
}

// A failed seek or read of a ticket gave an empty or wrong line, taken as
// the ticket's own (an empty description: the file went unlisted).
TEST_F(Injected, GetlineTellsAFailedSeekOrRead) {
  std::string path = dir.file("X.TIC");
  write_file(path, "Area ONE\r\nb\r\nc\r\nFile F.ZIP\r\nDesc D\r\n");
  for (unsigned kind : {unsigned{dos_fault_seek}, unsigned{dos_fault_read}}) {
    SCOPED_TRACE(kind);
    dos_file f = dos_open(path, dos_read | dos_text);
    ASSERT_TRUE(f);
    char line[100];
    EXPECT_TRUE(ticket_line(5, line, &f));
    EXPECT_STREQ(line, "Desc D\n");
    dos_inject_fault(1, kind);
    EXPECT_FALSE(ticket_line(5, line, &f));
    dos_set_syscalls(nullptr);
    EXPECT_TRUE(ticket_line(5, line, &f));
    EXPECT_STREQ(line, "Desc D\n");
  }
}

// An archive whose reading failed was taken for one without a FILE_ID.DIZ,
// and filed as "No description" for good.
TEST_F(Injected, AnArchiveThatCannotBeReadIsNotOneWithoutDescription) {
  const std::string diz = "Space game\r\nfor two\r\n";
  const std::vector<std::string> want = {"Space game", "for two"};
  const events ev(nullptr);
  for (const char* kind : {"zip", "7z", "tar.gz", "iso"}) {
    SCOPED_TRACE(kind);
    const std::string path = dir.file("GAME");
    write_file(path, archive_of(kind, {{"README.TXT", "read me"},
                                       {"FILE_ID.DIZ", diz}})
                         .bytes);
    dos_inject_fault(0, dos_fault_read | dos_fault_seek);
    ASSERT_EQ(diz_lines(path, ev).value(), want);
    const long calls = dos_fault_count();
    ASSERT_GT(calls, 0);
    for (long k = 1; k <= calls; ++k) {
      SCOPED_TRACE(k);
      dos_inject_fault(k, dos_fault_read | dos_fault_seek);
      EXPECT_FALSE(diz_lines(path, ev));
    }
    dos_set_syscalls(nullptr);
    EXPECT_EQ(diz_lines(path, ev).value(), want);
  }
}

}  // namespace
}  // namespace vantok::test
