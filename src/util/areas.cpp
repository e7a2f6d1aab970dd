// vantokutil areas: each FTN network's file-echo list beside the board's
// bindings, and directories added for listed tags.
#include <algorithm>
#include <string>
#include <vector>

#include "tool.h"
#include "vantok/dos.h"
#include "vantok/echolist.h"
#include "vantok/kit.h"
#include "vantok/run.h"
#include "vantok/text.h"

namespace vantok {
namespace {

// Puts a tag's bound directories into words. With more than one, just the first two are named: 4,
// 7 and 9 give "directories 4 and 7", while the JSON object of the tag carries the whole list.
std::string directories_text(const bbs_board& board,
                             const std::vector<int>& dirs) {
  if (dirs.empty()) return "no directory";
  if (dirs.size() > 1)
    return strf("directories %d and %d", dirs[0], dirs[1]);
  // A number for which the board has no record still gets its line, with ? in place of the path.
  const dir_rec* d = board.find_dir(dirs[0]);
  return strf("directory %d (%s)", dirs[0],
              d ? std::string(field_text(d->path)).c_str() : "?");
}

// What a ticket of a tag comes to: filed, refused or added (its directory
// made first), and the words that say where or why.
struct tag_fate {
  // Points at a string literal in each return of tickets_would, so the bare pointer stays valid
  // however long the struct is kept.
  const char* outcome;
  std::string text;
};

// What a ticket of tag that came by network netnum comes to.
tag_fate tickets_would(const run_setup& setup, const std::string& tag,
                       int netnum, const std::vector<int>& dirs, size_t lists) {
  const bbs_board& board = setup.board();
  // netnum must be a valid index into network_ids, as it is not checked here; report_lists passes
  // its own loop index.
  const std::string& net = board.network_ids[static_cast<size_t>(netnum)].name;
  std::string refused = "refused: unknown area";
  // The first area with this tag that names no network, or names this one, settles the matter.
  // Either it has a directory and the ticket is filed, or its fault replaces the default refusal
  // and the search ends. An area of the same tag for another network is passed over.
  for (const bound_area& a : setup.areas()) {
    if (!same_name(a.tag, tag)) continue;
    if (!a.binding.network.empty() && !same_name(a.binding.network, net))
      continue;
    // A negative number means the area has no directory. The key is added when the directory was
    // not found by the tag; area index 2 then reads "(AREA3DIR)", as the keys count from 1.
    if (a.binding.directory >= 0)
      return {"filed", strf("filed into directory %d%s", a.binding.directory,
                            filed_by_tag(board, setup.settings().area(a.index))
                                ? ""
                                : strf(" (AREA%dDIR)", a.index + 1).c_str())};
    if (a.fault)
      refused = "refused: " + finding_text(*a.fault, finding_reader::refusal);
    break;
  }
  // The board already binds a directory to the tag, so making one is no remedy; this has to come
  // before the AUTOADD answers below.
  if (!dirs.empty())
    return {"refused",
            strf("refused: no area of VANTOK.INI has the tag; add AREAn = %s "
                 "to [AREAS]",
                 tag.c_str())};
  // A directory is made only for a listed tag, so neither AUTOADD nor the --add command is offered
  // for a tag that no list holds.
  if (lists == 0) return {"refused", refused};
  if (setup.settings().autoadd && lists == 1)
    return {"added", "a run adds its directory first (AUTOADD)"};
  // Held by two lists, the ticket's network decides, as it decides its area.
  if (setup.settings().autoadd)
    return {"added",
            strf("a run adds its directory first (AUTOADD) for a ticket whose "
                 "To names %s's address or whose From is in its zone, "
                 "otherwise %s",
                 net.c_str(), refused.c_str())};
  // With AUTOADD off the operator gets the command to type. It includes --net when more than one
  // list holds the tag, because areas_report refuses to add such a tag without it.
  return {"refused",
          strf("%s; vantokutil areas --add %s%s makes its directory",
               refused.c_str(), lists > 1 ? ("--net " + net + " ").c_str() : "",
               tag.c_str())};
}

// Fills two outputs side by side: lines for reading and objects for JSON, so a change to one
// usually needs its match in the other. A negative only reports on each FTN network, otherwise
// only is the index of the one to show.
void report_lists(const run_setup& setup, const std::vector<echo_list>& lists,
                  int only, tool_report& report) {
  std::vector<std::string>& lines = report.lines;
  const bbs_board& board = setup.board();
  bool any = false;
  for (size_t n = 0; n < board.network_ids.size(); ++n) {
    const network_id& id = board.network_ids[n];
    if (id.type != "fido" || (only >= 0 && static_cast<int>(n) != only))
      continue;
    any = true;
    const int net = static_cast<int>(n);
    const echo_list* list = nullptr;
    for (const echo_list& l : lists)
      if (l.network == net) list = &l;
    report.objects.push_back({{"kind", "network"},
                              {"network", json_text(id.name)},
                              {"net", net},
                              {"list", json_text(list ? list->path : "")},
                              {"tags", list ? list->entries.size() : 0}});
    if (list)
      lines.push_back(strf("%s (network %d): file-echo list %s, %zu tag%s",
                           id.name.c_str(), net, list->path.c_str(),
                           list->entries.size(),
                           list->entries.size() == 1 ? "" : "s"));
    else
      lines.push_back(strf(
          "%s (network %d): no file-echo list; name it in VANTOK.INI, "
          "[FILEECHOS] %s = FILE",
          id.name.c_str(), net, id.name.c_str()));
    std::vector<std::string> shown;
    // Reports one tag of this network and notes it in shown, which keeps the pass over the
    // bindings below from reporting it again.
    auto line = [&](const std::string& tag) {
      const std::vector<int> dirs = directories_binding(board, tag, net);
      const size_t holding = lists_holding(lists, tag).size();
      const tag_fate fate = tickets_would(setup, tag, net, dirs, holding);
      shown.push_back(tag);
      lines.push_back(inert_text(strf("  %-16s %s: %s", tag.c_str(),
                                      directories_text(board, dirs).c_str(),
                                      fate.text.c_str())));
      // A path is given only when exactly one directory is bound; with none or several it stays
      // empty, and the directories field tells which case it is.
      const dir_rec* d = dirs.size() == 1 ? board.find_dir(dirs[0]) : nullptr;
      report.objects.push_back(
          {{"kind", "tag"},
           {"tag", json_text(tag)},
           {"network", json_text(id.name)},
           {"net", net},
           {"listed", list != nullptr && list->find(tag) != nullptr},
           {"directories", dirs},
           {"path", json_text(d ? std::string(field_text(d->path)) : "")},
           {"outcome", fate.outcome},
           {"cause", json_text(fate.text)}});
    };
    if (list)
      for (const echo_entry& e : list->entries) line(e.tag);
    bool headed = false;
    // Runs after the list's own tags, so what is left is bound on the board but not listed. A tag
    // bound in two directories comes up twice here but is reported once, since line looks up its
    // directories itself.
    for (const board_directory& d : board.directories)
      for (const area_tag_binding& b : d.area_tags) {
        // A binding without a network uuid belongs to no one network, so it is considered under
        // each network reported.
        if (!b.net_uuid.empty() && b.net_uuid != id.uuid) continue;
        if (std::any_of(shown.begin(), shown.end(),
                        [&b](const std::string& t) {
                          return same_name(t, b.tag);
                        }))
          continue;
        if (!headed)
          lines.push_back(list ? "  Bound in dirs.json, not in the list:"
                               : "  Bound in dirs.json:");
        headed = true;
        line(b.tag);
      }
  }
  if (!any) {
    lines.push_back(strf("No FTN network (type fido) in %snetworks.json: "
                         "file echoes come by FTN networks.",
                         board.data_dir().c_str()));
    report.objects.push_back(
        json_of(parts_of("finding", lines.back()), "note"));
  }
}

}  // namespace

// Returns 0 for a full report without problems. A 1 comes either with why set and the work broken
// off, or with why untouched after a complete report that includes problems from the lists.
int areas_report(const areas_options& options, tool_report& report,
                 std::string& why) {
  std::vector<std::string>& lines = report.lines;
  const bool adding = !options.add.empty() || options.add_all;
  // Declared out here, not in the callback that takes it, so that the lock is held while
  // directories are added and the board is loaded again, until this function returns.
  dos_lock lock;
  int status = 0;
  start_request request;
  // Called by load_run with the board; returning false gives up the load. A nonzero status then
  // tells the code below that why already holds the reason.
  request.board_loaded = [&](const bbs_board& board) {
    if (!board.wwiv5()) {
      why = "vantokutil areas reads a WWIV 5 board (config.json); this is a "
            "4.x board, whose areas are those of VANTOK.INI.";
      status = 1;
      return false;
    }
    // Directories are added only while no run is at work.
    if (adding) {
      if (!lock_out_runs(lock, why, status)) return false;
    }
    od_control().od_logfile_enabled = false;
    od_control().od_no_screen = true;
    return true;
  };
  std::vector<start_fault> faults;
  result<run_setup> loaded = load_run(request, faults);
  if (!loaded) {
    if (status != 0) return status;
    // Only the first line of the fault is kept, as advice of this command's own follows it; a text
    // without a line break is kept whole.
    const failure& f = faults.back().cause;
    why = f.text.substr(0, f.text.find('\n')) +
          " Run vantokutil areas in the BBS's main directory, or name it "
          "with --bbs DIR.";
    return 1;
  }
  std::vector<std::string> problems;
  std::vector<echo_list> lists =
      load_echo_lists(loaded->board(), loaded->settings(), problems);
  int only = -1;
  if (!options.net.empty()) {
    only = loaded->board().network_named(options.net);
    if (only < 0 || loaded->board().network_ids[static_cast<size_t>(only)]
                            .type != "fido") {
      why = strf("--net %s names no FTN network of %snetworks.json.",
                 options.net.c_str(), loaded->board().data_dir().c_str());
      return 1;
    }
    // With the other networks' lists gone, a tag listed by two networks is no longer ambiguous for
    // --add, and --add-all stays within the chosen network.
    std::erase_if(lists,
                  [only](const echo_list& l) { return l.network != only; });
  }

  if (adding) {
    std::vector<wanted_directory> wanted;
    // Queues a directory once per network and tag, compared by same_name, so a tag given twice, or
    // by both --add and --add-all, is made once. A tag that already has its directory is reported,
    // not queued.
    auto want = [&](const echo_list& l, const echo_entry& e) {
      for (const wanted_directory& w : wanted)
        if (w.network == l.network && same_name(w.tag, e.tag)) return;
      if (tag_has_directory(*loaded, e.tag, l.network)) {
        lines.push_back(inert_text(strf("%s of %s has a directory already.",
                                        e.tag.c_str(), l.name.c_str())));
        report.objects.push_back({{"kind", "had"},
                                  {"tag", json_text(e.tag)},
                                  {"network", json_text(l.name)}});
        return;
      }
      wanted.push_back({e.tag, l.network, e.description});
    };
    // The named tags are checked before add_directories is called, so one unknown or ambiguous tag
    // ends the command with nothing made, even for good tags named before it.
    for (const std::string& tag : options.add) {
      const std::vector<size_t> holding = lists_holding(lists, tag);
      if (holding.empty()) {
        why = inert_text(strf(
            "the tag %s is in no file-echo list%s%s ([FILEECHOS] in "
            "VANTOK.INI); nothing done, a directory is made only for a "
            "listed tag.",
            tag.c_str(), only >= 0 ? " of " : "",
            only >= 0 ? options.net.c_str() : ""));
        return 1;
      }
      if (holding.size() > 1) {
        why = inert_text(strf(
            "the tag %s is in the file-echo lists of %s and %s; nothing "
            "done, name the network with --net.",
            tag.c_str(), lists[holding[0]].name.c_str(),
            lists[holding[1]].name.c_str()));
        return 1;
      }
      const echo_list& l = lists[holding[0]];
      // The find cannot come back empty: lists_holding has just named this list as one that holds
      // the tag.
      want(l, *l.find(tag));
    }
    if (options.add_all)
      for (const echo_list& l : lists)
        for (const echo_entry& e : l.entries) want(l, e);
    result<std::vector<added_directory>> added =
        add_directories(loaded->board(), wanted);
    if (!added) {
      why = added.error().text;
      return 1;
    }
    for (const added_directory& a : *added) {
      lines.push_back(inert_text(added_text(a) + "."));
      report.objects.push_back({{"kind", "added"},
                                {"tag", json_text(a.tag)},
                                {"network", json_text(a.network)},
                                {"directory", a.number},
                                {"path", json_text(a.path)},
                                {"text", json_text(lines.back())}});
    }
    // The callback is dropped for the second load, as it would try to take the lock that is
    // already held. The lists and only are kept from the first load and refer to networks by
    // index, so they rely on the networks keeping their order.
    if (added->empty()) lines.push_back("No directory added.");
    // The report shows the board as it is now.
    request.board_loaded = nullptr;
    // Cleared so that back() below is a fault of this load.
    faults.clear();
    loaded = load_run(request, faults);
    if (!loaded) {
      why = faults.back().cause.text;
      return 1;
    }
  }
  // Found while the lists were loaded, but written only now, after the lines about added
  // directories and before the report itself.
  for (const std::string& p : problems) {
    lines.push_back(p);
    report.objects.push_back(json_of(parts_of("finding", p), "problem"));
  }
  report_lists(*loaded, lists, only, report);
  return problems.empty() ? 0 : 1;
}

}  // namespace vantok
