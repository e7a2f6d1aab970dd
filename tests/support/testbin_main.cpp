// The program with test hooks, for the tests that run it as a process:
//   VANTOK_TEST_TIME=<seconds since 1970>  fixes the clock;
//   VANTOK_TEST_FAIL_AT=<k>[:<kinds>]      makes the k-th file call fail
//                                           (kinds: a dos_fault_* mask);
//   VANTOK_TEST_KILL_AT=<k>[:<kinds>]      kills the process at that call;
//   VANTOK_TEST_POWER_AT=<k>[:<kinds>[:<seed>]]
//                                           cuts the power at that call:
//                                           what was not made durable is
//                                           undone (in pieces chosen by the
//                                           seed; 0, the default, loses all
//                                           of it) and the process dies;
//   VANTOK_TEST_DENY=<name>                 every open of a file of that
//                                           name fails with EACCES (even
//                                           for root).
// The release program reads none of these.
#include <cerrno>
#include <cstdint>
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

enum class strike { fail, kill, power };

void arm(const char* plan, strike how) {
  char* end = nullptr;
  long k = std::strtol(plan, &end, 10);
  unsigned kinds = vantok::dos_fault_all;
  uint64_t seed = 0;
  if (end && *end == ':') {
    kinds = static_cast<unsigned>(std::strtoul(end + 1, &end, 0));
    if (end && *end == ':') seed = std::strtoull(end + 1, nullptr, 0);
  }
  vantok::dos_fault_kill(how == strike::kill);
  vantok::dos_fault_power(how == strike::power, seed);
  vantok::dos_inject_fault(k, kinds);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* t = std::getenv("VANTOK_TEST_TIME"))
    vantok::dos_set_fixed_time(std::strtoll(t, nullptr, 10));
  // The injector wraps the table installed before it.
  if ((denied = std::getenv("VANTOK_TEST_DENY")) != nullptr) {
    deny_calls = vantok::dos_default_syscalls();
    deny_calls.open = deny_open;
    vantok::dos_set_syscalls(&deny_calls);
  }
  if (const char* f = std::getenv("VANTOK_TEST_FAIL_AT")) arm(f, strike::fail);
  if (const char* f = std::getenv("VANTOK_TEST_KILL_AT")) arm(f, strike::kill);
  if (const char* f = std::getenv("VANTOK_TEST_POWER_AT"))
    arm(f, strike::power);
  return vantok::vantok_main(argc, argv);
}
