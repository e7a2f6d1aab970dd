// DOS file services on POSIX.
//
// Everything above this layer reaches the file system only through these
// calls. Paths are DOS paths: '\' and '/' both separate components, a
// leading "X:" names the host directory given by the environment variable
// VANTOK_DRIVE_X (an unmapped drive holds no files), and every component is
// matched without regard to case (an exact-case entry wins, otherwise the
// first case-insensitive match in byte order). A created file takes the
// spelling given for its last component.
//
// Every failure is returned to the caller; dos_last_error() then holds the
// errno value of the cause and dos_strerror() its text, as errno does: it is
// set only by a failing call (never cleared by one that succeeds), so a
// caller reads it at once, before any other call of this layer. Closing a
// file by its destructor records nothing, so a file going out of scope never
// replaces the cause being read. Nothing here prints.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantok/result.h"

namespace vantok {

// Open modes, combined with '|'. Exactly one of dos_read / dos_readwrite.
enum : unsigned {
  dos_read = 1u << 0,        // open for reading only
  dos_readwrite = 1u << 1,   // open for reading and writing
  dos_create = 1u << 2,      // create when missing (0666 less the umask;
                             // see dos_open for a shared directory)
  dos_truncate = 1u << 3,    // empty the file when present
  dos_text = 1u << 4,        // text mode: reads drop CR and end at Ctrl-Z,
                             // writes turn LF into CR LF; else binary
  dos_append = 1u << 5,      // every write goes to the current end
  dos_exclusive = 1u << 6,   // with dos_create: fail when the file exists
  dos_as_spelled = 1u << 7,  // the last component is used as given, without
                             // a search for another case (writers of fresh
                             // trees, where that search of a large directory
                             // per file would make the writing quadratic)
  dos_regular = 1u << 8,     // only a regular file, checked on the opened
                             // descriptor: a symbolic link fails with ELOOP,
                             // a directory with EISDIR, a FIFO, device or
                             // socket with ENXIO (never waiting on a FIFO);
                             // always so with dos_readwrite, so that nothing
                             // is ever written through a link
};

enum : int { dos_seek_set = 0, dos_seek_cur = 1, dos_seek_end = 2 };

// errno value of the most recent failure reported by this layer.
int dos_last_error();
// Text of an errno value ("No such file or directory"); ELOOP and ENXIO
// say what dos_regular found.
std::string dos_strerror(int err);

class dos_lock;

class dos_looks;
namespace dos_detail {
struct looks_memo;
looks_memo& looks_of(dos_looks& looks);
}  // namespace dos_detail

// What start-up learns of the board's directories, kept for the checks
// that follow one another there: the tick directory's, the holding of the
// board's directories, who else may write them. Each asks about the same
// few hundred directories; with one of these passed to all, each directory
// is looked at once. Only directories found there (not links) are kept, so
// a missing one is looked for again; made for one start-up and dropped
// with it, since the directories may change after it.
class dos_looks {
 public:
  dos_looks();
  ~dos_looks();
  dos_looks(const dos_looks&) = delete;
  dos_looks& operator=(const dos_looks&) = delete;
  // Forgets every look: for after this process made a directory there.
  void forget();

 private:
  friend dos_detail::looks_memo& dos_detail::looks_of(dos_looks& looks);
  std::unique_ptr<dos_detail::looks_memo> memo_;
};

// What the system tells of a file.
struct dos_status {
  int64_t size;   // length in bytes
  int64_t mtime;  // last change of the data, seconds since 1970
  int64_t ctime;  // last change of the data or the entry, likewise
  long mtime_ns;  // the nanoseconds of the two times
  long ctime_ns;
  unsigned perm;    // permission bits (07777)
  bool regular;     // a regular file
  bool directory;   // a directory
  bool link;        // a symbolic link (only from dos_status_of)
  uint64_t device;  // with inode: the same file while both agree
  uint64_t inode;
  uint64_t links;  // names the file has (hard links)
  // This user owns it, or is root: its permission bits can be changed.
  bool mine;
};

// Names are compared as DOS compares them: ASCII letters in capitals, every
// other byte as it is.
inline char upcase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
inline std::string upcase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upcase(c);
  return out;
}
// The other way, for boards whose own names are in lower case.
inline std::string downcase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}
inline bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upcase(a[i]) != upcase(b[i])) return false;
  return true;
}
// A 64-bit hash of a name (FNV-1a) without regard to case: names that
// same_name calls equal hash alike.
inline uint64_t name_hash(std::string_view name) {
  uint64_t h = 14695981039346656037ull;
  for (char c : name) {
    h ^= static_cast<unsigned char>(upcase(c));
    h *= 1099511628211ull;
  }
  return h;
}

// An open file. Move-only; the destructor closes it.
// dos_file::copy_from: read and write must do the copy.
inline constexpr long dos_copy_by_hand = -2;

class dos_file {
 public:
  dos_file() = default;
  dos_file(dos_file&& other) noexcept;
  dos_file& operator=(dos_file&& other) noexcept;
  dos_file(const dos_file&) = delete;
  dos_file& operator=(const dos_file&) = delete;
  ~dos_file();

  bool is_open() const { return fd_ >= 0; }
  explicit operator bool() const { return is_open(); }

  // Reads up to n bytes (in text mode: n characters after CR removal; the
  // data ends at the first Ctrl-Z, nothing after it is delivered until a
  // seek). Binary reads are one read call each and may return less than n.
  // Returns the count stored, 0 at the end of the data, -1 on failure.
  long read(void* buf, size_t n);
  // Writes n bytes (text mode: each LF stored as CR LF, in one write call).
  // Returns the number of the caller's bytes stored; less than n (or -1) on
  // failure.
  long write(const void* buf, size_t n);
  // Copies up to n bytes from in's position to this file's within the
  // kernel, both positions moved on (binary files only): the count copied,
  // 0 at in's end, -1 on failure, or dos_copy_by_hand when the kernel
  // copies nothing between these two files, both then left as they were.
  long copy_from(dos_file& in, size_t n);
  // Moves to offset from whence (dos_seek_*); in text mode this forgets the
  // read-ahead and a Ctrl-Z met. False on failure.
  bool seek(long offset, int whence);
  // Current position as a byte offset in the file (text mode: the raw
  // offset of the next character to be read); -1 on failure.
  long tell();
  // Length of the file in bytes; -1 on failure. The position is kept.
  long length();
  // Cuts the file to length bytes and moves to its new end. False on
  // failure.
  bool truncate(long length);
  // Asks the system to put the file's data on the disk. False on failure.
  bool sync();
  // Takes flock(LOCK_EX) on the open file, waiting for another holder, as
  // WWIV 5 takes it for each read or write of its files; unlock gives it
  // up (closing does too). False on failure.
  bool lock();
  bool unlock();
  // Status of the open file (not of whatever its name names now). False on
  // failure.
  bool status(dos_status& st);
  // The status of a file opened for reading as it was opened (asked then);
  // for any other, as status() tells it now. False on failure.
  bool opened_status(dos_status& st);
  // Sets the permission bits (07777 at most) of the open file. False on
  // failure.
  bool set_permissions(unsigned perm);
  // Sets the open file's modification time (seconds since 1970 and their
  // nanoseconds); its access time stays. False on failure.
  bool set_mtime(int64_t mtime, long mtime_ns = 0);
  // Closes the file (nothing happens when it is not open). False when the
  // close reported a failure.
  bool close();
  // Host path the file was opened under.
  const std::string& host_path() const { return host_path_; }

 private:
  friend dos_file dos_open(std::string_view path, unsigned mode);
  friend dos_file dos_create_temp(std::string_view near_path,
                                  std::string& temp_path);
  friend dos_lock dos_try_lock(std::string_view path);
  friend class dos_lock;
  friend struct dos_command_access;  // hands the descriptor to a command
  // Closes without recording a failure (destructor, assignment).
  void release();
  size_t unread() const;  // read-ahead bytes not yet delivered
  void drop_readahead();
  // Moves the descriptor back over unread read-ahead, so that a write lands
  // where the caller's reading stopped.
  bool sync_position();

  int fd_ = -1;
  unsigned mode_ = 0;
  bool eof_ = false;  // text mode: Ctrl-Z or the end seen
  std::string host_path_;
  std::vector<char> rbuf_;  // text mode read-ahead
  size_t rpos_ = 0;
  std::optional<dos_status> opened_;  // opened for reading: its status then
};

// Status of the entry a DOS path names, a symbolic link itself rather than
// what it points to. False on failure (ENOENT when there is none).
bool dos_status_of(std::string_view path, dos_status& st,
                  dos_looks* looks = nullptr);

// What recognises a file a note or journal names, whatever its name holds
// by then: its file system and size, and its inode, or for a file that a
// later step removes (a ticket, a received file that was copied, a posted
// work file) its modification time instead: a removal that a power cut
// undoes brings back the file, its bytes and its times, but not on every
// file system its inode number. An unknown one (size -1) recognises
// nothing.
struct file_id {
  uint64_t device = 0;
  uint64_t inode = 0;  // 0 when timed
  int64_t size = -1;
  int64_t mtime = 0;  // with mtime_ns, when timed
  int32_t mtime_ns = 0;
  bool timed = false;
};
// The identity of the file of that status; by its time when timed.
file_id id_of(const dos_status& st, bool timed);
// Whether the status is of the file id names.
bool is_file(const dos_status& st, const file_id& id);
// What a DOS path holds against id: that very file, another, none, or a
// look that failed (its cause in dos_last_error()), which must never be
// taken for either of the others.
enum class file_look { same, other, none, failed };
file_look look_for(std::string_view path, const file_id& id);
// Deletes the file at a DOS path while it is the one id names, with one
// look at it: same when it was deleted; other or none when another file,
// or nothing, has the name (left as it is); failed when the look or the
// deletion failed (its cause in dos_last_error()).
file_look dos_delete_same(std::string_view path, const file_id& id);
// A file to delete while it is the one id names.
struct named_file {
  std::string path;
  file_id id;
};
// What deleting one of them found: the look as dos_delete_same() tells it,
// and for failed, its own cause.
struct deletion {
  file_look look = file_look::failed;
  int err = 0;
};
// Deletes each file as dos_delete_same() would; the results in the list's
// order. Every file is looked at first, here; with the real system calls
// the deletions then run several at once, in no set order among
// themselves, so that where freeing a file waits for the disk (a file
// system mounted with discard) the waits overlap. A stand-in for the
// unlink call (a test's) is called from this thread alone, one file after
// the other.
std::vector<deletion> dos_delete_all_same(const std::vector<named_file>& files);

// Reads up to n bytes, going on after short reads: fewer only at the end
// of the data. -1 on failure.
long dos_read_full(dos_file& f, void* buf, size_t n);
// Reads everything from f's position to its end into out (replacing what
// it held). False on failure.
bool dos_read_rest(dos_file& f, std::string& out);
// Writes all n bytes (dos_file::write goes on after short writes); false
// when fewer were stored.
inline bool write_all(dos_file& f, const void* buf, size_t n) {
  return f.write(buf, n) == static_cast<long>(n);
}

// Splits a DOS path after its last separator (or after "X:"): the
// directory part keeps its trailing separator.
void dos_split_last(std::string_view path, std::string_view& dir,
                    std::string_view& name);

// What text mode stores for text: CR LF for every LF.
std::string dos_text_image(std::string_view text);

// Opens a DOS path. On failure the result is not open and
// dos_last_error() tells why.
//
// A shared directory is one that is group-writable and has the
// set-group-ID bit (chmod 2775): the set-up of a board that a mailer's user
// and the BBS's user both write. Whether a file is shared is decided by the
// directory it lies in, and nothing else. Every file opened with
// dos_create in a shared directory (and every file of dos_create_temp and
// dos_try_lock there) is made group-readable and -writable, whatever the
// umask, when this user owns it (root: always); the directory gives a new
// file its group. Elsewhere a new file gets 0666 less the umask.
dos_file dos_open(std::string_view path, unsigned mode);

// Creates a new, empty file with a unique name in the directory of
// near_path, for reading and writing in binary mode; its DOS path is
// returned in temp_path. The name begins with "." so that ordinary
// searches do not see it, and is ".", near_path's name, "." and a suffix of
// "~" and five letters or digits (see dos_temp_target). When near_path
// exists, the new file takes its permission bits and its group (when this
// user may give it that group), so that the file renamed over near_path
// keeps both; otherwise 0666 less the umask. In a shared directory (see
// dos_open) group read and write are added either way.
dos_file dos_create_temp(std::string_view near_path, std::string& temp_path);

// Whether a name (without a directory) is one that dos_create_temp makes,
// so that a run can find the temporary files a killed run left.
bool dos_is_temp(std::string_view name);
// For such a name, the name of the file it was made for ("FOO.ZIP" for
// ".FOO.ZIP.~k3x9a"); "" for any other name, and for a temporary file made
// for a name too long to be part of its own.
std::string dos_temp_target(std::string_view name);
// Deletes the temporary files that rewrites of the file name (in the
// current directory) left when they were stopped.
void dos_delete_temporaries_of(std::string_view name);

// The permission bits a file created now in the directory of path gets
// ("" and a bare name: the current directory): 0666 less the umask, and in
// a shared directory also group read and write (see dos_open).
unsigned dos_create_permissions(std::string_view path = {});

// Whether this user may write the file or directory path ("" is the
// current directory; for a directory: create and remove entries in it), as
// its owner, group and permission bits tell; root may write anything.
// Nothing is written to find out, so an access control list or a read-only
// mount is not seen. False with dos_last_error() EACCES when the bits
// forbid it, or the cause when path cannot be examined.
bool dos_may_write(std::string_view path);

// DOS attribute bits, as a directory search reports and admits them.
enum : unsigned {
  dos_attr_readonly = 0x01,  // the owner may not write (root included)
  dos_attr_hidden = 0x02,    // a name beginning with "."
  dos_attr_system = 0x04,    // never reported on this system
  dos_attr_volume = 0x08,
  dos_attr_directory = 0x10,
  dos_attr_archive = 0x20,  // reported for every regular file
  dos_attr_normal = 0x00,
  // Not an attribute: a search for names alone. A regular file the listing
  // tells as one is not examined; its size reads 0xFFFFFFFF (unknown), its
  // time 0, and it is never reported read-only.
  dos_find_names = 0x100,
};

struct dos_found {
  std::string name;   // the entry's name as stored on disk
  uint32_t size;      // length in bytes (saturated at 0xFFFFFFFF)
  unsigned attrib;    // dos_attr_* bits
  int64_t mtime = 0;  // last modification, seconds since 1970 (UTC)
};

// Searches for the entries matching pattern, replacing the contents of
// out: the directory part is resolved as any path, the last component may
// hold '*' and '?' and is matched without regard to case (a final ".*" also
// admits names without an extension, so "*.*" finds every file). Regular files
// always qualify (read-only ones and archived ones too); hidden files only when
// mask has dos_attr_hidden, directories only when it has dos_attr_directory
// ("." and ".." are never reported); a hidden directory needs both bits.
// Symbolic links count as what they point to; anything else is never found.
// The matches come back in byte order of their names. Returns false only
// when the directory cannot be read (a missing directory gives true and no
// matches).
bool dos_find(std::string_view pattern, unsigned mask,
              std::vector<dos_found>& out);
// The same, a part at a time: the first limit matches (at least one) whose
// names come after after in byte order, in that order; more tells whether
// others were left out. A directory of any size is walked in parts of
// bounded memory: each part starts after the last name of the one before.
bool dos_find_after(std::string_view pattern, unsigned mask,
                    std::string_view after, size_t limit,
                    std::vector<dos_found>& out, bool& more);

// Calls each with the name of every entry of the directory dir ("" is the
// current one) but "." and "..", as the system lists them, none examined:
// a listing far cheaper than dos_find's, for what only needs the names.
// True also for a missing directory (no names); false when it cannot be
// read.
bool dos_each_name(std::string_view dir,
                   const std::function<void(std::string_view)>& each);
// 1 when a file (normal or hidden, not a directory) matches path, which
// may hold wildcards; 0 otherwise. Nothing is opened.
int16_t exist(std::string_view path);
// The same, telling a failure apart from absence: 1 when a file matches, 0
// when none does, -1 when that cannot be told (dos_last_error() says why).
// For a caller that must not take an unreadable directory for an empty one.
int dos_exists(std::string_view path);
// dos_exists for a caller above this layer: whether a file matches path,
// or, when that cannot be told, the failure naming path and its cause.
result<bool> dos_look(std::string_view path);

// Renames a file. Never replaces an existing target: fails with EEXIST.
// Across file systems it fails with EXDEV and changes nothing: the caller
// copies instead.
// With mode dos_as_spelled the target's last component is used as given,
// not matched against another case.
bool dos_rename(std::string_view from, std::string_view to, unsigned mode = 0);
// Renames a file over an existing target in one step (used to put a
// finished temporary file in place of the file it replaces); mode as for
// dos_rename.
bool dos_replace(std::string_view from, std::string_view to, unsigned mode = 0);
// Deletes a file.
bool dos_delete(std::string_view path);
// Creates a directory (its parent must exist); the last component keeps the
// spelling given. True also when a directory of that name is already there.
bool dos_make_dir(std::string_view path);

// Puts a directory's entries on the disk (files created, renamed or
// deleted in it), so that those changes survive a power cut. dir is a
// directory's DOS path, with or without its final separator ("" is the
// current directory). False on failure.
bool dos_sync_dir(std::string_view dir);
// The same for the directory that holds the file path names.
bool dos_sync_dir_of(std::string_view path);
// Puts everything written on the file system that holds the directory dir
// (as for dos_sync_dir) on the disk: every file's data and every
// directory's entries there, in one flush. False on failure, also when an
// earlier write there could not reach the disk.
bool dos_sync_file_system(std::string_view dir);

// The identities (device, inode) of the directory dir names ("" is the
// current directory) and of every directory above it up to the root, in
// that order, as the system resolves them (symbolic links followed, so two
// spellings of one directory give the same list). Empty when dir cannot be
// examined (dos_last_error() tells why).
std::vector<std::pair<uint64_t, uint64_t>> dos_dir_lineage(
    std::string_view dir);
// The identity (device, inode) of the directory dir names ("" is the
// current directory), symbolic links followed: the first of its lineage, in
// one look. None when dir cannot be examined (dos_last_error() tells why).
// With looks, a directory looked at before is not looked at again.
std::optional<std::pair<uint64_t, uint64_t>> dos_dir_id(
    std::string_view dir, dos_looks* looks = nullptr);

// An exclusive lock on a lock file, held while the object lives. The
// kernel releases it when the process ends in any way, a kill included, so
// a lock file left behind never blocks a later run. The file itself stays.
enum dos_lock_state : int {
  dos_lock_held,   // this object holds the lock
  dos_lock_busy,   // another holder has it (another process, or another
                   // dos_lock in this one)
  dos_lock_error,  // the file could not be opened or locked; see error()
};
class dos_lock {
 public:
  dos_lock() = default;
  dos_lock(dos_lock&& other) noexcept;
  dos_lock& operator=(dos_lock&& other) noexcept;
  dos_lock(const dos_lock&) = delete;
  dos_lock& operator=(const dos_lock&) = delete;
  ~dos_lock() { release(); }

  dos_lock_state state() const { return state_; }
  bool held() const { return state_ == dos_lock_held; }
  // errno value of the cause when state() is dos_lock_error (EWOULDBLOCK
  // when busy), 0 when held.
  int error() const { return err_; }
  // Gives the lock up now (nothing happens when it is not held).
  void release();

 private:
  friend dos_lock dos_try_lock(std::string_view path);
  dos_file file_;
  dos_lock_state state_ = dos_lock_error;
  int err_ = EBADF;
};
// Takes the lock on the regular file path (created when missing, as
// dos_open creates) without waiting for it.
dos_lock dos_try_lock(std::string_view path);

// A directory held open and reached through its descriptor while the
// object lives: every path of this layer that starts with the directory's
// DOS spelling (as given to dos_pin_dir, compared without regard to case)
// or with the host path it resolved to reaches the directory that was
// opened, whatever its name holds by then: a rename of the directory, or a
// link or another directory put under its name, changes nothing of what
// those paths reach. Host paths this layer gives back (dos_host_path,
// dos_file::host_path) name the directory by its host path as resolved
// then. Make pins after any dos_change_dir: a relative spelling means the
// entries of the directory current when it was pinned.
enum dos_pin_state : int {
  dos_pin_held,     // open, and every path in it goes through it
  dos_pin_missing,  // nothing of that name: every path in it stays missing
                    // while the object lives (ENOENT)
  dos_pin_link,     // the name is a symbolic link, which is never followed
  dos_pin_foreign,  // another user's directory that is not shared (see
                    // dos_open): its owner could change it under the run
  dos_pin_no_proc,  // /proc/self/fd cannot reach the descriptor (/proc is
                    // not mounted)
  dos_pin_failed,   // it could not be opened; see error()
};
class dos_pinned_dir {
 public:
  dos_pinned_dir() = default;
  dos_pinned_dir(dos_pinned_dir&& other) noexcept;
  dos_pinned_dir& operator=(dos_pinned_dir&& other) noexcept;
  dos_pinned_dir(const dos_pinned_dir&) = delete;
  dos_pinned_dir& operator=(const dos_pinned_dir&) = delete;
  ~dos_pinned_dir() { release(); }

  dos_pin_state state() const { return state_; }
  // Whether paths in it are served by the pin (held, or missing).
  bool pinned() const { return id_ != 0; }
  // errno value of the cause when not held.
  int error() const { return err_; }
  // Lets the directory go: its paths are resolved by name again.
  void release();

 private:
  friend dos_pinned_dir dos_pin_dir(std::string_view dir, unsigned how);
  int fd_ = -1;
  long id_ = 0;
  dos_pin_state state_ = dos_pin_failed;
  int err_ = EBADF;
};
// How dos_pin_dir takes a directory, combined with '|'.
enum : unsigned {
  dos_pin_own_links = 1u << 0,  // a last component that is a link of this
                                // user's or root's is followed (anyone
                                // else's is dos_pin_link)
  dos_pin_any_owner = 1u << 1,  // another user's directory is taken too
};
// Pins the directory a DOS path names (its last component not followed
// when it is a symbolic link, unless how says so; the directories above it
// as any path). A path without components (the current directory) cannot
// be pinned (EINVAL). Where pinned directories lie in one another, a path
// goes through the deepest.
dos_pinned_dir dos_pin_dir(std::string_view dir, unsigned how = 0);

// Makes the directory the current one: relative DOS paths start there.
bool dos_change_dir(std::string_view path);
// The drive letter (upper case) of a path on a drive that no VANTOK_DRIVE_X
// maps; 0 for a path without a drive or on a mapped one.
char dos_unmapped_drive(std::string_view path);

// The Linux path that a path on a mapped drive stands for, as written: the
// drive's directory and the rest with '/' between ("C:\BBS\DATA\" with
// VANTOK_DRIVE_C=/srv/c gives "/srv/c/BBS/DATA/"), whether or not it
// exists; "" for a path without a drive or on an unmapped one.
std::string dos_drive_host(std::string_view path);

// The host path that a DOS path names: existing components are resolved
// without regard to case; a missing last component keeps the spelling
// given. Nothing when the path cannot name a file (unmapped drive, a
// missing directory above the last component).
std::optional<std::string> dos_host_path(std::string_view path);

// Clock. Seconds since 1970-01-01 00:00:00 UTC.
int64_t dos_time();
// The system's own clock, which file times are measured by, also while
// tests fix dos_time().
int64_t dos_real_time();
// Nanoseconds of a clock that only moves forward, for measuring how long
// something takes; its start is arbitrary.
int64_t dos_monotonic_ns();
struct dos_datetime {
  int year;     // e.g. 2003
  int month;    // 1-12
  int day;      // 1-31
  int hour;     // 0-23
  int minute;   // 0-59
  int second;   // 0-60
  int weekday;  // 0 = Sunday
};
// Local date and time of t, honouring TZ.
dos_datetime dos_localtime(int64_t t);
// Stands in the clock that dos_time() reads (nullptr: the system's again);
// dos_real_time() stays the system's.
void dos_set_clock(int64_t (*now)());

}  // namespace vantok

namespace vantok {

// A file's new content written beside it and put in its place whole, so
// that a reader, a failure or a crash sees the old file or the new one,
// never a part. The temporary file (see dos_create_temp) is made when the
// object is; the caller writes it through file(); put_in_place() flushes
// it and renames it over the target. Whatever is not put in place (a
// failure at any step, or the object going without it) is removed.
enum : unsigned {
  dos_rewrite_replace = 1u << 0,    // over an existing target; without it
                                    // an existing target fails with EEXIST
  dos_rewrite_sync_dir = 1u << 1,   // the directory flushed after the rename
  dos_rewrite_unflushed = 1u << 2,  // the file is closed without a flush
                                    // (for what a later flush covers)
};
class dos_rewrite {
 public:
  explicit dos_rewrite(std::string_view target);
  dos_rewrite(const dos_rewrite&) = delete;
  dos_rewrite& operator=(const dos_rewrite&) = delete;
  ~dos_rewrite() { discard(); }

  // Whether the temporary file was made (dos_last_error() tells why not).
  explicit operator bool() const { return !temp_.empty(); }
  dos_file& file() { return file_; }
  const std::string& temp_path() const { return temp_; }

  // Flushes (unless dos_rewrite_unflushed) and closes the temporary file,
  // then renames it to the target; how holds dos_rewrite_* bits, spelling
  // dos_as_spelled or 0 (as for dos_rename). False on failure, the
  // temporary removed and dos_last_error() telling the cause; a failure to
  // flush the directory leaves the new file in place.
  bool put_in_place(unsigned how, unsigned spelling = 0);
  // Flushes and closes the temporary file, which stays for the caller to
  // rename: its DOS path is returned, "" on failure (the file removed).
  std::string keep(dos_status* st = nullptr);
  // Removes the temporary file now (nothing happens when there is none).
  void discard();

 private:
  std::string target_;
  std::string temp_;
  dos_file file_;
};

}  // namespace vantok

namespace vantok {

// The CRC-32 of ZIP and zlib of n bytes, going on from crc (0 for the first bytes): the
// CRC of a file is that of its pieces, each given the CRC so far.
uint32_t crc32_of(const void* bytes, size_t n, uint32_t crc = 0);
inline uint32_t crc32_of(std::string_view bytes, uint32_t crc = 0) {
  return crc32_of(bytes.data(), bytes.size(), crc);
}

}  // namespace vantok
