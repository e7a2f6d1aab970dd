// The program against a plain copy of the same bytes: the run's copy of a
// large received file against the same work by bare system calls and cp,
// whole runs of vantok /P on generated BBSes against one cp
// of their files, the time per ticket as the feed grows, and peak memory.
//
// Every tree lives on the file system of the temporary directory and stays
// until the end: freeing thousands of files between two measurements would
// make the next one pay for the file system's bookkeeping of them. Before
// each measured interval the file system is synced, so that both sides start
// with nothing dirty and the files read are in the page cache.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench.h"
#include "vantok/bbs.h"
#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/kit.h"
#include "vantok/sample.h"
#include "vantok/text.h"
#include "vantok/tic.h"

namespace fs = std::filesystem;

namespace vantok::bench {
namespace {

constexpr int copy_runs = 7;
constexpr long copy_bytes = 256l << 20;
constexpr const char* time_tool = "/usr/bin/time";

struct child_result {
  double seconds = 0;
  double peak_mib = 0;  // 0 when not measured
  int status = -1;      // exit status, -1 when it did not exit
};

// Runs argv in cwd with stdin and stdout on /dev/null (not a terminal).
// With memory, the child runs under /usr/bin/time, whose own small image is
// what the child starts from, so its peak is the child's alone (the
// harness's fork would otherwise count in it); without the tool, getrusage
// gives an upper bound.
child_result run_child(std::vector<std::string> argv, const std::string& cwd,
                       bool memory) {
  const std::string rss_file = fs::temp_directory_path() /
                               ("vantok-bench-rss-" + std::to_string(getpid()));
  bool with_tool = memory && access(time_tool, X_OK) == 0;
  if (with_tool)
    argv.insert(argv.begin(), {time_tool, "-f", "%M", "-o", rss_file});
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  child_result r;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) die("fork: " + std::string(std::strerror(errno)));
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage use{};
  if (wait4(pid, &status, 0, &use) != pid) die("wait4 failed");
  std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
  r.seconds = d.count();
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  if (memory) {
    r.peak_mib = use.ru_maxrss / 1024.0;
    if (with_tool) {
      if (FILE* f = std::fopen(rss_file.c_str(), "r")) {
        long kib = 0;
        if (std::fscanf(f, "%ld", &kib) == 1) r.peak_mib = kib / 1024.0;
        std::fclose(f);
      }
      fs::remove(rss_file);
    }
  }
  return r;
}

std::string self_path() { return fs::read_symlink("/proc/self/exe"); }

// Reads a file once, so that it is in the page cache.
void warm(const std::string& path) {
  static char buf[1 << 16];
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) die("cannot read " + path);
  while (read(fd, buf, sizeof buf) > 0) {
  }
  close(fd);
}

void write_big_file(const std::string& path) {
  std::string block(1 << 20, '\0');
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<char>((i * 2654435761u) >> 13);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) die("cannot create " + path);
  for (long done = 0; done < copy_bytes;
       done += static_cast<long>(block.size()))
    if (write(fd, block.data(), block.size()) !=
        static_cast<ssize_t>(block.size()))
      die("cannot write " + path);
  close(fd);
}

void remove_if_there(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// The run's copy of a received file it cannot move, as a batch makes it:
// from the open file, beside its destination with the CRC-32 taken on the
// way and flushed (copy_beside), then renamed into place. False when it
// failed.
bool run_copy(const std::string& from, const std::string& to) {
  dos_file in = dos_open(from, dos_read | dos_regular);
  dos_status st{};
  if (!in || !in.status(st)) return false;
  uint32_t crc = 0;
  result<file_copy> copy = copy_beside(in, st, to, &crc);
  if (!copy) return false;
  in.close();
  return dos_rename(copy->temp, to);
}

// The chunks of the run's copy without the program around them: read and
// write 25,000 bytes at a time through one buffer.
void plain_chunked_copy(const std::string& from, const std::string& to) {
  int in = open_or_die(from, O_RDONLY);
  int out = open_or_die(to, O_WRONLY | O_CREAT | O_EXCL);
  copy_rest(in, out, 25000, "copy of " + from);
  close(in);
  close(out);
}

// What the run's copy does, by bare system calls at the machine's speed:
// 128 KiB blocks into a new file beside to, the CRC-32 of each (libdeflate,
// the fastest on hand), the file's modification time, a flush, a rename
// into place. The CRC-32.
uint32_t bare_durable_copy(const std::string& from, const std::string& to) {
  static char buf[128 * 1024];
  const std::string temp =
      fs::path(to).replace_filename("." + fs::path(to).filename().string());
  int in = open_or_die(from, O_RDONLY);
  int out = open_or_die(temp, O_WRONLY | O_CREAT | O_EXCL);
  uint32_t crc = 0;
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0 || write(out, buf, static_cast<size_t>(n)) != n)
      die("copy of " + from + ": " + std::strerror(errno));
    crc = libdeflate_crc32(crc, buf, static_cast<size_t>(n));
  }
  struct stat st {};
  if (fstat(in, &st) != 0) die("copy of " + from + ": " + std::strerror(errno));
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (futimens(out, times) != 0 || fsync(out) != 0)
    die("copy of " + from + ": " + std::strerror(errno));
  close(out);
  close(in);
  if (rename(temp.c_str(), to.c_str()) != 0)
    die("copy of " + from + ": " + std::strerror(errno));
  return crc;
}

// Reads the file through once in blocks of 128 KiB, as cat does, and
// throws the bytes away.
void read_through(const std::string& path) {
  static char buf[128 * 1024];
  int fd = open_or_die(path, O_RDONLY);
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) {
  }
  if (n < 0) die("cannot read " + path);
  close(fd);
}

// The CRC-32 of the hot file as a ticket's Crc has it checked, against
// reading it alone (cat > /dev/null); and the run's copy against cp plus
// that CRC (the medians of cp's copies of it and the run's, flushed).
void crc_figures(const std::string& big, double cp_seconds,
                 double copy_seconds, std::vector<figure>& out) {
  warm(big);
  std::vector<double> ours, reads;
  for (int i = 0; i < copy_runs; ++i) {
    auto ours_once = [&] {
      ours.push_back(time_of([&] {
        dos_file in = dos_open(big, dos_read | dos_regular);
        if (!in || !crc_of_open_file(in)) die("cannot read " + big);
      }));
    };
    auto read_once = [&] { reads.push_back(time_of([&] { read_through(big); })); };
    if (i % 2 == 0) {
      ours_once();
      read_once();
    } else {
      read_once();
      ours_once();
    }
  }
  // Shown beside it: zlib's CRC-32 in 25,000-byte blocks, as the check was
  // once made.
  std::vector<double> zlibs;
  for (int i = 0; i < copy_runs; ++i)
    zlibs.push_back(time_of([&] {
      static char buf[25000];
      int fd = open_or_die(big, O_RDONLY);
      uLong crc = crc32(0, nullptr, 0);
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0)
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buf),
                    static_cast<uInt>(n));
      close(fd);
    }));
  const double c = median(ours), r = median(reads), z = median(zlibs);
  out.push_back({"the run's CRC-32 of a hot file / reading it alone", c / r, 1.5,
                 strf("(CRC %.1f ms, read %.1f ms, %.1f GiB/s)", c * 1e3,
                      r * 1e3, copy_bytes / c / (1 << 30))});
  out.push_back({"  zlib's CRC-32 in 25,000-byte blocks / reading it alone",
                 z / r, std::nullopt, strf("(%.1f ms)", z * 1e3)});
  out.push_back({"the run's copy / cp and the CRC-32 alone, 256 MiB",
                 copy_seconds / (cp_seconds + c), 1.1,
                 strf("(copy %.1f ms, cp %.1f ms)", copy_seconds * 1e3,
                      cp_seconds * 1e3)});
}

// The run's copy against the same work by bare system calls, of the same
// 256 MiB file into the same directory, alternating, the median of each;
// beside them a plain chunked loop and cp; then the run's copy's peak
// memory in a child.
void copy_figures(const std::string& root, std::vector<figure>& out) {
  const std::string dir = root + "/COPY";
  fs::create_directories(dir);
  const std::string big = dir + "/BIG.BIN";
  write_big_file(big);
  sync();
  warm(big);

  std::vector<double> ours, theirs, plain, bare;
  for (int i = 0; i < copy_runs; ++i) {
    remove_if_there(dir + "/CP.BIN");
    sync();
    child_result cp = run_child({"/bin/cp", big, dir + "/CP.BIN"}, "", false);
    if (cp.status != 0) die("cp of " + big + " failed");
    theirs.push_back(cp.seconds);

    // The run's copy and the bare calls take turns at going first, so that
    // neither always follows cp.
    auto ours_once = [&] {
      remove_if_there(dir + "/OURS.BIN");
      sync();
      bool copied = false;
      ours.push_back(
          time_of([&] { copied = run_copy(big, dir + "/OURS.BIN"); }));
      if (!copied) die("the run's copy of " + big + " failed");
    };
    auto bare_once = [&] {
      remove_if_there(dir + "/BARE.BIN");
      sync();
      bare.push_back(
          time_of([&] { (void)bare_durable_copy(big, dir + "/BARE.BIN"); }));
    };
    if (i % 2 == 0) {
      ours_once();
      bare_once();
    } else {
      bare_once();
      ours_once();
    }
    remove_if_there(dir + "/PLAIN.BIN");
    sync();
    plain.push_back(
        time_of([&] { plain_chunked_copy(big, dir + "/PLAIN.BIN"); }));
  }
  remove_if_there(dir + "/PLAIN.BIN");
  remove_if_there(dir + "/BARE.BIN");
  remove_if_there(dir + "/CP.BIN");
  remove_if_there(dir + "/OURS.BIN");
  const double a = median(ours), b = median(theirs), p = median(plain),
               d = median(bare);
  out.push_back(
      {"the run's copy / the same by bare calls, 256 MiB", a / d, 1.1,
       strf("(run's copy %.1f ms, bare calls %.1f ms)", a * 1e3, d * 1e3)});
  // Shown beside it: what the CRC and the flush cost on this machine, and
  // what 25,000-byte chunks alone (the size the copy once took) cost
  // against cp's one in-kernel copy (copy_file_range).
  out.push_back({"  the bare calls / plain 25,000-byte read/write loop", d / p,
                 std::nullopt, strf("(loop %.1f ms)", p * 1e3)});
  out.push_back({"  plain 25,000-byte read/write loop / cp", p / b,
                 std::nullopt, strf("(cp %.1f ms)", b * 1e3)});

  crc_figures(big, b, a, out);

  sync();
  child_result mem =
      run_child({self_path(), "--copy", big, dir + "/MEM.BIN"}, "", true);
  if (mem.status != 0) die("the run's copy in the child failed");
  out.push_back(
      {"peak memory of the run's copy, 256 MiB (MiB)", mem.peak_mib, 8.0, ""});
  remove_if_there(dir + "/MEM.BIN");
  remove_if_there(big);
}

// One record entered into a database of 32,766 records, in a child.
void enter_memory_figure(const std::string& root, std::vector<figure>& out) {
  const std::string dir = root + "/ENTER";
  fs::create_directories(dir + "/DATA");
  write_host_file(dir + "/DATA/BENCH.DIR", database_image(32766));
  sync();
  warm(dir + "/DATA/BENCH.DIR");
  child_result mem = run_child({self_path(), "--enter", dir}, "", true);
  if (mem.status != 0) die("entering the record in the child failed");
  out.push_back({"peak memory of one record entered, 32,766 records (MiB)",
                 mem.peak_mib, 8.0, ""});
}

struct run_result {
  int tickets;
  double run_seconds;
  double cp_seconds;
  double peak_mib;
  double floor_seconds;  // the same filing by bare system calls
};

// A generated BBS of 10 areas (or the number given) and n tickets of 4 KiB
// files: one cp of its files into one directory, then the program (vantok
// /P, or the one given) on it.
run_result end_to_end(const std::string& root, int n,
                      const char* program = VANTOK_BINARY,
                      const char* suffix = "", int areas = 10) {
  const std::string dir = root + "/BBS" + std::to_string(n) + suffix;
  sample_options options;
  options.areas = areas;
  options.tickets = n;
  options.file_size = 4096;
  options.faults = false;
  std::string why;
  if (!write_sample_bbs(dir, options, why)) die(why);

  std::vector<std::string> cp = {"/bin/cp", "-t",
                                 root + "/CP" + std::to_string(n) + suffix};
  fs::create_directories(cp.back());
  for (const auto& e : fs::directory_iterator(dir + "/TICK"))
    if (e.path().extension() == ".ZIP") cp.push_back(e.path().filename());
  if (cp.size() != static_cast<size_t>(n) + 3) die("sample files missing");
  sync();
  child_result c = run_child(cp, dir + "/TICK", false);
  if (c.status != 0) die("cp of the sample files failed");

  sync();
  child_result r = run_child({program, "/P"}, dir, true);
  if (r.status != 0)
    die(strf("vantok /P exited with %d in %s", r.status, dir.c_str()));
  size_t filed = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir + "/FILES"))
    filed += e.is_regular_file();
  if (filed != static_cast<size_t>(n) || !fs::is_empty(dir + "/TICK"))
    die(strf("vantok filed %zu of %d files in %s", filed, n, dir.c_str()));
  const double floor = *suffix || areas != 10
                           ? 0
                           : required_operations_seconds(
                                 root + "/FLOOR" + std::to_string(n), n, 10);
  return {n, r.seconds, c.seconds, r.peak_mib, floor};
}

// The median of runs of one feed: run and cp seconds; the peak memory is
// the largest, the floor the first run's.
run_result median_of(const std::vector<run_result>& all) {
  run_result m = all.front();
  std::vector<double> runs, cps;
  for (const run_result& r : all) {
    runs.push_back(r.run_seconds);
    cps.push_back(r.cp_seconds);
    m.peak_mib = std::max(m.peak_mib, r.peak_mib);
  }
  m.run_seconds = median(runs);
  m.cp_seconds = median(cps);
  return m;
}

void end_to_end_figures(const std::string& root, std::vector<figure>& out) {
  // Every feed is run three times and the medians taken, the rounds one
  // after the other through all feeds (and the 10,000 tickets also by the
  // program with its flushes to the disk left out, a build for the
  // benchmark only), so that a spell of load on the machine falls on every
  // feed alike. The first round's trees have the plain names and measure
  // the floor.
  const std::vector<int> feeds = {1000, 4000, 10000, 16000};
  constexpr int rounds = 3;
  std::vector<std::vector<run_result>> all(feeds.size());
  std::vector<run_result> without;
  for (int round = 0; round < rounds; ++round) {
    const std::string tag = round == 0 ? "" : "R" + std::to_string(round);
    for (size_t f = 0; f < feeds.size(); ++f)
      all[f].push_back(
          end_to_end(root, feeds[f], program_under_test(), tag.c_str()));
    without.push_back(end_to_end(root, 10000, VANTOK_NOFLUSH_BINARY,
                                 ("N" + std::to_string(round)).c_str()));
  }
  std::vector<run_result> runs;
  for (const auto& feed : all) runs.push_back(median_of(feed));
  const run_result& ten = runs[2];
  const run_result unflushed = median_of(without);
  out.push_back(
      {"vantok /P / cp, 10 areas, 10,000 tickets of 4 KiB",
       ten.run_seconds / ten.cp_seconds, 6.0,
       strf("(run %.2f s, cp %.3f s)", ten.run_seconds, ten.cp_seconds)});
  out.push_back({"the same run with flushes / without, 10,000 tickets",
                 ten.run_seconds / unflushed.run_seconds, 1.3,
                 strf("(with %.2f s, without %.2f s)", ten.run_seconds,
                      unflushed.run_seconds)});
  out.push_back({"  tickets per second, 10,000 tickets",
                 ten.tickets / ten.run_seconds, std::nullopt, ""});
  // Shown beside it: the floor that the file system sets, the same ticket
  // count filed by bare system calls against the same cp.
  out.push_back({"  required file operations alone / cp, 10,000 tickets",
                 ten.floor_seconds / ten.cp_seconds, std::nullopt,
                 strf("(bare calls %.2f s)", ten.floor_seconds)});
  double lo = 1e9, hi = 0, floor_lo = 1e9, floor_hi = 0;
  for (const run_result& r : runs) {
    if (r.tickets == 10000) continue;
    double ms = r.run_seconds / r.tickets * 1e3;
    double floor_ms = r.floor_seconds / r.tickets * 1e3;
    lo = std::min(lo, ms);
    hi = std::max(hi, ms);
    floor_lo = std::min(floor_lo, floor_ms);
    floor_hi = std::max(floor_hi, floor_ms);
    out.push_back(
        {strf("  time per ticket, %d tickets (ms)", r.tickets), ms,
         std::nullopt,
         strf("(run %.2f s, cp %.3f s, ratio %.2f; bare calls %.2f ms)",
              r.run_seconds, r.cp_seconds, r.run_seconds / r.cp_seconds,
              floor_ms)});
  }
  out.push_back({"time per ticket, slowest / fastest of 1,000-16,000", hi / lo,
                 1.15, ""});
  // Shown beside it: how much the bare calls themselves grow over the same
  // sizes (the database that every upload rewrites grows with the feed).
  out.push_back({"  the same for the required file operations alone",
                 floor_hi / floor_lo, std::nullopt, ""});
  out.push_back({"peak memory of the 16,000-ticket run (MiB)", runs[3].peak_mib,
                 8.0, strf("(1,000 tickets: %.2f MiB)", runs[0].peak_mib)});
}

// A run's start-up (no ticket to take) with 3 areas and with 999, the most
// #OFAREAS names, in a VANTOK.INI of every key of theirs: its time and
// peak memory, the medians of three runs.
void start_up_figures(const std::string& root, std::vector<figure>& out) {
  auto tree = [&](int areas) {
    const std::string dir = root + "/START" + std::to_string(areas);
    sample_options options;
    options.areas = 3;
    options.tickets = 0;
    std::string why;
    if (!write_sample_bbs(dir, options, why)) die(why);
    std::vector<sample_area> list;
    for (int n = 1; n <= areas; ++n)
      list.push_back({strf("AREA%d", n), strf("Sample area number %d", n),
                      1 + n % 3});
    std::string ini = ini_text("TICK\\", "0", "1", "7", list);
    for (int n = 1; n <= areas; ++n)
      ini += strf("AREA%dREPLACES = NO\n", n);
    write_host_file(dir + "/VANTOK.INI", ini);
    return dir;
  };
  for (int areas : {3, 999}) {
    const std::string dir = tree(areas);
    std::vector<double> seconds, peaks;
    for (int i = 0; i < 3; ++i) {
      const child_result r = run_child({VANTOK_BINARY}, dir, true);
      if (r.status != 0)
        die(strf("vantok exited with %d in %s", r.status, dir.c_str()));
      seconds.push_back(r.seconds);
      peaks.push_back(r.peak_mib);
    }
    const std::string detail =
        strf("%d areas, VANTOK.INI of %ju bytes", areas,
             static_cast<uintmax_t>(fs::file_size(dir + "/VANTOK.INI")));
    out.push_back({strf("start-up with %d areas (s)", areas),
                   median(seconds), 0.5, detail});
    out.push_back({strf("peak memory of start-up with %d areas (MiB)", areas),
                   median(peaks), 16.0, detail});
  }
}

// Per-ticket cost with more areas than tickets come in for in a row: 25
// areas filled in turn, 10,000 against 40,000 tickets, alternating rounds.
void many_areas_figures(const std::string& root, std::vector<figure>& out) {
  constexpr int areas = 25, rounds = 3;
  const std::vector<int> feeds = {10000, 40000};
  std::vector<std::vector<run_result>> all(feeds.size());
  for (int round = 0; round < rounds; ++round)
    for (size_t f = 0; f < feeds.size(); ++f) {
      const size_t at = round % 2 ? feeds.size() - 1 - f : f;
      const std::string tag = "A" + std::to_string(round);
      all[at].push_back(
          end_to_end(root, feeds[at], program_under_test(), tag.c_str(), areas));
      std::error_code ec;
      fs::remove_all(root + "/BBS" + std::to_string(feeds[at]) + tag, ec);
      fs::remove_all(root + "/CP" + std::to_string(feeds[at]) + tag, ec);
    }
  std::vector<double> per;
  for (size_t f = 0; f < feeds.size(); ++f) {
    const run_result m = median_of(all[f]);
    per.push_back(m.run_seconds / m.tickets * 1e6);
    out.push_back({strf("  time per ticket, %d areas, %d tickets (us)", areas,
                        m.tickets),
                   per.back(), std::nullopt,
                   strf("(run %.2f s)", m.run_seconds)});
  }
  out.push_back({strf("time per ticket, %d areas, 40,000 / 10,000 tickets",
                      areas),
                 per[1] / per[0], 1.2, ""});
}

}  // namespace

const char* program_under_test() {
  const char* p = std::getenv("VANTOK_BENCH_PROGRAM");
  return p != nullptr && *p ? p : VANTOK_BINARY;
}

std::pair<double, int> run_timed(const std::vector<std::string>& argv,
                                 const std::string& cwd) {
  const child_result r = run_child(argv, cwd, false);
  return {r.seconds, r.status};
}

int child_mode(int argc, char** argv) {
  if (argc < 2) return -1;
  const std::string mode = argv[1];
  od_control().od_logfile_enabled = false;
  if (mode == "--copy" && argc == 4) return run_copy(argv[2], argv[3]) ? 0 : 1;
  if (mode == "--enter" && argc == 3) return bench_enter(argv[2]) ? 0 : 1;
  std::fprintf(
      stderr,
      "usage: vantok_bench [--durable | --areas | --files | --idle | --copy FROM"
      " TO |"
      " --enter ROOT]\n");
  return 2;
}

void program_figures(std::vector<figure>& out) {
  std::string tmpl =
      (fs::temp_directory_path() / "vantok-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) die("cannot create " + tmpl);
  const std::string root = tmpl;
  copy_figures(root, out);
  enter_memory_figure(root, out);
  start_up_figures(root, out);
  idle_figures(root, out);
  end_to_end_figures(root, out);
  many_areas_figures(root, out);
  std::error_code ec;
  fs::remove_all(root, ec);
}

namespace {

void in_fresh_root(void (*figures)(const std::string&, std::vector<figure>&),
                   std::vector<figure>& out) {
  std::string tmpl =
      (fs::temp_directory_path() / "vantok-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) die("cannot create " + tmpl);
  figures(tmpl, out);
  std::error_code ec;
  fs::remove_all(tmpl, ec);
}

}  // namespace

void areas_figures(std::vector<figure>& out) {
  in_fresh_root(many_areas_figures, out);
}

void file_figures(std::vector<figure>& out) {
  in_fresh_root(copy_figures, out);
}

void idle_suite(std::vector<figure>& out) { in_fresh_root(idle_figures, out); }

}  // namespace vantok::bench
