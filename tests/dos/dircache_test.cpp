// The listing cache behind case-insensitive lookups: whatever it holds,
// a lookup must give what reading the directory would give.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "drive.h"
#include "support/tempdir.h"
#include "vantok/dos.h"

namespace vantok {
namespace {

using test::mapped_drive;
using test::write_file;

// Long enough for a file system's coarse timestamps to move on, so that an
// outside change is seen through the directory's times rather than the
// cache's age limit.
void next_tick() { usleep(20000); }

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

TEST(DosDirCache, ADirectoryReplacedUnderTheSameNameIsReadAfresh) {
  mapped_drive t('T');
  write_file(t.host("area/a.zip"), "");
  EXPECT_EQ(exist("T:\\AREA\\B.ZIP"), 0);
  ASSERT_EQ(rename(t.host("area").c_str(), t.host("gone").c_str()), 0);
  write_file(t.host("area/b.zip"), "");
  EXPECT_EQ(exist("T:\\AREA\\B.ZIP"), 1);
  EXPECT_EQ(exist("T:\\AREA\\A.ZIP"), 0);
}

}  // namespace
}  // namespace vantok
