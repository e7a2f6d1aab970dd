// One record entered as a batch enters its records, into databases of
// 1,000, 10,000 and 32,766 records (the largest that still takes one
// more), against copying the same database once with a plain read/write
// loop, in the same run with the page cache warm. The copy is the limit:
// entering a record rewrites the whole database.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench.h"
#include "vantok/bbs.h"
#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/kit.h"

namespace fs = std::filesystem;

namespace vantok::bench {
namespace {

constexpr int runs = 9;

// Puts a fresh database in place the way an earlier rewrite leaves it:
// written beside it and renamed over it (truncating it instead would make
// the file system flush it when the next writer closes it).
void restore_database(const std::string& db, const std::string& bytes) {
  const std::string fresh = db + ".new";
  write_host_file(fresh, bytes);
  fs::rename(fresh, db);
}

// The limit: open, read/write 64 KiB at a time, close.
void plain_copy(const std::string& from, const std::string& to) {
  int in = open_or_die(from, O_RDONLY);
  int out = open_or_die(to, O_WRONLY | O_CREAT | O_TRUNC);
  copy_rest(in, out, 64 * 1024, "plain copy");
  close(in);
  close(out);
}

// What any durable rewrite through a temporary file costs at least: the
// plain copy into a new file beside the database, put on the disk, renamed
// over it, the directory put on the disk, the replaced file then freed by
// the file system.
void plain_replace(const std::string& db, const std::string& temp) {
  int in = open_or_die(db, O_RDONLY);
  int out = open_or_die(temp, O_WRONLY | O_CREAT | O_EXCL);
  copy_rest(in, out, 64 * 1024, "plain replace");
  if (fsync(out) != 0)
    die("plain replace: " + std::string(std::strerror(errno)));
  close(out);
  if (rename(temp.c_str(), db.c_str()) != 0)
    die("plain replace: " + std::string(std::strerror(errno)));
  close(in);
  const std::string dir = fs::path(db).parent_path().string();
  int d = open_or_die(dir, O_RDONLY | O_DIRECTORY);
  if (fsync(d) != 0) die("plain replace: " + std::string(std::strerror(errno)));
  close(d);
}

}  // namespace

void write_host_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string database_image(int n) {
  std::string img(static_cast<size_t>(n + 1) * sizeof(file_rec), '\0');
  file_rec head{};
  put_u32(head.file_size, static_cast<uint32_t>(n));
  std::memcpy(img.data(), &head, sizeof head);
  for (int k = 1; k <= n; ++k) {
    file_rec r{};
    char name[13];
    std::snprintf(name, sizeof name, "F%07u.ZIP",
                  static_cast<unsigned>(k) % 10000000);
    set_field(r.file_name, name);
    set_field(r.description, "A file of the benchmark database");
    set_field(r.upload_date, "01/05/03");
    set_field(r.uploader, "Sysop #1");
    put_u32(r.file_size, 4096);
    std::memcpy(img.data() + k * sizeof(file_rec), &r, sizeof r);
  }
  return img;
}

bool bench_enter(const std::string& root) {
  database_place place;
  place.path = root + "/DATA/BENCH.DIR";
  result<file_database> db = file_database::open(place);
  if (!db) return false;
  const int64_t now = dos_time();
  return db->enter({new_file_record("NEW.ZIP", "The new file", 4096, now, now,
                                    place.kind)}) &&
         dos_sync_dir_of(place.path);
}

void database_figures(std::vector<figure>& out) {
  std::string tmpl =
      (fs::temp_directory_path() / "vantok-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) die(tmpl + ": " + std::strerror(errno));
  const std::string root = tmpl;
  fs::create_directories(root + "/DATA");

  od_control().od_logfile_enabled = false;
  const std::string db = root + "/DATA/BENCH.DIR";
  const std::string copy = root + "/DATA/COPY.DIR";
  const std::string replacement = root + "/DATA/.REPLACE.DIR";

  struct size_case {
    int records;
    const char* label;
    std::optional<double> at_most;
  };
  const size_case cases[] = {{1000, "1,000", std::nullopt},
                             {10000, "10,000", std::nullopt},
                             {32766, "32,766", 1.2}};
  std::vector<std::pair<int, double>> per_record;  // records, seconds
  for (const size_case& c : cases) {
    const std::string img = database_image(c.records);
    std::vector<double> entries, copies, replaces;
    for (int i = 0; i < runs; ++i) {
      restore_database(db, img);
      replaces.push_back(time_of([&] { plain_replace(db, replacement); }));
      restore_database(db, img);
      fs::remove(copy);
      copies.push_back(time_of([&] { plain_copy(db, copy); }));
      bool entered = false;
      entries.push_back(time_of([&] { entered = bench_enter(root); }));
      if (!entered)
        die("entering a record failed at " + std::to_string(c.records) +
            " records");
    }
    double up = median(entries), cp = median(copies), rp = median(replaces);
    per_record.push_back({c.records, up});
    char detail[96];
    std::snprintf(detail, sizeof detail, "(entered %.3f ms, replace %.3f ms)",
                  up * 1e3, rp * 1e3);
    out.push_back(
        {std::string("one record entered / plain durable copy-and-rename, ") +
             c.label + " records",
         up / rp, c.at_most, detail});
    // Shown beside it: what replacing a file durably costs on this machine
    // against copying it.
    std::snprintf(detail, sizeof detail, "(copy %.3f ms)", cp * 1e3);
    out.push_back(
        {std::string("  plain durable copy-and-rename / plain copy, ") +
             c.label + " records",
         rp / cp, std::nullopt, detail});
  }
  // Linear growth gives 1; a fixed cost per record entered, less.
  const auto& [n0, t0] = per_record.front();
  const auto& [n1, t1] = per_record.back();
  std::string times;
  for (const auto& [n, t] : per_record)
    times += (times.empty() ? "(" : ", ") + std::to_string(n) + ": " +
             std::to_string(t * 1e3).substr(0, 5) + " ms";
  out.push_back({"per-record time growth / database size growth",
                 (t1 / t0) / (static_cast<double>(n1) / n0), 1.0, times + ")"});
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace vantok::bench
