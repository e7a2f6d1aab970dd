// The idle run (no ticket to take) on a large board against the same on a
// small board of the same kind: start-up must cost a few calls per
// directory of the board, whatever lies above them. Beside the times, the
// status calls each run makes, counted by strace where it is installed.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench.h"
#include "vantok/sample.h"
#include "vantok/text.h"

namespace fs = std::filesystem;

namespace vantok::bench {
namespace {

constexpr int idle_rounds = 7;

// A board of dirs file directories (and networks networks on WWIV 5),
// each directory with an area of its own, no ticket waiting. Deep below
// the root, as a board often lies: the parents are what must not count.
std::string idle_board(const std::string& root, bool wwiv5, int dirs,
                       int networks) {
  const std::string dir = strf("%s/IDLE%s%d/srv/bbs/board", root.c_str(),
                               wwiv5 ? "5" : "4", dirs);
  fs::create_directories(fs::path(dir).parent_path());
  sample_options options;
  options.areas = 3;
  options.tickets = 0;
  options.wwiv5 = wwiv5;
  std::string why;
  if (!write_sample_bbs(dir, options, why)) die(why);
  if (wwiv5) {
    std::vector<wwiv5_network> nets;
    std::vector<std::string> uuids;
    for (int n = 0; n < networks; ++n) {
      uuids.push_back(strf("5d1f3a0e-7c4b-4e8a-9b1d-%012d", n));
      const std::string name = strf("net%02d", n);
      fs::create_directories(dir + "/net/" + name);
      nets.push_back({"fido", name, "net/" + name + "/",
                      static_cast<uint16_t>(n + 1), uuids.back(),
                      strf("21:%d/101@net%02d", n + 1, n)});
    }
    std::vector<wwiv5_dir> list;
    for (int d = 0; d < dirs; ++d) {
      const std::string name = strf("dir%03d", d);
      fs::create_directories(dir + "/dloads/" + name);
      list.push_back({strf("Directory %d", d), name, "dloads/" + name + "/",
                      0, 500, {strf("AREA%03d", d)},
                      uuids[static_cast<size_t>(d % networks)]});
    }
    write_host_file(dir + "/data/networks.json", networks_json(nets));
    write_host_file(dir + "/data/dirs.json", dirs_json(list));
  } else {
    std::vector<sample_dir> list;
    std::vector<sample_area> areas;
    for (int d = 0; d < dirs; ++d) {
      const std::string name = strf("D%03d", d);
      fs::create_directories(dir + "/FILES/" + name);
      list.push_back({name, "FILES\\" + name + "\\", 0});
      areas.push_back({strf("AREA%03d", d), strf("Area %d", d), d});
    }
    write_host_file(dir + "/DATA/DIRS.DAT", dirs_image(list));
    write_host_file(dir + "/VANTOK.INI",
                    ini_text("TICK\\", "0", "1", "7", areas));
  }
  return dir;
}

// The status calls (stat, fstat, newfstatat, statx ...) of one run of the
// program in dir, or -1 without strace.
long status_calls(const std::string& dir) {
  if (access("/usr/bin/strace", X_OK) != 0) return -1;
  const std::string out = dir + "/../strace.txt";
  const auto [seconds, status] =
      run_timed({"/usr/bin/strace", "-f", "-c", "-o", out, program_under_test()},
                dir);
  (void)seconds;
  if (status != 0) return -1;
  std::ifstream in(out);
  std::string line;
  long calls = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    // "% time seconds usecs/call calls [errors] syscall"
    if (w.size() < 5 || w.back().find("stat") == std::string::npos) continue;
    calls += std::stol(w[3]);
  }
  return calls;
}

void idle_pair(const std::string& root, bool wwiv5, int large, int networks,
               std::vector<figure>& out) {
  const std::string small_dir = idle_board(root, wwiv5, 10, 2);
  const std::string large_dir = idle_board(root, wwiv5, large, networks);
  std::vector<double> smalls, larges;
  for (int r = 0; r < idle_rounds; ++r) {
    for (int side = 0; side < 2; ++side) {
      const bool big = (side == 0) == (r % 2 == 0);
      const auto [seconds, status] =
          run_timed({program_under_test()}, big ? large_dir : small_dir);
      if (status != 0)
        die(strf("vantok exited with %d in %s", status,
                 (big ? large_dir : small_dir).c_str()));
      (big ? larges : smalls).push_back(seconds);
    }
  }
  const double s = median(smalls), l = median(larges);
  const char* kind = wwiv5 ? "WWIV 5" : "WWIV 4.x";
  out.push_back({strf("idle run, %s: %d directories / 10", kind, large), l / s,
                 2.0,
                 strf("(%.1f ms against %.1f ms; status calls %ld against "
                      "%ld)",
                      l * 1e3, s * 1e3, status_calls(large_dir),
                      status_calls(small_dir))});
}

}  // namespace

void idle_figures(const std::string& root, std::vector<figure>& out) {
  idle_pair(root, true, 500, 50, out);
  idle_pair(root, false, 464, 2, out);
}

}  // namespace vantok::bench
