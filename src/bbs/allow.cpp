// WWIV 5's allow list (allow.dat): the names of the files the board holds,
// which WWIV refuses a user's upload of. Kept in WWIV's own form (the
// unaligned lower-case name) and sorted as WWIV keeps it; rewritten beside
// itself and renamed over itself, never changed in place.
#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal.h"
#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/records.h"
#include "vantok/text.h"

namespace vantok {

using bbs_detail::update_failure;

namespace {

// Entries pass in blocks of this many; memory does not grow with the list.
constexpr size_t block_entries = 512;

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether an entry's bytes hold a name WWIV can have written: its form,
// NUL-terminated within the entry.
bool in_wwiv_form(const allow_rec& r) {
  const std::string_view raw(r.file_name, sizeof r.file_name);
  const size_t end = raw.find('\0');
  return end != std::string_view::npos &&
         raw.substr(0, end) == allow_name(raw.substr(0, end));
}

// Reads the list from its start: each whole entry's name to on_entry, and
// the bytes after the last whole one to on_tail. False when it cannot be
// read.
template <typename OnEntry, typename OnTail>
bool walk(dos_file& f, OnEntry on_entry, OnTail on_tail) {
  if (!f.seek(0, dos_seek_set)) return false;
  std::vector<allow_rec> block(block_entries);
  for (;;) {
    const long got =
        dos_read_full(f, block.data(), block.size() * sizeof(allow_rec));
    if (got < 0) return false;
    const size_t whole = static_cast<size_t>(got) / sizeof(allow_rec);
    for (size_t i = 0; i < whole; ++i)
      on_entry(std::string(field_text(block[i].file_name)), block[i]);
    if (whole < block.size()) {
      const size_t rest = static_cast<size_t>(got) % sizeof(allow_rec);
      if (rest > 0)
        on_tail(std::string(reinterpret_cast<const char*>(&block[whole]),
                            rest));
      return true;
    }
  }
}

}  // namespace

std::string allow_name(std::string_view name) {
  std::string out;
  for (char c : name)
    if (c != ' ') out += lower(c);
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

result<std::vector<std::string>> allow_misfits(const std::string& path,
                                               unsigned spelling) {
  std::vector<std::string> misfits;
  dos_file in = dos_open(path, dos_read | dos_regular | spelling);
  auto unread = [&] {
    const int err = dos_last_error();
    return failure{err, strf("Could not read %s: %s", path.c_str(),
                             dos_strerror(err).c_str())};
  };
  if (!in) {
    if (dos_last_error() == ENOENT) return misfits;
    return unread();
  }
  if (!walk(
          in,
          [&](const std::string& name, const allow_rec& r) {
            if (!in_wwiv_form(r)) misfits.push_back(name);
          },
          [](const std::string&) {}))
    return unread();
  return misfits;
}

bool allow_before(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(lower(a[i]));
    const auto y = static_cast<unsigned char>(lower(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

result<void> update_allow_list(const std::string& path, unsigned spelling,
                               const std::vector<std::string>& adds,
                               const std::vector<std::string>& gone) {
  // Every name in WWIV's form, which is also the key: the form is in
  // lower case, so two names WWIV takes for one have one key.
  std::set<std::string> removed;
  for (const std::string& g : gone) removed.insert(allow_name(g));
  std::vector<std::string> added;
  for (const std::string& a : adds)
    if (!removed.count(allow_name(a))) added.push_back(allow_name(a));

  dos_file in = dos_open(path, dos_read | dos_regular | spelling);
  if (!in && dos_last_error() != ENOENT)
    return update_failure(path, dos_last_error());
  if (!in && added.empty()) return {};

  // First only read: which names it holds already, whether one goes, and
  // the entries in another form (a previous VANTOK's aligned names), which
  // WWIV never matches: they are written again in its form, in their place
  // in its order.
  std::set<std::string> held;
  bool change = false;
  if (in && !walk(
                in,
                [&](const std::string& name, const allow_rec& r) {
                  const std::string key = allow_name(name);
                  if (removed.count(key)) {
                    change = true;
                  } else if (!in_wwiv_form(r)) {
                    change = true;
                    if (!key.empty()) added.push_back(key);
                  } else {
                    held.insert(key);
                  }
                },
                [](const std::string&) {}))
    return update_failure(path, dos_last_error());
  std::erase_if(added,
                [&](const std::string& a) { return held.count(a) > 0; });
  std::sort(added.begin(), added.end(), allow_before);
  added.erase(std::unique(added.begin(), added.end()), added.end());
  if (!change && added.empty()) return {};

  // Each new name goes before the first entry it sorts before.
  dos_rewrite out(path);
  if (!out) return update_failure(path, dos_last_error());
  bool ok = true;
  size_t next = 0;
  auto put_added_before = [&](const std::string* name) {
    for (; ok && next < added.size() &&
           (name == nullptr || allow_before(added[next], *name));
         ++next) {
      allow_rec r;
      set_field(r.file_name, added[next]);
      ok = write_all(out.file(), &r, sizeof r);
    }
  };
  std::string tail;
  if (in && !walk(
                in,
                [&](const std::string& name, const allow_rec& r) {
                  if (!in_wwiv_form(r) || removed.count(allow_name(name)))
                    return;
                  put_added_before(&name);
                  if (ok) ok = write_all(out.file(), &r, sizeof r);
                },
                [&](const std::string& t) { tail = t; }))
    ok = false;
  put_added_before(nullptr);
  ok = ok && write_all(out.file(), tail.data(), tail.size());
  if (!ok) return update_failure(path, dos_last_error());
  in.close();
  if (!out.put_in_place(dos_rewrite_replace | dos_rewrite_sync_dir, spelling))
    return update_failure(path, dos_last_error());
  return {};
}

}  // namespace vantok
