// Runs every suite and prints one line per figure with its target, then
// "N passed, N failed". The exit status is nonzero when a target is missed.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench.h"

namespace vantok::bench {

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace vantok::bench

int main(int argc, char** argv) {
  using namespace vantok::bench;
  if (int status = child_mode(argc, argv); status >= 0) return status;
  const suite suites[] = {database_figures, program_figures};

  std::printf("benchmark trees on %s: %s\n",
              std::filesystem::temp_directory_path().c_str(),
              file_system_of(std::filesystem::temp_directory_path()).c_str());
  std::fflush(stdout);
  std::vector<figure> figures;
  for (suite s : suites) s(figures);

  int passed = 0, failed = 0;
  for (const figure& f : figures) {
    char target[64] = "(no target)";
    if (f.at_most) {
      bool met = f.value <= *f.at_most;
      (met ? passed : failed)++;
      std::snprintf(target, sizeof target, "at most %g: %s", *f.at_most,
                    met ? "met" : "MISSED");
    }
    std::printf("%-52s %8.2f   %-22s %s\n", f.name.c_str(), f.value, target,
                f.detail.c_str());
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
