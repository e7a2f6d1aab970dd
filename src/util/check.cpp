// The set-up check: what vantok reads, and what would go wrong in a run.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "tool.h"
#include "vantok/bbs.h"
#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/echolist.h"
#include "vantok/events.h"
#include "vantok/run_files.h"
#include "vantok/ini.h"
#include "vantok/json_lines.h"
#include "vantok/run.h"
#include "vantok/text.h"
#include "vantok/tic.h"
#include "vantok/writes.h"

namespace vantok {
namespace {

// Each finding kept in its parts, for a script as well as the sysop; one
// worded as a whole line is taken apart as such lines are worded.
struct checker {
  std::vector<check_finding> findings;
  // What may go wrong in some runs, though nothing is wrong yet.
  std::vector<check_finding> warnings;
  // The entries named already as what stops this user reading: one line
  // for a directory that many paths lie in.
  std::set<std::string> blocked;

  void add(check_finding f) { findings.push_back(std::move(f)); }
  void add(std::string line) {
    while (!line.empty() && line.back() == '\n') line.pop_back();
    add(parts_of("finding", line));
  }
  void warn(check_finding f) { warnings.push_back(std::move(f)); }
  void warn(const std::string& line) { warn(parts_of("finding", line)); }
  // What stops this user reading path, named once per entry; false when
  // nothing does.
  bool unreadable(const std::string& path, const std::string& what) {
    std::string line = read_finding(path, what);
    if (line.empty()) return false;
    if (blocked.insert(line.substr(0, line.find(": "))).second)
      add(std::move(line));
    return true;
  }

  // Whether dir (a directory prefix, "" for the current directory) can be
  // used: its drive mapped, its backslash there, the directory present and
  // writable. Adds a finding for the first thing wrong.
  // present tells whether it is there to read, writable or not.
  bool usable_dir(const std::string& file, const std::string& what,
                  const std::string& dir, const std::string& fix,
                  bool* present = nullptr) {
    if (present != nullptr) *present = false;
    // A directory this user may not list, or not reach, is named for that,
    // not taken for missing; what lies in it cannot be read.
    if (unreadable(dir, what)) return false;
    std::string problem = dir_finding(file, what, dir, fix);
    if (!problem.empty()) {
      add(problem);
      return false;
    }
    std::string probe;
    dos_file f = dos_create_temp(dir + "VANTOK.CHK", probe);
    std::string shown = dir.empty() ? "(the current directory)" : dir;
    if (present != nullptr) *present = static_cast<bool>(f);
    if (f) {
      f.close();
      dos_delete(probe);
      // The probe passes for root whatever the permissions; a directory its
      // owner may not write is still a fault for the BBS's own user.
      std::string_view bare = dir;
      while (!bare.empty() && (bare.back() == '\\' || bare.back() == '/'))
        bare.remove_suffix(1);
      std::vector<dos_found> found;
      if (!bare.empty() &&
          dos_find(bare, dos_attr_directory | dos_attr_hidden, found) &&
          found.size() == 1 && (found[0].attrib & dos_attr_readonly)) {
        add(
            strf("%s: %s %s is read-only; give the user who runs vantok "
                 "write permission on it.",
                 file.c_str(), what.c_str(), shown.c_str()));
        return false;
      }
      return true;
    }
    int err = dos_last_error();
    if (err == ENOENT || err == ENOTDIR)
      add(strf("%s: %s %s does not exist; %s.", file.c_str(), what.c_str(),
               shown.c_str(), fix.c_str()));
    else if (err == EACCES || err == EPERM) {
      // Named, with the command that mends it, by the check of what a run
      // writes; what lies in it is still read, for that check to know it.
      if (present != nullptr) *present = true;
      return false;
    }
    else if (err == EROFS)
      add(
          strf("%s: %s %s is not writable; give the user who runs vantok "
               "write permission on it.",
               file.c_str(), what.c_str(), shown.c_str()));
    else
      add(strf("%s: %s %s cannot be used (%s); %s.", file.c_str(), what.c_str(),
               shown.c_str(), dos_strerror(err).c_str(), fix.c_str()));
    return false;
  }

  // The length of a file (what it is to the run), or -1 (and a finding)
  // when it cannot be opened.
  long length_of(const std::string& path, const std::string& what,
                 const std::string& fix) {
    dos_file f = dos_open(path, dos_read);
    if (!f) {
      int err = dos_last_error();
      if (unreadable(path, what)) return -1;
      if (err == ENOENT)
        add(strf("%s: not found; %s.", path.c_str(), fix.c_str()));
      else
        add(strf("%s: cannot be read (%s); %s.", path.c_str(),
                 dos_strerror(err).c_str(), fix.c_str()));
      return -1;
    }
    return f.length();
  }

  // On a WWIV 5 board: a finding when the file WWIV opens at path is
  // missing but one of another case is there, which WWIV never sees.
  void wrong_case(const std::string& path, const std::string& what) {
    std::vector<dos_found> found;
    if (!dos_find(path, dos_attr_normal | dos_attr_hidden, found)) return;
    std::string_view dir, name;
    dos_split_last(path, dir, name);
    for (const dos_found& f : found)
      if (f.name == name) return;
    if (found.empty()) return;
    const std::string other = std::string(dir) + found.front().name;
    add(
        strf("%s: %s is named %s, but WWIV opens only %s and never sees "
             "this one; vantok writes %s beside it, look into this file and "
             "rename or remove it.",
             other.c_str(), what.c_str(), found.front().name.c_str(),
             std::string(name).c_str(), std::string(name).c_str()));
  }

  // Every ticket waiting in the tick directory whose line 1, 4 or 5 does
  // not start with the keyword that reading by line number expects there.
  void misread_tickets(const std::string& tick_dir) {
    std::vector<dos_found> found;
    if (!dos_find(tick_dir + "*.TIC", dos_attr_normal, found)) return;
    static const std::pair<uint16_t, const char*> expected[] = {
        {1, "Area"}, {4, "File"}, {5, "Desc"}};
    for (const dos_found& f : found) {
      const std::string path = tick_dir + f.name;
      dos_file t = dos_open(path, dos_read | dos_text | dos_regular);
      if (!t) continue;
      std::string wrong;
      for (auto [n, word] : expected) {
        char line[100];
        (void)ticket_line(n, line, &t);
        bool starts = std::strlen(line) > 4 && line[4] == ' ';
        for (int i = 0; starts && i < 4; ++i)
          starts = upcase(line[i]) == upcase(word[i]);
        if (!starts)
          wrong += strf("%sline %d is no %s line", wrong.empty() ? "" : ", ", n,
                        word);
      }
      if (!wrong.empty())
        add(path + ": " + wrong +
            "; TICKETS = LINES would misread it, set [MAIN] TICKETS = "
            "KEYWORDS in VANTOK.INI.");
    }
  }

  // A record file whose length should be a whole number of records.
  void whole_records(const std::string& path, long len, long size) {
    if (len % size != 0)
      add(
          strf("%s: %ld bytes are not a whole number of %ld-byte records; "
               "the last %ld bytes are ignored, restore the file from the "
               "BBS's set-up program or a backup.",
               path.c_str(), len, size, len % size));
  }
};

}  // namespace

namespace {

// What the start-up could not load of the board's file at path, as a
// finding; false when it loaded.
bool fault_at(checker& c, const std::vector<start_fault>& faults,
              const std::string& path, const std::string& prefix = "") {
  for (const start_fault& f : faults)
    if (f.path == path) {
      // Permissions that keep it from this user are the cause to mend.
      if (!c.unreadable(path, "this file of the board"))
        c.add(prefix + f.cause.text);
      return true;
    }
  return false;
}

// Entries of WWIV 5's allow list in a form WWIV never matches (the aligned
// names an earlier VANTOK wrote): they block no upload of their names.
void check_allow_list(checker& c, const bbs_board& board) {
  const std::string path = board.allow_path();
  result<std::vector<std::string>> misfits =
      allow_misfits(path, board.spelling());
  if (!misfits) {
    c.add(misfits.error().text + "; give the user who runs vantok read "
          "permission on it.");
    return;
  }
  if (misfits->empty()) return;
  std::string names;
  for (const std::string& m : *misfits)
    names += (names.empty() ? "'" : ", '") + m + "'";
  c.add(strf("%s: WWIV never matches %s, not in its form (the lower-case "
             "name without blanks), so its users may upload those names "
             "again; the next run that files or replaces a file in the "
             "board writes them in WWIV's form.",
             path.c_str(), names.c_str()));
}

// A WWIV 5 board's config.json, networks.json and dirs.json, as the
// start-up loaded them. False when the check can go no further.
bool check_wwiv5_records(checker& c, const bbs_board* board,
                         const std::vector<start_fault>& faults,
                         bool& have_networks, bool& have_dirs) {
  if (fault_at(c, faults, "config.json") || board == nullptr) return false;
  const std::string data_dir = board->data_dir();
  // An instance's temporary directory is the BBS's and may well be
  // missing: VANTOK keeps nothing there.
  bool present = false;
  c.usable_dir("config.json", "the data directory (datadir)", data_dir,
               "correct datadir in config.json", &present);
  if (!present) return true;
  have_networks = !fault_at(c, faults, data_dir + "networks.json");
  have_dirs = !fault_at(c, faults, data_dir + "dirs.json");
  check_allow_list(c, *board);
  return true;
}

// A 4.x board's CONFIG.DAT, NETWORKS.DAT and DIRS.DAT, as the start-up
// loaded them. False when the check can go no further.
bool check_wwiv4_records(checker& c, const bbs_board* board,
                         const std::vector<start_fault>& faults,
                         bool& have_networks, bool& have_dirs) {
  long len = c.length_of("CONFIG.DAT", "the BBS's configuration",
                         "run vantokutil check in the BBS's main directory");
  if (len < 0) return false;
  if (len < static_cast<long>(sizeof(bbs_config)))
    c.add(
        strf("CONFIG.DAT: only %ld of its %zu bytes; the fields past the "
             "end read as empty, rewrite it with the BBS's set-up program.",
             len, sizeof(bbs_config)));
  if (fault_at(c, faults, "CONFIG.DAT", "CONFIG.DAT: ") || board == nullptr)
    return false;
  const std::string data_dir = board->data_dir();
  const std::string temp_dir = board->temp_dir();
  bool records = false;
  c.usable_dir("CONFIG.DAT", "the data directory", data_dir,
               "correct the data directory in the BBS's set-up program",
               &records);
  c.usable_dir("CONFIG.DAT", "the temporary directory", temp_dir,
               "create it, or correct the temporary directory in the BBS's "
               "set-up program");

  if (records) {
    std::string nets = data_dir + "NETWORKS.DAT";
    long n = c.length_of(nets, "the networks",
                         "vantok stops with errorlevel 1 without it; "
                         "restore it from the BBS's set-up program");
    if (n >= 0) {
      c.whole_records(nets, n, sizeof(network_rec));
      have_networks = !fault_at(c, faults, nets, nets + ": ");
    }
    std::string dirs = data_dir + "DIRS.DAT";
    long d = c.length_of(dirs, "the file directories",
                         "vantok stops with errorlevel 1 without it; "
                         "restore it from the BBS's set-up program");
    if (d >= 65536) {
      c.add(
          strf("%s: %ld bytes; vantok stops with errorlevel 1 at 65536 or "
               "more, remove the directories past the 464th.",
               dirs.c_str(), d));
    } else if (d >= 0) {
      c.whole_records(dirs, d, sizeof(dir_rec));
      have_dirs = !fault_at(c, faults, dirs, dirs + ": ");
    }
  }
  return true;
}

// The start-up's finding of code, worded for the check, or "".
std::string checked(const run_setup& setup, finding_code code) {
  for (const finding& f : setup.findings())
    if (f.code == code) return finding_text(f, finding_reader::check);
  return "";
}

// NETNUM: the network it selects, its data directory and, on a WWIV 5
// board, its LOCAL.NET and whether a sub carries SUBTYPE (as the start-up
// found it for a run with /P).
void check_network(checker& c, const run_setup& setup,
                   const std::vector<start_fault>& faults,
                   const bbs_board& board, const settings& s,
                   bool have_networks) {
  if (!have_networks) return;
  const bool wwiv5 = board.wwiv5();
  const std::string data_dir = board.data_dir();
  if (std::string none = checked(setup, finding_code::no_network_to_post);
      !none.empty()) {
    c.warn(std::move(none));
    return;
  }
  const std::string nets_file =
      data_dir + (wwiv5 ? "networks.json" : "NETWORKS.DAT");
  const int16_t net_num = s.net_num;
  const int net_count = static_cast<int>(board.networks.size());
  const network_rec* nr = board.find_network(net_num);
  if (nr == nullptr) {
    c.add(strf(
        "VANTOK.INI: NETNUM = %s selects no network; "
        "%s holds %d (0 to %d), correct [MAIN] NETNUM.",
        s.netnum_text.c_str(), nets_file.c_str(), net_count, net_count - 1));
    return;
  }
  if (c.usable_dir(nets_file,
                   strf("the data directory of network %d (%s)", net_num,
                        std::string(field_text(nr->name)).c_str()),
                   std::string(field_text(nr->data_dir)),
                   "create it, or correct the network's data "
                   "directory") &&
      wwiv5)
    c.wrong_case(std::string(field_text(nr->data_dir)) + "local.net",
                 strf("the local inbound packet file of network %d", net_num));
  if (!wwiv5) return;
  if (!fault_at(c, faults, data_dir + "subs.json"))
    if (std::string sub = checked(setup, finding_code::sub_type_not_carried);
        !sub.empty())
      c.add(std::move(sub));
}

// Area i's tag: there, kept whole, and its own.
void check_area_tag(checker& c, const settings& s, ini_info& ini, int i) {
  const int n = s.areas[i].number;
  // An area of the board's alone has the tag dirs.json gives it.
  if (n <= 0) return;
  const std::string& tag = s.areas[i].tag;
  char key[24];
  std::snprintf(key, sizeof key, "AREA%d", n);
  char raw[128] = "";
  read_ini_string(&ini, "AREAS", key, raw, 127);
  if (tag.empty()) {
    c.add(
        strf("VANTOK.INI: AREA%d has no tag; set AREA%d = <tag> in "
             "[AREAS], as the tickets name the area.",
             n, n));
  } else if (std::strlen(raw) > tag.size()) {
    c.add(
        strf("VANTOK.INI: AREA%d = %s is longer than %zu characters; "
             "vantok keeps %s, which no ticket naming %s matches, "
             "shorten it.",
             n, raw, tag.size(), tag.c_str(), raw));
  } else {
    for (int j = 0; j < i; ++j) {
      const area_setting& o = s.areas[j];
      // Read by keyword, tags match without regard to case; areas of one
      // tag for two networks are two areas.
      if (o.number > 0 && o.number != n &&
          same_name(o.network, s.areas[i].network) &&
          (s.reading == ticket_reading::keywords ? same_name(tag, o.tag)
                                                 : tag == o.tag)) {
        c.add(
            strf("VANTOK.INI: AREA%d has the tag %s of AREA%d too; only "
                 "AREA%d receives its files, give each area its own tag.",
                 n, tag.c_str(), o.number, n));
        break;
      }
    }
  }
}

// The directory area n files into, as the start-up bound it: there, no
// CD-ROM, and once per directory its database's case and its path.
void check_area_directory(checker& c, const bbs_board& board,
                          const bound_area& area, int n,
                          std::set<int>& dirs_seen) {
  const bool wwiv5 = board.wwiv5();
  const std::string data_dir = board.data_dir();
  const std::string dirs_file = data_dir + (wwiv5 ? "dirs.json" : "DIRS.DAT");
  const std::string& tag = area.tag;
  const int16_t dirnum = area.binding.directory;
  if (area.fault) {
    c.add(finding_text(*area.fault, finding_reader::check));
    return;
  }
  const dir_rec* d = board.find_dir(dirnum);
  if (d == nullptr) {
    const unsigned dir_count = static_cast<unsigned>(board.directories.size());
    c.add(
        strf("VANTOK.INI: AREA%dDIR = %d selects no directory; "
             "%s holds %u (0 to %d), correct AREA%dDIR.",
             n, dirnum, dirs_file.c_str(), dir_count,
             static_cast<int>(dir_count) - 1, n));
    return;
  }
  if (get_u16(d->mask) & dir_mask_cdrom)
    c.add(
        strf("VANTOK.INI: AREA%dDIR = %d is the CD-ROM directory %s; its "
             "database is never updated, choose another directory.",
             n, dirnum, std::string(field_text(d->dbname)).c_str()));
  if (!dirs_seen.insert(dirnum).second) return;
  // A 4.x header that disagrees with its database's length keeps the area.
  if (result<int> held = file_database::count_at(*area.database);
      !held && held.error().err == database_count_disagrees)
    c.add(held.error().text + ".");
  if (wwiv5)
    c.wrong_case(data_dir + std::string(field_text(d->dbname)) + ".dir",
                 strf("the database of directory %d", dirnum));
  c.usable_dir(
      dirs_file,
      strf("the path of directory %d (%s), the directory of area "
           "%s,",
           dirnum, std::string(field_text(d->dbname)).c_str(), tag.c_str()),
      std::string(field_text(d->path)),
      "create it, or correct the directory's path in the BBS's "
      "directory editor");
}

// Tickets read by line number: keys that then do nothing, and tickets
// that would be misread.
void check_line_reading(checker& c, const settings& s) {
  bool replaces = false;
  for (const area_setting& a : s.areas) replaces = replaces || a.replaces;
  if (s.diz || replaces)
    c.add(
        "VANTOK.INI: DIZ and AREAnREPLACES take effect only when tickets "
        "are read by keyword; set [MAIN] TICKETS = KEYWORDS.");
  c.misread_tickets(s.tick_dir);
}

// [LINKS] keys, which name links by address, and the board's own
// addresses, which tickets' To are compared with.
void check_addresses(checker& c, const bbs_board& board, const settings& s) {
  for (const link_rec& l : s.links)
    if (!parse_address(l.address))
      c.add(strf("VANTOK.INI: [LINKS] %s is not an address; no ticket's From "
                 "matches it, write it as zone:net/node (a .point and "
                 "@domain may follow).",
                 l.address.c_str()));
  for (const std::string& a : s.addresses)
    if (!parse_address(a))
      c.add(strf("VANTOK.INI: [MAIN] ADDRESS names %s, which is not an "
                 "address; write it as zone:net/node[.point][@domain].",
                 a.c_str()));
  for (const network_id& n : board.network_ids)
    if (n.ftn() && !n.address_as_written.empty() && !n.address)
      c.add(strf("%snetworks.json: the fido_address %s of the network %s is "
                 "not an address; no ticket's To can name this board in it, "
                 "correct it in WWIV's network editor.",
                 board.data_dir().c_str(), n.address_as_written.c_str(),
                 n.name.c_str()));
}

// Settings a run takes without complaint that leave a damaged file
// unchecked or post the same announcements again.
void check_defaults(checker& c, const bbs_board& board, const settings& s) {
  if (s.reading == ticket_reading::lines && same_name(s.tickets_text, "LINES"))
    c.warn(
        "VANTOK.INI: TICKETS = LINES reads tickets by line number, which "
        "reads no Crc or Size, so a damaged or half-arrived file is filed as "
        "it is; set [MAIN] TICKETS = KEYWORDS.");
  if (!s.remove_posted && work_dir_is_own(board, s))
    c.warn(
        strf("VANTOK.INI: POSTED = KEEP keeps each work file in %s, which "
             "nothing empties, so every vantok /P run posts every announcement "
             "again; remove POSTED or set it to REMOVE.",
             board.work_dir.c_str()));
}

// Where the work files wait: a directory of VANTOK's own that a run could
// make and write; the BBS's temporary directory (checked with the board's
// directories) only with a warning, since the BBS empties it.
void check_work_dir(checker& c, const bbs_board& board, const settings& s) {
  if (!work_dir_is_own(board, s)) {
    const std::string& dir = board.work_dir;
    c.warn(
        strf("CONFIG.DAT: the announcement work files wait in the temporary "
             "directory %s, which the BBS empties (when an instance starts "
             "and after every logoff), so those of a run without /P, or "
             "kept by POSTED = KEEP, may be lost before they are posted; set "
             "[MAIN] WORKDIR in VANTOK.INI to a directory of VANTOK's own.",
             dir.empty() ? "(the main directory)" : dir.c_str()));
    return;
  }
  if (std::string problem = work_dir_problem(board, s); !problem.empty())
    c.add(std::move(problem));
}

// What mends the cause a refused ticket shows now.
std::string refused_fix(const ticket_plan& p, const bbs_board& board,
                        const settings& s) {
  const char* retry = ", then run vantokutil retry";
  // Worded as the run's log words them.
  finding f;
  switch (p.reason) {
    case ticket_reason::database_full:
      if (p.area < 0) break;
      f.code = finding_code::database_full;
      f.path = board.database_path(s.areas[p.area].directory);
      return finding_text(f, finding_reader::check);
    case ticket_reason::unknown_area:
      f.code = finding_code::unknown_area;
      return finding_text(f, finding_reader::check);
    case ticket_reason::not_a_link:
      f.code = finding_code::not_a_link;
      return finding_text(f, finding_reader::check);
    case ticket_reason::no_directory:
    case ticket_reason::cdrom:
    case ticket_reason::which_network:
    case ticket_reason::misrouted:
      return strf("correct the area's settings in VANTOK.INI as the cause "
                  "says%s", retry);
    case ticket_reason::waited_too_long:
    case ticket_reason::wrong_size:
    case ticket_reason::wrong_crc:
    case ticket_reason::bad_ticket:
    case ticket_reason::unsafe_name:
    case ticket_reason::bad_name:
    case ticket_reason::other_contents:
    case ticket_reason::not_regular:
    case ticket_reason::bbs_file:
    case ticket_reason::linked:
      return "ask the sender to send the file again, or remove the ticket "
             "and its file";
    default:
      break;
  }
  return strf("mend the cause%s, or remove the ticket and its file", retry);
}

// The log's sentence of the refusal that renamed a ticket to bad (the
// last one), without its closing words; "" when the log has none.
std::string logged_refusal(const std::string& log, const std::string& bad) {
  const std::string tail = " Renamed to " + bad + ".";
  const size_t at = log.rfind(tail);
  if (at == std::string::npos) return "";
  const size_t start = log.rfind('\n', at);
  std::string line =
      log.substr(start == std::string::npos ? 0 : start + 1,
                 at - (start == std::string::npos ? 0 : start + 1));
  // The log's own marks and time before the sentence.
  size_t text = line.find_first_not_of("> ");
  const size_t after_time = line.find_first_not_of("0123456789:", text);
  if (after_time != std::string::npos && after_time > text &&
      line[after_time] == ' ')
    text = line.find_first_not_of(' ', after_time);
  return text == std::string::npos ? "" : line.substr(text);
}

// Whole days since when, in words: "less than a day", "1 day", "3 days".
std::string days_since(int64_t when) {
  const long long days = (dos_real_time() - when) / (24 * 60 * 60);
  return days <= 0   ? "less than a day"
         : days == 1 ? "1 day"
                     : strf("%lld days", days);
}

// The refused tickets waiting in the tick directory, each with its cause
// (the log's, else what a run decides of it now) and age; and the tickets
// kept for a later run past half of KEEPDAYS.
void check_waiting_tickets(checker& c, const bbs_board& board,
                           const settings& s) {
  intake_context context = make_intake_context(board, s);
  // Deciding reads the file as a dry run does, and changes nothing.
  context.dry_run = true;
  const events unheard(nullptr);
  std::string log, ignored;
  if (exist(the_run_files.log.name))
    (void)read_whole_file(the_run_files.log.name, log, ignored);
  auto decide = [&](const std::string& path, const std::string& as_tic,
                    ticket& t, dos_status& st) -> std::optional<ticket_plan> {
    dos_file stream = dos_open(path, dos_read | dos_text | dos_regular);
    if (!stream || !stream.status(st) ||
        !read_ticket(stream, as_tic, s, t, unheard))
      return std::nullopt;
    stream.close();
    ticket_plan p = plan_ticket(as_tic, t, context, &st);
    p.file.close();
    return p;
  };
  std::vector<dos_found> found;
  if (dos_find(s.tick_dir + "*.BAD", dos_attr_normal, found))
    for (const dos_found& f : found) {
      const std::string bad = s.tick_dir + f.name;
      const std::string tic =
          s.tick_dir + f.name.substr(0, f.name.rfind('.')) + ".TIC";
      ticket t;
      dos_status st{};
      std::optional<ticket_plan> p = decide(bad, tic, t, st);
      std::string why = logged_refusal(log, bad);
      if (why.empty() && p) why = p->refusal.empty() ? p->cause : p->refusal;
      while (why.ends_with('.')) why.pop_back();
      check_finding r;
      r.kind = "refused-ticket";
      r.file = bad;
      r.cause = inert_text(strf(
          "a refused ticket of area %s for %s, waiting %s%s%s",
          t.area.empty() ? "(none)" : t.area.c_str(),
          t.file.empty() ? "(no file)" : t.file.c_str(),
          days_since(st.ctime).c_str(), why.empty() ? "" : ": ", why.c_str()));
      r.fix = !p ? "look into it, and remove it and its file"
              : p->outcome == ticket_outcome::filed
                  ? "a run would file it now: run vantokutil retry"
                  : refused_fix(*p, board, s);
      c.add(std::move(r));
    }
  found.clear();
  const int64_t half = static_cast<int64_t>(s.keep_days) * 24 * 60 * 60 / 2;
  if (dos_find(s.tick_dir + "*.TIC", dos_attr_normal, found))
    for (const dos_found& f : found) {
      const std::string tic = s.tick_dir + f.name;
      ticket t;
      dos_status st{};
      std::optional<ticket_plan> p = decide(tic, tic, t, st);
      if (!p || p->outcome != ticket_outcome::kept ||
          dos_real_time() - st.ctime < half)
        continue;
      std::string why = p->refusal;
      while (why.ends_with('.')) why.pop_back();
      check_finding w;
      w.kind = "waiting-ticket";
      w.file = tic;
      w.cause = inert_text(
          strf("kept for %s, past half of KEEPDAYS = %d, after which it is "
               "refused: %s",
               days_since(st.ctime).c_str(), static_cast<int>(s.keep_days),
               why.c_str()));
      w.fix = p->reason == ticket_reason::not_received
                  ? "ask the sender to send the file again"
                  : "mend the cause, and the next run files it";
      c.warn(std::move(w));
    }
}

// Each area with the directory it files into, or why it has none.
std::vector<std::string> area_lines(const bbs_board& board,
                                    const run_setup& setup) {
  std::vector<std::string> out;
  for (const bound_area& a : setup.areas()) {
    const dir_rec* d = a.fault ? nullptr : board.find_dir(a.binding.directory);
    out.push_back(
        d == nullptr
            ? strf("%-8s files nowhere: its tickets are refused", a.tag.c_str())
            : strf("%-8s files into directory %d (%s), %s", a.tag.c_str(),
                   a.binding.directory,
                   std::string(field_text(d->dbname)).c_str(),
                   std::string(field_text(d->path)).c_str()));
  }
  return out;
}

}  // namespace

std::vector<check_finding> check_bbs(std::string& summary,
                                     std::vector<check_finding>& warnings,
                                     std::vector<std::string>* areas) {
  checker c;
  bool have_networks = false, have_dirs = false;
  // The board and settings as vantok loads them; every fault is named.
  start_request request;
  request.keep_going = true;
  // Whether a sub carries the announcements, as for a run with /P.
  request.post = true;
  std::vector<start_fault> faults;
  result<run_setup> setup = load_run(request, faults);
  const bool wwiv5 = exist("config.json") != 0;
  const bbs_board* loaded = setup ? &setup->board() : nullptr;
  if (!(wwiv5 ? check_wwiv5_records(c, loaded, faults, have_networks,
                                    have_dirs)
              : check_wwiv4_records(c, loaded, faults, have_networks,
                                    have_dirs)))
    return c.findings;
  // What the check did not get to read counts as not there.
  bbs_board board = setup->board();
  if (!have_networks) {
    board.networks.clear();
    board.network_ids.clear();
  }
  if (!have_dirs) board.directories.clear();

  if (setup->settings().no_file) {
    dos_looks looks;
    c.add(tick_dir_finding(board, setup->settings(), looks));
    return c.findings;
  }
  ini_info ini;
  if (!open_ini_file("VANTOK.INI", &ini, settings_load_limit)) {
    if (c.unreadable("VANTOK.INI", "the settings")) return c.findings;
    c.add(strf("VANTOK.INI: cannot be loaded (%s, or %d bytes or more); "
               "vantok would stop, shorten or repair it.",
               dos_strerror(dos_last_error()).c_str(),
               static_cast<int>(settings_load_limit)));
    return c.findings;
  }
  char raw[128] = "";
  read_ini_string(&ini, "AREAS", "#OFAREAS", raw, 127);
  int32_t wanted = text_number(raw);
  if (wanted > max_areas)
    c.add(
        strf("VANTOK.INI: #OFAREAS = %d has more than three digits; vantok "
             "reads only the first three, set #OFAREAS to %d or fewer.",
             static_cast<int>(wanted), max_areas));
  // Settings that cannot be loaded read as those of an empty file.
  const settings& s = setup->settings();
  for (const finding& f : setup->findings())
    if (f.code == finding_code::line ||
        f.code == finding_code::area_two_networks)
      c.add(finding_text(f, finding_reader::check));
  check_addresses(c, board, s);
  const size_t before_tick = c.findings.size();
  c.usable_dir("VANTOK.INI", "the tick directory (TICKDIR)", s.tick_dir,
               "create it, or correct [MAIN] TICKDIR");
  // Named already when it cannot be read: opening it would only fail.
  const bool tick_readable = c.findings.size() == before_tick ||
                             read_finding(s.tick_dir, "").empty();
  // The checks of the board's directories below share their looks at them.
  dos_looks looks;
  if (std::string own = tick_dir_finding(board, s, looks); !own.empty())
    c.add(std::move(own));
  if (result<dos_pinned_dir> pin = pin_tick_dir(s); !pin && tick_readable)
    c.add(pin.error().text);
  else if (tick_readable)
    check_waiting_tickets(c, board, s);
  if (result<std::vector<dos_pinned_dir>> pins =
          pin_board_dirs(board, s, looks);
      !pins)
    c.add(pins.error().text);
  check_network(c, *setup, faults, board, s, have_networks);
  // The file-echo lists AUTOADD and vantokutil areas read.
  std::vector<std::string> list_problems;
  const std::vector<echo_list> lists = load_echo_lists(board, s, list_problems);
  for (std::string& p : list_problems) c.add(std::move(p));
  if (s.autoadd && !wwiv5)
    c.add("VANTOK.INI: AUTOADD = YES is read on a WWIV 5 board only; on a "
          "4.x board add directories in WWIV's editor, and remove the key.");
  else if (s.autoadd && lists.empty() && list_problems.empty())
    c.warn(
        "VANTOK.INI: AUTOADD = YES, but [FILEECHOS] names no file-echo list, "
        "so no directory is ever added; name the network's list there.");
  const int num_areas = s.area_count();
  std::set<int> dirs_seen;
  for (int i = 0; i < num_areas; ++i) {
    check_area_tag(c, s, ini, i);
    if (have_dirs)
      check_area_directory(c, board, setup->areas()[i], s.areas[i].number,
                           dirs_seen);
  }
  free_ini_info(&ini);
  if (s.reading == ticket_reading::lines) check_line_reading(c, s);
  check_defaults(c, board, s);
  // What a run writes, tried for the user running the check; a run with
  // /P writes LOCAL.NET too.
  check_work_dir(c, board, s);
  options posting;
  posting.post = true;
  std::vector<std::string> unwritable = writability_findings(board, s, posting);
  // The data directory a run rewrites databases in, when the directories
  // could not be read to tell which databases those are.
  if (!have_dirs && num_areas > 0 &&
      std::none_of(unwritable.begin(), unwritable.end(),
                   [&](const std::string& f) {
                     return f.starts_with(board.data_dir() + ": ");
                   }))
    if (std::string f = write_finding(
            {board.data_dir(),
             "the data directory, where a database is rewritten beside "
             "itself and renamed",
             true});
        !f.empty())
      unwritable.push_back(std::move(f));
  for (std::string& f : unwritable)
    if (std::none_of(
            c.findings.begin(), c.findings.end(),
            [&f](const check_finding& had) { return check_line(had) == f; }))
      c.add(std::move(f));
  // And what others may write: a run would then act on what they placed.
  for (std::string& f : others_write_findings(board, s, looks))
    c.add(std::move(f));

  const int net_count = static_cast<int>(board.networks.size());
  const unsigned dir_count = static_cast<unsigned>(board.directories.size());
  summary =
      strf("%s%d areas, %u directories, %d networks, tick directory %s.",
           wwiv5 ? "a WWIV 5 board, " : "", num_areas, dir_count, net_count,
           s.tick_dir.empty() ? "(the current directory)" : s.tick_dir.c_str());
  if (s.links.empty())
    summary +=
        " Tickets are not authenticated: [LINKS] in VANTOK.INI has no "
        "entries.";
  warnings = std::move(c.warnings);
  if (areas != nullptr && have_dirs) *areas = area_lines(board, *setup);
  return c.findings;
}

}  // namespace vantok
