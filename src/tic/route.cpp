// Which area, of which network, a ticket is for, and whether it was meant
// for this system at all.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/text.h"
#include "vantok/tic.h"

namespace vantok {
namespace {

// The network number of an area; -1 when it names none of the board's.
int network_of(const bbs_board& board, const area_setting& a) {
  if (a.network.empty()) return -1;
  if (a.from_board && !a.net_uuid.empty())
    return board.network_of_uuid(a.net_uuid);
  return board.network_named(a.network);
}

// Whether network n is one a ticket To to names, or one a ticket From (or
// Origin) from is of.
bool names_network(const network_id* n, const ftn_address& to) {
  return n && n->ftn() && n->address && same_address(*n->address, to);
}
bool zone_of_network(const network_id* n, const ftn_address& from) {
  return n && n->ftn() && n->address && n->address->zone == from.zone &&
         n->domain_fits(from);
}

// The last of the areas among candidates that pred takes (given the
// area's network, or nullptr when the board has none of its name) when
// they are all of one network; -1 when pred takes none, -2 when it takes
// areas of two networks.
template <class Pred>
int one_network(const bbs_board& board, const settings& s,
                const std::vector<int>& candidates, Pred pred) {
  int found = -1;
  std::string network;
  for (int i : candidates) {
    const area_setting& a = s.areas[i];
    const int n = network_of(board, a);
    const network_id* id =
        n < 0 ? nullptr : &board.network_ids[static_cast<size_t>(n)];
    if (!pred(id, a)) continue;
    if (found >= 0 && !same_name(network, a.network)) return -2;
    found = i;
    network = a.network;
  }
  return found;
}

}  // namespace

area_choice choose_area(const bbs_board& board, const settings& s,
                        const ticket& t) {
  area_choice out;
  const bool keywords = s.reading == ticket_reading::keywords;
  std::vector<int> candidates;
  for (int i = 0; i < s.area_count(); ++i) {
    const std::string& mine = s.areas[i].tag;
    if (keywords ? same_name(mine, t.area) : mine == t.area)
      candidates.push_back(i);
  }
  // A tag cut to 8 characters, as VANTOK.INI kept it for the line reader.
  if (candidates.empty() && keywords && t.area.size() > 8)
    for (int i = 0; i < s.area_count(); ++i) {
      const area_setting& a = s.areas[i];
      if (a.number > 0 && a.tag.size() == 8 &&
          same_name(a.tag, std::string_view(t.area).substr(0, 8)))
        candidates.push_back(i);
    }
  if (candidates.empty()) return out;
  out.by_prefix = !same_name(s.areas[candidates[0]].tag, t.area);
  bool one = true;
  for (int i : candidates)
    one = one && same_name(s.areas[i].network, s.areas[candidates[0]].network);
  if (one) {
    out.area = candidates.back();
    return out;
  }
  // The To names this board's address in one network.
  if (const std::optional<ftn_address> to = parse_address(t.to)) {
    const int by_to = one_network(
        board, s, candidates, [&to](const network_id* n, const area_setting&) {
          return names_network(n, *to);
        });
    if (by_to >= 0) {
      out.area = by_to;
      return out;
    }
  }
  // The sender's (or the origin's) zone and domain are of one network.
  for (const std::string* text : {&t.from, &t.origin}) {
    const std::optional<ftn_address> from = parse_address(*text);
    if (!from) continue;
    const int by_zone = one_network(
        board, s, candidates,
        [&from](const network_id* n, const area_setting&) {
          return zone_of_network(n, *from);
        });
    if (by_zone >= 0) {
      out.area = by_zone;
      return out;
    }
    if (by_zone == -2) break;  // a zone of two networks: From decides none
  }
  const int by_setting = one_network(
      board, s, candidates,
      [](const network_id*, const area_setting& a) { return a.network_given; });
  if (by_setting >= 0) {
    out.area = by_setting;
    return out;
  }
  std::vector<std::string> networks;
  int number = 0;
  for (int i : candidates) {
    const area_setting& a = s.areas[i];
    if (number == 0) number = a.number;
    if (std::none_of(networks.begin(), networks.end(),
                     [&a](const std::string& n) { return n == a.network; }))
      networks.push_back(a.network);
  }
  std::string listed;
  for (size_t k = 0; k < networks.size(); ++k)
    listed += (k == 0                     ? ""
               : k + 1 == networks.size() ? " and "
                                          : ", ") +
              networks[k];
  const std::string key = number > 0 ? strf("AREA%dNET", number)
                                     : strf("AREAnNET (with AREAn = %s)",
                                            s.areas[candidates[0]].tag.c_str());
  // Worded as the start-up's line of such a tag words it.
  out.refusal = strf(
      "the area tag %s is bound for the networks %s, the ticket's To and "
      "From tell neither, and %s is not set",
      s.areas[candidates[0]].tag.c_str(), listed.c_str(), key.c_str());
  return out;
}

int network_came_by(const bbs_board& board, const ticket& t,
                    const std::vector<int>& networks) {
  auto id = [&board](int n) {
    return n >= 0 && static_cast<size_t>(n) < board.network_ids.size()
               ? &board.network_ids[static_cast<size_t>(n)]
               : nullptr;
  };
  if (const std::optional<ftn_address> to = parse_address(t.to))
    for (int n : networks)
      if (names_network(id(n), *to)) return n;
  for (const std::string* text : {&t.from, &t.origin}) {
    const std::optional<ftn_address> from = parse_address(*text);
    if (!from) continue;
    int found = -1;
    for (int n : networks) {
      if (!zone_of_network(id(n), *from) || n == found) continue;
      if (found >= 0) return -1;  // a zone of two networks decides none
      found = n;
    }
    if (found >= 0) return found;
  }
  return -1;
}

std::string misrouted_to(const bbs_board& board, const settings& s,
                         const ticket& t) {
  const std::optional<ftn_address> to = parse_address(t.to);
  if (!to) return "";
  bool any = false;
  if (board.wwiv5()) {
    for (const network_id& n : board.network_ids) {
      if (!n.ftn() || !n.address) continue;
      any = true;
      if (same_address(*n.address, *to)) return "";
    }
  } else {
    for (const std::string& mine : s.addresses) {
      const std::optional<ftn_address> a = parse_address(mine);
      if (!a) continue;
      any = true;
      if (same_address(*a, *to)) return "";
    }
  }
  return any ? address_text(*to) : "";
}

}  // namespace vantok
