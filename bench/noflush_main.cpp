// vantok with every flush to the disk left out: the benchmark's measure of
// what the flushes cost. Built with the benchmarks only, never installed.
#include "vantok/dos_seam.h"
#include "vantok/run.h"

int main(int argc, char** argv) {
  static vantok::dos_syscalls calls = vantok::dos_real_syscalls();
  calls.fsync = [](int) { return 0; };
  calls.syncfs = [](int) { return 0; };
  vantok::dos_set_syscalls(&calls);
  return vantok::vantok_main(argc, argv);
}
