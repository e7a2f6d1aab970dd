// The benchmark harness: each suite measures some figures, and main prints
// them with their targets.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vantok/board.h"

namespace vantok::bench {

struct figure {
  std::string name;               // what was measured
  double value;                   // the figure itself
  std::optional<double> at_most;  // the target; none for a figure shown only
  std::string detail;             // the raw measurements behind it
};

// A suite appends its figures.
using suite = void (*)(std::vector<figure>& out);

// One record entered as a batch enters it against a plain copy of the
// database, and its growth with the database's size.
void database_figures(std::vector<figure>& out);
// The run's copy of a received file and whole runs of the program against
// bare calls and cp, and peak memory.
void program_figures(std::vector<figure>& out);
// Of those, the per-ticket cost with 25 areas filled in turn alone.
void areas_figures(std::vector<figure>& out);
// Of those, the copy and the CRC-32 of a big file alone.
void file_figures(std::vector<figure>& out);
// The idle run on large boards against small ones, under root (a fresh
// host directory); idle_suite is that alone.
void idle_figures(const std::string& root, std::vector<figure>& out);
void idle_suite(std::vector<figure>& out);

// The byte image of a database of n records, each with a name and a
// description.
std::string database_image(int n);
// Writes bytes as the whole host file path.
void write_host_file(const std::string& path, const std::string& bytes);

// One record (of NEW.ZIP) entered into the database BENCH.DIR of ROOT/DATA/
// (root a host directory) as a batch enters its records: the database
// opened, the record entered in one rewrite, the data directory flushed.
// False when that failed.
bool bench_enter(const std::string& root);

// Child modes of vantok_bench (argv[1] and on), run so that their peak
// memory is measured apart from the harness's: "--copy FROM TO" copies
// the host file FROM to TO as the run copies a received file; "--enter
// ROOT" is bench_enter(ROOT). Returns the exit status, or -1 for no child
// mode.
int child_mode(int argc, char** argv);

// The type and mount options of the file system holding path.
std::string file_system_of(const std::string& path);

// Seconds that bare system calls take, under root (a fresh host directory),
// for the file operations that filing n tickets of 4 KiB files in the given
// number of areas cannot avoid: read and delete each ticket, rename its
// file into its area, append a log line and the announcement lines.
double required_operations_seconds(const std::string& root, int n, int areas);

// Filing n tickets durably by bare system calls, under root (a fresh host
// directory), into the given number of areas, their files of file_size
// bytes written just before without a flush (as a mailer leaves them): read
// each ticket, move its file into its area, write each database once
// (flushed, beside it, renamed over it), flush the moved data once per file
// system (or each moved file instead), flush every changed directory,
// remove the tickets (one after the other, or several at once as the
// program does) and flush their directory. Seconds.
struct durable_floor_way {
  bool each_file = false;        // each moved file flushed on its own
  bool tickets_at_once = false;  // the tickets removed by eight threads
};
double durable_floor_seconds(const std::string& root, int n, int areas,
                             size_t file_size, durable_floor_way way = {});
// Writes bytes as a new host file, not flushed.
void write_fresh_file(const std::string& path, const std::string& bytes);
// Writes every file of the host directory dir with that extension (".ZIP")
// anew, the same bytes, not flushed: as if just received.
void freshen_files(const std::string& dir, const std::string& extension);

// Durable filing of freshly received files against its floor, and a long
// names' alias family against short names.
void durable_figures(std::vector<figure>& out);

// The program measured: the build's, or the one VANTOK_BENCH_PROGRAM names
// (another build, to set figures before and after a change side by side).
const char* program_under_test();

// Runs argv in cwd with standard input and output on /dev/null; seconds
// taken, and the exit status (-1 when it did not exit).
std::pair<double, int> run_timed(const std::vector<std::string>& argv,
                                 const std::string& cwd);

// Prints "vantok_bench: WHAT" on stderr and exits with status 2.
[[noreturn]] void die(const std::string& what);

// Opens path with flags (mode 0644 when created); dies naming it and the
// cause when it cannot.
int open_or_die(const std::string& path, int flags);

// Copies the rest of in to out through one buffer, chunk bytes (at most
// 64 KiB) at a time; dies naming what when a read or write fails.
void copy_rest(int in, int out, size_t chunk, const std::string& what);

// The median of a set of timings, in seconds.
double median(std::vector<double> values);

// Seconds taken by fn.
template <typename Fn>
double time_of(Fn&& fn) {
  auto start = std::chrono::steady_clock::now();
  fn();
  std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
  return d.count();
}

}  // namespace vantok::bench
