#include "walk.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "bbs_fixture.h"
#include "images.h"
#include "tempdir.h"
#include "vantok/sample.h"

namespace vantok::test::walk {
namespace {

using namespace faults;

// A NUL-terminated text field.
std::string text_at(const std::string& s, size_t at, size_t width) {
  std::string f = s.substr(at, width);
  return f.substr(0, f.find('\0'));
}

constexpr size_t rec = 144;

// The 12-character form the database holds: base padded to 8, a dot, the
// extension padded to 3, in capitals (plain 8.3 names only, as here).
std::string aligned(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  base.resize(8, ' ');
  ext.resize(3, ' ');
  return upper(base + "." + ext);
}

// The name on disk of an aligned name: the padding dropped.
std::string unaligned(const std::string& a) {
  std::string base = a.substr(0, 8), ext = a.size() > 9 ? a.substr(9) : "";
  base.erase(base.find_last_not_of(' ') + 1);
  ext.erase(ext.find_last_not_of(' ') == std::string::npos
                ? 0
                : ext.find_last_not_of(' ') + 1);
  return ext.empty() ? base : base + "." + ext;
}

// ---- the fixture ----

struct area_def {
  std::string tag, desc, dir, db;  // dir: as the BBS has it, '/'-separated
  uint16_t mask;
};
const std::vector<area_def> areas = {
    {"ONE", "First area", "FILES/ONE", "ONE", 0},
    {"TWO", "Second area", "FILES/TWO", "TWO", 0},
    {"THREE", "Third area", "FILES/THREE", "THREE", 0},
    {"CD", "Disc area", "CDROM", "CD", 0x40},
    {"FULL", "Full area", "FILES/FULL", "FULL", 0},
};
int area_of(const std::string& tag) {
  for (size_t i = 0; i < areas.size(); ++i)
    if (areas[i].tag == tag) return static_cast<int>(i);
  return -1;
}
bool takes_files(int a) { return a >= 0 && a <= 2; }

struct ticket_def {
  std::string name;  // T01 (.TIC)
  std::string area;
  std::string file;
  std::string desc;
  std::optional<std::string> bytes;  // nothing: not received
};

const std::vector<ticket_def>& tickets() {
  static const std::vector<ticket_def> t = {
      {"T01", "ONE", "a1.zip", "First file", filler(30000, 'a')},
      {"T02", "TWO", "b1.zip", "Second file", filler(700, 'b')},
      {"T03", "ONE", "a2.zip", "Third file", filler(64, 'c')},
      {"T04", "TWO", "dup.zip", "Already there", filler(90, 'd')},
      {"T05", "NOPE", "x.zip", "Unknown area", filler(10, 'e')},
      {"T06", "THREE", "c1.zip", "Sixth file", filler(5000, 'f')},
      {"T07", "ONE", "gone.zip", "Never received", std::nullopt},
      {"T08", "CD", "disc.zip", "For the disc", filler(40, 'g')},
      {"T09", "FULL", "more.zip", "No room", filler(50, 'h')},
      {"T10", "THREE", "c2.zip", "Tenth file", filler(1, 'i')},
      {"T11", "TWO", "b2.zip", "Empty file", std::string()},
      {"T12", "ONE", "a3.zip", "One block", filler(25000, 'j')},
  };
  return t;
}

// Settings the walk adds to VANTOK.INI. Every file of the fixture is
// written just before the run: a setting that keeps files still arriving
// must be set here so that they are not all kept.
const std::string ini_extra = "";

const std::string dup_original = "the sysop's own DUP.ZIP";
const std::vector<std::pair<std::string, std::string>> old_one = {
    {"OLD.ZIP", filler(11, 'k')}, {"OLDER.ARJ", filler(22, 'l')}};

std::string one_dir_before() {
  return database({file_record("OLD     .ZIP", "From before", 11),
                   file_record("OLDER   .ARJ", "Older still", 22)},
                  1000000000u);
}
std::string two_dir_before() {
  return database({file_record("DUP     .ZIP", "The sysop's own",
                               static_cast<uint32_t>(dup_original.size()))},
                  999u);
}
std::string full_dir() {
  std::vector<std::string> records;
  records.reserve(32767);
  for (int i = 0; i < 32767; ++i) {
    char name[13];
    std::snprintf(name, sizeof name, "F%07d.ZIP", i);
    records.push_back(file_record(aligned(name), "Filler", 1));
  }
  return database(records, 998u);
}
const std::string one_tmp_before =
    heading("ONE", "First area") + announcement("old.zip", "From before");
std::string local_net_before() { return packet("EARLIER", "earlier body\r\n"); }

// The entries of one directory of the tree whose names equal name without
// regard to case.
std::vector<std::string> entries_named(const tree& t, const std::string& dir,
                                       const std::string& name) {
  std::vector<std::string> out;
  for (const auto& [rel, bytes] : t)
    if (directly_in(rel, dir) && rel.back() != '/' &&
        upper(base_name(rel)) == upper(name))
      out.push_back(rel);
  return out;
}

// ---- decoders ----

struct db_record {
  std::string name;  // aligned
  std::string desc;
  uint32_t size;
};
// A database image: whole when it is a header and the records it counts,
// nothing more.
bool decode_db(const std::string& image, std::vector<db_record>& out,
               std::string& why) {
  out.clear();
  if (image.size() < rec || image.size() % rec != 0) {
    why = std::to_string(image.size()) + " bytes, not whole records";
    return false;
  }
  uint32_t count = get32(image, 140);
  if (count != image.size() / rec - 1) {
    why = "the header counts " + std::to_string(count) + " records of " +
          std::to_string(image.size() / rec - 1);
    return false;
  }
  for (size_t at = rec; at < image.size(); at += rec)
    out.push_back({text_at(image, at, 13), text_at(image, at + 13, 59),
                   get32(image, at + 140)});
  return true;
}

struct net_record {
  std::string tag;   // from the title
  std::string text;  // everything after the header and the list
};
// LOCAL.NET from offset at: whole records only.
bool decode_net(const std::string& net, size_t at, std::vector<net_record>& out,
                std::string& why) {
  while (at < net.size()) {
    if (net.size() - at < 24) {
      why = "ends inside a header at " + std::to_string(at);
      return false;
    }
    uint64_t len = 24 + 2ull * get16(net, at + 12) + get32(net, at + 18);
    if (len > net.size() - at) {
      why = "the record at " + std::to_string(at) +
            " counts more bytes than follow";
      return false;
    }
    std::string text =
        net.substr(at + 24 + 2 * get16(net, at + 12), get32(net, at + 18));
    const std::string lead = "New Files From ";
    std::string title = text.substr(0, text.find('\0'));
    std::string tag;
    if (title.rfind(lead, 0) == 0 && title.ends_with(". " + today))
      tag = title.substr(lead.size(), title.size() - lead.size() - 10);
    // A run that cannot open a work file ends after the record's first
    // form: title, sender and date, counted by its header.
    const bool first =
        net.compare(at, static_cast<size_t>(len), first_form(tag)) == 0;
    if (area_of(tag) < 0 ||
        (!first && text.find("\r\n--- \r\n") == std::string::npos)) {
      why =
          "the record at " + std::to_string(at) + " is no area's announcement";
      return false;
    }
    out.push_back({tag, text});
    at += static_cast<size_t>(len);
  }
  return true;
}

// A work file: its heading, then whole entries. The entries' file names.
bool decode_work(const std::string& text, const area_def& a,
                 const std::string* old, std::vector<std::string>& files,
                 std::string& why) {
  files.clear();
  size_t at;
  if (old != nullptr && text.rfind(*old, 0) == 0) {
    at = old->size();
  } else if (text.rfind(heading(a.tag, a.desc), 0) == 0) {
    at = heading(a.tag, a.desc).size();
  } else {
    why = "does not begin with its heading";
    return false;
  }
  const std::string f = "\0037FILENAME   : \0031",
                    d = "\0037DESCRITION : \0031";
  while (at < text.size()) {
    size_t eol = text.find("\r\n", at);
    size_t eol2 = eol == std::string::npos ? eol : text.find("\r\n", eol + 2);
    if (text.compare(at, f.size(), f) != 0 || eol2 == std::string::npos ||
        text.compare(eol + 2, d.size(), d) != 0) {
      why = "torn entry at " + std::to_string(at);
      return false;
    }
    files.push_back(text.substr(at + f.size(), eol - at - f.size()));
    at = eol2 + 2;
  }
  return true;
}

}  // namespace

const tree& bbs() {
  static const tree t = [] {
    tree t;
    t["CONFIG.DAT"] = config_image("DATA\\", "TEMP\\", "Test BBS", 1);
    t["DATA/NETWORKS.DAT"] = networks_image({{"WWIVnet", "DATA\\", 1}});
    std::vector<sample_dir> dirs;
    std::vector<sample_area> ini_areas;
    for (size_t i = 0; i < areas.size(); ++i) {
      std::string dos_dir = areas[i].dir;
      std::replace(dos_dir.begin(), dos_dir.end(), '/', '\\');
      dirs.push_back({areas[i].db, dos_dir + "\\", areas[i].mask});
      ini_areas.push_back({areas[i].tag, areas[i].desc, static_cast<int>(i)});
      t[areas[i].dir + "/"] = "";
    }
    t["DATA/DIRS.DAT"] = dirs_image(dirs);
    t["VANTOK.INI"] = ini_text("TICK\\", "0", "1", "7", ini_areas) + ini_extra;
    t["DATA/ONE.DIR"] = one_dir_before();
    for (const auto& [name, bytes] : old_one) t["FILES/ONE/" + name] = bytes;
    t["DATA/TWO.DIR"] = two_dir_before();
    t["FILES/TWO/DUP.ZIP"] = dup_original;
    t["DATA/FULL.DIR"] = full_dir();
    t["DATA/LOCAL.NET"] = local_net_before();
    t["TEMP/ONE.TMP"] = one_tmp_before;
    for (const ticket_def& k : tickets()) {
      t["TICK/" + k.name + ".TIC"] = ticket_text(k.area, k.file, k.desc);
      if (k.bytes) t["TICK/" + k.file] = *k.bytes;
    }
    return t;
  }();
  return t;
}

const tree& outside() {
  static const tree t = {
      {"KEEP.TXT", "not the BBS's"}, {"SUB/", ""}, {"SUB/ONE.ZIP", "also not"}};
  return t;
}

std::vector<std::pair<std::string, std::string>> hooks(const plan& p) {
  std::vector<std::pair<std::string, std::string>> env = {
      {"TZ", "UTC"}, {"VANTOK_TEST_TIME", std::to_string(fixture_time)}};
  // The test build takes the batch size from here.
  if (p.batch > 0)
    env.push_back({"VANTOK_TEST_BATCH", std::to_string(p.batch)});
  if (p.k > 0) {
    std::string at = std::to_string(p.k) + ":" + std::to_string(p.kinds);
    switch (p.how) {
      case strike::fail:
        env.push_back({"VANTOK_TEST_FAIL_AT", at});
        break;
      case strike::kill:
        env.push_back({"VANTOK_TEST_KILL_AT", at});
        break;
      case strike::power:
        env.push_back(
            {"VANTOK_TEST_POWER_AT", at + ":" + std::to_string(p.seed)});
        break;
    }
  }
  return env;
}

const std::vector<call>& trace(int batch) {
  static std::mutex m;
  static std::map<int, std::vector<call>> traces;
  std::lock_guard<std::mutex> lock(m);
  auto it = traces.find(batch);
  if (it != traces.end()) return it->second;
  TempDir dir, out;
  faults::materialize(bbs(), dir.file("BBS"));
  plan p;
  p.batch = batch;
  auto env = hooks(p);
  env.push_back({"VANTOK_TEST_TRACE", out.file("trace")});
  run_result r = run_program(VANTOK_TESTBIN, {"/P"}, dir.file("BBS"), env);
  EXPECT_EQ(r.status, 0) << "ordinary run failed: " << r.output;
  return traces[batch] = faults::read_trace(out.file("trace"));
}

result run(const plan& p) {
  TempDir dir;
  const std::string root = dir.file("BBS"), out = dir.file("OUTSIDE");
  faults::materialize(bbs(), root);
  faults::materialize(outside(), out);
  result r;
  r.struck = run_program(VANTOK_TESTBIN, {"/P"}, root, hooks(p));
  plan ordinary;
  ordinary.batch = p.batch;
  r.next = run_program(VANTOK_TESTBIN, {"/P"}, root, hooks(ordinary));
  r.after = faults::snapshot(root);
  r.after_out = faults::snapshot(out);
  return r;
}

std::vector<violation> check(const result& r,
                             std::map<std::string, std::string>* outcomes) {
  std::vector<violation> bad;
  auto say = [&](const char* kind, const std::string& what) {
    bad.push_back({kind, what});
  };
  const tree& before = bbs();
  const tree& after = r.after;
  auto get = [&](const std::string& rel) -> const std::string* {
    auto it = after.find(rel);
    return it == after.end() ? nullptr : &it->second;
  };

  if (r.next.status != 0)
    say("status", "the ordinary run after it ended with " +
                      std::to_string(r.next.status) + ": " + r.next.output);

  // Databases of the areas that take files: whole, each record once, each
  // with its file and each file with its record; the old records kept.
  std::map<int, std::vector<db_record>> dbs;
  for (int a = 0; a < static_cast<int>(areas.size()); ++a) {
    const std::string rel = "DATA/" + areas[a].db + ".DIR";
    const std::string* now = get(rel);
    auto old = before.find(rel);
    if (!takes_files(a)) {
      // Nothing can be added to these: the old image, or for a database
      // that was missing none or a bare header.
      bool same = old != before.end()
                      ? now && *now == old->second
                      : !now || *now == database({}, 0) || now->empty();
      if (!same) say("record", rel + ": changed");
      continue;
    }
    if (!now) {
      if (old != before.end()) say("record", rel + ": lost");
      continue;
    }
    std::string why;
    std::vector<db_record>& recs = dbs[a];
    if (!decode_db(*now, recs, why)) {
      say("record", rel + ": " + why);
      continue;
    }
    if (old != before.end()) {
      std::vector<db_record> was;
      decode_db(old->second, was, why);
      bool kept = recs.size() >= was.size() &&
                  std::equal(was.begin(), was.end(), recs.end() - was.size(),
                             [](const db_record& x, const db_record& y) {
                               return x.name == y.name && x.size == y.size;
                             });
      if (!kept) say("record", rel + ": the earlier records are not kept");
    }
    std::set<std::string> seen;
    for (const db_record& d : recs) {
      if (!seen.insert(d.name).second)
        say("record", rel + ": " + d.name + " recorded twice");
      auto files = entries_named(after, areas[a].dir, unaligned(d.name));
      if (files.empty())
        say("record", rel + ": " + d.name + " recorded, no such file");
      else if (get(files[0])->size() != d.size)
        say("record", rel + ": " + d.name + " recorded with another size");
    }
    for (const auto& [path, bytes] : after) {
      if (!directly_in(path, areas[a].dir) || path.back() == '/' ||
          base_name(path)[0] == '.')
        continue;
      if (!seen.count(aligned(base_name(path))))
        say("record", path + ": in the area without a record");
    }
  }

  // Work files: heading and whole entries, each of a filed file.
  std::map<int, std::vector<std::string>> announced;
  for (int a = 0; a < static_cast<int>(areas.size()); ++a) {
    const std::string rel = "TEMP/" + areas[a].tag + ".TMP";
    const std::string* now = get(rel);
    if (!now) {
      if (before.count(rel)) say("work", rel + ": lost");
      continue;
    }
    auto old = before.find(rel);
    std::string why;
    if (!decode_work(*now, areas[a],
                     old == before.end() ? nullptr : &old->second, announced[a],
                     why))
      say("work", rel + ": " + why);
  }

  // Every ticket filed, kept or refused; never half.
  for (const ticket_def& k : tickets()) {
    const std::string tic = "TICK/" + k.name + ".TIC",
                      badp = "TICK/" + k.name + ".BAD", src = "TICK/" + k.file;
    const std::string& text = before.at(tic);
    const int a = area_of(k.area);
    const std::string* t = get(tic);
    const std::string* b = get(badp);
    const std::string* s = get(src);
    // The file in its area, other than what was there before.
    bool in_area = false, whole = false;
    if (a >= 0)
      for (const std::string& p : entries_named(after, areas[a].dir, k.file))
        if (!before.count(p) || before.at(p) != *get(p)) {
          in_area = true;
          whole = k.bytes && *get(p) == *k.bytes;
        }
    // Records of it beyond those the database had before.
    int records = 0;
    if (takes_files(a)) {
      for (const db_record& d : dbs[a])
        if (d.name == aligned(k.file)) ++records;
      auto old = before.find("DATA/" + areas[a].db + ".DIR");
      std::vector<db_record> was;
      std::string ignored;
      if (old != before.end() && decode_db(old->second, was, ignored))
        for (const db_record& d : was)
          if (d.name == aligned(k.file)) --records;
    }
    const bool source_kept = !k.bytes || (s && *s == *k.bytes);
    const bool filed =
        !t && !b && k.bytes && !s && in_area && whole && records == 1;
    const bool kept =
        t && *t == text && !b && source_kept && !in_area && records == 0;
    const bool refused =
        !t && b && *b == text && source_kept && !in_area && records == 0;
    if (outcomes)
      (*outcomes)[k.name] = filed     ? "filed"
                            : kept    ? "kept"
                            : refused ? "refused"
                                      : "neither";
    if (!filed && !kept && !refused) {
      std::string state =
          std::string(t ? "ticket there" : "ticket gone") +
          (b ? ", .BAD there" : "") +
          (k.bytes ? (s ? (source_kept ? ", file kept" : ", file changed")
                        : ", file gone")
                   : "") +
          (in_area ? (whole ? ", in the area" : ", torn copy") : "") + ", " +
          std::to_string(records) + " new records";
      say("outcome", k.name + " (" + k.file +
                         "): neither filed, kept nor "
                         "refused: " +
                         state);
    }
    if (a >= 0) {
      const auto& ann = announced[a];
      // Announced as filed: in capitals.
      bool listed = std::count(ann.begin(), ann.end(), upper(k.file)) > 0;
      if (filed && !listed)
        say("work", k.name + " (" + k.file + "): filed, not announced");
      if (!filed && listed)
        say("work", k.name + " (" + k.file + "): announced, not filed");
    }
  }

  // LOCAL.NET: the earlier record, then whole announcements; each filed
  // file in at least one of its area's.
  const std::string* net = get("DATA/LOCAL.NET");
  const std::string& earlier = before.at("DATA/LOCAL.NET");
  std::vector<net_record> posted;
  std::string why;
  if (!net || net->compare(0, earlier.size(), earlier) != 0) {
    say("net", "DATA/LOCAL.NET: the earlier record changed");
  } else if (!decode_net(*net, earlier.size(), posted, why)) {
    say("net", "DATA/LOCAL.NET: " + why);
  } else {
    for (const ticket_def& k : tickets()) {
      int a = area_of(k.area);
      if (a < 0) continue;
      const auto& ann = announced[a];
      if (std::count(ann.begin(), ann.end(), upper(k.file)) == 0) continue;
      bool found = false;
      for (const net_record& n : posted)
        found = found ||
                (n.tag == k.area &&
                 n.text.find(announcement(upper(k.file), k.desc)) !=
                                        std::string::npos);
      if (!found)
        say("net", k.name + " (" + k.file + "): announced in no record");
    }
  }

  // Hidden files: none left anywhere.
  for (const auto& [rel, bytes] : after)
    if (base_name(rel)[0] == '.') say("temp", rel + ": hidden file left");

  // What must not change, and no new file where the program writes none.
  for (const auto& [rel, bytes] : before) {
    bool program_writes = rel.rfind("TICK/", 0) == 0 ||
                          rel.rfind("TEMP/", 0) == 0 ||
                          rel == "DATA/LOCAL.NET" ||
                          (rel.rfind("DATA/", 0) == 0 && rel.ends_with(".DIR"));
    if (program_writes || rel.back() == '/') continue;
    const std::string* now = get(rel);
    if (!now || *now != bytes) say("changed", rel + ": changed");
  }
  for (const auto& [rel, bytes] : after) {
    if (before.count(rel) || base_name(rel)[0] == '.' || rel.back() == '/')
      continue;
    bool place = rel == "VANTOK.LOG" || rel == "VANTOK.LCK" ||
                 rel == "VANTOK.TIM" || directly_in(rel, "TICK") ||
                 directly_in(rel, "TEMP") ||
                 directly_in(rel, "DATA");
    for (int a = 0; a < static_cast<int>(areas.size()); ++a) {
      if (!directly_in(rel, areas[a].dir)) continue;
      place = true;
      if (!takes_files(a)) say("record", rel + ": in an area that takes none");
    }
    if (!place) say("changed", rel + ": written where the program writes none");
  }
  if (r.after_out != outside()) say("changed", "OUTSIDE: changed");
  return bad;
}

}  // namespace vantok::test::walk
