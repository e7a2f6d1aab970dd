// AUTOADD: a directory made, before the batch, for each listed tag of the
// waiting tickets that has none.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "vantok/dos.h"
#include "vantok/echolist.h"
#include "vantok/events.h"
#include "vantok/run.h"
#include "vantok/text.h"
#include "vantok/tic.h"

namespace vantok {

std::vector<size_t> lists_holding(const std::vector<echo_list>& lists,
                                  std::string_view tag) {
  std::vector<size_t> out;
  for (size_t i = 0; i < lists.size(); ++i)
    if (lists[i].find(tag) != nullptr) out.push_back(i);
  return out;
}

namespace {

// Of the lists holding a ticket's tag, the one of the network the ticket
// came by; all of them when it tells none.
std::vector<size_t> came_by(const bbs_board& board,
                            const std::vector<echo_list>& lists,
                            std::vector<size_t> holding, const ticket& t) {
  if (holding.size() < 2) return holding;
  std::vector<int> networks;
  for (size_t i : holding) networks.push_back(lists[i].network);
  const int n = network_came_by(board, t, networks);
  for (size_t i : holding)
    if (lists[i].network == n) return {i};
  return holding;
}

}  // namespace

bool tag_has_directory(const run_setup& setup, std::string_view tag,
                       int netnum) {
  for (const bound_area& a : setup.areas())
    if (same_name(a.tag, tag) && a.binding.directory >= 0) return true;
  const bbs_board& board = setup.board();
  if (netnum >= 0) return !directories_binding(board, tag, netnum).empty();
  return !board.area_tag_bindings(tag).empty();
}

bool autoadd_for_tickets(const run_setup& setup, bool dry_run,
                         std::vector<std::string>& lines) {
  const bbs_board& board = setup.board();
  const settings& s = setup.settings();
  if (!s.autoadd || !board.wwiv5()) return false;
  // A run that will not start files nothing: nothing is added for it.
  dos_looks looks;
  if (!tick_dir_finding(board, s, looks).empty()) return false;
  std::vector<std::string> problems;
  const std::vector<echo_list> lists = load_echo_lists(board, s, problems);
  for (const std::string& p : problems) lines.push_back("AUTOADD: " + p);
  if (lists.empty()) return false;

  // A ticket that cannot be read here is told of by the batch, which
  // reads it again.
  const events unheard(nullptr);
  std::vector<dos_found> found;
  if (!dos_find(s.tick_dir + "*.TIC", dos_attr_normal, found)) return false;
  std::vector<std::string> seen;  // tags decided
  std::vector<std::string> told;  // tags whose network no ticket told yet
  std::vector<wanted_directory> wanted;
  std::vector<std::string> from;  // the list of each wanted
  for (const dos_found& f : found) {
    const std::string path = s.tick_dir + f.name;
    dos_file stream = dos_open(path, dos_read | dos_text | dos_regular);
    ticket t;
    if (!stream || !read_ticket(stream, path, s, t, unheard) || t.area.empty())
      continue;
    auto among = [&t](const std::vector<std::string>& tags) {
      return std::any_of(tags.begin(), tags.end(), [&t](const std::string& x) {
        return same_name(x, t.area);
      });
    };
    if (among(seen)) continue;
    const std::vector<size_t> holding =
        came_by(board, lists, lists_holding(lists, t.area), t);
    if (holding.empty() || tag_has_directory(setup, t.area, -1)) continue;
    // A ticket of the tag that tells its network may come later.
    if (holding.size() > 1) {
      if (among(told)) continue;
      told.push_back(t.area);
      lines.push_back(inert_text(strf(
          "AUTOADD: the tag %s is in the file-echo lists of %s and %s and "
          "the ticket's To and From name neither network; no directory "
          "added, add it with vantokutil areas --add --net NETWORK %s",
          t.area.c_str(), lists[holding[0]].name.c_str(),
          lists[holding[1]].name.c_str(), t.area.c_str())));
      continue;
    }
    seen.push_back(t.area);
    const echo_list& list = lists[holding[0]];
    const echo_entry* e = list.find(t.area);
    wanted.push_back({e->tag, list.network, e->description});
    from.push_back(list.path);
  }
  if (wanted.empty()) return false;
  if (dry_run) {
    for (size_t i = 0; i < wanted.size(); ++i)
      lines.push_back(strf(
          "AUTOADD: a run adds a directory for the file echo %s of %s "
          "(listed in %s) before its batch; its tickets are shown as they "
          "are without it",
          wanted[i].tag.c_str(),
          board.network_ids[static_cast<size_t>(wanted[i].network)]
              .name.c_str(),
          from[i].c_str()));
    return false;
  }
  result<std::vector<added_directory>> added = add_directories(board, wanted);
  if (!added) {
    lines.push_back("AUTOADD: no directory added: " + added.error().text);
    return false;
  }
  for (size_t i = 0; i < added->size(); ++i)
    lines.push_back(added_text((*added)[i]) + " (AUTOADD, listed in " +
                    from[i] + ")");
  return !added->empty();
}

}  // namespace vantok
