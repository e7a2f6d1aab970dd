// The checks of a ticket read by keyword, before its file is touched: the
// link and its password, the file's size, the name it is filed under, and
// what the area already holds under that name.

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "vantok/bbs.h"
#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/ini.h"
#include "vantok/result.h"
#include "vantok/text.h"
#include "vantok/tic.h"

namespace vantok {
namespace {

// A character an 8.3 alias may keep from a long name.
bool alias_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

std::string alias_part(std::string_view s, size_t max) {
  std::string out;
  for (char c : s) {
    if (out.size() == max) break;
    c = upcase(c);
    if (alias_char(c)) out += c;
  }
  return out;
}

// The CRC-32 of the file at path.
result<uint32_t> crc_of(const std::string& path) {
  dos_file f = dos_open(path, dos_read | dos_regular);
  if (!f) return failure{dos_last_error(), path};
  result<uint32_t> crc = crc_of_open_file(f);
  if (!crc) return failure{crc.error().err, path};
  return crc;
}

// Whether the area's directory holds a name and, if so, whether its
// contents are the received file's (the same CRC-32).
struct area_match {
  bool there = false;
  bool same = false;
  uint32_t crc = 0;  // its CRC-32, when there
};

// Decides p: an outcome other than filing, and why.
void decide(ticket_plan& p, ticket_outcome outcome, ticket_reason reason,
            std::string why) {
  p.outcome = outcome;
  p.reason = reason;
  p.refusal = std::move(why);
}

}  // namespace

bool dos_83_name(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (std::string_view part : {base, ext})
    for (char c : part)
      if (c <= ' ' || std::strchr(".\"*+,/:;<=>?[\\]|", c)) return false;
  return true;
}

std::string alias_name(std::string_view long_name, int n) {
  size_t dot = long_name.rfind('.');
  std::string_view stem = long_name.substr(0, dot);
  std::string ext = dot == std::string_view::npos
                        ? std::string()
                        : alias_part(long_name.substr(dot + 1), 3);
  std::string tail = "~" + std::to_string(n);
  std::string base = alias_part(stem, 8 - tail.size());
  if (base.empty()) base = "FILE";
  base = base.substr(0, 8 - tail.size()) + tail;
  return ext.empty() ? base : base + "." + ext;
}

std::string link_refusal(const ticket& t, const std::vector<link_rec>& links) {
  if (links.empty()) return "";
  const std::optional<ftn_address> from = parse_address(t.from);
  for (const link_rec& l : links) {
    const std::optional<ftn_address> link = parse_address(l.address);
    const bool same = link && from ? same_address(*link, *from)
                                   : same_name(l.address, t.from);
    if (!same) continue;
    // No Pw line is an empty password.
    if (same_name(l.password, t.pw.value_or(""))) return "";
    return "wrong password for the link " + l.address;
  }
  if (t.from.empty()) return "no From line, and [LINKS] names the links";
  return "from " + t.from + ", which is not a link in [LINKS]";
}

namespace {

// What the area's directory holds under the names a ticket read by
// keyword may be filed under, against the received file (p.source). Each
// look returns false when it decides p.
struct area_look {
  const ticket& t;
  const intake_context& context;
  ticket_plan& p;
  const std::string dir_path;
  std::optional<uint32_t> received = {};

  void unreadable(const std::string& path) {
    decide(p, ticket_outcome::kept, ticket_reason::unreadable,
           "cannot read " + path + ": " + dos_strerror(dos_last_error()));
  }
  // The received file's CRC-32, read once and only when needed: when the
  // area already holds a file under its name, or for a dry run, which
  // copies nothing.
  bool received_crc(uint32_t& crc) {
    if (!received) {
      // From the descriptor the plan checked, put back at its start for
      // the filing, which reads it again.
      result<uint32_t> c = crc_of_open_file(p.file);
      if (!c || !p.file.seek(0, dos_seek_set)) {
        unreadable(p.source);
        return false;
      }
      received = *c;
      p.crc = *c;
    }
    crc = *received;
    if (t.crc && *t.crc != crc) {
      decide(p, ticket_outcome::refused, ticket_reason::wrong_crc,
             strf("Crc %08X, but %s has %08X", *t.crc, p.source.c_str(), crc));
      return false;
    }
    return true;
  }
  // What the area holds under name: nothing, the same file, or another.
  bool held(const std::string& name, area_match& m) {
    m = area_match();
    // Only a file in the board's own case is one the board lists.
    const std::string there = dir_path + context.board.file_name(name);
    // A look that fails is no free name: the file may be there.
    const result<bool> look = board_file_look_noting_case(
        context.board.kind, there, context.board.told);
    if (!look) {
      unreadable(there);
      return false;
    }
    if (!*look) return true;
    m.there = true;
    uint32_t mine = 0;
    if (!received_crc(mine)) return false;
    const result<uint32_t> theirs = crc_of(there);
    if (!theirs) {
      unreadable(there);
      return false;
    }
    m.crc = *theirs;
    m.same = *theirs == mine;
    return true;
  }
  // An 8.3 name is filed as it is, over the area's file of that name only
  // when its Replaces names it.
  void as_named() {
    area_match m;
    p.name = t.file;
    if (!same_name(t.long_name, t.file)) p.shown = t.long_name;
    if (!held(p.name, m)) return;
    if (m.there && m.same)
      return decide(p, ticket_outcome::duplicate, ticket_reason::same_file, "");
    if (!m.there) return;
    std::vector<dos_found> found;
    p.replace_same =
        p.replaces && dos_find(dir_path + t.replaces, dos_attr_normal, found) &&
        std::any_of(found.begin(), found.end(), [&](const dos_found& f) {
          return same_name(f.name, p.name);
        });
    if (!p.replace_same)
      decide(p, ticket_outcome::refused, ticket_reason::other_contents,
             p.name + " is in the area already, with other contents");
  }
  // A long name is filed under the first alias of its family that is free;
  // one holding the same file makes it a duplicate. What the run knows of
  // the family (read before, or filed by its batches) is not read again,
  // and a name the batch takes is passed over unless the batch files the
  // same contents under it, or contents not read: the batch is filed
  // first then, and the ticket decided again.
  void as_alias() {
    using state = alias_cache::state;
    area_match m;
    p.shown = board_text(t.file, t.utf8);
    alias_cache local;
    alias_cache& cache = context.aliases ? *context.aliases : local;
    std::vector<alias_cache::name>& names =
        cache.family(context.settings.area(p.area).directory, t.file);
    for (int n = 1; n < 100000; ++n) {
      p.name = alias_name(t.file, n);
      p.alias = n;
      const size_t i = static_cast<size_t>(n - 1);
      if (i == names.size()) names.push_back({});
      if (names[i].is == state::unread) return;
      if (names[i].is == state::unknown) {
        if (!held(p.name, m) || !m.there) return;
        names[i] = {state::held, m.crc};
      }
      uint32_t mine = 0;
      if (!received_crc(mine)) return;
      if (names[i].crc != mine) continue;
      if (names[i].is == state::held)
        decide(p, ticket_outcome::duplicate, ticket_reason::same_file, "");
      return;
    }
    p.alias = 0;
    decide(p, ticket_outcome::refused, ticket_reason::other_contents,
           "no free 8.3 name for " + t.file);
  }
};

}  // namespace

std::vector<alias_cache::name>& alias_cache::family(
    int16_t dirnum, std::string_view long_name) {
  return families_[{dirnum, alias_name(long_name, 1)}];
}

void alias_cache::taking(int16_t dirnum, std::string_view long_name, int n,
                         std::optional<uint32_t> crc,
                         const std::string& ticket) {
  if (n < 1) return;
  key k{dirnum, alias_name(long_name, 1)};
  std::vector<name>& names = families_[k];
  const size_t i = static_cast<size_t>(n - 1);
  if (names.size() <= i) names.resize(i + 1);
  names[i] = crc ? name{state::taken, *crc} : name{state::unread, 0};
  pending_.push_back({std::move(k), i, ticket});
}

void alias_cache::filed(const std::string& ticket) {
  for (pending& p : pending_) {
    if (p.ticket != ticket) continue;
    auto f = families_.find(p.family);
    if (f == families_.end() || f->second.size() <= p.index) continue;
    name& n = f->second[p.index];
    n.is = n.is == state::taken ? state::held : state::unknown;
    p.ticket.clear();
  }
}

void alias_cache::batch_ended() {
  for (const pending& p : pending_) {
    auto f = families_.find(p.family);
    if (f == families_.end() || f->second.size() <= p.index) continue;
    name& n = f->second[p.index];
    if (n.is == state::taken || n.is == state::unread) n = name{};
  }
  pending_.clear();
}

void alias_cache::forget(int16_t dirnum) {
  for (auto f = families_.begin(); f != families_.end();)
    f = f->first.first == dirnum ? families_.erase(f) : std::next(f);
}

void check_ticket(const ticket& t, const dir_rec& dir,
                  const intake_context& context, ticket_plan& p) {
  // A CRC-32 the plan read already is not read again.
  area_look look{t, context, p, std::string(field_text(dir.path)), p.crc};
  // The length is the plan's open descriptor's: what is checked is what is
  // filed.
  const long length = static_cast<long>(p.status.size);
  if (t.size && *t.size != static_cast<uint64_t>(length))
    return decide(p, ticket_outcome::refused, ticket_reason::wrong_size,
                  strf("Size %llu, but %s has %ld bytes",
                       static_cast<unsigned long long>(*t.size),
                       p.source.c_str(), length));

  p.replaces = context.settings.area(p.area).replaces && !t.replaces.empty() &&
               safe_replaces_pattern(t.replaces);
  uint32_t ignored = 0;
  if (context.dry_run && t.crc && !look.received_crc(ignored)) return;
  if (dos_83_name(t.file))
    look.as_named();
  else
    look.as_alias();
}

}  // namespace vantok
