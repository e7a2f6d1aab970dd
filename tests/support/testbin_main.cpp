// The program with test hooks, for the tests that run it as a process:
//   VANTOK_TEST_TIME=<seconds since 1970>  fixes the clock;
//   VANTOK_TEST_FAIL_AT=<k>[:<kinds>]      makes the k-th file call fail
//                                           (kinds: a dos_fault_* mask);
//   VANTOK_TEST_KILL_AT=<k>[:<kinds>]      kills the process at that call.
// The release program reads none of these.
#include <cstdlib>

#include "vantok/dos.h"
#include "vantok/dos_seam.h"
#include "vantok/run.h"

namespace {

void arm(const char* spec, bool kill) {
  char* end = nullptr;
  long k = std::strtol(spec, &end, 10);
  unsigned kinds = vantok::dos_fault_all;
  if (end && *end == ':') kinds = static_cast<unsigned>(std::strtoul(end + 1, nullptr, 0));
  vantok::dos_fault_kill(kill);
  vantok::dos_inject_fault(k, kinds);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* t = std::getenv("VANTOK_TEST_TIME"))
    vantok::dos_set_fixed_time(std::strtoll(t, nullptr, 10));
  if (const char* f = std::getenv("VANTOK_TEST_FAIL_AT")) arm(f, false);
  if (const char* f = std::getenv("VANTOK_TEST_KILL_AT")) arm(f, true);
  return vantok::vantok_main(argc, argv);
}
