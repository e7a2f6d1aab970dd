// One run at a time: the lock on VANTOK.LCK in the main directory; and
// before anything changes, the files a run must be able to write.
#include <cerrno>
#include <string>

#include "vantok/dos.h"
#include "vantok/kit.h"
#include "vantok/run.h"
#include "vantok/run_files.h"
#include "vantok/text.h"

namespace vantok {
namespace {

// How to mend a file of the main directory that could not be used.
std::string fix_for(int err, const char* file) {
  if (err == EACCES || err == EPERM)
    return strf(
        "let the user that runs vantok write %s and the BBS's main "
        "directory; for a board shared with the mailer's user, put both "
        "users in the board's group, make the directory group-writable "
        "with the set-group-ID bit (chmod 2775) and the file group-writable "
        "(chmod g+rw %s)",
        file, file);
  if (err == EROFS)
    return "the file system is mounted read-only; mount it read-write";
  if (err == ENOSPC || err == EDQUOT) return "the disk is full; make room";
  return strf("mend the cause, or remove %s if it is not a file", file);
}

// A start-up failure: the cause and its fix on standard error; the run
// ends with errorlevel 1.
int cannot(const std::string& what, int err, const char* file) {
  od_stderr_printf("vantok: %s (%s); nothing done: %s.\n", what.c_str(),
                   dos_strerror(err).c_str(), fix_for(err, file).c_str());
  return 1;
}

}  // namespace

int take_run_lock(dos_lock& lock) {
  lock = dos_try_lock(run_lock_file);
  if (lock.held()) return 0;
  // Nothing is touched: no log entry, no file of the BBS.
  if (lock.state() == dos_lock_busy) {
    od_stderr_printf(
        "vantok: %s is held by another run of VANTOK; nothing "
        "done.\n",
        run_lock_file);
    return 4;
  }
  return cannot(strf("cannot lock %s", run_lock_file), lock.error(),
                run_lock_file);
}

int check_run_files() {
  const char* journal = the_run_files.journal.name;
  if (!od_log_ready())
    return cannot(strf("cannot open the log %s", od_control().od_logfile_name),
                  dos_last_error(), od_control().od_logfile_name);
  // A journal that a run ended early left is read and removed; a new one is
  // made for every batch: both need the main directory's write permission.
  dos_file left = dos_open(journal, dos_read | dos_regular);
  if (!left && dos_last_error() != ENOENT)
    return cannot(
        strf("cannot read %s, the journal of a run that ended early", journal),
        dos_last_error(), journal);
  left.close();
  if (!dos_may_write(""))
    return cannot(strf("cannot create the journal %s in the BBS's main "
                       "directory",
                       journal),
                  dos_last_error(), journal);
  return 0;
}

}  // namespace vantok
