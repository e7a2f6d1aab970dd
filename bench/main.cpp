// Runs every suite (with --durable, only the durable filing and the alias
// family) and prints one line per figure with its target, then "N passed,
// N failed". The exit status is nonzero when a target is missed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench.h"

namespace vantok::bench {

// Status 2 keeps a run that broke off apart from the 1 that main returns for a missed target.
void die(const std::string& what) {
  std::fprintf(stderr, "vantok_bench: %s\n", what.c_str());
  std::exit(2);
}

// O_CLOEXEC keeps the descriptor out of a program executed while it is open.
int open_or_die(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) die(path + ": " + std::strerror(errno));
  return fd;
}

// The buffer is static, so two threads must not copy at once. A larger chunk is cut to 65536
// bytes, and a short write counts as a failure.
void copy_rest(int in, int out, size_t chunk, const std::string& what) {
  static char buf[64 * 1024];
  chunk = std::min(chunk, sizeof buf);
  for (;;) {
    ssize_t n = read(in, buf, chunk);
    if (n == 0) return;
    if (n < 0 || write(out, buf, static_cast<size_t>(n)) != n)
      die(what + ": " + std::strerror(errno));
  }
}

// Sorts its own copy: durable_feed still pairs its timings by round after taking their medians. An
// even count averages the middle two, so 1, 2, 4, 10 gives 3.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace vantok::bench

int main(int argc, char** argv) {
  using namespace vantok::bench;
  // "--durable", "--areas", "--files", "--idle": that suite alone.
  const bool durable_only = argc == 2 && std::strcmp(argv[1], "--durable") == 0;
  const bool areas_only = argc == 2 && std::strcmp(argv[1], "--areas") == 0;
  const bool files_only = argc == 2 && std::strcmp(argv[1], "--files") == 0;
  const bool idle_only = argc == 2 && std::strcmp(argv[1], "--idle") == 0;
  // A child mode must return before anything is measured or printed here; -1 goes on to the full
  // set of suites.
  if (!durable_only && !areas_only && !files_only && !idle_only)
    if (int status = child_mode(argc, argv); status >= 0) return status;
  std::vector<suite> suites = {database_figures, program_figures,
                               durable_figures};
  if (durable_only) suites = {durable_figures};
  if (areas_only) suites = {areas_figures};
  if (files_only) suites = {file_figures};
  if (idle_only) suites = {idle_suite};

  std::printf("benchmark trees on %s: %s\n",
              std::filesystem::temp_directory_path().c_str(),
              file_system_of(std::filesystem::temp_directory_path()).c_str());
  // Shows the heading before the long measurements even when stdout is a pipe.
  std::fflush(stdout);
  std::vector<figure> figures;
  for (suite s : suites) s(figures);

  int passed = 0, failed = 0;
  for (const figure& f : figures) {
    char target[64] = "(no target)";
    if (f.at_most) {
      // The unrounded value is compared, limit included: against 1.2, 1.204 misses although it
      // prints as 1.20.
      bool met = f.value <= *f.at_most;
      (met ? passed : failed)++;
      std::snprintf(target, sizeof target, "at most %g: %s", *f.at_most,
                    met ? "met" : "MISSED");
    }
    std::printf("%-52s %8.2f   %-22s %s\n", f.name.c_str(), f.value, target,
                f.detail.c_str());
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  // Figures without a target count on neither side, so they cannot change the status.
  return failed == 0 ? 0 : 1;
}
