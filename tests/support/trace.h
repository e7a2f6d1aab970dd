// The calls a run of the test build wrote to its VANTOK_TEST_TRACE file,
// read back so that a test can find the call to strike.
#pragma once

#include <string>
#include <vector>

namespace vantok::test {

// One counted call of a run: its kind (one dos_fault_* bit, as the
// injector classes it) and the host path it names or the file it works on.
struct call {
  unsigned kind = 0;
  std::string path;
};

// Every call of the trace file, in the order the injector counted them.
std::vector<call> read_trace(const std::string& file);

}  // namespace vantok::test
