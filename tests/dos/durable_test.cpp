// The pieces a crash-safe filing is built from: opening only regular
// files, the status and permission bits of an open file, moves that never
// replace, flushing a directory, the run's lock, and temporary names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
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
using test::scoped_umask;
using test::write_file;

// ELOOP for a link, ENXIO for a FIFO or device and EISDIR for a directory let a caller tell why a
// name was refused. LEAK.ZIP points at a file that could be read, so its refusal comes from the
// link itself and not from what lies behind it.
TEST(DosRegular, OpensOnlyARegularFileAndNeverWaits) {
  mapped_drive t('T');
  write_file(t.host("Plain.Zip"), "data");
  write_file(t.host("secret"), "private");
  ASSERT_EQ(symlink(t.host("secret").c_str(), t.host("LEAK.ZIP").c_str()), 0);
  // The target is relative, so creating through this link would make a file called missing in the
  // drive's root, which the check after the loop looks for.
  ASSERT_EQ(symlink("missing", t.host("DANGLE.ZIP").c_str()), 0);
  ASSERT_EQ(mkfifo(t.host("PIPE.ZIP").c_str(), 0666), 0);
  ASSERT_EQ(mkdir(t.host("DIR.ZIP").c_str(), 0777), 0);
  struct {
    const char* path;
    unsigned mode;
    int err;  // 0: opens
  } cases[] = {
      {"T:\\PLAIN.ZIP", dos_read, 0},
      {"T:\\PLAIN.ZIP", dos_readwrite, 0},
      {"T:\\LEAK.ZIP", dos_read, ELOOP},
      {"T:\\LEAK.ZIP", dos_readwrite, ELOOP},
      {"T:\\DANGLE.ZIP", dos_readwrite | dos_create, ELOOP},
      // A FIFO without a writer would block an ordinary open for ever.
      {"T:\\PIPE.ZIP", dos_read, ENXIO},
      {"T:\\PIPE.ZIP", dos_readwrite, ENXIO},
      {"T:\\DIR.ZIP", dos_read, EISDIR},
      {"T:\\DIR.ZIP", dos_readwrite, EISDIR},
      {"\\dev\\null", dos_read, ENXIO},
      {"T:\\NEW.ZIP", dos_readwrite | dos_create, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    dos_file f = dos_open(c.path, c.mode | dos_regular);
    EXPECT_EQ(f.is_open(), c.err == 0);
    if (c.err != 0) {
      EXPECT_EQ(dos_last_error(), c.err);
    }
  }
  EXPECT_FALSE(file_exists(t.host("missing")));
  // Without the flag a link is followed, as before.
  EXPECT_TRUE(dos_open("T:\\LEAK.ZIP", dos_read));
}

TEST(DosStatus, OfTheOpenFileAndOfAName) {
  mapped_drive t('T');
  scoped_umask mask(022);
  write_file(t.host("FOO.ZIP"), "12345");
  ASSERT_EQ(chmod(t.host("FOO.ZIP").c_str(), 0600), 0);
  ASSERT_EQ(symlink("FOO.ZIP", t.host("LINK.ZIP").c_str()), 0);
  dos_file f = dos_open("T:\\foo.zip", dos_readwrite | dos_regular);
  ASSERT_TRUE(f);
  dos_status st{};
  ASSERT_TRUE(f.status(st));
  EXPECT_EQ(st.size, 5);
  EXPECT_EQ(st.perm, 0600u);
  EXPECT_TRUE(st.regular);
  EXPECT_FALSE(st.directory);
  EXPECT_LE(std::llabs(st.ctime - dos_real_time()), 5);
  EXPECT_LE(std::llabs(st.mtime - dos_real_time()), 5);

  // The name now names another file; the open one is still the one told.
  ASSERT_TRUE(dos_rename("T:\\FOO.ZIP", "T:\\OLD.ZIP"));
  write_file(t.host("FOO.ZIP"), "other content");
  dos_status again{}, by_name{};
  ASSERT_TRUE(f.status(again));
  EXPECT_EQ(again.size, 5);
  ASSERT_TRUE(dos_status_of("T:\\OLD.ZIP", by_name));
  EXPECT_EQ(by_name.inode, st.inode);
  EXPECT_EQ(by_name.device, st.device);
  ASSERT_TRUE(dos_status_of("T:\\FOO.ZIP", by_name));
  EXPECT_NE(by_name.inode, st.inode);

  // The bits a copy would have had, set on the open file.
  EXPECT_EQ(dos_create_permissions(), 0644u);
  ASSERT_TRUE(f.set_permissions(dos_create_permissions()));
  ASSERT_TRUE(f.status(st));
  EXPECT_EQ(st.perm, 0644u);
  EXPECT_FALSE(f.set_permissions(010000));
  EXPECT_EQ(dos_last_error(), EINVAL);

  // Opened for reading, the file's status as it was opened is kept; what
  // is written to it later shows in its status now.
  {
    dos_file r = dos_open("T:\\OLD.ZIP", dos_read | dos_regular);
    ASSERT_TRUE(r);
    ASSERT_TRUE(f.seek(0, dos_seek_end));
    ASSERT_EQ(f.write("678", 3), 3);
    dos_status opened{}, now{};
    ASSERT_TRUE(r.opened_status(opened));
    ASSERT_TRUE(r.status(now));
    EXPECT_EQ(opened.size, 5);
    EXPECT_EQ(now.size, 8);
    EXPECT_EQ(opened.inode, now.inode);
    r.close();
    EXPECT_FALSE(r.opened_status(opened));
  }

  ASSERT_TRUE(dos_status_of("T:\\LINK.ZIP", by_name));
  EXPECT_TRUE(by_name.link);
  EXPECT_FALSE(by_name.regular);
  EXPECT_FALSE(dos_status_of("T:\\NONE.ZIP", by_name));
  EXPECT_EQ(dos_last_error(), ENOENT);
}

TEST(DosRename, AcrossFileSystemsTellsSoAndChangesNothing) {
  mapped_drive t('T');
  test::TempDir other_fs;  // TMPDIR; /dev/shm is another file system
  std::string shm = "/dev/shm/vantok-test-" + std::to_string(getpid());
  struct stat a {
  }, b{};
  // Evaluated left to right: stat fills b once the directory exists, and the device numbers are
  // compared after both stats worked. Equal devices would let the rename succeed, and the test
  // would show nothing.
  if (mkdir(shm.c_str(), 0700) != 0 || stat(shm.c_str(), &b) != 0 ||
      stat(t.root().c_str(), &a) != 0 || a.st_dev == b.st_dev) {
    rmdir(shm.c_str());
    GTEST_SKIP() << "no second file system at hand: this test needs a tmpfs "
                    "on /dev/shm apart from TMPDIR's file system";
  }
  setenv("VANTOK_DRIVE_S", shm.c_str(), 1);
  write_file(t.host("BIG.ZIP"), "bytes");
  EXPECT_FALSE(dos_rename("T:\\BIG.ZIP", "S:\\BIG.ZIP"));
  // EXDEV is how a caller learns that a rename cannot do this move. There is no hidden copy: the
  // source keeps its bytes and nothing appears at the target.
  EXPECT_EQ(dos_last_error(), EXDEV);
  EXPECT_EQ(read_file(t.host("BIG.ZIP")), "bytes");
  EXPECT_FALSE(file_exists(shm + "/BIG.ZIP"));
  unsetenv("VANTOK_DRIVE_S");
  rmdir(shm.c_str());
}

TEST(DosSyncDir, FlushesADirectoryThroughTheSeam) {
  mapped_drive t('T');
  write_file(t.host("Files/One/A.ZIP"), "a");
  // With 0 the calls named in the mask are counted and none is made to fail; with 1, as further
  // down, the first of them fails with EIO.
  dos_inject_fault(0, dos_fault_sync | dos_fault_open | dos_fault_close);
  EXPECT_TRUE(dos_sync_dir("T:\\FILES\\ONE\\"));
  EXPECT_TRUE(dos_sync_dir("T:\\files\\one"));
  EXPECT_TRUE(dos_sync_dir_of("T:\\FILES\\ONE\\A.ZIP"));
  EXPECT_EQ(dos_fault_count(), 9);  // open, fsync and close, three times
  dos_inject_fault(1, dos_fault_sync);
  EXPECT_FALSE(dos_sync_dir("T:\\FILES"));
  EXPECT_EQ(dos_last_error(), EIO);
  dos_set_syscalls(nullptr);

  EXPECT_FALSE(dos_sync_dir("T:\\NONE\\"));
  EXPECT_EQ(dos_last_error(), ENOENT);
  EXPECT_FALSE(dos_sync_dir("T:\\FILES\\ONE\\A.ZIP"));
  EXPECT_EQ(dos_last_error(), ENOTDIR);

  // A name without a directory part lies in the current directory, so that is what both calls must
  // flush. The working directory belongs to the whole process and is put back before cwd is
  // removed and later tests run.
  test::TempDir cwd;
  std::string old = std::filesystem::current_path();
  ASSERT_EQ(chdir(cwd.path().c_str()), 0);
  EXPECT_TRUE(dos_sync_dir(""));  // the current directory
  EXPECT_TRUE(dos_sync_dir_of("VANTOK.LOG"));
  ASSERT_EQ(chdir(old.c_str()), 0);

  // A file's own flush counts as a flush too.
  dos_file f = dos_open("T:\\FILES\\ONE\\A.ZIP", dos_readwrite);
  dos_inject_fault(0, dos_fault_sync);
  EXPECT_TRUE(f.sync());
  EXPECT_EQ(dos_fault_count(), 1);
  dos_set_syscalls(nullptr);
}

// Runs fn in a child process; its exit status (128 + signal when killed).
template <typename Fn>
int in_child(Fn fn) {
  // _exit ends the child without running the test program's exit handlers or flushing output
  // copied from the parent. The result of fn passes through an exit status, so just its low 8 bits
  // arrive: true comes back as 1.
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

TEST(DosLock, OneHolderAtATimeReleasedByAnyEnd) {
  mapped_drive t('T');
  scoped_umask mask(022);
  dos_lock first = dos_try_lock("T:\\VANTOK.LCK");
  ASSERT_EQ(first.state(), dos_lock_held) << dos_strerror(first.error());
  struct stat st {};
  ASSERT_EQ(stat(t.host("VANTOK.LCK").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // Another process, and another lock in this one, find it busy.
  EXPECT_EQ(in_child([] {
              return dos_try_lock("T:\\vantok.lck").state() == dos_lock_busy;
            }),
            1);
  // POSIX record locks do not conflict within one process, so this check would fail if the lock
  // were built on them.
  dos_lock second = dos_try_lock("T:\\VANTOK.LCK");
  EXPECT_EQ(second.state(), dos_lock_busy);
  EXPECT_EQ(second.error(), EWOULDBLOCK);

  // Moving hands over the hold, and release gives it up while the object still lives. The next try
  // for the lock is a temporary that ends with its statement, which leaves the file free for the
  // child below.
  dos_lock moved = std::move(first);
  EXPECT_FALSE(first.held());
  EXPECT_TRUE(moved.held());
  moved.release();
  EXPECT_FALSE(moved.held());
  EXPECT_TRUE(dos_try_lock("T:\\VANTOK.LCK").held());

  // A holder killed outright leaves the lock free; the file stays.
  int ready[2];
  // The child writes a byte once it has tried the lock. Without waiting for it, the parent could
  // look before the child holds the lock and find it free.
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dos_lock held = dos_try_lock("T:\\VANTOK.LCK");
    char c = held.held() ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  EXPECT_EQ(dos_try_lock("T:\\VANTOK.LCK").state(), dos_lock_busy);
  kill(pid, SIGKILL);
  // Once the child is reaped its descriptors are closed, so the next attempt cannot race with its
  // end.
  waitpid(pid, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_TRUE(dos_try_lock("T:\\VANTOK.LCK").held());
  EXPECT_TRUE(file_exists(t.host("VANTOK.LCK")));

  struct {
    const char* path;
    int err;
  } failures[] = {{"T:\\NODIR\\VANTOK.LCK", ENOENT}, {"T:\\", EISDIR}};
  for (const auto& f : failures) {
    SCOPED_TRACE(f.path);
    dos_lock l = dos_try_lock(f.path);
    EXPECT_EQ(l.state(), dos_lock_error);
    EXPECT_EQ(l.error(), f.err);
  }
  // A failing lock call is reported as an error and not as busy, so a caller does not mistake a
  // fault for another run at work.
  dos_inject_fault(1, dos_fault_lock);
  dos_lock l = dos_try_lock("T:\\VANTOK.LCK");
  EXPECT_EQ(l.state(), dos_lock_error);
  EXPECT_EQ(l.error(), EIO);
  dos_set_syscalls(nullptr);
}

TEST(DosTemp, NamesItMakesAreKnownAgain) {
  mapped_drive t('T');
  std::string temp;
  dos_file f = dos_create_temp("T:\\FILES\\FOO.ZIP", temp);
  EXPECT_FALSE(f);  // no such directory
  ASSERT_TRUE(dos_make_dir("T:\\FILES"));
  f = dos_create_temp("T:\\FILES\\FOO.ZIP", temp);
  ASSERT_TRUE(f);
  std::string name = temp.substr(temp.rfind('\\') + 1);
  EXPECT_TRUE(dos_is_temp(name)) << name;
  EXPECT_EQ(dos_temp_target(name), "FOO.ZIP");

  // The shape is a dot, the target's name, then .~ and five lower-case letters or digits. The name
  // may be left out together with its dot, as in .~zzzzz, but ..~a1b2c with an empty name is
  // refused, and .FOO.~a1b2 is one character short.
  struct {
    const char* name;
    bool temp;
    const char* target;
  } cases[] = {
      {".FOO.ZIP.~a1b2c", true, "FOO.ZIP"},
      {".X.~00000", true, "X"},
      {".~zzzzz", true, ""},  // made for a name too long to be in it
      {".profile", false, ""},
      {".FOO.ZIP.~A1B2C", false, ""},  // capitals are never made
      {".FOO.ZIP.a1b2c3", false, ""},
      {"FOO.ZIP.~a1b2c", false, ""},
      {"..~a1b2c", false, ""},
      {".FOO.~a1b2", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dos_is_temp(c.name), c.temp);
    // An empty target does not mean the name is no temporary: .~zzzzz and .profile both give one,
    // and dos_is_temp tells them apart.
    EXPECT_EQ(dos_temp_target(c.name), c.target);
  }
}

// Every call of the layer reaches the system through the table: with a
// table that fails every file call, nothing is found, opened or changed,
// and the clock is the table's.
TEST(DosSeamTable, NothingBypassesTheTable) {
  mapped_drive t('T');
  write_file(t.host("TICK/A.TIC"), "ticket");
  static dos_syscalls none;
  none = dos_real_syscalls();
  // The comma expression sets errno and then yields the call's failure value. The lambdas capture
  // nothing, which lets them convert to plain function pointers.
  none.open = [](const char*, int, unsigned) -> int { return errno = EIO, -1; };
  none.stat = [](const char*, struct stat*) -> int { return errno = EIO, -1; };
  none.lstat = none.stat;
  none.fstat = [](int, struct stat*) -> int { return errno = EIO, -1; };
  none.fstatat = [](int, const char*, struct stat*, int) -> int {
    return errno = EIO, -1;
  };
  none.opendir = [](const char*) -> DIR* { return errno = EIO, nullptr; };
  none.mkdir = [](const char*, unsigned) -> int { return errno = EIO, -1; };
  none.rename_noreplace = [](const char*, const char*) -> int {
    return errno = EIO, -1;
  };
  none.rename_replace = none.rename_noreplace;
  none.unlink = [](const char*) -> int { return errno = EIO, -1; };
  none.clock_ns = [](int) -> long long { return 1041775507ll * 1000000000; };
  dos_set_syscalls(&none);

  std::vector<dos_found> found;
  EXPECT_FALSE(dos_find("T:\\TICK\\*.TIC", 0, found));
  EXPECT_FALSE(dos_find("T:\\TICK\\A.TIC", 0, found));
  EXPECT_EQ(exist("T:\\TICK\\A.TIC"), 0);
  EXPECT_EQ(dos_exists("T:\\TICK\\A.TIC"), -1);  // not "no such file"
  EXPECT_EQ(dos_last_error(), EIO);
  EXPECT_FALSE(dos_open("T:\\TICK\\A.TIC", dos_read));
  EXPECT_FALSE(dos_host_path("T:\\TICK\\A.TIC"));
  dos_status st{};
  EXPECT_FALSE(dos_status_of("T:\\TICK\\A.TIC", st));
  EXPECT_FALSE(dos_make_dir("T:\\NEW"));
  EXPECT_FALSE(dos_sync_dir("T:\\TICK"));
  EXPECT_FALSE(dos_try_lock("T:\\VANTOK.LCK").held());
  EXPECT_FALSE(dos_rename("T:\\TICK\\A.TIC", "T:\\TICK\\A.BAD"));
  EXPECT_FALSE(dos_delete("T:\\TICK\\A.TIC"));
  EXPECT_EQ(dos_real_time(), 1041775507);
  EXPECT_EQ(dos_time(), 1041775507);
  dos_set_syscalls(nullptr);
  EXPECT_EQ(dos_exists("T:\\TICK\\A.TIC"), 1);
  EXPECT_EQ(dos_exists("T:\\TICK\\B.TIC"), 0);
  EXPECT_EQ(read_file(t.host("TICK/A.TIC")), "ticket");
  EXPECT_FALSE(file_exists(t.host("NEW")));
  EXPECT_FALSE(file_exists(t.host("VANTOK.LCK")));
}

// The injector wraps the table installed before it, a test's own included.
TEST(DosSeamTable, InjectorWrapsTheInstalledTable) {
  mapped_drive t('T');
  write_file(t.host("A.DAT"), "a");
  write_file(t.host("B.DAT"), "b");
  static dos_syscalls deny;
  deny = dos_real_syscalls();
  // Refuses one file with EACCES, while the injector fails calls with EIO, so the error code tells
  // which layer stopped an open.
  deny.open = [](const char* path, int flags, unsigned mode) -> int {
    if (std::string(path).ends_with("/A.DAT")) return errno = EACCES, -1;
    return dos_real_syscalls().open(path, flags, mode);
  };
  dos_set_syscalls(&deny);
  dos_inject_fault(0, dos_fault_open);
  EXPECT_FALSE(dos_open("T:\\A.DAT", dos_read));
  EXPECT_EQ(dos_last_error(), EACCES);
  EXPECT_TRUE(dos_open("T:\\B.DAT", dos_read));
  EXPECT_EQ(dos_fault_count(), 2);
  dos_inject_fault(1, dos_fault_open);  // armed again: still over deny
  EXPECT_FALSE(dos_open("T:\\B.DAT", dos_read));
  EXPECT_EQ(dos_last_error(), EIO);
  // The one fault was spent on B.DAT, so this open gets through the injector and meets deny. Had
  // arming again put the real table beneath, A.DAT would open.
  EXPECT_FALSE(dos_open("T:\\A.DAT", dos_read));
  EXPECT_EQ(dos_last_error(), EACCES);
  dos_set_syscalls(nullptr);
  EXPECT_TRUE(dos_open("T:\\A.DAT", dos_read));
}

}  // namespace
}  // namespace vantok
