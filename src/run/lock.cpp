// One run at a time: the lock on VANTOK.LCK in the main directory.
#include <string>

#include "vantok/dos.h"
#include "vantok/kit.h"
#include "vantok/run.h"

namespace vantok {

dos_lock take_run_lock() {
  dos_lock lock = dos_try_lock(run_lock_file);
  if (lock.held()) return lock;
  // Nothing is touched: no log entry, no file of the BBS.
  if (lock.state() == dos_lock_busy)
    od_stderr_printf(
        "vantok: %s is held by another run of VANTOK; nothing "
        "done.\n",
        run_lock_file);
  else
    od_stderr_printf("vantok: cannot lock %s: %s; nothing done.\n",
                     run_lock_file, dos_strerror(lock.error()).c_str());
  od_exit(4, 0);
}

}  // namespace vantok
