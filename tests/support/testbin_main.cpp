// The program with test hooks, for the tests that run it as a process:
//   VANTOK_TEST_TIME=<seconds since 1970>  fixes the clock;
//   VANTOK_TEST_FAIL_AT=<k>[:<kinds>]      makes the k-th file call fail
//                                           (kinds: a dos_fault_* mask);
//   VANTOK_TEST_KILL_AT=<k>[:<kinds>]      kills the process at that call;
//   VANTOK_TEST_DENY=<name>                 every open of a file of that
//                                           name fails with EACCES (even
//                                           for root).
// The release program reads none of these.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vantok/dos.h"
#include "vantok/dos_seam.h"
#include "vantok/run.h"

namespace {

const char* denied = nullptr;
vantok::dos_syscalls deny_calls;

int deny_open(const char* path, int flags, unsigned mode) {
  const char* base = std::strrchr(path, '/');
  if (std::strcmp(base ? base + 1 : path, denied) == 0) {
    errno = EACCES;
    return -1;
  }
  return vantok::dos_default_syscalls().open(path, flags, mode);
}

void arm(const char* plan, bool kill) {
  char* end = nullptr;
  long k = std::strtol(plan, &end, 10);
  unsigned kinds = vantok::dos_fault_all;
  if (end && *end == ':')
    kinds = static_cast<unsigned>(std::strtoul(end + 1, nullptr, 0));
  vantok::dos_fault_kill(kill);
  vantok::dos_inject_fault(k, kinds);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* t = std::getenv("VANTOK_TEST_TIME"))
    vantok::dos_set_fixed_time(std::strtoll(t, nullptr, 10));
  if (const char* f = std::getenv("VANTOK_TEST_FAIL_AT")) arm(f, false);
  if (const char* f = std::getenv("VANTOK_TEST_KILL_AT")) arm(f, true);
  if ((denied = std::getenv("VANTOK_TEST_DENY")) != nullptr) {
    deny_calls = vantok::dos_default_syscalls();
    deny_calls.open = deny_open;
    vantok::dos_set_syscalls(&deny_calls);
  }
  return vantok::vantok_main(argc, argv);
}
