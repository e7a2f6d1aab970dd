// The decision on a ticket, made before anything is touched: the run acts
// on it, and --dry-run shows it without acting.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "intake.h"
#include "vantok/bbs.h"
#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/run_files.h"
#include "vantok/text.h"
#include "vantok/tic.h"

namespace vantok {

void ticket_counts::add(ticket_outcome outcome) {
  switch (outcome) {
    case ticket_outcome::filed:
      ++filed;
      break;
    case ticket_outcome::kept:
      ++kept;
      break;
    case ticket_outcome::refused:
      ++refused;
      break;
    case ticket_outcome::duplicate:
      ++duplicates;
      break;
  }
}

const char* outcome_name(ticket_outcome outcome) {
  switch (outcome) {
    case ticket_outcome::filed:
      return "filed";
    case ticket_outcome::kept:
      return "kept";
    case ticket_outcome::refused:
      return "refused";
    case ticket_outcome::duplicate:
      return "duplicate";
  }
  return "?";
}

sysop_cause sysop_cause_of(const ticket_plan& p) {
  return sysop_cause_of(p.reason, p.long_wait);
}

sysop_cause sysop_cause_of(ticket_reason reason, bool long_wait) {
  switch (reason) {
    case ticket_reason::unknown_area:
      return sysop_cause::unknown_area;
    case ticket_reason::not_a_link:
      return sysop_cause::password;
    case ticket_reason::wrong_size:
    case ticket_reason::wrong_crc:
      return sysop_cause::mismatch;
    case ticket_reason::database_full:
      return sysop_cause::database_full;
    case ticket_reason::waited_too_long:
      return sysop_cause::long_wait;
    case ticket_reason::not_received:
      return long_wait ? sysop_cause::long_wait : sysop_cause::none;
    default:
      return sysop_cause::none;
  }
}

std::string bad_path(const std::string& path) {
  std::string_view dir, name;
  dos_split_last(path, dir, name);
  return std::string(dir) + std::string(name.substr(0, name.rfind('.'))) +
         ".BAD";
}

namespace {

constexpr int64_t seconds_per_day = 24 * 60 * 60;

// The callers in a WWIV 5 board's file directories, when tickets may wait
// for them. A board whose BBS never ran has no instance.dat.
std::vector<caller_in_directory> board_callers(const bbs_board& board,
                                               const settings& s,
                                               std::vector<std::string>& notes) {
  if (!board.wwiv5() || s.live_wait_minutes <= 0) return {};
  const std::string path = board.instance_path();
  dos_file f = dos_open(path, dos_read | dos_regular | board.spelling());
  std::string bytes(64 * 1024, '\0');  // far more instances than WWIV has
  const long got = f ? dos_read_full(f, bytes.data(), bytes.size()) : -1;
  if (got < 0) {
    if (dos_last_error() != ENOENT)
      notes.push_back(
          strf("Could not read %s: %s; tickets are filed whether or not "
               "a caller is in their directory: give the user who runs "
               "vantok read permission on it.",
               path.c_str(), dos_strerror(dos_last_error()).c_str()));
    return {};
  }
  bytes.resize(static_cast<size_t>(got));
  return callers_in_directories(bytes);
}

void protect(intake_context& c, const std::string& path) {
  dos_status st;
  if (dos_status_of(path, st))
    c.protected_files.push_back({st.device, st.inode});
}

ticket_plan decided(ticket_plan p, ticket_outcome outcome, ticket_reason reason,
                    std::string cause) {
  p.outcome = outcome;
  p.reason = reason;
  p.cause = std::move(cause);
  p.file = dos_file();
  return p;
}

// A refused or kept ticket: why, as a sentence for the log (refusal), and
// for --dry-run with what becomes of the ticket (cause).
ticket_plan refused(ticket_plan p, const std::string& path,
                    ticket_reason reason, std::string why,
                    std::string shown = "") {
  p.refusal = why;
  if (shown.empty()) {
    shown = why;
    if (shown.ends_with('.')) shown.pop_back();
  }
  return decided(std::move(p), ticket_outcome::refused, reason,
                 shown + "; the ticket goes to " + bad_path(path));
}

ticket_plan kept(ticket_plan p, ticket_reason reason, std::string why) {
  p.refusal = why;
  if (why.ends_with('.')) why.pop_back();
  return decided(std::move(p), ticket_outcome::kept, reason,
                 why + "; it stays for a later run");
}

// A received file that is not there: the mailer may deliver it after its
// ticket, so the ticket waits, for keep_days at most.
ticket_plan not_received(ticket_plan p, const std::string& path,
                         const ticket& t, int32_t keep_days,
                         const dos_status* ticket_status) {
  const int64_t waited =
      ticket_status ? dos_real_time() - ticket_status->ctime : 0;
  if (waited >= static_cast<int64_t>(keep_days) * seconds_per_day)
    return refused(
        std::move(p), path, ticket_reason::waited_too_long,
        strf("%s was not received with %s in %d days.", t.file.c_str(),
             path.c_str(), static_cast<int>(keep_days)));
  p.long_wait = 2 * waited >= static_cast<int64_t>(keep_days) * seconds_per_day;
  return kept(
      std::move(p), ticket_reason::not_received,
      strf("%s was not received with %s.", t.file.c_str(), path.c_str()));
}

// A ticket still being written (its description perhaps not there yet) is
// read again once it has been unchanged SETTLE seconds, as its file is.
std::optional<ticket_plan> ticket_arriving(const std::string& path,
                                           const settings& s,
                                           const dos_status* ticket_status) {
  if (ticket_status == nullptr || s.settle_seconds <= 0) return std::nullopt;
  const int64_t age = dos_real_time() - ticket_status->ctime;
  if (age >= s.settle_seconds) return std::nullopt;
  return kept(ticket_plan{}, ticket_reason::arriving,
              strf("%s is still arriving (changed %lld seconds ago, [MAIN] "
                   "SETTLE is %d).",
                   path.c_str(), static_cast<long long>(age < 0 ? 0 : age),
                   static_cast<int>(s.settle_seconds)));
}

}  // namespace

intake_context make_intake_context(const bbs_board& board, const settings& s) {
  intake_context c(board, s);
  for (const char* name :
       {"CONFIG.DAT", "VANTOK.INI", the_run_files.log.name,
        the_run_files.lock.name, the_run_files.journal.name})
    protect(c, name);
  const std::string data = board.data_dir();
  protect(c, data + "NETWORKS.DAT");
  protect(c, data + "DIRS.DAT");
  // Looked up without regard to case, so the 4.x names find a WWIV 5
  // board's files too.
  for (const board_directory& d : board.directories)
    protect(c, data + std::string(field_text(d.rec.dbname)) + ".DIR");
  for (const network_rec& n : board.networks)
    protect(c, std::string(field_text(n.data_dir)) + "LOCAL.NET");
  for (const area_setting& a : s.areas)
    protect(c, board.work_path(a.tag, a.work_network));
  dos_status main_dir, tick_dir;
  const bool tick_known =
      dos_status_of(s.tick_dir.empty() ? "." : s.tick_dir, tick_dir);
  c.tick_is_main = tick_known && dos_status_of(".", main_dir) &&
                   main_dir.device == tick_dir.device &&
                   main_dir.inode == tick_dir.inode;
  c.tick_shared = tick_known && (tick_dir.perm & 022) != 0;
  // Only a ticket read by keyword has the Size and Crc that tell a renamed
  // file.
  if (s.reading == ticket_reading::keywords)
    c.renamed = renamed_index::of(s.tick_dir);
  c.callers = board_callers(board, s, c.notes);
  return c;
}

namespace {

// The phases of plan_ticket. Each decides p (given back) when the ticket
// goes no further, else leaves it to the next.
using decision = std::optional<ticket_plan>;

// What the ticket's own text decides: its link, its area and the area's
// directory, the name of its file and its description. Sets p.area.
decision by_text(ticket_plan& p, const std::string& path, const ticket& t,
                 const intake_context& context) {
  const settings& s = context.settings;
  // A ticket that cannot be meant, or does not come from a link, is refused
  // whatever it names.
  std::string fault = t.fault.empty() ? link_refusal(t, s.links) : t.fault;
  if (!fault.empty())
    return refused(
        std::move(p), path,
        t.fault.empty() ? ticket_reason::not_a_link : ticket_reason::bad_ticket,
        strf("%s refused: %s.", path.c_str(), fault.c_str()), fault);
  // A To naming another system: the network routed it here by mistake.
  if (const std::string other = misrouted_to(context.board, s, t);
      !other.empty()) {
    const std::string why = strf("%s is addressed to %s, not to this system",
                                 path.c_str(), other.c_str());
    if (s.strict_to)
      return refused(std::move(p), path, ticket_reason::misrouted,
                     strf("%s refused: %s ([MAIN] STRICTTO).", path.c_str(),
                          why.c_str()),
                     why);
    p.notes.push_back(why);
  }
  const area_choice choice = choose_area(context.board, s, t);
  p.area = choice.area;
  if (p.area < 0 && !choice.refusal.empty())
    return refused(std::move(p), path, ticket_reason::which_network,
                   strf("%s refused: %s.", path.c_str(),
                        choice.refusal.c_str()),
                   choice.refusal);
  if (p.area < 0)
    return refused(std::move(p), path, ticket_reason::unknown_area,
                   strf("Unknown Area in %s.", path.c_str()));
  if (choice.by_prefix) {
    std::vector<std::string>& told = *context.prefixes_told;
    if (std::none_of(told.begin(), told.end(), [&t](const std::string& x) {
          return same_name(x, t.area);
        })) {
      told.push_back(t.area);
      p.notes.push_back(strf(
          "The ticket tag %s is taken for the area %s of VANTOK.INI, its "
          "first 8 characters, as tickets read by line number matched it; "
          "write the whole tag in [AREAS] to make it plain",
          t.area.c_str(), s.areas[p.area].tag.c_str()));
    }
  }
  const area_setting& area = s.areas[p.area];
  const dir_rec* dir = context.board.find_dir(area.directory);
  // An area filed by its tag that no one directory binds: the cause in one
  // line, as the start-up line gave it.
  if (dir == nullptr && !area.unbound.empty())
    return refused(std::move(p), path, ticket_reason::no_directory,
                   strf("%s refused: %s.", path.c_str(), area.unbound.c_str()),
                   area.unbound);
  if (dir == nullptr)
    return refused(std::move(p), path, ticket_reason::no_directory,
                   strf("Directory %d for the area %s does not exist.",
                        area.directory, area.tag.c_str()));

  // The ticket comes from the network: its file line must never steer a
  // path out of the tick and area directories, nor name what the BBS needs.
  const bool keywords = s.reading == ticket_reading::keywords;
  const std::string& name = t.file;
  if (name.empty())
    return refused(std::move(p), path, ticket_reason::bad_name,
                   strf("%s names no file.", path.c_str()));
  if (unsafe_file_name(name.c_str()))
    return refused(
        std::move(p), path, ticket_reason::unsafe_name,
        strf("Unsafe file name %s in %s.", name.c_str(), path.c_str()));
  // Read by keyword, a long name is filed under an 8.3 alias (below).
  if (const char* why = file_name_problem(name, context.tick_is_main,
                                          keywords && !dos_83_name(name)))
    return refused(std::move(p), path, ticket_reason::bad_name,
                   strf("%s in %s %s.", name.c_str(), path.c_str(), why));
  if (get_u16(dir->mask) & dir_mask_cdrom)
    return refused(std::move(p), path, ticket_reason::cdrom,
                   strf("Directory specified for the area %s is a CD-ROM "
                        "Drive.",
                        area.tag.c_str()));
  // By line number the description is the one line; by keyword there is
  // always one (Ldesc, FILE_ID.DIZ or "No description").
  if (!keywords && t.desc.empty())
    return refused(
        std::move(p), path, ticket_reason::no_description,
        strf("%s in %s has no description.", name.c_str(), path.c_str()));
  return std::nullopt;
}

// The ticket's file under a name the mailer gave it, when the ticket's own
// name is missing (named false) or holds a file of another Size or Crc
// than the ticket's (p.file, which may then have its CRC-32 read into
// p.crc): p then holds the file found. False when the ticket's name stands.
bool take_renamed(ticket_plan& p, const ticket& t,
                  const intake_context& context, bool named) {
  if (!t.crc || !context.renamed.may_hold(t.file)) return false;
  if (named && (!t.size || *t.size == static_cast<uint64_t>(p.status.size))) {
    // Unreadable: the filing meets it and says so.
    result<uint32_t> sum = crc_of_open_file(p.file);
    if (!sum || !p.file.seek(0, dos_seek_set)) return false;
    const uint32_t crc = *sum;
    p.crc = crc;
    if (crc == *t.crc) return false;
  }
  const std::pair<uint64_t, uint64_t> passed =
      named ? std::pair{p.status.device, p.status.inode}
            : std::pair<uint64_t, uint64_t>{};
  std::optional<renamed_file> found =
      find_renamed(context.settings.tick_dir, t, passed);
  if (!found) return false;
  p.file = std::move(found->file);
  p.status = found->status;
  p.crc = found->crc;
  p.arrived_as = std::move(found->name);
  return true;
}

// What the received file decides: there, a regular file, none of the
// BBS's, and settled. Opens it into p.file, or the file the mailer renamed
// it to (take_renamed).
decision by_received_file(ticket_plan& p, const std::string& path,
                          const ticket& t, const intake_context& context,
                          const dos_status* ticket_status) {
  const settings& s = context.settings;
  // What is filed is what is checked here, on the open descriptor, and the
  // name it was opened under is the one name moved or copied and deleted.
  const std::string dos_source = s.tick_dir + t.file;
  p.file = dos_open(dos_source, dos_read | dos_regular);
  const bool named = p.file && p.file.opened_status(p.status);
  const int err = named ? 0 : dos_last_error();
  const bool missing = err == ENOENT || err == ENOTDIR;
  if (named) {
    take_renamed(p, t, context, true);
  } else if (!(missing && take_renamed(p, t, context, false))) {
    if (err == ENOENT || err == ENOTDIR)
      return not_received(std::move(p), path, t, s.keep_days, ticket_status);
    if (err == ELOOP)
      return refused(std::move(p), path, ticket_reason::not_regular,
                     strf("%s named in %s is a symbolic link, not a received "
                          "file.",
                          dos_source.c_str(), path.c_str()));
    if (err == ENAMETOOLONG)
      return refused(std::move(p), path, ticket_reason::bad_name,
                     strf("%s named in %s is longer than a file name may be "
                          "on this system.",
                          t.file.c_str(), path.c_str()));
    if (err == ENXIO || err == EISDIR)
      return refused(std::move(p), path, ticket_reason::not_regular,
                     strf("%s named in %s is not a regular file.",
                          dos_source.c_str(), path.c_str()));
    return kept(std::move(p), ticket_reason::unexaminable,
                strf("Could not open %s: %s.", dos_source.c_str(),
                     dos_strerror(err).c_str()));
  }
  p.source = p.arrived_as.empty() ? dos_source : s.tick_dir + p.arrived_as;
  p.copy_only = context.tick_shared;
  const std::pair<uint64_t, uint64_t> id{p.status.device, p.status.inode};
  if (std::find(context.protected_files.begin(), context.protected_files.end(),
                id) != context.protected_files.end())
    return refused(std::move(p), path, ticket_reason::bbs_file,
                   strf("%s named in %s is a file of the BBS or of VANTOK.",
                        p.source.c_str(), path.c_str()));

  // A mailer may link each whole file into the tick directory and remove
  // its partial name right after (binkd does, from temp-inbound), and a
  // run started as files arrive can meet it in between: a second name
  // that goes at once was that one.
  for (int wait = 0; p.status.links > 1 && wait < 100; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!p.file.status(p.status)) break;
  }
  if (p.status.links > 1)
    return refused(std::move(p), path, ticket_reason::linked,
                   strf("%s named in %s has %llu names (hard links): it is "
                        "another file's name too, not a received file.",
                        p.source.c_str(), path.c_str(),
                        static_cast<unsigned long long>(p.status.links)));

  // A file still being written is never filed cut short.
  const int64_t age = dos_real_time() - p.status.ctime;
  if (s.settle_seconds > 0 && age < s.settle_seconds)
    return kept(
        std::move(p), ticket_reason::arriving,
        strf("%s is still arriving (changed %lld seconds ago, [MAIN] SETTLE "
             "is %d).",
             p.source.c_str(), static_cast<long long>(age < 0 ? 0 : age),
             static_cast<int>(s.settle_seconds)));
  return std::nullopt;
}

// What check_ticket decides of a ticket read by keyword, in words.
decision by_keyword(ticket_plan& p, const std::string& path, const ticket& t,
                    const dir_rec& dir, const intake_context& context) {
  check_ticket(t, dir, context, p);
  if (p.reason == ticket_reason::same_file) {
    p.file = dos_file();
    p.cause = strf(
        "%s%s holds the same file; the ticket and the file are "
        "deleted",
        std::string(field_text(dir.path)).c_str(),
        context.board.file_name(p.name).c_str());
    return std::move(p);
  }
  if (p.reason == ticket_reason::unreadable)
    return kept(std::move(p), p.reason, p.refusal + ".");
  if (p.reason != ticket_reason::none) {
    const std::string why = p.refusal;
    return refused(std::move(p), path, p.reason,
                   strf("%s refused: %s.", path.c_str(), why.c_str()), why);
  }
  if (const char* why = file_name_problem(p.name, context.tick_is_main, false))
    return refused(std::move(p), path, ticket_reason::bad_name,
                   strf("%s in %s %s.", p.name.c_str(), path.c_str(), why));
  return std::nullopt;
}

// A caller of WWIV 5 in the area's directory holds its database in memory
// and may write it back over what a run enters meanwhile: the ticket waits
// for the caller to leave, up to LIVEWAIT minutes from its arrival. No run
// sleeps for it; a later one files it.
decision by_callers(ticket_plan& p, const area_setting& area,
                    const intake_context& context,
                    const dos_status* ticket_status) {
  const int32_t minutes = context.settings.live_wait_minutes;
  if (minutes <= 0 || ticket_status == nullptr) return std::nullopt;
  const caller_in_directory* caller =
      caller_in(context.callers, area.directory);
  if (caller == nullptr) return std::nullopt;
  const int64_t waited = dos_real_time() - ticket_status->ctime;
  if (waited >= static_cast<int64_t>(minutes) * 60) return std::nullopt;
  const std::string where =
      caller->dirnum < 0
          ? std::string("is in the directory editor")
          : strf("has a caller in directory %d", area.directory);
  p.file = dos_file();
  return kept(
      std::move(p), ticket_reason::caller_in_area,
      strf("The area %s waits: instance %d of the BBS %s (%s), which may "
           "write its database back over new records; its tickets wait "
           "until the caller leaves or for [MAIN] LIVEWAIT (%d minutes), "
           "%lld of them waited so far.",
           area.tag.c_str(), caller->instance, where.c_str(),
           context.board.instance_path().c_str(), static_cast<int>(minutes),
           static_cast<long long>((waited < 0 ? 0 : waited) / 60)));
}

}  // namespace

ticket_plan plan_ticket(const std::string& path, const ticket& t,
                        const intake_context& context,
                        const dos_status* ticket_status) {
  const settings& s = context.settings;
  const bbs_board& board = context.board;
  if (std::optional<ticket_plan> early = ticket_arriving(path, s, ticket_status))
    return std::move(*early);
  ticket_plan p;
  if (decision d = by_text(p, path, t, context)) return std::move(*d);
  if (decision d = by_received_file(p, path, t, context, ticket_status))
    return std::move(*d);
  const area_setting& area = s.areas[p.area];
  const dir_rec& dir = *board.find_dir(area.directory);
  const std::string dir_path(field_text(dir.path));
  const bool keywords = s.reading == ticket_reading::keywords;
  p.name = t.file;
  if (keywords)
    if (decision d = by_keyword(p, path, t, dir, context)) return std::move(*d);
  // Filed in the board's case: lower case on WWIV 5, capitals on 4.x.
  p.destination =
      dir_path + (board.wwiv5() ? board.file_name(p.name) : upcase(p.name));
  if (!keywords && board.file_there_noting_case(p.destination))
    return refused(
        std::move(p), path, ticket_reason::already_there,
        strf("%s already exists in specified directory.", t.file.c_str()));
  if (decision d = by_callers(p, area, context, ticket_status))
    return std::move(*d);
  p.outcome = ticket_outcome::filed;
  p.reason = ticket_reason::none;
  p.cause = strf("into %s (directory %d)", dir_path.c_str(), area.directory);
  if (!p.arrived_as.empty())
    p.cause += "; it arrived as " + p.source + " (its Size and Crc match)";
  return p;
}

namespace intake {

ticket_plan with_room(ticket_plan p, const std::string& path, const settings& s,
                      intake::database_room& room) {
  const int16_t dirnum = s.area(p.area).directory;
  const intake::verdict v = room.check(dirnum);
  if (v.outcome == ticket_outcome::refused)
    return refused(std::move(p), path, ticket_reason::database_full, v.why);
  if (v.outcome == ticket_outcome::kept)
    return kept(std::move(p), ticket_reason::unexaminable, v.why);
  room.take(dirnum);
  return p;
}

}  // namespace intake

}  // namespace vantok
