// Filing with the data made durable, from files as a mailer leaves them
// (written just now, nothing flushed), against the bare durable floor; and
// a feed of long names of one alias family against the same feed with
// short names.
//
// Each side is run five times, the sides taking turns, and the medians
// taken, so that a spell of load on the machine, or of a slow disk (on a
// file system mounted with discard, every unlink waits for the disk), falls
// on both alike and one slow run of either decides nothing.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench.h"
#include "vantok/sample.h"
#include "vantok/text.h"

namespace fs = std::filesystem;

namespace vantok::bench {
namespace {

constexpr int rounds = 5;
constexpr int durable_tickets = 10000;
constexpr int durable_areas = 10;
constexpr size_t durable_file_size = 4096;
constexpr int family_tickets = 800;

// A sample BBS in dir with n tickets (none faulty) of files of size bytes.
void sample(const std::string& dir, int areas, int n, size_t size) {
  sample_options options;
  options.areas = areas;
  options.tickets = n;
  options.file_size = size;
  options.faults = false;
  std::string why;
  if (!write_sample_bbs(dir, options, why)) die(why);
}

// Runs vantok in dir (a BBS) and checks that it filed every ticket.
double file_all(const std::string& dir, int n) {
  const auto [seconds, status] = run_timed({VANTOK_BINARY}, dir);
  if (status != 0) die(strf("vantok exited with %d in %s", status, dir.c_str()));
  size_t filed = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir + "/FILES"))
    filed += e.is_regular_file();
  if (filed != static_cast<size_t>(n) || !fs::is_empty(dir + "/TICK"))
    die(strf("vantok filed %zu of %d files in %s", filed, n, dir.c_str()));
  return seconds;
}

// 10,000 tickets into 10 areas, their files freshly written, filed by the
// program; the durable floor of the same feed, and that floor with each
// file flushed on its own instead of the file system once, the other way
// the program could make the moved data durable.
void durable_feed(const std::string& root, std::vector<figure>& out) {
  std::vector<double> ours, floor, each, at_once;
  for (int r = 0; r < rounds; ++r) {
    const std::string dir = strf("%s/FRESH%d", root.c_str(), r);
    sample(dir, durable_areas, durable_tickets, durable_file_size);
    auto program = [&] {
      sync();
      freshen_files(dir + "/TICK", ".ZIP");
      ours.push_back(file_all(dir, durable_tickets));
    };
    auto bare = [&] {
      floor.push_back(durable_floor_seconds(strf("%s/FLOOR%d", root.c_str(), r),
                                            durable_tickets, durable_areas,
                                            durable_file_size));
    };
    if (r % 2 == 0) {
      program();
      bare();
    } else {
      bare();
      program();
    }
    each.push_back(durable_floor_seconds(
        strf("%s/EACH%d", root.c_str(), r), durable_tickets, durable_areas,
        durable_file_size, {.each_file = true}));
    at_once.push_back(durable_floor_seconds(
        strf("%s/ONCE%d", root.c_str(), r), durable_tickets, durable_areas,
        durable_file_size, {.tickets_at_once = true}));
  }
  const double a = median(ours), f = median(floor), e = median(each),
               o = median(at_once);
  auto spread = [](const std::vector<double>& v) {
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return strf("%.2f-%.2f s", *lo, *hi);
  };
  out.push_back({"durable: vantok / bare durable floor, 10,000 fresh files",
                 a / f, 1.3,
                 strf("(vantok %.2f s, floor %.2f s; rounds: vantok %s, "
                      "floor %s)",
                      a, f, spread(ours).c_str(), spread(floor).c_str())});
  // Shown beside it: each round's two sides ran one just after the other,
  // so the ratio within a round is the least touched by the disk's moods.
  std::vector<double> paired;
  for (size_t r = 0; r < ours.size(); ++r) paired.push_back(ours[r] / floor[r]);
  const auto [lo, hi] = std::minmax_element(paired.begin(), paired.end());
  out.push_back({"  the same, median of the rounds' own ratios",
                 median(paired), std::nullopt,
                 strf("(rounds %.2f-%.2f)", *lo, *hi)});
  // Shown beside it: the floor with each moved file flushed on its own,
  // against one flush of the file system.
  out.push_back({"  floor flushing each file / flushing the file system",
                 e / f, std::nullopt, strf("(each file %.2f s)", e)});
  // Shown beside it: vantok removes a batch's tickets several at once, so
  // that the disk's waits on a file system mounted with discard overlap;
  // against a floor that does the same, what is left is the program's own
  // work.
  out.push_back({"  vantok / the floor removing its tickets at once", a / o,
                 std::nullopt, strf("(floor %.2f s)", o)});
}

// 800 tickets of one area by keyword: long names of one alias family
// (ENIGMA~1.ZIP, ENIGMA~2.ZIP ...) against 8.3 names.
void alias_family(const std::string& root, std::vector<figure>& out) {
  std::vector<double> longs, shorts;
  for (int r = 0; r < rounds; ++r) {
    const std::string short_dir = strf("%s/SHORT%d", root.c_str(), r);
    sample(short_dir, 1, family_tickets, 1024);
    const std::string long_dir = strf("%s/LONG%d", root.c_str(), r);
    sample(long_dir, 1, 0, 1024);
    const std::string area = sample_areas(1).front().tag;
    for (int i = 0; i < family_tickets; ++i) {
      ticket_lines t;
      t.area = area;
      t.file = strf("enigma-bbs-0.%d.zip", i);
      t.desc = strf("Release 0.%d", i);
      t.origin = t.from = "1:234/5";
      t.to = "1:234/1";
      t.date = 1041775507;
      const std::string bytes = strf("release %d ", i) + std::string(1000, 'e');
      t.size = bytes.size();
      t.crc = crc_of_bytes(bytes);
      write_host_file(strf("%s/TICK/ENI%05d.TIC", long_dir.c_str(), i),
                      keyword_ticket_text(t));
      write_host_file(long_dir + "/TICK/" + t.file, bytes);
    }
    sync();
    longs.push_back(file_all(long_dir, family_tickets));
    sync();
    shorts.push_back(file_all(short_dir, family_tickets));
  }
  const double l = median(longs), s = median(shorts);
  out.push_back({"alias family: 800 long names / 800 short names", l / s, 2.0,
                 strf("(long %.3f s, short %.3f s)", l, s)});
}

}  // namespace

void durable_figures(std::vector<figure>& out) {
  std::string tmpl =
      (fs::temp_directory_path() / "vantok-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) die("cannot create " + tmpl);
  const std::string root = tmpl;
  durable_feed(root, out);
  alias_family(root, out);
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace vantok::bench
