// A file rewritten beside itself: the target is the old file or the new
// one, and no temporary file outlives a failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "drive.h"
#include "vantok/dos.h"
#include "hooks/test_hooks.h"
#include "vantok/dos_seam.h"

namespace fs = std::filesystem;

namespace vantok {
namespace {

using test::mapped_drive;
using test::read_file;
using test::write_file;

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  return out;
}

TEST(DosRewrite, PutsTheNewFileInPlaceOrLeavesTheOld) {
  mapped_drive t('T');
  struct Case {
    const char* what;
    unsigned how;
    bool old_there;
    unsigned fault;    // the first call of these kinds fails; 0: none
    std::string want;  // the target afterwards; "" missing
  } cases[] = {
      {"over the old", dos_rewrite_replace, true, 0, "new"},
      {"never over the old", 0, true, 0, "old"},
      {"to a new name", 0, false, 0, "new"},
      {"unflushed", dos_rewrite_unflushed | dos_rewrite_sync_dir, false, 0,
       "new"},
      {"flush fails", dos_rewrite_replace, true, dos_fault_sync, "old"},
      {"rename fails", dos_rewrite_replace, true, dos_fault_rename, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(t.host("DB.DIR"));
    if (c.old_there) write_file(t.host("DB.DIR"), "old");
    {
      dos_rewrite r("T:\\DB.DIR");
      ASSERT_TRUE(r);
      ASSERT_TRUE(write_all(r.file(), "new", 3));
      if (c.fault) dos_inject_fault(1, c.fault);
      const bool put = r.put_in_place(c.how);
      dos_inject_fault(0);
      EXPECT_EQ(put, c.want == "new");
      if (c.old_there && !c.fault && !(c.how & dos_rewrite_replace)) {
        EXPECT_EQ(dos_last_error(), EEXIST);
      }
    }
    EXPECT_EQ(read_file(t.host("DB.DIR")), c.want);
    EXPECT_EQ(entries(t.root()), std::vector<std::string>{"DB.DIR"});
  }
}

TEST(DosRewrite, WhatIsNotPutInPlaceGoes) {
  mapped_drive t('T');
  write_file(t.host("DB.DIR"), "old");
  {
    dos_rewrite r("T:\\DB.DIR");
    ASSERT_TRUE(write_all(r.file(), "half", 4));
  }
  EXPECT_EQ(entries(t.root()), std::vector<std::string>{"DB.DIR"});
  // Kept, it is the caller's to rename.
  std::string kept;
  {
    dos_rewrite r("T:\\DB.DIR");
    ASSERT_TRUE(write_all(r.file(), "copy", 4));
    dos_status st{};
    kept = r.keep(&st);
    EXPECT_EQ(st.size, 4);
  }
  ASSERT_FALSE(kept.empty());
  EXPECT_TRUE(dos_rename(kept, "T:\\COPY.ZIP"));
  EXPECT_EQ(read_file(t.host("COPY.ZIP")), "copy");
  EXPECT_EQ(read_file(t.host("DB.DIR")), "old");
  // A directory that is not there: nothing is made.
  dos_rewrite none("T:\\NONE\\DB.DIR");
  EXPECT_FALSE(none);
  EXPECT_EQ(dos_last_error(), ENOENT);
}

}  // namespace
}  // namespace vantok
