// The listing cache behind case-insensitive lookups: whatever it holds,
// a lookup must give what reading the directory would give.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "drive.h"
#include "support/tempdir.h"
#include "vantok/dos.h"
#include "vantok/dos_seam.h"

namespace vantok {
namespace {

using test::mapped_drive;
using test::read_file;
using test::write_file;

// Long enough for a file system's coarse timestamps to move on, so that an
// outside change is seen through the directory's times rather than the
// cache's age limit.
void next_tick() { usleep(20000); }

// While it lives, every directory reports one fixed pair of times, as on
// a file system whose coarse clock did not move between changes: then only
// the layer's own bookkeeping keeps the cache right.
class frozen_directory_times {
 public:
  frozen_directory_times() {
    calls_ = dos_real_syscalls();
    calls_.stat = [](const char* p, struct stat* st) {
      return freeze(dos_real_syscalls().stat(p, st), st);
    };
    calls_.lstat = [](const char* p, struct stat* st) {
      return freeze(dos_real_syscalls().lstat(p, st), st);
    };
    calls_.fstat = [](int fd, struct stat* st) {
      return freeze(dos_real_syscalls().fstat(fd, st), st);
    };
    dos_set_syscalls(&calls_);
  }
  ~frozen_directory_times() { dos_set_syscalls(nullptr); }

 private:
  static int freeze(int r, struct stat* st) {
    if (r == 0 && S_ISDIR(st->st_mode)) st->st_mtim = st->st_ctim = {1, 0};
    return r;
  }
  dos_syscalls calls_;
};

bool create_dos(const std::string& path) {
  dos_file f = dos_open(path, dos_readwrite | dos_create | dos_exclusive);
  return f.is_open() && f.close();
}

TEST(DosDirCache, SeesChangesMadeOutsideTheLayer) {
  mapped_drive t('T');
  write_file(t.host("area/keep.zip"), "k");
  // Each lookup of a missing name caches the listing of AREA.
  EXPECT_EQ(exist("T:\\AREA\\NEW.ZIP"), 0);
  EXPECT_EQ(dos_host_path("T:\\AREA\\OLD.ZIP"), t.host("area/OLD.ZIP"));

  next_tick();
  write_file(t.host("area/new.zip"), "n");
  ASSERT_EQ(
      rename(t.host("area/keep.zip").c_str(), t.host("area/old.zip").c_str()),
      0);
  // Spelled as on disk, the name is not taken from the outdated listing.
  EXPECT_EQ(exist("T:\\area\\new.zip"), 1);
  EXPECT_EQ(exist("T:\\AREA\\NEW.ZIP"), 1);
  EXPECT_EQ(dos_host_path("T:\\AREA\\OLD.ZIP"), t.host("area/old.zip"));
  EXPECT_EQ(exist("T:\\AREA\\KEEP.ZIP"), 0);

  next_tick();
  ASSERT_EQ(unlink(t.host("area/new.zip").c_str()), 0);
  EXPECT_EQ(exist("T:\\AREA\\NEW.ZIP"), 0);
  // Creating it again as the layer sees it: exclusive, so it must not
  // believe the outside file is still there.
  EXPECT_TRUE(create_dos("T:\\AREA\\NEW.ZIP"));
}

TEST(DosDirCache, FollowsTheLayersOwnCreatesRenamesAndDeletes) {
  mapped_drive t('T');
  write_file(t.host("area/seed"), "");
  EXPECT_EQ(exist("T:\\AREA\\X"), 0);  // cached from here on

  // Many files in a row, each looked up in another case right after it was
  // made, with no pause for the directory's times to move on.
  for (int i = 0; i < 200; ++i) {
    std::string name = "file" + std::to_string(i) + ".zip";
    SCOPED_TRACE(name);
    ASSERT_EQ(exist("T:\\AREA\\" + name), 0);
    ASSERT_TRUE(create_dos("T:\\area\\" + name));
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(toupper(c));
    EXPECT_EQ(exist("T:\\AREA\\" + upper), 1);
    EXPECT_FALSE(create_dos("T:\\AREA\\" + upper));  // exclusive: it is there
  }

  EXPECT_TRUE(dos_rename("T:\\AREA\\FILE1.ZIP", "T:\\AREA\\moved.zip"));
  EXPECT_EQ(exist("T:\\AREA\\FILE1.ZIP"), 0);
  EXPECT_EQ(dos_host_path("T:\\AREA\\MOVED.ZIP"), t.host("area/moved.zip"));
  // Between two cached directories, each is kept right.
  write_file(t.host("other/seed"), "");
  EXPECT_EQ(exist("T:\\OTHER\\X"), 0);
  EXPECT_TRUE(dos_rename("T:\\AREA\\FILE4.ZIP", "T:\\OTHER\\away.zip"));
  EXPECT_EQ(exist("T:\\AREA\\file4.zip"), 0);
  EXPECT_EQ(dos_host_path("T:\\OTHER\\AWAY.ZIP"), t.host("other/away.zip"));

  std::string temp;
  dos_file f = dos_create_temp("T:\\AREA\\FILE2.ZIP", temp);
  ASSERT_TRUE(f.is_open());
  f.close();
  EXPECT_TRUE(dos_replace(temp, "T:\\AREA\\FILE2.ZIP"));
  EXPECT_EQ(exist("T:\\AREA\\FILE2.ZIP"), 1);
  EXPECT_TRUE(dos_replace("T:\\AREA\\file2.zip", "T:\\AREA\\file2.zip"));
  EXPECT_EQ(exist("T:\\AREA\\FILE2.ZIP"), 1);

  EXPECT_TRUE(dos_delete("T:\\AREA\\FILE3.ZIP"));
  EXPECT_EQ(exist("T:\\AREA\\FILE3.ZIP"), 0);
  EXPECT_TRUE(create_dos("T:\\AREA\\FILE3.ZIP"));

  // Two spellings of one name: removing one leaves the other findable.
  write_file(t.host("area/Twin.zip"), "a");
  next_tick();
  write_file(t.host("area/tWIN.zip"), "b");
  EXPECT_EQ(exist("T:\\AREA\\TWIN.ZIP"), 1);
  EXPECT_TRUE(dos_delete("T:\\AREA\\Twin.zip"));
  EXPECT_EQ(dos_host_path("T:\\AREA\\TWIN.ZIP"), t.host("area/tWIN.zip"));

  EXPECT_TRUE(dos_make_dir("T:\\AREA\\Sub"));
  EXPECT_EQ(dos_host_path("T:\\AREA\\SUB"), t.host("area/Sub"));
}

// The cache knows a directory by the path it was read by; changes made
// through another path to it (a link here) must keep lookups right too.
TEST(DosDirCache, ChangesThroughAnotherPathToADirectoryAreSeen) {
  mapped_drive t('T');
  frozen_directory_times frozen;
  write_file(t.host("area/seed"), "");
  write_file(t.host("in/seed"), "");
  ASSERT_EQ(symlink("area", t.host("alias").c_str()), 0);
  // Spelled as on disk, so that each path is taken as it stands.
  EXPECT_EQ(exist("T:\\area\\X"), 0);  // cached from here on
  for (int i = 0; i < 50; ++i) {
    const std::string name = "file" + std::to_string(i) + ".zip";
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(toupper(c));
    SCOPED_TRACE(name);
    write_file(t.host("in/" + name), "x");
    ASSERT_EQ(exist("T:\\area\\" + upper), 0);
    // In through the link, seen at once through the cached path.
    ASSERT_TRUE(dos_rename("T:\\in\\" + name, "T:\\alias\\" + name));
    EXPECT_EQ(exist("T:\\area\\" + upper), 1);
    // A rename that must not replace finds the name in another case.
    write_file(t.host("in/" + upper), "y");
    EXPECT_FALSE(dos_rename("T:\\in\\" + upper, "T:\\area\\" + upper));
    EXPECT_EQ(read_file(t.host("area/" + name)), "x");
    // Out through the link: the name is free again.
    ASSERT_TRUE(dos_delete("T:\\alias\\" + name));
    EXPECT_EQ(exist("T:\\area\\" + upper), 0);
    EXPECT_TRUE(dos_rename("T:\\in\\" + upper, "T:\\area\\" + upper));
  }
}

TEST(DosDirCache, ADirectoryReplacedUnderTheSameNameIsReadAfresh) {
  mapped_drive t('T');
  write_file(t.host("area/a.zip"), "");
  EXPECT_EQ(exist("T:\\AREA\\B.ZIP"), 0);
  ASSERT_EQ(rename(t.host("area").c_str(), t.host("gone").c_str()), 0);
  write_file(t.host("area/b.zip"), "");
  EXPECT_EQ(exist("T:\\AREA\\B.ZIP"), 1);
  EXPECT_EQ(exist("T:\\AREA\\A.ZIP"), 0);
}

// A run files into hundreds of areas in turn: once each has been read, a
// lookup in any of them is answered without reading a directory again, be
// there 40 or 400 (a cache held by count dropped the oldest ones, and every
// ticket then read its area's whole listing).
TEST(DosDirCache, HoldsEveryAreaOfALargeBoard) {
  mapped_drive t('T');
  static int listings_read;
  dos_syscalls counting = dos_real_syscalls();
  counting.opendir = [](const char* p) {
    ++listings_read;
    return dos_real_syscalls().opendir(p);
  };
  for (int areas : {40, 400}) {
    SCOPED_TRACE(areas);
    const std::string tag = std::to_string(areas);
    auto dir = [&](int i) {
      return "T:\\A" + tag + "_" + std::to_string(i) + "\\";
    };
    for (int i = 0; i < areas; ++i)
      write_file(t.host("A" + tag + "_" + std::to_string(i) + "/seed"), "");
    for (int i = 0; i < areas; ++i) ASSERT_EQ(exist(dir(i) + "X.ZIP"), 0);
    // Each area in turn takes a file, as tickets for them come in.
    for (int i = 0; i < areas; ++i) {
      listings_read = 0;
      dos_set_syscalls(&counting);
      EXPECT_EQ(exist(dir(i) + "X.ZIP"), 0);
      dos_set_syscalls(nullptr);
      EXPECT_EQ(listings_read, 0) << dir(i);
      EXPECT_TRUE(create_dos(dir(i) + "x.zip"));
    }
  }
}

}  // namespace
}  // namespace vantok
