// What the file system alone charges for filing a feed the way the program
// must file it, measured with bare system calls and nothing of the program:
// the floors under the end-to-end figures, without flushes and durable.
// Also names the file system the trees live on, since its options decide
// much of every figure.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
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

void write_fresh_file(const std::string& path, const std::string& bytes) {
  int fd = open_or_die(path, O_WRONLY | O_CREAT | O_EXCL);
  write_or_die(fd, bytes.data(), bytes.size(), path);
  close(fd);
}

void freshen_files(const std::string& dir, const std::string& extension) {
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != extension) continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    fs::remove(e.path());
    write_fresh_file(e.path(), bytes);
  }
}

double durable_floor_seconds(const std::string& root, int n, int areas,
                             size_t file_size, durable_floor_way way) {
  const bool each_file = way.each_file;
  const std::string t = root + "/T", data = root + "/D";
  fs::create_directories(t);
  fs::create_directories(data);
  for (int a = 0; a < areas; ++a)
    fs::create_directories(strf("%s/A%d", root.c_str(), a));
  const std::string ticket(300, 't');
  for (int i = 0; i < n; ++i)
    write_fresh_file(strf("%s/F%05d.TIC", t.c_str(), i), ticket);
  sync();
  // As a mailer leaves them: written just now, nothing flushed.
  const std::string file(file_size, 'x');
  for (int i = 0; i < n; ++i)
    write_fresh_file(strf("%s/F%05d.ZIP", t.c_str(), i), file);

  static char buf[1 << 16];
  const std::string record(144, 'r');
  return time_of([&] {
    // Read each ticket, move its file into its area.
    for (int i = 0; i < n; ++i) {
      std::string tic = strf("%s/F%05d.TIC", t.c_str(), i);
      int fd = open_or_die(tic, O_RDONLY);
      check(read(fd, buf, sizeof buf) >= 0, tic);
      close(fd);
      std::string src = strf("%s/F%05d.ZIP", t.c_str(), i);
      std::string dst =
          strf("%s/A%d/F%05d.ZIP", root.c_str(), i % areas, i);
      check(rename(src.c_str(), dst.c_str()) == 0, dst);
      if (each_file) {
        fd = open_or_die(dst, O_RDONLY);
        check(fsync(fd) == 0, dst);
        close(fd);
      }
    }
    // Write each database once, flushed, beside it and renamed over it.
    for (int a = 0; a < areas; ++a) {
      const std::string db = strf("%s/A%d.DIR", data.c_str(), a);
      const std::string temp = db + ".new";
      int fd = open_or_die(temp, O_WRONLY | O_CREAT | O_EXCL);
      for (int i = a; i < n; i += areas)
        write_or_die(fd, record.data(), record.size(), temp);
      check(fsync(fd) == 0, temp);
      close(fd);
      check(rename(temp.c_str(), db.c_str()) == 0, db);
    }
    // The moved data once per file system (all of it is on one), then
    // every changed directory.
    if (!each_file) {
      int fd = open_or_die(root, O_RDONLY | O_DIRECTORY);
      check(syncfs(fd) == 0, root);
      close(fd);
    }
    auto flush_dir = [](const std::string& dir) {
      int fd = open_or_die(dir, O_RDONLY | O_DIRECTORY);
      check(fsync(fd) == 0, dir);
      close(fd);
    };
    for (int a = 0; a < areas; ++a)
      flush_dir(strf("%s/A%d", root.c_str(), a));
    flush_dir(data);
    // Only then the tickets go.
    std::atomic<int> next{0};
    auto remove_tickets = [&] {
      for (int i; (i = next.fetch_add(1)) < n;) {
        std::string tic = strf("%s/F%05d.TIC", t.c_str(), i);
        check(unlink(tic.c_str()) == 0, tic);
      }
    };
    std::vector<std::thread> helpers;
    if (way.tickets_at_once)
      for (int h = 0; h < 7; ++h) helpers.emplace_back(remove_tickets);
    remove_tickets();
    for (std::thread& h : helpers) h.join();
    flush_dir(t);
  });
}

}  // namespace vantok::bench
