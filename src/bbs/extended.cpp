// A directory's extended descriptions (.EXT): the lines of a file's
// description beyond its record's one line, found by the file's aligned
// name.
//
// The new image is written beside it and put in its place as a database's
// is: renamed over it on 4.x, so a reader (or a crash) sees the old entries
// or the new ones; written over it in place on WWIV 5.
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal.h"
#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/records.h"

namespace vantok {

using bbs_detail::update_failure;

namespace {

// What one entry of the file is: its name (in capitals, for comparing),
// its text and its bytes as they lie.
struct read_entry {
  std::string key;
  std::string text;
  std::string bytes;
};

// Reads the file from its start, entry by entry: each whole entry to
// on_entry, and what follows the last whole one (a torn entry) to on_tail.
// False when it cannot be read.
template <typename OnEntry, typename OnTail>
bool walk(dos_file& f, OnEntry on_entry, OnTail on_tail) {
  if (!f.seek(0, dos_seek_set)) return false;
  for (;;) {
    extended_head head;
    const long got = dos_read_full(f, &head, sizeof head);
    if (got < 0) return false;
    if (got == 0) return true;
    std::string bytes(reinterpret_cast<const char*>(&head),
                      static_cast<size_t>(got));
    if (got == static_cast<long>(sizeof head)) {
      const size_t n = get_u16(head.length);
      std::string text(n, '\0');
      const long more = dos_read_full(f, text.data(), n);
      if (more < 0) return false;
      if (static_cast<size_t>(more) == n) {
        on_entry(read_entry{upcase(field_text(head.file_name)), text,
                            bytes + text});
        continue;
      }
      bytes.append(text, 0, static_cast<size_t>(more));
    }
    // A torn entry: nothing whole follows it.
    std::string rest;
    if (!dos_read_rest(f, rest)) return false;
    on_tail(bytes + rest);
    return true;
  }
}

}  // namespace

std::string extended_cut(std::string_view text) {
  if (text.size() <= extended_text_max) return std::string(text);
  const size_t end = text.rfind("\r\n", extended_text_max - 2);
  if (end == std::string_view::npos)
    return std::string(text.substr(0, extended_text_max - 2)) + "\r\n";
  return std::string(text.substr(0, end + 2));
}

std::string encode_extended(const extended_entry& e) {
  extended_head head;
  set_field(head.file_name, e.name);
  const std::string text = extended_cut(e.text);
  put_u16(head.length, static_cast<uint16_t>(text.size()));
  return std::string(reinterpret_cast<const char*>(&head), sizeof head) + text;
}

result<void> update_extended(const std::string& path, unsigned spelling,
                             const std::vector<extended_entry>& adds,
                             const std::vector<std::string>& gone) {
  // The entries wanted, by name (the last of a name counts), and the names
  // whose entries go: the wanted ones' too, since each is written anew.
  std::map<std::string, std::string> wanted;
  std::vector<std::string> order;
  for (const extended_entry& e : adds) {
    const std::string key = upcase(e.name);
    const std::string bytes = encode_extended(e);
    if (wanted.insert_or_assign(key, bytes).second) order.push_back(key);
  }
  std::set<std::string> removed;
  for (const std::string& g : gone) removed.insert(upcase(g));
  for (const auto& [key, bytes] : wanted) removed.insert(key);

  dos_file in = bbs_detail::open_for_update(path, spelling);
  if (!in && dos_last_error() != ENOENT)
    return update_failure(path, dos_last_error());
  if (!in && wanted.empty()) return {};

  // First only read: whether anything would change.
  bool change = false;
  if (in) {
    std::set<std::string> held;
    if (!walk(
            in,
            [&](const read_entry& r) {
              if (!removed.count(r.key)) return;
              auto w = wanted.find(r.key);
              if (w == wanted.end() || w->second != r.bytes ||
                  !held.insert(r.key).second)
                change = true;
            },
            [](const std::string&) {}))
      return update_failure(path, dos_last_error());
    if (held.size() != wanted.size()) change = true;
  } else {
    change = true;
  }
  if (!change) return {};

  dos_rewrite out(path);
  if (!out) return update_failure(path, dos_last_error());
  bool ok = true;
  std::string tail;
  if (in && !walk(
                in,
                [&](const read_entry& r) {
                  if (ok && !removed.count(r.key))
                    ok = write_all(out.file(), r.bytes.data(), r.bytes.size());
                },
                [&](const std::string& t) { tail = t; }))
    ok = false;
  for (const std::string& key : order) {
    const std::string& bytes = wanted.at(key);
    ok = ok && write_all(out.file(), bytes.data(), bytes.size());
  }
  ok = ok && write_all(out.file(), tail.data(), tail.size());
  if (!ok) return update_failure(path, dos_last_error());
  return bbs_detail::put_update(in, out, path, spelling, dos_rewrite_replace);
}

}  // namespace vantok
