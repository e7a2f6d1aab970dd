// A pinned directory: what its paths reach once its name is given to
// something else, which names may be pinned, and the paths given back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "drive.h"
#include "support/tempdir.h"
#include "vantok/dos.h"
#include "vantok/dos_access.h"

namespace vantok {
namespace {

using test::mapped_drive;
using test::read_file;
using test::write_file;

std::vector<std::string> names(const std::string& pattern) {
  std::vector<dos_found> found;
  EXPECT_TRUE(dos_find(pattern, dos_attr_normal, found));
  std::vector<std::string> out;
  for (const dos_found& f : found) out.push_back(f.name);
  return out;
}

// The mailer renames the directory away and puts a link to another one
// under its name: every call of the run still reaches the directory it
// pinned, for reading, moving, deleting and creating alike.
TEST(PinnedDir, ItsPathsReachTheOpenedDirectoryWhateverTheNameHolds) {
  mapped_drive t('T');
  std::filesystem::create_directories(t.host("tick"));
  std::filesystem::create_directories(t.host("private"));
  std::filesystem::create_directories(t.host("area"));
  write_file(t.host("tick/a.zip"), "received");
  write_file(t.host("private/a.zip"), "secret");
  write_file(t.host("private/b.tic"), "secret ticket");

  dos_pinned_dir pin = dos_pin_dir("T:\\TICK\\");
  ASSERT_EQ(pin.state(), dos_pin_held) << dos_strerror(pin.error());
  const std::optional<std::string> before = dos_host_path("T:\\TICK\\A.ZIP");
  ASSERT_TRUE(before);
  EXPECT_EQ(*before, t.host("tick/a.zip"));
  // What a message shows, to be typed in a shell, is the directory's path.
  EXPECT_EQ(dos_write_access_of("T:\\TICK\\").host, t.host("tick"));

  ASSERT_EQ(rename(t.host("tick").c_str(), t.host("moved").c_str()), 0);
  ASSERT_EQ(symlink(t.host("private").c_str(), t.host("tick").c_str()), 0);

  EXPECT_EQ(names("T:\\TICK\\*.*"), std::vector<std::string>{"a.zip"});
  dos_file f = dos_open("T:\\TICK\\A.ZIP", dos_read | dos_regular);
  ASSERT_TRUE(f);
  char buf[16] = {};
  EXPECT_EQ(f.read(buf, sizeof buf), 8);
  EXPECT_EQ(std::string(buf), "received");
  f.close();
  // The host path given back is the one it was pinned under, and it too
  // reaches the pinned directory.
  EXPECT_EQ(dos_host_path("T:\\TICK\\A.ZIP"), before);
  EXPECT_TRUE(dos_rename(*before, "T:\\AREA\\A.ZIP"));
  EXPECT_EQ(read_file(t.host("area/A.ZIP")), "received");
  EXPECT_EQ(read_file(t.host("private/a.zip")), "secret");
  dos_file made = dos_open("T:\\TICK\\NEW.BAD", dos_readwrite | dos_create);
  EXPECT_TRUE(made);
  made.close();
  EXPECT_TRUE(std::filesystem::exists(t.host("moved/NEW.BAD")));
  EXPECT_FALSE(dos_delete("T:\\TICK\\B.TIC"));
  EXPECT_EQ(dos_last_error(), ENOENT);
  EXPECT_TRUE(std::filesystem::exists(t.host("private/b.tic")));

  // Let go, the name is followed again.
  pin.release();
  const std::vector<std::string> followed{"a.zip", "b.tic"};
  EXPECT_EQ(names("T:\\TICK\\*.*"), followed);
}

// A directory missing when pinned stays missing for the pin's life, even
// when a link to another directory appears under its name.
TEST(PinnedDir, AMissingDirectoryStaysMissing) {
  mapped_drive t('T');
  std::filesystem::create_directories(t.host("private"));
  write_file(t.host("private/x.tic"), "secret ticket");
  dos_pinned_dir pin = dos_pin_dir("T:\\TICK\\");
  ASSERT_EQ(pin.state(), dos_pin_missing);
  EXPECT_TRUE(pin.pinned());
  ASSERT_EQ(symlink(t.host("private").c_str(), t.host("tick").c_str()), 0);
  EXPECT_EQ(names("T:\\TICK\\*.TIC"), std::vector<std::string>{});
  EXPECT_FALSE(dos_open("T:\\TICK\\X.TIC", dos_read));
  EXPECT_EQ(dos_last_error(), ENOENT);
}

TEST(PinnedDir, ALinkOrAnotherUsersPrivateDirectoryIsNotPinned) {
  mapped_drive t('T');
  std::filesystem::create_directories(t.host("real"));
  ASSERT_EQ(symlink(t.host("real").c_str(), t.host("link").c_str()), 0);
  write_file(t.host("file"), "");
  struct {
    const char* dir;
    dos_pin_state state;
  } cases[] = {
      {"T:\\LINK\\", dos_pin_link},
      {"T:\\FILE\\", dos_pin_failed},
      {"T:\\", dos_pin_failed},  // no components: nothing of its own
      {"", dos_pin_failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    dos_pinned_dir pin = dos_pin_dir(c.dir);
    EXPECT_EQ(pin.state(), c.state);
    EXPECT_FALSE(pin.pinned());
  }
  // Another user's directory: only a plain user can be shown one.
  if (geteuid() == 0) return;
  // root's, and not shared: its owner could change what the run takes.
  dos_pinned_dir root = dos_pin_dir("/tmp/");
  EXPECT_EQ(root.state(), dos_pin_foreign);
}

}  // namespace
}  // namespace vantok
