/*
 * Checks how DOS paths become host paths: components matched without regard to case, drives mapped
 * through environment variables, and relative paths taken from the current directory. Most tests
 * build a tree on T: with known spellings, then compare the host path or the bytes read through
 * it. The rest cover the shared directory looks and the upcasing of single characters. The
 * environment and the current directory belong to the whole process, so a change to them outlasts
 * its test unless undone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "drive.h"
#include "support/tempdir.h"
#include "vantok/dos.h"

namespace vantok {
namespace {

using test::file_exists;
using test::mapped_drive;
using test::read_file;
using test::write_file;

// Gives at most 256 bytes of the file, or the error text in angle brackets, so that a failed open
// shows its reason in the comparison.
std::string read_dos(std::string_view path) {
  dos_file f = dos_open(path, dos_read);
  if (!f) return "<" + dos_strerror(dos_last_error()) + ">";
  char buf[256];
  long n = f.read(buf, sizeof buf);
  return n < 0 ? "<read failed>" : std::string(buf, static_cast<size_t>(n));
}

// Either slash serves, doubled separators count as one, and T:DATA without a separator still
// starts at the drive's root.
TEST(DosPath, ResolvesNestedComponentsWithoutRegardToCase) {
  mapped_drive t('T');
  write_file(t.host("Data/Files/Foo.Txt"), "foo");
  const std::string want = t.host("Data/Files/Foo.Txt");
  for (const char* path :
       {"T:\\DATA\\FILES\\FOO.TXT", "t:/data/files/foo.txt",
        "T:\\Data/fILES\\foo.TXT", "T:\\\\DATA\\\\FILES\\\\FOO.TXT",
        "T:DATA\\FILES\\FOO.TXT"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(dos_host_path(path), want);
    EXPECT_EQ(read_dos(path), "foo");
  }
  // A trailing separator is harmless.
  EXPECT_EQ(dos_host_path("T:\\DATA\\FILES\\"), t.host("Data/Files"));
}

// Each file holds its own name, which tells which one was opened. For aBC there is no exact match,
// and ABC comes first because 'B' (0x42) is less than 'b' (0x62). Sub likewise leads to SUB, where
// X then finds x. The host file system must tell case apart for these names to coexist.
TEST(DosPath, ExactCaseWinsOtherwiseFirstInByteOrder) {
  mapped_drive t('T');
  for (const char* name : {"abc", "ABC", "Abc"}) write_file(t.host(name), name);
  write_file(t.host("sub/x"), "lower");
  write_file(t.host("SUB/x"), "upper");
  struct {
    const char* path;
    const char* content;
  } cases[] = {
      {"T:\\abc", "abc"}, {"T:\\Abc", "Abc"},      {"T:\\ABC", "ABC"},
      {"T:\\aBC", "ABC"}, {"T:\\sub\\x", "lower"}, {"T:\\Sub\\X", "upper"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(read_dos(c.path), c.content);
  }
}

TEST(DosPath, CreatedFileTakesGivenSpellingUnderResolvedDirectories) {
  mapped_drive t('T');
  ASSERT_EQ(mkdir(t.host("Data").c_str(), 0777), 0);
  dos_file f = dos_open("T:\\DATA\\New.Dat", dos_readwrite | dos_create);
  ASSERT_TRUE(f) << dos_strerror(dos_last_error());
  EXPECT_EQ(f.host_path(), t.host("Data/New.Dat"));
  EXPECT_TRUE(file_exists(t.host("Data/New.Dat")));

  // A missing directory above the last component names nothing.
  EXPECT_EQ(dos_host_path("T:\\NODIR\\NEW.DAT"), std::nullopt);
  EXPECT_EQ(dos_last_error(), ENOENT);
  // Creating makes only the last component, never a directory above it.
  EXPECT_FALSE(dos_open("T:\\NODIR\\NEW.DAT", dos_readwrite | dos_create));
  EXPECT_EQ(dos_last_error(), ENOENT);
  EXPECT_FALSE(file_exists(t.host("NODIR")));
}

TEST(DosPath, UnmappedDriveHoldsNothing) {
  unsetenv("VANTOK_DRIVE_Q");
  setenv("VANTOK_DRIVE_R", "", 1);  // empty counts as unmapped
  for (std::string drive : {"Q:", "r:"}) {
    SCOPED_TRACE(drive);
    const std::string path = drive + "\\X.TIC";
    EXPECT_EQ(dos_host_path(path), std::nullopt);
    EXPECT_FALSE(dos_open(path, dos_readwrite | dos_create));
    EXPECT_EQ(dos_last_error(), ENOENT);
    std::vector<dos_found> found;
    // As with a missing directory, a search here succeeds with nothing found, while an open fails
    // with ENOENT.
    EXPECT_TRUE(
        dos_find(drive + "\\*.*", dos_attr_hidden | dos_attr_directory, found));
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(exist(path), 0);
  }
  unsetenv("VANTOK_DRIVE_R");
}

TEST(DosPath, RelativePathsStartAtTheCurrentDirectory) {
  mapped_drive t('T');
  write_file(t.host("Tick/A.TIC"), "ticket");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(t.root().c_str()), 0);
  EXPECT_EQ(read_dos("tick\\a.tic"), "ticket");
  EXPECT_EQ(exist("TICK\\*.TIC"), 1);
  std::vector<dos_found> found;
  EXPECT_TRUE(dos_find("*", dos_attr_directory, found));
  // The one entry is Tick: the directory's own "." and ".." are not listed.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Tick");
  ASSERT_EQ(chdir(old), 0);
}

// The looks a start-up shares: a directory seen is kept until forgotten,
// while what may still change under the same name (a missing directory, a
// link) is looked at anew.
TEST(DosLooks, KeepOnlyDirectoriesFoundUntilForgotten) {
  mapped_drive t('T');
  ASSERT_EQ(mkdir(t.host("B").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(t.host("C").c_str(), 0755), 0);
  // Looks without the shared record, so it gives what the disk holds now.
  auto id = [](const char* dir) { return dos_dir_id(dir); };
  dos_looks looks;
  // This miss must not be kept, or the directory made next would stay unseen.
  EXPECT_FALSE(dos_dir_id("T:\\A", &looks));
  ASSERT_EQ(mkdir(t.host("A").c_str(), 0755), 0);
  EXPECT_EQ(dos_dir_id("T:\\A", &looks), id("T:\\A"));

  ASSERT_EQ(symlink("B", t.host("L").c_str()), 0);
  EXPECT_EQ(dos_dir_id("T:\\L", &looks), id("T:\\B"));
  ASSERT_EQ(unlink(t.host("L").c_str()), 0);
  ASSERT_EQ(symlink("C", t.host("L").c_str()), 0);
  EXPECT_EQ(dos_dir_id("T:\\L", &looks), id("T:\\C"));
  dos_status st{};
  ASSERT_TRUE(dos_status_of("T:\\L", st, &looks));
  EXPECT_TRUE(st.link);

  // The old directory is renamed, not removed: it keeps its inode in use, so the new A cannot be
  // given the same identity. Until forget() the shared looks still answer with the old one.
  const auto first = id("T:\\A");
  ASSERT_EQ(rename(t.host("A").c_str(), t.host("A.OLD").c_str()), 0);
  ASSERT_EQ(mkdir(t.host("A").c_str(), 0755), 0);
  EXPECT_EQ(dos_dir_id("T:\\A", &looks), first);
  looks.forget();
  EXPECT_EQ(dos_dir_id("T:\\A", &looks), id("T:\\A"));
  EXPECT_NE(id("T:\\A"), first);
}

// '`' and '{' are the neighbours of 'a' and 'z', so a range one too wide at either end would show.
TEST(Upcase, OnlyAsciiLettersChange) {
  EXPECT_EQ(upcase('a'), 'A');
  EXPECT_EQ(upcase('z'), 'Z');
  EXPECT_EQ(upcase('A'), 'A');
  EXPECT_EQ(upcase('`'), '`');
  EXPECT_EQ(upcase('{'), '{');
  EXPECT_EQ(upcase('\xe9'), '\xe9');
  EXPECT_EQ(upcase('\0'), '\0');
}

}  // namespace
}  // namespace vantok
