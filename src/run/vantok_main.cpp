// The order of a run.
#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantok/bbs.h"
#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/echolist.h"
#include "vantok/events.h"
#include "vantok/json_lines.h"
#include "vantok/kit.h"
#include "vantok/run.h"
#include "vantok/run_files.h"
#include "vantok/screen.h"
#include "vantok/settings.h"
#include "vantok/text.h"
#include "vantok/tic.h"
#include "vantok/writes.h"

namespace vantok {
namespace {

void kit_setup(const options& opts) {
  copy_text(od_control().od_prog_name, sizeof od_control().od_prog_name - 1,
            "VANTOK v1.0");
  od_control().od_force_local = true;
  od_control().od_no_screen = opts.quiet || opts.dry_run;
  od_set_statusline(8);
  // A dry run leaves no trace, not even in the log.
  od_control().od_logfile_enabled = !opts.dry_run;
  copy_text(od_control().od_logfile_name, 80, the_run_files.log.name);
  copy_text(od_control().od_log_start, 80, "VANTOK Beginning Operations");
  copy_text(od_control().od_log_shutdown, 80, "VANTOK Shutting Down");
  copy_text(od_control().od_log_exit, 80, "Exiting VANTOK with errorlevel %d");
  od_init();
}

// What the engine tells, as the run shows it: on the progress screen and
// in the log.
void show_and_log(const event& e) {
  const std::string text(e.text);
  switch (e.kind) {
    case event_kind::logged:
      if (const std::string fix =
              mend_sentence(e.mend, std::string(e.mend_path), e.number);
          !fix.empty()) {
        // A sentence of its own after the line's.
        od_log_write((text + (text.ends_with('.') ? " " : ". ") + fix).c_str());
        break;
      }
      od_log_write(text.c_str());
      break;
    case event_kind::summed_up:
      od_log_summary("%s", text.c_str());
      break;
    case event_kind::ticket_taken:
      bnw(&progress_window(), std::string(e.area).c_str(), 10, 2);
      // A ticket of no area shows only the tag it gave.
      if (e.number < 0) break;
      bnw(&progress_window(), std::string(e.file).c_str(), 10, 4);
      bnw(&progress_window(), std::string(e.desc).c_str(), 10, 6);
      break;
    case event_kind::described:
      bnw(&progress_window(), std::string(e.desc).c_str(), 10, 6);
      break;
    case event_kind::copying:
      action(0);
      break;
    case event_kind::posting:
      action(1);
      break;
    case event_kind::unknown_area:
      action(2);
      break;
    case event_kind::updating:
      action(3);
      break;
    case event_kind::decided:
      // The log has each verdict in its own sentence.
      break;
    case event_kind::search_failed:
      od_log_printf("Could not search %s: %s", text.c_str(),
                    dos_strerror(e.number).c_str());
      break;
    case event_kind::for_sysop:
      // Logged as it was settled; the run mails it with /P.
      break;
    case event_kind::walked:
      // A walk that found no ticket has nothing to sum up.
      if (e.number == 0) break;
      od_log_summary("Processed %d files", e.opened);
      od_log_summary("Filed %d, kept %d, refused %d, duplicates %d",
                     e.counts.filed, e.counts.kept, e.counts.refused,
                     e.counts.duplicates);
      break;
  }
}

// What the engine tells, as a dry run shows it: a line for each ticket and
// the closing count on standard output. It draws and logs nothing.
void dry_lines(const event& e) {
  switch (e.kind) {
    case event_kind::decided:
      // Names and fields from the tick directory: shown, never acted on.
      od_printf(
          "%s\n",
          inert_text(
              strf("%-12s %-8s %-12s %s: %s", std::string(e.ticket).c_str(),
                   std::string(e.area).c_str(), std::string(e.file).c_str(),
                   outcome_name(e.outcome), std::string(e.text).c_str()))
              .c_str());
      break;
    case event_kind::search_failed:
      od_stderr_printf("vantok: cannot search %s: %s\n",
                       std::string(e.text).c_str(),
                       dos_strerror(e.number).c_str());
      break;
    case event_kind::walked:
      od_printf(
          "Dry run: filed %d, kept %d, refused %d, duplicates %d; nothing "
          "was changed.\n",
          e.counts.filed, e.counts.kept, e.counts.refused, e.counts.duplicates);
      break;
    default:
      break;
  }
}

void print_json(const nlohmann::ordered_json& j) {
  od_printf("%s", json_line(j).c_str());
}

void print_json_finding(std::string_view text) {
  print_json(json_of(parts_of("finding", text)));
}

// What the engine tells, as a dry run with --json shows it: the same
// tickets, findings and closing count as dry_lines, one object each.
void dry_json(const event& e) {
  switch (e.kind) {
    case event_kind::decided:
      print_json({{"kind", "ticket"},
                  {"ticket", json_text(e.ticket)},
                  {"area", json_text(e.area)},
                  {"file", json_text(e.file)},
                  {"outcome", outcome_name(e.outcome)},
                  {"cause", json_text(e.text)}});
      break;
    case event_kind::search_failed:
      print_json_finding(strf("cannot search %s: %s",
                              std::string(e.text).c_str(),
                              dos_strerror(e.number).c_str()));
      break;
    case event_kind::walked:
      print_json({{"kind", "totals"},
                  {"filed", e.counts.filed},
                  {"kept", e.counts.kept},
                  {"refused", e.counts.refused},
                  {"duplicates", e.counts.duplicates}});
      break;
    default:
      break;
  }
}

// Where the run's posts go: LOCAL.NET of the network the settings name,
// in the board's form; none when there is none (logged).
std::optional<post_request> post_request_of(const bbs_board& board,
                                            const settings& s,
                                            const run_files& files,
                                            const events& ev) {
  const network_rec* network = board.find_network(s.net_num);
  std::optional<std::string> local_net = local_net_of(board, s.net_num, ev);
  if (!local_net) return std::nullopt;
  post_request r;
  r.kind = board.kind;
  r.local_net = *local_net;
  r.network_system = get_u16(network->system_number);
  r.system_name = field_text(board.config.system_name);
  r.node = s.node;
  r.sub_type = s.sub_type;
  r.remove_posted = s.remove_posted;
  r.told = board.told;
  r.files = files;
  return r;
}

// The announcements of the areas' work files, for r.
void add_announcements(post_request& r, const bbs_board& board,
                       const settings& s) {
  const std::vector<int> waiting = areas_awaiting_batch(s);
  std::string held;
  for (size_t i = 0; i < s.areas.size(); ++i) {
    const area_setting& area = s.areas[i];
    if (std::find(waiting.begin(), waiting.end(), static_cast<int>(i)) !=
        waiting.end()) {
      held += (held.empty() ? "" : ", ") + area.tag;
      continue;
    }
    r.areas.push_back({area.tag, board.work_path(area.tag, area.work_network)});
  }
  if (!held.empty())
    od_log_printf(
        "The announcements of %s wait until the batch in VANTOK.JNL is "
        "finished",
        held.c_str());
}

constexpr const char* usage_lines =
    "Usage: vantok [/P] [--dry-run [--json]] [--quiet] [--bbs DIR]\n"
    "       vantok --help | --version\n";

void help() {
  od_printf("VANTOK v1.0 - WWIV TIC file Processor\n\n%s", usage_lines);
  od_printf(
      "\n"
      "Run in the BBS's main directory. Every *.TIC ticket in the tick\n"
      "directory (VANTOK.INI, [MAIN] TICKDIR) is handled: its file is\n"
      "copied into the WWIV directory of its area and entered at the head\n"
      "of that directory's .DIR database; tickets of unknown areas are\n"
      "renamed to .BAD. With /P, one announcement per area is appended to\n"
      "LOCAL.NET of the network [MAIN] NETNUM, and an email to the sysop\n"
      "([MAIN] NOTIFY) of tickets refused or kept for a cause to mend.\n"
      "\n"
      "  /P         post the announcements (also /p, -P, -p); another\n"
      "             switch such as /X runs without posting\n"
      "  --dry-run  decide every ticket and print one line each (filed,\n"
      "             kept or refused, and why), and name each file this\n"
      "             user could not write; change, lock and log nothing\n"
      "  --json     with --dry-run: one JSON object a line for each\n"
      "             ticket and finding, and the totals\n"
      "  --quiet    no progress screen, even on a terminal\n"
      "  --bbs DIR  run in DIR, the BBS's main directory\n"
      "\n"
      "Reads:  CONFIG.DAT, VANTOK.INI; NETWORKS.DAT, DIRS.DAT (data dir).\n"
      "        A WWIV 5 board: config.json, VANTOK.INI; networks.json,\n"
      "        dirs.json, with /P subs.json (data dir).\n"
      "Writes: VANTOK.LOG, <area>.TMP (in [MAIN] WORKDIR, else the temp\n"
      "        dir; on a WWIV 5 board data/vantok/), *.DIR, LOCAL.NET; on a\n"
      "        WWIV 5 board *.dir, local.net and the filed files in lower\n"
      "        case; with AUTOADD = YES dirs.json and dirs.dat.\n"
      "\n"
      "Exit codes: 0 done; 1 CONFIG.DAT, NETWORKS.DAT, DIRS.DAT, one of the\n"
      "JSON files, VANTOK.INI, VANTOK.LCK, VANTOK.LOG or the journal\n"
      "unusable, a tick directory that is not one of its own, with /P or\n"
      "--dry-run a work directory that cannot be made or written, or with\n"
      "--dry-run a ticket would be refused or a file could not be\n"
      "written; 2 bad command line or an\n"
      "unusable announcement work file; 3 no memory for the progress\n"
      "window; 4 another run holds VANTOK.LCK; 5 tickets kept because\n"
      "something failed (see VANTOK.LOG).\n");
}

// The command line as given. Arguments beginning with "--" are options;
// the one other argument is a switch, /P or -P to post.
struct command_line {
  enum { run, help, version, usage_error, invalid_switch } what = run;
  std::string problem;  // usage_error: what is wrong
  std::string invalid;  // invalid_switch: the argument
  std::string bbs;      // --bbs DIR, or ""
  options opts;
};

command_line parse(int argc, char** argv) {
  command_line c;
  auto wrong = [&c](std::string problem) {
    c.what = command_line::usage_error;
    c.problem = std::move(problem);
    return c;
  };
  std::vector<std::string> switches;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (!a.starts_with("--")) {
      switches.emplace_back(a);
    } else if (a == "--help") {
      c.what = command_line::help;
      return c;
    } else if (a == "--version") {
      c.what = command_line::version;
      return c;
    } else if (a == "--dry-run") {
      c.opts.dry_run = true;
    } else if (a == "--json") {
      c.opts.json = true;
    } else if (a == "--quiet") {
      c.opts.quiet = true;
    } else if (a == "--bbs" || a.starts_with("--bbs=")) {
      if (a == "--bbs" && i + 1 < argc)
        c.bbs = argv[++i];
      else if (a != "--bbs")
        c.bbs = a.substr(6);
      if (c.bbs.empty()) return wrong("--bbs needs the BBS's main directory.");
    } else {
      return wrong("unknown option " + std::string(a) + ".");
    }
  }
  if (c.opts.json && !c.opts.dry_run)
    return wrong("--json goes with --dry-run.");
  if (switches.size() > 1)
    return wrong("one switch at most, not " + switches[0] + " and " +
                 switches[1] + ".");
  if (switches.size() == 1) {
    const std::string& s = switches[0];
    if (s[0] == '-' || s[0] == '/') {
      c.opts.post = s.size() > 1 && (s[1] == 'P' || s[1] == 'p');
    } else {
      c.what = command_line::invalid_switch;
      c.invalid = s;
    }
  }
  return c;
}

// How run ends: with its status, and whether early (the log's exit entry
// then names the status).
struct ending {
  int status = 0;
  bool early = false;
};
ending early(int status) { return {status, true}; }

// A record file that could not be loaded: the console message, then the
// cause and its fix on standard error; the run ends with errorlevel 1.
ending record_failure(const std::string& why, const std::string& path,
                      const std::string& bbs, int err) {
  od_printf("%s", why.c_str());
  std::string line = why.substr(0, why.find('\n'));
  if (why.starts_with(path + " NOT FOUND.")) {
    const std::string note = drive_note(path);
    const std::string shown_drive = note.empty() ? "" : " (" + note + ")";
    if (char drive = dos_unmapped_drive(path))
      line = strf(
          "%s not found: drive %c: is not mapped; set VANTOK_DRIVE_%c to the "
          "Linux directory that holds drive %c:.",
          path.c_str(), drive, drive, drive);
    else if (path == "CONFIG.DAT")
      line = strf(
          "neither config.json (WWIV 5) nor CONFIG.DAT (WWIV 4.x) found in "
          "%s (%s): vantok runs in the BBS's main directory; start it there, "
          "or name that directory with --bbs DIR (vantok --help shows the "
          "usage).",
          bbs.empty() ? "the current directory" : bbs.c_str(),
          dos_strerror(err).c_str());
    else
      line = strf(
          "%s%s cannot be opened (%s): the data directory comes from "
          "%s; correct it in the BBS's set-up program, or restore "
          "the file.",
          path.c_str(), shown_drive.c_str(), dos_strerror(err).c_str(),
          // A WWIV 5 board's files are JSON; its data directory is in
          // config.json.
          path.ends_with(".json") ? "config.json" : "CONFIG.DAT");
  }
  od_stderr_printf("vantok: %s\n", line.c_str());
  return early(1);
}

// A set-up the run cannot start with (a tick directory that is not its
// own, a work directory it cannot keep its work files in): nothing is read
// or changed; the line goes to the log and standard error, and the run
// ends with errorlevel 1.
ending refuse_to_start(const std::string& line, const options& opts) {
  if (!opts.dry_run) od_log_write(line.c_str());
  od_stderr_printf("vantok: %s\n", line.c_str());
  return early(1);
}

// The run proper. The one place that ends it: every way out returns here.
ending run(int argc, char** argv, size_t batch_tickets) {
  const command_line cl = parse(argc, argv);
  options opts = cl.opts;
  kit_setup(opts);
  // The tickets the sysop must hear of, for the mail a /P run sends.
  std::vector<ticket_notice> notices;
  const events ev(!opts.dry_run ? events::sink([&notices](const event& e) {
    if (e.kind == event_kind::for_sysop) notices.push_back(notice_of(e));
    show_and_log(e);
  })
                  : opts.json   ? events::sink(dry_json)
                                : events::sink(dry_lines));

  switch (cl.what) {
    case command_line::help:
      help();
      return {};
    case command_line::version:
      od_printf("VANTOK v1.0\n");
      return {};
    case command_line::usage_error:
      // Touches nothing: not even the log.
      od_stderr_printf("vantok: %s\n%s", cl.problem.c_str(), usage_lines);
      return early(2);
    case command_line::invalid_switch:
      od_log_write("Invalid Command line. VANTOK or VANTOK /P only.");
      od_stderr_printf(
          "vantok: invalid argument \"%s\"; the switch is /P (or -P) to post, "
          "options begin with --.\n%s",
          cl.invalid.c_str(), usage_lines);
      return early(2);
    case command_line::run:
      break;
  }
  if (!cl.bbs.empty() && !dos_change_dir(cl.bbs)) {
    const std::string err = dos_strerror(dos_last_error());
    const std::string note = drive_note(cl.bbs);
    od_stderr_printf("vantok: cannot change to the BBS directory %s: %s%s%s.\n",
                     cl.bbs.c_str(), err.c_str(), note.empty() ? "" : "; ",
                     note.c_str());
    return early(1);
  }

  // One run at a time, from here to the end; the kernel lets go of the
  // lock however the process ends. A dry run changes nothing and takes
  // none. The lock comes before the settings, which a run may create.
  dos_lock lock;
  start_request request;
  request.batch_tickets = batch_tickets;
  request.post = opts.post;
  request.notes_to = &ev;
  int stopped = 0;  // the status the lock or the run's files end it with
  request.board_loaded = [&](const bbs_board&) {
    if (!opts.dry_run) {
      stopped = take_run_lock(lock);
      if (stopped == 0) stopped = check_run_files();
    }
    return stopped == 0;
  };
  std::vector<start_fault> faults;
  result<run_setup> loaded = load_run(request, faults);
  if (stopped != 0) return early(stopped);
  if (!loaded) {
    const start_fault& f = faults.back();
    if (f.path != "VANTOK.INI")
      return record_failure(f.cause.text, f.path, cl.bbs, f.cause.err);
    od_printf("Error reading VANTOK.INI.\n");
    od_stderr_printf(
        "vantok: %s (%s); it must be readable and shorter than 60000 "
        "bytes.\n",
        f.cause.text.c_str(), dos_strerror(f.cause.err).c_str());
    return {1};
  }
  // AUTOADD: a listed tag of a waiting ticket gets its directory before
  // the batch; the board is loaded again to bind it, under the lock held.
  std::vector<std::string> added;
  if (autoadd_for_tickets(*loaded, opts.dry_run, added)) {
    request.board_loaded = nullptr;
    faults.clear();
    loaded = load_run(request, faults);
    if (!loaded) {
      const start_fault& f = faults.back();
      record_failure(f.cause.text, f.path, cl.bbs, f.cause.err);
    }
  }
  const run_setup& setup = *loaded;
  const bbs_board& board = setup.board();
  const settings& run_settings = setup.settings();
  std::vector<std::string> findings = std::move(added);
  for (const finding& f : setup.findings())
    findings.push_back(finding_text(f, finding_reader::log));
  opts.post = opts.post && setup.posts_reach_a_sub();
  std::string tick = dir_finding("VANTOK.INI", "the tick directory (TICKDIR)",
                                 run_settings.tick_dir,
                                 "create it, or correct [MAIN] TICKDIR");
  if (!tick.empty()) findings.push_back(tick);
  // The checks below look at the same directories of the board: each is
  // looked at once for all of them.
  dos_looks looks;
  const std::string own = tick_dir_finding(board, run_settings, looks);
  if (!own.empty()) return refuse_to_start(own, opts);
  // From here on the tick directory is the one opened now, whatever its
  // name is given to meanwhile.
  // A dry run, which changes nothing, tells it with what else it finds.
  result<dos_pinned_dir> tick_pin = pin_tick_dir(run_settings);
  if (!tick_pin && !opts.dry_run)
    return refuse_to_start(tick_pin.error().text, opts);
  // Posting, or telling what a run would do, needs a work directory the
  // work files can wait in. A run that only files meets the trouble when
  // it writes a work file (its journal keeps the lines for the next run);
  // its log says why VANTOK's own directory could not be made.
  const std::string work = opts.dry_run ? work_dir_problem(board, run_settings)
                                        : make_work_dir(board, run_settings, &looks);
  if (!work.empty()) {
    if (cl.opts.post || opts.dry_run) return refuse_to_start(work, opts);
    if (work_dir_is_own(board, run_settings)) findings.push_back(work);
  }
  result<std::vector<dos_pinned_dir>> board_pins =
      pin_board_dirs(board, run_settings, looks);
  if (!board_pins && !opts.dry_run)
    return refuse_to_start(board_pins.error().text, opts);
  // A dry run tries, as this user, everything the run would write.
  std::vector<std::string> unwritable =
      opts.dry_run ? writability_findings(board, run_settings, opts)
                   : std::vector<std::string>{};
  if (!tick_pin) unwritable.push_back(tick_pin.error().text);
  if (!board_pins) unwritable.push_back(board_pins.error().text);
  findings.insert(findings.end(), unwritable.begin(), unwritable.end());
  // What other users may write goes on while it lasts: the log says so
  // once a day, and the run goes on.
  if (!opts.dry_run) {
    std::vector<std::string> others =
        od_log_untold_today(others_write_findings(board, run_settings, looks));
    findings.insert(findings.end(), others.begin(), others.end());
  }
  for (const std::string& f : findings) {
    if (opts.json)
      print_json_finding(f);
    else if (opts.dry_run)
      od_stderr_printf("vantok: %s\n", f.c_str());
    else
      od_log_summary("%s", f.c_str());
  }

  // A script can take a dry run as a test: 1 when a ticket would be
  // refused.
  // 1 too when the run could not write what it must.
  if (opts.dry_run) {
    const intake_result decided =
        gettick(board, run_settings, ev, intake_mode::decide_only);
    return {decided.counts.refused > 0 || !unwritable.empty() ? 1 : 0};
  }

  // No memory for the progress window ends the run before any ticket.
  if (!draw_screen()) return early(3);
  // A board file a stopped run was writing in place is whole again before
  // anything reads it.
  restore_before_image(ev);
  // A database written in place leaves its new image's temporary file
  // when removing it failed: a run that held the lock made it, so the
  // next run removes it.
  if (board.wwiv5()) {
    std::vector<std::string> removed;
    remove_own_temporaries(board.data_dir(), removed, ev);
  }
  // Records of recent files that another program's save dropped.
  reenter_overwritten(board, run_settings.reentry_hours, dos_time(), ev);
  // A posted work file an earlier run left goes before tickets add to it.
  finish_earlier_posting(setup.files().posting_note.name, ev);
  const intake_result walked = gettick(board, run_settings, ev);
  if (walked.end_run) return early(2);
  // The announcements, and the mail of what the sysop must mend, go to
  // the network NETNUM names; the mail also when no sub carries SUBTYPE.
  if (cl.opts.post &&
      (opts.post || board.find_network(run_settings.net_num) != nullptr)) {
    std::optional<post_request> r =
        post_request_of(board, run_settings, setup.files(), ev);
    std::vector<std::string> told;
    if (r) r->mail = sysop_mail(board, run_settings, notices, told);
    if (r && opts.post) {
      ev.tell(event_kind::posting);
      add_announcements(*r, board, run_settings);
    }
    if (r && (opts.post || r->mail)) {
      const posting_result posted = post_it(*r, ev);
      if (!posted.usable) return early(2);
      // Told once it is on the disk: otherwise the next run mails it.
      if (posted.mailed)
        for (const std::string& line : told) ev.log(line);
    }
  }
  remove_w(&progress_window());
  // Tickets that wait because something failed: a script or the sysop must
  // hear of it.
  return {walked.failed > 0 ? 5 : 0};
}

}  // namespace

int vantok_main(int argc, char** argv, size_t batch_tickets) {
  const ending end = run(argc, argv, batch_tickets);
  return end.early ? od_exit_return(end.status) : od_main_return(end.status);
}

}  // namespace vantok
