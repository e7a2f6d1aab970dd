// The one start-up: the board, the settings and each area bound to its
// directory, loaded and bound here once and handed out as a value that is
// only read; and the one wording of what the start-up finds wrong.
#include <algorithm>
#include <cerrno>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/run.h"
#include "vantok/run_files.h"
#include "vantok/settings.h"
#include "vantok/text.h"
#include "vantok/tic.h"
#include "vantok/writes.h"

namespace vantok {

namespace {

// The board's record files, in the order a run reads them. The
// configuration first: without it nothing else can be found. With
// keep_going the networks and directories are each tried, whatever the
// other gave.
bool load_board_files(bbs_board& board, bool keep_going,
                      std::vector<start_fault>& faults) {
  // The presence of config.json in the current directory settles the board kind, and every choice
  // of loader and file name below follows from it.
  const bool wwiv5 = exist("config.json") != 0;
  board.kind = wwiv5 ? board_kind::wwiv5 : board_kind::wwiv4;
  const std::string config_path = wwiv5 ? "config.json" : "CONFIG.DAT";
  result<bbs_config> config = wwiv5 ? load_wwiv5_config(config_path.c_str())
                                    : load_config(config_path.c_str());
  // A failed configuration ends the load even with keep_going, because both loaders below are
  // handed board.config.
  if (!config) {
    faults.push_back({config_path, config.take_error()});
    return false;
  }
  // Has to be set before data_dir() and the two loaders are used.
  board.config = *config;
  const std::string data = board.data_dir();
  // The WWIV 5 loader fills board.network_ids as a second output; the other branch leaves them
  // alone.
  result<std::vector<network_rec>> networks =
      wwiv5 ? load_wwiv5_networks(board.config, &board.network_ids)
            : load_networks(board.config);
  if (networks) {
    board.networks = std::move(*networks);
  } else {
    faults.push_back({data + (wwiv5 ? "networks.json" : "NETWORKS.DAT"),
                      networks.take_error()});
    // The loader wrote into network_ids directly, so they are emptied here to match
    // board.networks, which was not assigned.
    board.network_ids.clear();
    if (!keep_going) return false;
  }
  result<std::vector<board_directory>> dirs =
      wwiv5 ? load_wwiv5_dirs(board.config) : load_dirs(board.config);
  if (dirs) {
    board.directories = std::move(*dirs);
  } else {
    faults.push_back(
        {data + (wwiv5 ? "dirs.json" : "DIRS.DAT"), dirs.take_error()});
    if (!keep_going) return false;
  }
  // True does not mean that everything loaded: with keep_going, faults may already hold an entry
  // for the networks, the directories or both, and the caller goes on without them.
  return true;
}

// Area i bound to its directory, with its fault when it has none.
bound_area bind_one(const bbs_board& board, const area_setting& a, int i,
                    const std::vector<std::pair<int, std::string>>& all) {
  bound_area out;
  out.index = i;
  out.tag = a.tag;
  out.binding = bind_area(board, a, all);
  if (out.binding.why != area_binding::fault::none) {
    finding f;
    // The value none cannot arrive here, as the test above excludes it; it merely shares the
    // branch of unbound.
    switch (out.binding.why) {
      case area_binding::fault::none:
      case area_binding::fault::unbound:
        f.code = finding_code::area_unbound;
        break;
      case area_binding::fault::two_directories:
        f.code = finding_code::area_two_directories;
        break;
      case area_binding::fault::two_networks:
        f.code = finding_code::area_two_networks;
        break;
      case area_binding::fault::unknown_network:
        f.code = finding_code::area_unknown_network;
        break;
    }
    f.area = a.number;
    f.tag = a.tag;
    f.net_setting = a.network;
    // finding_text reads the first two directories or networks straight out of this copy,
    // depending on the code, so code and binding have to come from the same result.
    f.binding = out.binding;
    f.data_dir = board.data_dir();
    out.fault = std::move(f);
  }
  // The database and the work file are worked out for an area with a fault too, so a caller has to
  // look at fault before it relies on the directory.
  out.database = database_place_of(board, out.binding.directory);
  out.work_file = board.work_path(a.tag, a.work_network);
  return out;
}

// Whether tickets of the networks given can be told apart by address:
// each an FTN network with this board's address in it.
bool told_apart(const bbs_board& board, const std::vector<int>& networks) {
  // One network that fails the test is enough for false. An empty list would give true, but the
  // caller asks only with two or more networks.
  for (int n : networks) {
    if (n < 0) return false;
    const network_id& id = board.network_ids[static_cast<size_t>(n)];
    if (!id.ftn() || !id.address) return false;
  }
  return true;
}

// A tag of areas of more than one network that neither the networks'
// addresses nor an AREAnNET can decide between: a finding each, once.
void two_network_findings(const bbs_board& board, const settings& s,
                          std::vector<finding>& out) {
  // The areas of each tag, in their order: a board has hundreds of tags.
  std::unordered_map<std::string, std::vector<const area_setting*>> of_tag;
  // The upper-cased tag is the key, so Games and GAMES fall into one group. The pointers stay
  // valid because s.areas is not changed while the map lives.
  for (const area_setting& a : s.areas) of_tag[upcase(a.tag)].push_back(&a);
  std::unordered_set<std::string> seen;
  for (int i = 0; i < s.area_count(); ++i) {
    const area_setting& a = s.areas[i];
    // Tested before the tag is marked as seen: an area without a network does not use up its tag's
    // one turn, and a later area of the same tag can still start it.
    if (a.network.empty()) continue;
    const std::string key = upcase(a.tag);
    if (!seen.insert(key).second) continue;
    finding f;
    f.code = finding_code::area_two_networks;
    f.tag = a.tag;
    f.data_dir = board.data_dir();
    std::vector<int> nets;
    bool given = false;
    for (const area_setting* same : of_tag[key]) {
      const area_setting& o = *same;
      // One area of the tag with its network given settles the whole tag, and no finding is made.
      given = given || o.network_given;
      // The finding carries the first positive area number of the group. If there is none it stays
      // 0, and finding_text then writes AREAnNET with the tag instead of a numbered key.
      if (o.number > 0 && f.area == 0) f.area = o.number;
      // Each network counts once: areas on A, B and A leave two names here, and nets gets two
      // entries to match.
      if (std::find(f.binding.networks.begin(), f.binding.networks.end(),
                    o.network) != f.binding.networks.end())
        continue;
      f.binding.networks.push_back(o.network);
      // An area that came from the board is looked up by its network's uuid, another by the
      // network's name.
      nets.push_back(o.from_board ? board.network_of_uuid(o.net_uuid)
                                  : board.network_named(o.network));
    }
    // A finding needs all three: at least two different networks, no network given for any area of
    // the tag, and addresses that do not tell the networks apart.
    if (f.binding.networks.size() < 2 || given || told_apart(board, nets))
      continue;
    out.push_back(std::move(f));
  }
}

// Whether announcements to NETNUM's network reach a sub: on a WWIV 5 board
// it must have a network, and a sub of that network the sub type SUBTYPE.
result<bool> reach_a_sub(const bbs_board& board, const settings& s) {
  // The order of these two tests matters. A WWIV 5 board without networks is answered with false
  // first; otherwise its NETNUM would match no network and the next line would answer true.
  if (board.wwiv5() && board.networks.empty()) return false;
  if (!board.wwiv5() || board.find_network(s.net_num) == nullptr) return true;
  std::string why;
  bool carried = true;
  // A failure here is not the same as false: it says the question could not be answered, and the
  // caller records it as a fault of subs.json rather than as a finding.
  if (!wwiv5_sub_type_carried(board, s.net_num, s.sub_type, carried, why))
    return failure{dos_last_error(), why};
  return carried;
}

}  // namespace

result<run_setup> load_run(const start_request& request,
                           std::vector<start_fault>& faults) {
  run_setup v;
  // load_board_files adds a fault before each return of false, so back() has an entry to give.
  if (!load_board_files(v.board_, request.keep_going, faults))
    return faults.back().cause;
  // The setup owns the notes and the board keeps a plain pointer to them. As they live on the
  // heap, the pointer still holds when the setup is moved out to the caller.
  v.told_ = std::make_unique<case_notes>(request.notes_to);
  v.board_.told = v.told_.get();
  // A first value from default settings, since VANTOK.INI is not read yet and the callback below
  // already gets the board. It is worked out again once the settings are there.
  v.board_.work_dir = work_dir_of(v.board_, settings{});
  // The callback is optional. When it returns false the load ends with code 0 and nothing added to
  // faults, which sets a wanted stop apart from a file that failed.
  if (request.board_loaded && !request.board_loaded(v.board_))
    return failure{0, "stopped once the board was loaded"};

  std::vector<std::string> lines;
  result<vantok::settings> loaded =
      load_settings("VANTOK.INI", v.board_.kind, &lines);
  if (!loaded) {
    // The error is copied into the fault because the return below still needs it. With keep_going
    // the settings stay at their defaults and the steps below run on those.
    faults.push_back({"VANTOK.INI", loaded.error()});
    if (!request.keep_going) return loaded.take_error();
  } else {
    v.settings_ = std::move(*loaded);
  }
  // Lines gathered while reading become findings even when the load failed and keep_going carried
  // on.
  for (std::string& l : lines) {
    finding f;
    f.text = std::move(l);
    v.findings_.push_back(std::move(f));
  }
  // A reference into the setup, so that what the steps below change in the settings is what the
  // caller receives.
  vantok::settings& s = v.settings_;
  s.batch_tickets = request.batch_tickets;
  v.board_.work_dir = work_dir_of(v.board_, s);
  // Has to come before the test for no areas, two_network_findings and the binding loop, which all
  // work on s.areas as this call leaves it.
  add_board_areas(v.board_, s);
  for (std::string& l : bind_tag_hooks(s)) {
    finding f;
    f.text = std::move(l);
    v.findings_.push_back(std::move(f));
  }
  // (Directories that could not be loaded are a fault of their own.)
  const bool dirs_loaded = std::none_of(
      faults.begin(), faults.end(),
      [](const start_fault& f) { return f.path.ends_with("dirs.json"); });
  // An empty area list is reported here only when it has no other cause: a missing VANTOK.INI has
  // a finding of its own, and a dirs.json that failed to load is already among the faults.
  if (v.board_.wwiv5() && s.areas.empty() && !s.no_file && dirs_loaded) {
    finding f;
    f.text = strf(
        "VANTOK.INI: no areas: no directory of %sdirs.json binds an area tag "
        "and [AREAS] names none; every ticket is renamed to .BAD, bind the "
        "tags to directories in WWIV's directory editor, or set #OFAREAS "
        "and the AREAn keys.",
        v.board_.data_dir().c_str());
    v.findings_.push_back(std::move(f));
  }
  // Without POSTED, a work file waiting in a directory of VANTOK's own,
  // which nothing else empties, goes once posted: kept, it would be
  // posted again by every /P run.
  if (s.posted_text.empty() && work_dir_is_own(v.board_, s))
    s.remove_posted = true;
  two_network_findings(v.board_, s, v.findings_);
  // Each area filed by its tag gets its directory, or none and the cause
  // its tickets are refused with.
  const auto bindings = v.board_.area_tag_index();
  const std::vector<std::pair<int, std::string>> none;
  for (int i = 0; i < s.area_count(); ++i) {
    area_setting& a = s.areas[i];
    const auto of_tag = bindings.find(upcase(a.tag));
    bound_area b =
        bind_one(v.board_, a, i, of_tag == bindings.end() ? none : of_tag->second);
    // Cleared for each area, so a cause is present after the loop only where this loop set it.
    a.unbound.clear();
    // An area not filed by its tag keeps the directory its settings gave. A fault of its binding
    // then stays in areas_ and becomes neither a refusal nor a finding.
    if (filed_by_tag(v.board_, a)) {
      a.directory = b.binding.directory;
      if (b.fault) {
        // The cause is turned into refusal wording now, while the finding itself is kept so that
        // it can be worded for another reader later. Both are taken before b is moved away.
        a.unbound = finding_text(*b.fault, finding_reader::refusal);
        v.findings_.push_back(*b.fault);
      }
    }
    // One entry for each area, fault or not, so that areas_ and s.areas share their index.
    v.areas_.push_back(std::move(b));
  }
  if (request.post) {
    result<bool> reach = reach_a_sub(v.board_, s);
    // Three outcomes: a failed look is a fault, a plain no is a finding, and a yes leaves neither.
    if (!reach) {
      faults.push_back({v.board_.data_dir() + "subs.json", reach.error()});
      if (!request.keep_going) return reach.take_error();
    } else if (!*reach) {
      finding f;
      // reach_a_sub says no in two cases, and the empty network list tells which one it was.
      f.code = v.board_.networks.empty() ? finding_code::no_network_to_post
                                         : finding_code::sub_type_not_carried;
      f.data_dir = v.board_.data_dir();
      f.net_num = s.net_num;
      // Without a matching network the name stays empty; the wording for no network to post into
      // does not use it.
      if (const network_rec* n = v.board_.find_network(s.net_num))
        f.net_name = std::string(field_text(n->name));
      f.sub_type = s.sub_type;
      v.findings_.push_back(std::move(f));
    }
    // The test of reach comes first, since a failed result holds no value to read. With keep_going
    // a failure therefore counts as not reaching a sub.
    v.posts_reach_a_sub_ = reach && *reach;
  }
  return v;
}

std::string finding_text(const finding& f, finding_reader reader) {
  const char* tag = f.tag.c_str();
  // File names are appended to this with nothing between, so the directory has to end in its
  // separator.
  const char* data = f.data_dir.c_str();
  const int n = f.area;
  const area_binding& b = f.binding;
  const bool log = reader == finding_reader::log;
  const bool check = reader == finding_reader::check;
  switch (f.code) {
    case finding_code::line:
      return f.text;
    case finding_code::area_unbound:
      // An empty net_setting selects the wording without a network; otherwise the network's name
      // and the AREAnNET key are part of the text.
      if (check && f.net_setting.empty())
        return strf(
            "VANTOK.INI: AREA%d = %s has no AREA%dDIR and no directory of "
            "%sdirs.json binds its tag; add the tag to a directory's area "
            "tags, or set AREA%dDIR.",
            n, tag, n, data, n);
      if (check)
        return strf(
            "VANTOK.INI: AREA%d = %s has no AREA%dDIR and no directory of "
            "%sdirs.json binds its tag for the network %s (AREA%dNET); add "
            "the tag to a directory's area tags for that network, or set "
            "AREA%dDIR.",
            n, tag, n, data, b.network.c_str(), n, n);
      if (log && f.net_setting.empty())
        return strf(
            "No directory of %sdirs.json has the area tag %s and VANTOK.INI "
            "gives no AREA%dDIR; the area's tickets are refused",
            data, tag, n);
      if (log)
        return strf(
            "No directory of %sdirs.json has the area tag %s for the network "
            "%s (AREA%dNET) and VANTOK.INI gives no AREA%dDIR; the area's "
            "tickets are refused",
            data, tag, b.network.c_str(), n, n);
      // The last two pieces are filled or empty together: tag GAMES ends the text at "the area tag
      // GAMES", or goes on with "for the network" and the name.
      return strf("no directory of %sdirs.json binds the area tag %s%s%s",
                  data, tag, f.net_setting.empty() ? "" : " for the network ",
                  f.net_setting.empty() ? "" : b.network.c_str());
    case finding_code::area_two_directories:
      // An area of the board's alone has no AREAn.
      if (check && n <= 0)
        return strf(
            "%sdirs.json: the area tag %s is bound to directories %d and %d; "
            "vantok refuses the area's tickets, keep the tag in one "
            "directory.",
            data, tag, b.dirs[0], b.dirs[1]);
      if (check)
        return strf(
            "%sdirs.json: the area tag %s of AREA%d is bound to directories "
            "%d and %d; vantok refuses the area's tickets, keep the tag in "
            "one directory or set AREA%dDIR.",
            data, tag, n, b.dirs[0], b.dirs[1], n);
      // Log and refusal share this text. The log gets a capital and the consequence; the refusal
      // is a fragment that starts in lower case.
      return strf("%s area tag %s is bound to directories %d and %d of "
                  "%sdirs.json%s",
                  log ? "The" : "the", tag, b.dirs[0], b.dirs[1], data,
                  log ? "; the area's tickets are refused" : "");
    case finding_code::area_two_networks: {
      // Area 7 gives AREA7NET. An area number of 0 has no key to name, so the general form with
      // the tag is shown.
      const std::string key = n > 0 ? strf("AREA%dNET", n)
                                    : strf("AREAnNET (with AREAn = %s)", tag);
      if (check)
        return strf(
            "%sdirs.json: the area tag %s is bound for the networks %s and "
            "%s, and not each is an FTN network with this board's address "
            "(fido_address) in networks.json; vantok refuses a ticket of "
            "the tag whose To or From does not tell its network, set %s in "
            "[AREAS] to the network they arrive by.",
            data, tag, b.networks[0].c_str(), b.networks[1].c_str(),
            key.c_str());
      if (log)
        return strf(
            "The area tag %s is bound for the networks %s and %s in "
            "%sdirs.json; a ticket whose To or From does not tell its "
            "network is refused, set %s in [AREAS] to the network they "
            "arrive by",
            tag, b.networks[0].c_str(), b.networks[1].c_str(), data,
            key.c_str());
      return strf(
          "the area tag %s is bound for the networks %s and %s, the ticket's "
          "To and From tell neither, and %s is not set",
          tag, b.networks[0].c_str(), b.networks[1].c_str(), key.c_str());
    }
    case finding_code::area_unknown_network:
      // The refusal is only the cause; the other two readers share the longer text below, which
      // ends in a full stop for check alone.
      if (reader == finding_reader::refusal)
        return strf("AREA%dNET = %s names no network of %snetworks.json", n,
                    f.net_setting.c_str(), data);
      return strf(
          "VANTOK.INI: AREA%dNET = %s names no network of %snetworks.json; %s, "
          "set it to a network's name as networks.json has it%s",
          n, f.net_setting.c_str(), data,
          check ? "vantok refuses the area's tickets"
                : "the area's tickets are refused",
          check ? "." : "");
    case finding_code::no_settings:
      return "VANTOK.INI: not there, or empty; without [MAIN] TICKDIR the "
             "tick directory would be the main directory, where every file "
             "would be taken for a received file, so nothing is filed; write "
             "VANTOK.INI with TICKDIR set to the mailer's inbound (vantokutil "
             "sample writes a full example).";
    case finding_code::no_network_to_post:
      if (check)
        return strf(
            "%snetworks.json: not there or naming no network, as on a board "
            "whose first network is not set up yet; vantok files tickets, "
            "but vantok /P has no network to post into and the work files "
            "stay: set up the network in WWIV's configuration program, then "
            "set [MAIN] NETNUM in VANTOK.INI to it.",
            data);
      return strf(
          "No network to post into: %snetworks.json is not there or names "
          "none, as on a board whose first network is not set up yet; no "
          "announcements posted, the work files stay",
          data);
    case finding_code::sub_type_not_carried:
      if (check)
        return strf(
            "VANTOK.INI: SUBTYPE = %s is the sub type of no sub of network %d "
            "(%s) in %ssubs.json; vantok /P would post nothing, set SUBTYPE "
            "to the stype of the sub for the announcements.",
            f.sub_type.c_str(), f.net_num, f.net_name.c_str(), data);
      return strf(
          "No sub of network %d (%s) in %ssubs.json has the sub type %s; no "
          "announcements posted, the work files stay",
          f.net_num, f.net_name.c_str(), data, f.sub_type.c_str());
    case finding_code::may_not_write: {
      // Three remedies in order: the command from write_mend if there is one, then creating the
      // directory when the error is ENOENT, and otherwise granting write permission.
      const std::string command = write_mend(f.path);
      const std::string text =
          !command.empty() ? "mend it with: " + command
          : f.err == ENOENT
              ? strf("create the directory that holds %s, or correct the "
                     "path that names it",
                     f.path.c_str())
              : strf("give the user who runs vantok write permission on %s",
                     f.path.c_str());
      if (!log) return text;
      // The log wants a sentence, so "mend it with: ..." becomes "Mend it with: ..." with a full
      // stop. The full stop also ensures there is a first character to change.
      std::string sentence = text + ".";
      sentence[0] = upcase(sentence[0]);
      return sentence;
    }
    case finding_code::database_full:
      // Only the first letter and the final full stop differ between readers: "Remove ... retry."
      // for the log, "remove ... retry" for the others. The next two cases work the same way.
      return strf(
          "%semove files from the directory whose database is %s, or raise "
          "its maximum of files in the BBS's directory editor, then run "
          "vantokutil retry%s",
          log ? "R" : "r", f.path.c_str(), log ? "." : "");
    case finding_code::unknown_area:
      return strf(
          "%sdd the area to [AREAS] in VANTOK.INI, or bind its tag to a "
          "directory, then run vantokutil retry%s",
          log ? "A" : "a", log ? "." : "");
    case finding_code::not_a_link:
      return strf(
          "%sorrect the link's address or password in [LINKS] of VANTOK.INI, "
          "then run vantokutil retry%s",
          log ? "C" : "c", log ? "." : "");
  }
  // Each case above returns, so only a code that matches none of them gets here.
  return f.text;
}

}  // namespace vantok
