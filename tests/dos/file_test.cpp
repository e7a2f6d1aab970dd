/*
 * Checks the file layer from both sides: host files are laid out directly, the layer acts on them
 * by DOS path, and the bytes, names and permission bits left on disk are then compared. Text mode
 * is held to raw offsets as well as to characters, since its position must stay right while CRs
 * are dropped or added. Further tests pin the error codes of failed calls, the temporary file that
 * takes its target's place, and the permissions given in a shared directory. Tests that expect
 * exact bits on new files set the umask first, because it decides them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "drive.h"
#include "support/tempdir.h"
#include "vantok/dos.h"

namespace vantok {
namespace {

using test::file_exists;
using test::mapped_drive;
using test::read_file;
using test::scoped_umask;
using test::write_file;

// Everything a text-mode read delivers, fetched chunk characters at a time.
std::string read_text(dos_file& f, size_t chunk) {
  std::string r;
  std::string buf(chunk, '\0');
  while (true) {
    long n = f.read(buf.data(), chunk);
    EXPECT_GE(n, 0);
    // 0 is the end of the data. A negative count ends the loop too, after the expectation above
    // has noted it, so a read that keeps failing cannot hang the test.
    if (n <= 0) return r;
    r.append(buf.data(), static_cast<size_t>(n));
  }
}

mode_t perm_bits(const std::string& host) {
  struct stat st {};
  EXPECT_EQ(stat(host.c_str(), &st), 0) << host;
  return st.st_mode & 0777;
}

TEST(DosTextMode, ReadDropsEveryCrAndEndsAtCtrlZ) {
  mapped_drive t('T');
  // The literal is split because a hex escape takes in as many hex digits as follow, and the a and
  // f of "after" are hex digits.
  const std::string raw =
      "one\r\ntwo\r\n\r\nbare\rcr\r\nlast\x1a"
      "after\r\n";
  const std::string want = "one\ntwo\n\nbarecr\nlast";
  write_file(t.host("A.TIC"), raw);
  for (size_t chunk : {size_t{1}, size_t{3}, size_t{1000}}) {
    SCOPED_TRACE(chunk);
    dos_file f = dos_open("T:\\A.TIC", dos_read | dos_text);
    ASSERT_TRUE(f);
    EXPECT_EQ(read_text(f, chunk), want);
    char c;
    EXPECT_EQ(f.read(&c, 1), 0);  // the data stays ended
    // The position stays on the Ctrl-Z, at raw offset 25, while the length is still the full 33
    // bytes with the text behind it.
    EXPECT_EQ(f.tell(), static_cast<long>(raw.find('\x1a')));
    EXPECT_EQ(f.length(), static_cast<long>(raw.size()));
    // A seek forgets the Ctrl-Z.
    ASSERT_TRUE(f.seek(0, dos_seek_set));
    EXPECT_EQ(read_text(f, chunk), want);
  }
}

TEST(DosTextMode, LongFileAcrossReadAhead) {
  mapped_drive t('T');
  std::string raw, want;
  for (int i = 0; i < 3000; ++i) {
    std::string line = "line " + std::to_string(i);
    raw += line + "\r\n";
    want += line + "\n";
  }
  write_file(t.host("BIG.TXT"), raw);
  dos_file f = dos_open("T:\\big.txt", dos_read | dos_text);
  ASSERT_TRUE(f);
  EXPECT_EQ(read_text(f, 7), want);
}

TEST(DosTextMode, TellAndSeekCountRawBytes) {
  mapped_drive t('T');
  write_file(t.host("A.TXT"), "ab\r\ncd\r\n");
  dos_file f = dos_open("T:\\A.TXT", dos_readwrite | dos_text);
  ASSERT_TRUE(f);
  char buf[8];
  ASSERT_EQ(f.read(buf, 2), 2);
  EXPECT_EQ(f.tell(), 2);  // the read-ahead is not counted
  // Passes over the CR at offset 2 and delivers the LF at offset 3, so one character moves the
  // position by two, to 4.
  ASSERT_EQ(f.read(buf, 1), 1);
  EXPECT_EQ(buf[0], '\n');
  EXPECT_EQ(f.tell(), 4);
  ASSERT_TRUE(f.seek(1, dos_seek_cur));  // from the logical position
  ASSERT_EQ(f.read(buf, 1), 1);
  EXPECT_EQ(buf[0], 'd');
  // A write lands where the reading stopped, not after the read-ahead.
  ASSERT_TRUE(f.seek(-4, dos_seek_end));
  ASSERT_EQ(f.read(buf, 1), 1);
  // The seek went to 8 - 4 = 4 and the read took the c there, so the writing starts at offset 5.
  // X, CR and LF cover the old d, CR and LF, and the file keeps its 8 bytes. The result counts the
  // 2 characters given, not the 3 stored.
  EXPECT_EQ(f.write("X\n", 2), 2);
  ASSERT_TRUE(f.close());
  EXPECT_EQ(read_file(t.host("A.TXT")), "ab\r\ncX\r\n");
}

TEST(DosTextMode, WriteStoresCrLf) {
  mapped_drive t('T');
  {
    dos_file f = dos_open("T:\\LOG.TXT", dos_readwrite | dos_create | dos_text);
    ASSERT_TRUE(f);
    EXPECT_EQ(f.write("one\n\ntwo", 8), 8);
    EXPECT_EQ(f.write("\n", 1), 1);
    EXPECT_EQ(f.tell(), 12);
  }
  EXPECT_EQ(read_file(t.host("LOG.TXT")), "one\r\n\r\ntwo\r\n");
  {
    dos_file f = dos_open("T:\\log.txt", dos_readwrite | dos_text | dos_append);
    ASSERT_TRUE(f);
    EXPECT_EQ(f.write("3\n", 2), 2);
  }
  EXPECT_EQ(read_file(t.host("LOG.TXT")), "one\r\n\r\ntwo\r\n3\r\n");
}

TEST(DosBinaryMode, BytesPassUnchanged) {
  mapped_drive t('T');
  // The length is given because the data holds a NUL, which would otherwise end the string after 4
  // bytes.
  const std::string data("a\r\n\x1a\0z", 6);
  dos_file f = dos_open("T:\\REC.DAT", dos_readwrite | dos_create);
  ASSERT_TRUE(f);
  EXPECT_EQ(f.write(data.data(), data.size()), 6);
  EXPECT_EQ(f.length(), 6);
  EXPECT_EQ(f.tell(), 6);
  ASSERT_TRUE(f.seek(-2, dos_seek_end));
  EXPECT_EQ(f.tell(), 4);
  dos_file g = std::move(f);  // moves the open file
  EXPECT_FALSE(f.is_open());
  char buf[8];
  EXPECT_EQ(g.read(buf, sizeof buf), 2);
  EXPECT_EQ(std::string(buf, 2), data.substr(4));
  EXPECT_FALSE(g.seek(0, 7));
  EXPECT_EQ(dos_last_error(), EINVAL);
  ASSERT_TRUE(g.close());
  EXPECT_EQ(read_file(t.host("REC.DAT")), data);
}

TEST(DosOpen, ModesAndFailures) {
  mapped_drive t('T');
  scoped_umask mask(022);
  write_file(t.host("Old.Dat"), "old content");

  // Create gives 0666 less the umask.
  ASSERT_TRUE(dos_open("T:\\NEW.DAT", dos_readwrite | dos_create));
  EXPECT_EQ(perm_bits(t.host("NEW.DAT")), 0644u);

  // Truncate empties the file found without regard to case.
  ASSERT_TRUE(dos_open("T:\\OLD.DAT", dos_readwrite | dos_truncate));
  EXPECT_EQ(read_file(t.host("Old.Dat")), "");
  EXPECT_FALSE(file_exists(t.host("OLD.DAT")));

  // Linux lets a directory be opened for reading, so EISDIR for the drive's root under dos_read is
  // the layer's own rule. The last three rows are refused as modes: truncating needs write access,
  // and an open must ask for either dos_read or dos_readwrite, not both and not neither.
  struct {
    const char* path;
    unsigned mode;
    int err;
  } failures[] = {
      {"T:\\old.dat", dos_readwrite | dos_create | dos_exclusive, EEXIST},
      {"T:\\MISSING", dos_read, ENOENT},
      {"T:\\MISSING", dos_readwrite, ENOENT},
      {"T:\\", dos_read, EISDIR},
      {"T:\\", dos_readwrite, EISDIR},
      {"", dos_read, ENOENT},
      {"T:\\OLD.DAT", dos_read | dos_truncate, EINVAL},
      {"T:\\OLD.DAT", dos_read | dos_readwrite, EINVAL},
      {"T:\\OLD.DAT", dos_create, EINVAL},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(std::string(c.path) + " mode " + std::to_string(c.mode));
    dos_file f = dos_open(c.path, c.mode);
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(dos_last_error(), c.err);
  }
  EXPECT_EQ(dos_strerror(ENOENT), "No such file or directory");
  EXPECT_FALSE(file_exists(t.host("MISSING")));
}

TEST(DosRename, NeverReplacesAnExistingTarget) {
  mapped_drive t('T');
  write_file(t.host("x.tic"), "ticket");
  write_file(t.host("x.bad"), "older");
  // Plain rename would silently replace the target on Linux. Here the call fails with EEXIST and
  // both files keep their content, even though the existing name differs in case.
  EXPECT_FALSE(dos_rename("T:\\X.TIC", "T:\\X.BAD"));
  EXPECT_EQ(dos_last_error(), EEXIST);
  EXPECT_EQ(read_file(t.host("x.tic")), "ticket");
  EXPECT_EQ(read_file(t.host("x.bad")), "older");

  ASSERT_TRUE(dos_rename("T:\\X.TIC", "T:\\Y.Bad"));
  EXPECT_FALSE(file_exists(t.host("x.tic")));
  EXPECT_EQ(read_file(t.host("Y.Bad")), "ticket");

  EXPECT_FALSE(dos_rename("T:\\X.TIC", "T:\\Z.BAD"));
  EXPECT_EQ(dos_last_error(), ENOENT);
}

TEST(DosDelete, RemovesTheFileNamed) {
  mapped_drive t('T');
  write_file(t.host("Foo.Zip"), "z");
  ASSERT_TRUE(dos_delete("T:\\FOO.ZIP"));
  EXPECT_FALSE(file_exists(t.host("Foo.Zip")));
  EXPECT_FALSE(dos_delete("T:\\FOO.ZIP"));
  EXPECT_EQ(dos_last_error(), ENOENT);
}

TEST(DosTemp, ReplacesTargetKeepingItsPermissions) {
  mapped_drive t('T');
  // A umask of 077 would leave an ordinary new file with 0600, so the 0640 found on the temporary
  // file must come from its target.
  scoped_umask mask(077);
  write_file(t.host("Data/Area.Dir"), "old");
  ASSERT_EQ(chmod(t.host("Data/Area.Dir").c_str(), 0640), 0);

  std::string temp, temp2;
  dos_file f = dos_create_temp("T:\\DATA\\AREA.DIR", temp);
  ASSERT_TRUE(f) << dos_strerror(dos_last_error());
  ASSERT_TRUE(dos_create_temp("T:\\DATA\\AREA.DIR", temp2));
  EXPECT_NE(temp, temp2);
  ASSERT_TRUE(temp.starts_with("T:\\DATA\\.")) << temp;
  // rfind from position 0 tests for a prefix. The host path has Data as it is on disk, though the
  // DOS path asked for DATA, so the temporary file lies in the target's own directory, where a
  // rename can replace the target in one step.
  EXPECT_EQ(f.host_path().rfind(t.host("Data/."), 0), 0u) << f.host_path();
  EXPECT_EQ(perm_bits(f.host_path()), 0640u);

  // Ordinary searches do not see it.
  std::vector<dos_found> found;
  ASSERT_TRUE(dos_find("T:\\DATA\\*.*", 0, found));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Area.Dir");

  ASSERT_EQ(f.write("new", 3), 3);
  ASSERT_TRUE(f.close());
  ASSERT_TRUE(dos_replace(temp, "T:\\DATA\\AREA.DIR"));
  EXPECT_EQ(read_file(t.host("Data/Area.Dir")), "new");
  EXPECT_EQ(perm_bits(t.host("Data/Area.Dir")), 0640u);
  EXPECT_FALSE(exist(temp));
  EXPECT_TRUE(dos_delete(temp2));
}

TEST(DosTemp, NearAMissingFileOrDirectory) {
  mapped_drive t('T');
  scoped_umask mask(022);
  std::string temp;
  dos_file f = dos_create_temp("T:\\NEW.DIR", temp);
  ASSERT_TRUE(f);
  EXPECT_EQ(perm_bits(f.host_path()), 0644u);
  EXPECT_FALSE(dos_create_temp("T:\\NODIR\\NEW.DIR", temp));
  EXPECT_EQ(dos_last_error(), ENOENT);
}

}  // namespace
}  // namespace vantok

namespace vantok {
namespace {

TEST(DosMakeDir, CreatesOnceAndAcceptsAnExistingDirectory) {
  test::TempDir dir;
  const std::string d = dir.file("New");
  EXPECT_TRUE(dos_make_dir(d + "\\"));
  struct stat st {};
  ASSERT_EQ(stat(d.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_TRUE(dos_make_dir(d));                // already there
  EXPECT_TRUE(dos_make_dir(dir.file("NEW")));  // the same, in other letters
  test::write_file(dir.file("plain"), "x");
  EXPECT_FALSE(dos_make_dir(dir.file("plain")));  // a file is in the way
  EXPECT_FALSE(dos_make_dir(dir.file("missing/sub")));
}

TEST(DosOpen, AsSpelledSkipsTheSearchForAnotherCase) {
  test::TempDir dir;
  test::write_file(dir.file("foo.txt"), "old");
  // Without the flag the existing file is found and emptied; with it a new
  // file of the given spelling is made beside it.
  dos_file f = dos_open(dir.file("FOO.TXT"), dos_readwrite | dos_create |
                                                 dos_truncate | dos_as_spelled);
  ASSERT_TRUE(f.is_open());
  EXPECT_EQ(f.write("new", 3), 3);
  f.close();
  EXPECT_EQ(test::read_file(dir.file("foo.txt")), "old");
  EXPECT_EQ(test::read_file(dir.file("FOO.TXT")), "new");
}

}  // namespace
}  // namespace vantok

namespace vantok {
namespace {

using test::mapped_drive;
using test::scoped_umask;

struct stat host_stat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

// A directory that is group-writable and set-group-ID is shared: what is
// created or rewritten there is the group's to read and write, whatever
// the umask; a rewritten file keeps its own bits and group. Anywhere else
// a new file gets 0666 less the umask.
TEST(DosSharedDirectory, FilesMadeThereAreTheGroups) {
  mapped_drive t('T');
  scoped_umask mask(022);
  // Root may give the directory and a file any group; others their own.
  const bool root = geteuid() == 0;
  // Group numbers need not belong to a known group for chown. Without root both are the process's
  // own group, so the group checks cannot tell one from the other and the permission bits carry
  // the test.
  const gid_t board = root ? 4242 : getegid(), other = root ? 4343 : getegid();
  for (const char* d : {"SHARED", "PLAIN", "GROUPW"})
    mkdir(t.host(d).c_str(), 0755);
  ASSERT_EQ(chown(t.host("SHARED").c_str(), static_cast<uid_t>(-1), board), 0);
  chmod(t.host("SHARED").c_str(), 02775);
  chmod(t.host("GROUPW").c_str(), 0775);  // no set-group-ID bit: not shared
  // Written after the set-group-ID bit is in place, so the file takes the directory's group, as
  // the row for OLD.LOG expects.
  test::write_file(t.host("SHARED/OLD.LOG"), "old");
  chmod(t.host("SHARED/OLD.LOG").c_str(), 0644);
  test::write_file(t.host("SHARED/ONE.DIR"), "db");
  ASSERT_EQ(chown(t.host("SHARED/ONE.DIR").c_str(), static_cast<uid_t>(-1),
                  other),
            0);
  chmod(t.host("SHARED/ONE.DIR").c_str(), 0640);
  test::write_file(t.host("PLAIN/TWO.DIR"), "db");
  chmod(t.host("PLAIN/TWO.DIR").c_str(), 0600);

  struct row {
    const char* what;
    const char* path;  // DOS path of what is made
    unsigned perm;
    gid_t group;
    bool temp;  // a temporary file beside path, else dos_open
    unsigned mode = dos_readwrite | dos_create;
  };
  // Shared adds 0060 to the bits: 0666 less 022 is 0644, which becomes 0664, and the 0640 of
  // ONE.DIR becomes 0660. The bits for others stay as they were. Opening OLD.LOG to create widens
  // it from 0644 in the same way.
  const row rows[] = {
      {"new file, shared", "T:\\SHARED\\NEW.LOG", 0664, board, false},
      {"existing file opened to create, shared", "T:\\SHARED\\OLD.LOG", 0664,
       board, false},
      {"existing file opened without create", "T:\\PLAIN\\TWO.DIR", 0600,
       getegid(), false, dos_readwrite},
      {"new file, plain", "T:\\PLAIN\\NEW.LOG", 0644, getegid(), false},
      {"new file, group-writable only", "T:\\GROUPW\\NEW.LOG", 0644, getegid(),
       false},
      {"rewrite, shared: own bits, group added; own group",
       "T:\\SHARED\\ONE.DIR", 0660, other, true},
      {"rewrite, plain: own bits", "T:\\PLAIN\\TWO.DIR", 0600, getegid(),
       true},
      {"new file beside none, shared", "T:\\SHARED\\NONE.DIR", 0664, board,
       true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string temp;
    dos_file f =
        r.temp ? dos_create_temp(r.path, temp) : dos_open(r.path, r.mode);
    ASSERT_TRUE(f) << dos_strerror(dos_last_error());
    const struct stat st = host_stat(f.host_path());
    // 07777 takes in the special bits as well, so a set-group-ID bit carried over to a file would
    // fail here. For a temporary file host_path is the new file, not the target named in the row.
    EXPECT_EQ(st.st_mode & 07777, r.perm);
    EXPECT_EQ(st.st_gid, r.group);
  }
  dos_lock lock = dos_try_lock("T:\\SHARED\\VANTOK.LCK");
  ASSERT_TRUE(lock.held());
  EXPECT_EQ(host_stat(t.host("SHARED/VANTOK.LCK")).st_mode & 0777, 0664u);
  EXPECT_EQ(dos_create_permissions("T:\\SHARED\\A.ZIP"), 0664u);
  EXPECT_EQ(dos_create_permissions("T:\\PLAIN\\A.ZIP"), 0644u);
  EXPECT_EQ(dos_create_permissions("T:\\GROUPW\\A.ZIP"), 0644u);
}

TEST(DosSharedDirectory, DriveHostShowsTheLinuxPathOfAMappedDrive) {
  mapped_drive t('T');
  // Neither directory exists, so this is a mapping of the spelling alone: the drive becomes the
  // root, backslashes become slashes and a closing one is kept.
  EXPECT_EQ(dos_drive_host("T:\\BBS\\DATA\\"), t.root() + "/BBS/DATA/");
  EXPECT_EQ(dos_drive_host("t:BBS"), t.root() + "/BBS");
  EXPECT_EQ(dos_drive_host("BBS\\DATA"), "");
  EXPECT_EQ(dos_drive_host("Q:\\BBS"), "");  // not mapped
}

}  // namespace
}  // namespace vantok
