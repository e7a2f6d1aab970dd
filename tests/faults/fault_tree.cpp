#include "fault_tree.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>

#include "bbs_fixture.h"
#include "images.h"
#include "wwiv5_board.h"
#include "tempdir.h"
#include "vantok/dos.h"
#include "vantok/dos_seam.h"
#include "vantok/sample.h"

namespace fs = std::filesystem;

namespace vantok::test::faults {
namespace {

// The image after an upload of rec: the header's count and time updated,
// rec first, the former records after it.
std::string inserted(const std::string& image, const std::string& rec) {
  std::string head =
      image.size() >= 144 ? image.substr(0, 144) : std::string(144, '\0');
  uint32_t count = get32(head, 140);
  put32(head, 136, static_cast<uint32_t>(fixture_time));
  put32(head, 140, count + 1);
  return head + rec + (image.size() > 144 ? image.substr(144) : "");
}

struct received {
  std::string ticket;  // TICK/<ticket>
  std::string area;    // its tag as configured, or unknown
  int area_index;      // -1: unknown area
  std::string file;    // the name on the file line
  std::string aligned;
  std::string desc;
  std::string bytes;
};

struct area_def {
  std::string tag, desc, dir;  // dir: FILES/<dir>
};
const std::vector<area_def> area_defs = {{"ONE", "First area", "ONE"},
                                         {"TWO", "Second area", "TWO"},
                                         {"THREE", "Third area", "THREE"}};

const std::vector<received>& receipts() {
  static const std::vector<received> r = {
      {"A001.TIC", "ONE", 0, "a1.zip", "A1      .ZIP", "First file",
       filler(30000, 'a')},
      {"A002.TIC", "TWO", 1, "b1.zip", "B1      .ZIP", "Second file",
       filler(700, 'b')},
      {"A003.TIC", "ONE", 0, "a2.zip", "A2      .ZIP", "Third file",
       filler(64, 'c')},
      {"A004.TIC", "TWO", 1, "dup.zip", "DUP     .ZIP", "Already there",
       filler(90, 'd')},
      {"A005.TIC", "NOPE", -1, "x.zip", "X       .ZIP", "Unknown area",
       filler(10, 'e')},
      {"A006.TIC", "THREE", 2, "c1.zip", "C1      .ZIP", "Fifth file",
       filler(5000, 'f')},
  };
  return r;
}

const std::string dup_original = "the sysop's own DUP.ZIP";
const std::string one_tmp_before =
    heading("ONE", "First area") + announcement("old.zip", "From before");

std::string one_dir_before() {
  return database({file_record("OLD     .ZIP", "From before", 11),
                   file_record("OLDER   .ARJ", "Older still", 22)},
                  1000000000u);
}
std::string three_dir_before() {
  return database({file_record("PREV    .TXT", "Previous", 33)}, 999u);
}
std::string local_net_before() { return packet("EARLIER", "earlier body\r\n"); }

// Every subset, in order, of the files an area may have received.
std::vector<std::vector<const received*>> subsets(int area) {
  std::vector<const received*> mine;
  for (const received& r : receipts())
    if (r.area_index == area && r.file != "dup.zip") mine.push_back(&r);
  std::vector<std::vector<const received*>> out;
  for (unsigned m = 0; m < (1u << mine.size()); ++m) {
    std::vector<const received*> s;
    for (size_t i = 0; i < mine.size(); ++i)
      if (m & (1u << i)) s.push_back(mine[i]);
    out.push_back(s);
  }
  return out;
}

// The name of the file a hidden temporary ".NAME.xxxxxx" stands for.
std::string temp_target(const std::string& name) {
  if (name.size() < 9 || name[0] != '.') return "";
  size_t dot = name.rfind('.');
  if (dot == 0 || name.size() - dot != 7) return "";
  return name.substr(1, dot - 1);
}

bool has_substr_nocase(const std::string& hay, const std::string& needle) {
  return !needle.empty() && upper(hay).find(upper(needle)) != std::string::npos;
}

// ---- the trace of a clean run ----

std::vector<call> trace_run() {
  TempDir dir, out;
  materialize(fixture(), dir.path());
  const std::string file = out.file("trace");
  run_result r =
      run_program(VANTOK_TESTBIN, {"/P"}, dir.path(),
                  {{"TZ", "UTC"},
                   {"VANTOK_TEST_TIME", std::to_string(fixture_time)},
                   {"VANTOK_TEST_TRACE", file}});
  EXPECT_EQ(r.status, 0) << "clean run failed: " << r.output;
  return read_trace(file);
}

}  // namespace

const tree& fixture() {
  static const tree t = [] {
    tree t;
    t["CONFIG.DAT"] = config_image("DATA\\", "TEMP\\", "Test BBS", 1);
    t["DATA/NETWORKS.DAT"] = networks_image({{"WWIVnet", "DATA\\", 1}});
    std::vector<sample_dir> dirs;
    std::vector<sample_area> areas;
    for (size_t i = 0; i < area_defs.size(); ++i) {
      dirs.push_back(
          {area_defs[i].dir, "FILES\\" + area_defs[i].dir + "\\", 0});
      areas.push_back(
          {area_defs[i].tag, area_defs[i].desc, static_cast<int>(i)});
      t["FILES/" + area_defs[i].dir + "/"] = "";
    }
    t["DATA/DIRS.DAT"] = dirs_image(dirs);
    t["VANTOK.INI"] = ini_text("TICK\\", "0", "1", "7", areas);
    t["DATA/ONE.DIR"] = one_dir_before();
    t["DATA/THREE.DIR"] = three_dir_before();
    t["DATA/LOCAL.NET"] = local_net_before();
    t["TEMP/ONE.TMP"] = one_tmp_before;
    t["FILES/TWO/DUP.ZIP"] = dup_original;
    for (const received& r : receipts()) {
      t["TICK/" + r.ticket] = ticket_text(r.area, r.file, r.desc);
      t["TICK/" + r.file] = r.bytes;
    }
    return t;
  }();
  return t;
}

void materialize(const tree& t, const std::string& root) {
  for (const auto& [rel, bytes] : t) {
    if (!rel.empty() && rel.back() == '/')
      fs::create_directories(root + "/" + rel);
    else
      write_file(root + "/" + rel, bytes);
  }
}

tree snapshot(const std::string& root) {
  tree t;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = fs::relative(it->path(), root).generic_string();
    if (it->is_directory())
      t[rel + "/"] = "";
    else
      t[rel] = read_file(it->path().string());
  }
  return t;
}

const std::vector<call>& clean_trace() {
  static const std::vector<call> calls = trace_run();
  return calls;
}

const call* nth_call(unsigned kinds, long k) {
  for (const call& c : clean_trace())
    if ((c.kind & kinds) && --k == 0) return &c;
  return nullptr;
}

outcome run_fixture(const std::pair<std::string, std::string>& hook) {
  TempDir dir;
  materialize(fixture(), dir.path());
  outcome o;
  o.run = run_program(VANTOK_TESTBIN, {"/P"}, dir.path(),
                      {{"TZ", "UTC"},
                       {"VANTOK_TEST_TIME", std::to_string(fixture_time)},
                       hook});
  o.after = snapshot(dir.path());
  return o;
}

std::vector<std::string> check_invariants(const outcome& o, bool sudden_death,
                                          int* temps) {
  std::vector<std::string> bad;
  const tree& before = fixture();
  const tree& after = o.after;
  auto get = [&](const std::string& rel) -> const std::string* {
    auto it = after.find(rel);
    return it == after.end() ? nullptr : &it->second;
  };

  // A defined exit code: a kill ends with SIGKILL, anything else is 0-5
  // (5: tickets kept because of the failure).
  bool killed = o.run.status == 128 + 9;
  if (!(o.run.status >= 0 && o.run.status <= 5) && !(sudden_death && killed))
    bad.push_back("exit status " + std::to_string(o.run.status));

  // Hidden temporary files: none after a plain fault; after a kill only
  // beside a database or a copied file.
  for (const auto& [rel, bytes] : after) {
    std::string name =
        base_name(rel.back() == '/' ? rel.substr(0, rel.size() - 1) : rel);
    if (name.empty() || name[0] != '.') continue;
    std::string target = temp_target(name);
    if (sudden_death && !target.empty()) {
      if (temps) ++*temps;
      continue;
    }
    bad.push_back(rel + ": temporary file left behind");
  }

  // Files the run must not change, and nothing new outside the places the
  // program writes.
  for (const char* keep : {"CONFIG.DAT", "VANTOK.INI", "DATA/NETWORKS.DAT",
                           "DATA/DIRS.DAT", "FILES/TWO/DUP.ZIP"}) {
    const std::string* now = get(keep);
    if (!now || *now != before.at(keep))
      bad.push_back(std::string(keep) + ": changed");
  }

  // Area directories: every file is one of its area's received files,
  // byte for byte (the copy takes the name in capitals).
  for (const auto& [rel, bytes] : after) {
    for (size_t a = 0; a < area_defs.size(); ++a) {
      std::string dir = "FILES/" + area_defs[a].dir;
      if (!directly_in(rel, dir) || rel.back() == '/') continue;
      std::string name = base_name(rel);
      if (name[0] == '.' || rel == "FILES/TWO/DUP.ZIP") continue;
      bool ok = false;
      for (const received& r : receipts())
        if (r.area_index == static_cast<int>(a) && upper(r.file) == name &&
            r.bytes == bytes && r.file != "dup.zip")
          ok = true;
      if (!ok) bad.push_back(rel + ": not a whole received file of its area");
    }
  }

  // Received files: in the tick directory as received, or complete in
  // their area's directory.
  for (const received& r : receipts()) {
    const std::string* tick = get("TICK/" + r.file);
    bool in_tick = tick && *tick == r.bytes;
    bool in_area = false;
    if (r.area_index >= 0) {
      const std::string* copy =
          get("FILES/" + area_defs[r.area_index].dir + "/" + upper(r.file));
      in_area = r.file != "dup.zip" && copy && *copy == r.bytes;
    }
    if (!in_tick && !in_area) bad.push_back(r.file + ": received file lost");
    if (tick && !in_tick) bad.push_back("TICK/" + r.file + ": changed");
  }
  // The ticket of the unknown area is kept, under its name or as .BAD.
  if (!get("TICK/A005.TIC") && !get("TICK/A005.BAD"))
    bad.push_back("TICK/A005.TIC: ticket of an unknown area lost");

  // Databases: the old image, or the old image with some of the area's
  // files entered in ticket order. A database that was missing may also
  // be absent, empty or the bare zero header.
  for (size_t a = 0; a < area_defs.size(); ++a) {
    std::string rel = "DATA/" + area_defs[a].dir + ".DIR";
    auto old = before.find(rel);
    std::set<std::string> allowed;
    std::string start =
        old == before.end() ? std::string(144, '\0') : old->second;
    if (old == before.end()) allowed.insert("");
    for (const auto& s : subsets(static_cast<int>(a))) {
      std::string image = start;
      for (const received* r : s)
        image = inserted(image,
                         file_record(r->aligned, r->desc,
                                     static_cast<uint32_t>(r->bytes.size())));
      allowed.insert(image);
    }
    const std::string* now = get(rel);
    if (old == before.end() && !now) continue;
    if (!now)
      bad.push_back(rel + ": database lost");
    else if (!allowed.count(*now))
      bad.push_back(rel + ": neither the old nor a new image (" +
                    std::to_string(now->size()) + " bytes)");
  }

  // Work files: the old text (or nothing, or the heading for a new one)
  // followed by the two lines of some of the area's files, in order.
  for (size_t a = 0; a < area_defs.size(); ++a) {
    std::string rel = "TEMP/" + area_defs[a].tag + ".TMP";
    auto old = before.find(rel);
    std::set<std::string> allowed;
    for (const auto& s : subsets(static_cast<int>(a))) {
      std::string text = old == before.end()
                             ? heading(area_defs[a].tag, area_defs[a].desc)
                             : old->second;
      // Announced as filed: in capitals.
      for (const received* r : s) text += announcement(upper(r->file), r->desc);
      allowed.insert(text);
    }
    if (old != before.end()) allowed.insert(old->second);
    const std::string* now = get(rel);
    if (!now) {
      if (old != before.end()) bad.push_back(rel + ": work file lost");
      continue;
    }
    if (!allowed.count(*now)) bad.push_back(rel + ": torn work file");
  }

  // LOCAL.NET: the earlier record, then whole records, each the message
  // of an area's present work file, in area order.
  const std::string* net = get("DATA/LOCAL.NET");
  const std::string earlier = before.at("DATA/LOCAL.NET");
  if (!net || net->compare(0, earlier.size(), earlier) != 0 ||
      net->size() < earlier.size()) {
    bad.push_back("DATA/LOCAL.NET: earlier record changed");
  } else {
    size_t at = earlier.size();
    size_t next_area = 0;
    while (at < net->size()) {
      if (net->size() - at < 24) {
        bad.push_back("DATA/LOCAL.NET: ends inside a header at " +
                      std::to_string(at));
        break;
      }
      uint64_t len = 24 +
                     2ull * (static_cast<uint8_t>((*net)[at + 12]) |
                             (static_cast<uint8_t>((*net)[at + 13]) << 8)) +
                     get32(*net, at + 18);
      if (len > net->size() - at) {
        bad.push_back("DATA/LOCAL.NET: record at " + std::to_string(at) +
                      " counts more bytes than follow");
        break;
      }
      std::string rec = net->substr(at, static_cast<size_t>(len));
      // The sysop's mail of the refused tickets, whole: no announcement.
      const std::string mail = sysop_mail_head("01/05/03");
      bool matched = get16(rec, 8) == 2 && get16(rec, 2) == 1 &&
                     rec.compare(24, mail.size(), mail) == 0;
      for (size_t a = next_area; a < area_defs.size() && !matched; ++a) {
        const std::string* work = get("TEMP/" + area_defs[a].tag + ".TMP");
        if (work && rec == packet(area_defs[a].tag, *work)) {
          matched = true;
          next_area = a + 1;
        }
        // The run ended at this area's work file, which it could not open.
        if (work && o.run.status == 2 && at + len == net->size() &&
            rec == first_form(area_defs[a].tag))
          matched = true;
      }
      if (!matched)
        bad.push_back("DATA/LOCAL.NET: record at " + std::to_string(at) +
                      " is no area's announcement");
      at += static_cast<size_t>(len);
    }
  }

  // Nothing appears outside the directories the program writes.
  std::set<std::string> dirs;
  for (const auto& [rel, bytes] : before)
    for (size_t s = rel.find('/'); s != std::string::npos;
         s = rel.find('/', s + 1))
      dirs.insert(rel.substr(0, s + 1));
  for (const auto& [rel, bytes] : after) {
    if (before.count(rel) || dirs.count(rel)) continue;
    bool place = rel == "VANTOK.LOG" || rel == "VANTOK.LCK" ||
                 rel == "VANTOK.JNL" || rel == "VANTOK.PST" ||
                 rel == "VANTOK.TIM" || rel.starts_with(".VANTOK.TIM.~") ||
                 rel == "VANTOK.REN" || rel.starts_with(".VANTOK.REN.~") ||
                 rel == "VANTOK.BIM" || rel == "VANTOK.STA" ||
                 rel.starts_with(".VANTOK.STA.~") ||
                 directly_in(rel, "TICK") || directly_in(rel, "DATA") ||
                 directly_in(rel, "TEMP");
    for (const area_def& a : area_defs)
      place = place || directly_in(rel, "FILES/" + a.dir);
    if (!place) bad.push_back(rel + ": written outside the BBS's directories");
  }
  return bad;
}

bool failure_named(const outcome& o, const call& c) {
  auto log = o.after.find("VANTOK.LOG");
  std::string said = o.run.output;
  if (log != o.after.end()) said += log->second;
  std::string name = base_name(c.path);
  std::string target = temp_target(name);
  if (!target.empty()) name = target;
  return has_substr_nocase(said, name);
}

}  // namespace vantok::test::faults

namespace vantok::test::faults {

bool same_result(const outcome& a, const outcome& b) {
  tree x = a.after, y = b.after;
  // The log, the note of the files filed, which names their inodes, and
  // the record of outcomes, which a kill may leave without its batch.
  for (const char* own : {"VANTOK.LOG", "VANTOK.REN", "VANTOK.STA"}) {
    x.erase(own);
    y.erase(own);
  }
  return a.run.status == b.run.status && x == y;
}

}  // namespace vantok::test::faults
