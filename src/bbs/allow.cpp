// WWIV 5's allow list (allow.dat): the names of the files the board holds,
// which WWIV refuses a user's upload of. Kept in WWIV's own form (the
// unaligned lower-case name) and sorted as WWIV keeps it; its new image is
// made beside it and written over it in place (bbs_detail::put_update).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <thread>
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
  return end != std::string_view::npos && end > 0 &&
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

namespace {

// One try of update_allow_list; cut is set when WWIV's save cut the list
// while it was read here (the update is then to be tried again).
result<void> try_allow_update(const std::string& path, unsigned spelling,
                              const std::vector<std::string>& adds,
                              const std::vector<std::string>& gone,
                              bool& cut) {
  // Every name in WWIV's form, which is also the key: the form is in
  // lower case, so two names WWIV takes for one have one key.
  std::set<std::string> removed;
  for (const std::string& g : gone) removed.insert(allow_name(g));
  std::vector<std::string> added;
  for (const std::string& a : adds)
    if (!removed.count(allow_name(a))) added.push_back(allow_name(a));

  dos_file in = bbs_detail::open_for_update(path, spelling);
  if (!in && dos_last_error() != ENOENT)
    return update_failure(path, dos_last_error());
  if (!in && added.empty()) return {};
  // WWIV's save of the list cuts it when it opens it, before it has the
  // lock: an empty list may be one whose save waits for the lock held
  // here. It is read again shortly.
  for (int tries = 0; in && bbs_detail::written_in_place(spelling) &&
                      in.length() == 0 && tries < 20;
       ++tries) {
    if (!in.unlock()) return update_failure(path, dos_last_error());
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!in.lock()) return update_failure(path, dos_last_error());
  }
  const long read_length = in ? in.length() : 0;

  // First only read: which names it holds already, whether one goes, and
  // the entries in another form (a previous VANTOK's aligned names), which
  // WWIV never matches: they are written again in its form, in their place
  // in its order. So is an entry out of that order or held twice (what a
  // save of WWIV's over a longer list leaves behind its own).
  std::set<std::string> held;
  std::vector<bool> moved;  // by entry: written again in its place
  std::string last;
  bool change = false;
  if (in && !walk(
                in,
                [&](const std::string& name, const allow_rec& r) {
                  const std::string key = allow_name(name);
                  const bool misplaced =
                      !in_wwiv_form(r) || held.count(key) > 0 ||
                      (!last.empty() && allow_before(key, last));
                  moved.push_back(misplaced);
                  if (removed.count(key)) {
                    change = true;
                  } else if (misplaced) {
                    change = true;
                    if (!key.empty()) added.push_back(key);
                  } else {
                    held.insert(key);
                    last = key;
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
  size_t index = 0;
  if (in && !walk(
                in,
                [&](const std::string& name, const allow_rec& r) {
                  const bool skip = index < moved.size() && moved[index];
                  ++index;
                  if (skip || removed.count(allow_name(name))) return;
                  put_added_before(&name);
                  if (ok) ok = write_all(out.file(), &r, sizeof r);
                },
                [&](const std::string& t) { tail = t; }))
    ok = false;
  put_added_before(nullptr);
  ok = ok && write_all(out.file(), tail.data(), tail.size());
  if (!ok) return update_failure(path, dos_last_error());
  // A save of WWIV's that cut the list while it was read here writes its
  // own list as soon as it has the lock: that is read instead.
  if (in && in.length() != read_length) {
    cut = true;
    return {};
  }
  result<void> r = bbs_detail::put_update(
      in, out, path, spelling, dos_rewrite_replace | dos_rewrite_sync_dir);
  if (!r && r.error().err == in_place_cut) cut = true;
  return r;
}

}  // namespace

result<void> update_allow_list(const std::string& path, unsigned spelling,
                               const std::vector<std::string>& adds,
                               const std::vector<std::string>& gone) {
  for (int tries = 0;; ++tries) {
    bool cut = false;
    result<void> r = try_allow_update(path, spelling, adds, gone, cut);
    if (!cut) return r;
    if (tries == 20)
      return failure{EAGAIN,
                     strf("Could not update %s: another program kept "
                          "rewriting it; the next run adds its names",
                          path.c_str())};
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

}  // namespace vantok
