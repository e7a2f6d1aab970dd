// The seam under the DOS file services: every operating-system call of the
// DOS layer goes through this table, so that a caller can stand in a table
// of its own (the tests count the calls, make any one of them fail, kill
// the process at it or cut the power there).
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>

namespace vantok {

struct dos_syscalls {
  int (*open)(const char* path, int flags, unsigned mode);
  long (*read)(int fd, void* buf, size_t n);
  long (*write)(int fd, const void* buf, size_t n);
  long long (*lseek)(int fd, long long offset, int whence);
  int (*close)(int fd);
  int (*rename_noreplace)(const char* from, const char* to);
  int (*rename_replace)(const char* from, const char* to);
  // The real unlink is called from several threads at once where many
  // files go together; a stand-in only ever from one thread, in order.
  int (*unlink)(const char* path);
  int (*ftruncate)(int fd, long long length);
  // Files and directories alike.
  int (*fsync)(int fd);
  // Status of a path (links followed), of the entry itself, of an open
  // file, and of a name in an open directory (fstatat's flags).
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*fstat)(int fd, struct stat* st);
  int (*fstatat)(int dirfd, const char* name, struct stat* st, int flags);
  DIR* (*opendir)(const char* path);
  // nullptr at the end (errno unchanged) or on failure (errno set).
  dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
  int (*mkdir)(const char* path, unsigned mode);
  int (*fchmod)(int fd, unsigned mode);
  // flock(2): LOCK_EX, LOCK_NB, LOCK_UN.
  int (*flock)(int fd, int operation);
  // Sets the umask and returns the one before.
  unsigned (*umask)(unsigned mask);
  // clock_gettime(2) of the clock given, in nanoseconds.
  long long (*clock_ns)(int clock_id);
  int (*getpid)();
  // Makes path the current directory.
  int (*chdir)(const char* path);
  // fchown(2); (unsigned)-1 leaves that id as it is.
  int (*fchown)(int fd, unsigned owner, unsigned group);
  // futimens(2): the access and modification times of an open file.
  int (*futimens)(int fd, const struct timespec times[2]);
  // syncfs(2): everything written on the file system that holds fd, data
  // and directories alike, put on the disk.
  int (*syncfs)(int fd);
  // Up to n bytes from in's position to out's, copied by the kernel
  // (copy_file_range(2), else sendfile(2)), both positions moved on: the
  // count copied, 0 at in's end, -1 on failure. EXDEV or EOPNOTSUPP when the
  // kernel copies nothing between these two files, left as they were. A
  // stand-in table may leave it null: files are then copied by read and
  // write.
  long (*copy_range)(int in, int out, size_t n);
};

// The real calls.
const dos_syscalls& dos_real_syscalls();
// The table in use.
const dos_syscalls& dos_installed_syscalls();
// Installs a table (nullptr: the real calls again), in place of whatever
// table was installed. The table must outlive its use.
void dos_set_syscalls(const dos_syscalls* calls);

}  // namespace vantok
