// What the file system alone charges for filing a feed the way the program
// must file it, measured with bare system calls and nothing of the program:
// the floor under the end-to-end figure. Also names the file system the
// trees live on, since its options decide much of every figure.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench.h"
#include "vantok/text.h"

namespace fs = std::filesystem;

namespace vantok::bench {
namespace {

// Dies naming path and the cause when a call on it failed.
void check(bool ok, const std::string& path) {
  if (!ok) die(path + ": " + std::strerror(errno));
}

void write_or_die(int fd, const char* p, size_t n, const std::string& path) {
  check(write(fd, p, n) == static_cast<ssize_t>(n), path);
}

}  // namespace

std::string file_system_of(const std::string& path) {
  std::error_code ec;
  const std::string target = fs::canonical(path, ec).string();
  std::ifstream mounts("/proc/self/mounts");
  std::string line, best_dir, best;
  while (std::getline(mounts, line)) {
    std::istringstream in(line);
    std::string dev, dir, type, options;
    if (!(in >> dev >> dir >> type >> options)) continue;
    const bool under = target == dir || dir == "/" ||
                       (target.starts_with(dir) && target[dir.size()] == '/');
    if (under && dir.size() >= best_dir.size()) {
      best_dir = dir;
      best = type + " (" + options + ")";
    }
  }
  return best.empty() ? "unknown" : best;
}

double required_operations_seconds(const std::string& root, int n, int areas) {
  const std::string t = root + "/T";
  fs::create_directories(t);
  for (int a = 0; a < areas; ++a)
    fs::create_directories(strf("%s/A%d", root.c_str(), a));

  std::vector<char> file(4096, 'x'), ticket(110, 't');
  for (int i = 0; i < n; ++i) {
    std::string p = strf("%s/F%05d.ZIP", t.c_str(), i);
    int fd = open_or_die(p, O_WRONLY | O_CREAT | O_EXCL);
    write_or_die(fd, file.data(), file.size(), p);
    close(fd);
    p = strf("%s/F%05d.TIC", t.c_str(), i);
    fd = open_or_die(p, O_WRONLY | O_CREAT | O_EXCL);
    write_or_die(fd, ticket.data(), ticket.size(), p);
    close(fd);
  }
  const std::string log_path = root + "/LOG";
  int log = open_or_die(log_path, O_WRONLY | O_CREAT | O_APPEND);
  sync();

  static char buf[1 << 16];
  double s = time_of([&] {
    for (int i = 0; i < n; ++i) {
      const int a = i % areas;
      // Read and delete the ticket.
      std::string tic = strf("%s/F%05d.TIC", t.c_str(), i);
      int fd = open_or_die(tic, O_RDONLY);
      check(read(fd, buf, sizeof buf) >= 0, tic);
      close(fd);
      check(unlink(tic.c_str()) == 0, tic);
      // Rename the file into its area.
      std::string src = strf("%s/F%05d.ZIP", t.c_str(), i);
      std::string dst = strf("%s/A%d/F%05d.ZIP", root.c_str(), a, i);
      check(rename(src.c_str(), dst.c_str()) == 0, dst);
      // One log line; the announcement lines.
      write_or_die(log, buf, 73, log_path);
      std::string work = strf("%s/A%d.TMP", root.c_str(), a);
      int out = open_or_die(work, O_WRONLY | O_CREAT | O_APPEND);
      write_or_die(out, buf, 77, work);
      close(out);
    }
  });
  close(log);
  return s;
}

}  // namespace vantok::bench
