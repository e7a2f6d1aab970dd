// A received file the mailer saved under another name because its own was
// taken in the tick directory (a file of that name still waiting there):
// binkd appends a dot and a number (FOO.ZIP.1) or turns the end of the
// extension into one (FOO.ZI0, FOO.Z10), and a case-keeping file system
// holds FOO.ZIP beside foo.zip. Only the ticket's Size and Crc tell which
// of them is the ticket's file.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantok/dos.h"
#include "vantok/tic.h"

namespace vantok {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

size_t trailing_digits(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && s[s.size() - 1 - n] >= '0' &&
         s[s.size() - 1 - n] <= '9')
    ++n;
  return n;
}

// The keys under which the index finds a name: the same name in any case
// (C), the name a number was appended to (P), and the name whose
// extension's last j characters became digits (E, with j and the
// extension's length).
uint64_t case_key(std::string_view upper) {
  return name_hash(std::string("C") + std::string(upper));
}
uint64_t postfix_key(std::string_view upper) {
  return name_hash(std::string("P") + std::string(upper));
}
uint64_t extension_key(std::string_view upper, size_t dot, size_t j) {
  const size_t ext = upper.size() - dot - 1;
  std::string k = "E" + std::string(upper.substr(0, upper.size() - j));
  k += static_cast<char>(j);
  k += static_cast<char>(ext);
  return name_hash(k);
}

}  // namespace

bool mailer_renamed(std::string_view name, std::string_view wanted) {
  const std::string n = upcase(name), w = upcase(wanted);
  if (n == w) return true;
  if (n.size() > w.size() + 1 && n.starts_with(w) && n[w.size()] == '.' &&
      all_digits(std::string_view(n).substr(w.size() + 1)))
    return true;
  const size_t dot = w.rfind('.');
  if (dot == std::string::npos || n.size() != w.size() ||
      n.compare(0, dot + 1, w, 0, dot + 1) != 0)
    return false;
  const size_t ext = w.size() - dot - 1;
  const size_t digits = std::min(trailing_digits(n), ext);
  for (size_t j = 1; j <= digits; ++j)
    if (n.compare(dot + 1, ext - j, w, dot + 1, ext - j) == 0) return true;
  return false;
}

renamed_index renamed_index::of(const std::string& tick_dir) {
  renamed_index index;
  std::vector<uint64_t> spellings;
  // Names only, none examined: a name is only a hint here, and each
  // candidate is examined when a ticket wants it. A directory that cannot
  // be read now gives no hints, as one where nothing was renamed.
  dos_each_name(tick_dir, [&](std::string_view name) {
    if (name.starts_with('.')) return;  // never found by a search either
    const std::string n = upcase(name);
    spellings.push_back(case_key(n));
    const size_t dot = n.rfind('.');
    if (dot == std::string::npos) return;
    const size_t ext = n.size() - dot - 1;
    const size_t digits = trailing_digits(n);
    if (digits == ext && digits > 0)
      index.keys_.push_back(postfix_key(std::string_view(n).substr(0, dot)));
    for (size_t j = 1; j <= std::min(digits, ext); ++j)
      index.keys_.push_back(extension_key(n, dot, j));
  });
  // Of the spellings only those held twice or more are kept: they are the
  // case variants, and the index stays small in a large directory.
  std::sort(spellings.begin(), spellings.end());
  for (size_t i = 1; i < spellings.size(); ++i)
    if (spellings[i] == spellings[i - 1] &&
        (index.keys_.empty() || index.keys_.back() != spellings[i]))
      index.keys_.push_back(spellings[i]);
  std::sort(index.keys_.begin(), index.keys_.end());
  return index;
}

bool renamed_index::may_hold(std::string_view wanted) const {
  auto held = [&](uint64_t k) {
    return std::binary_search(keys_.begin(), keys_.end(), k);
  };
  const std::string w = upcase(wanted);
  if (held(case_key(w)) || held(postfix_key(w))) return true;
  const size_t dot = w.rfind('.');
  if (dot == std::string::npos) return false;
  for (size_t j = 1; j <= w.size() - dot - 1; ++j)
    if (held(extension_key(w, dot, j))) return true;
  return false;
}

std::optional<renamed_file> find_renamed(const std::string& tick_dir,
                                         const ticket& t,
                                         std::pair<uint64_t, uint64_t> passed) {
  if (!t.crc) return std::nullopt;
  const size_t dot = t.file.rfind('.');
  const std::string pattern =
      tick_dir + (dot == std::string::npos ? t.file + "*"
                                           : t.file.substr(0, dot) + ".*");
  std::vector<dos_found> found;
  if (!dos_find(pattern, dos_attr_normal, found)) return std::nullopt;
  for (const dos_found& f : found) {
    if (!mailer_renamed(f.name, t.file)) continue;
    if (t.size && f.size != 0xFFFFFFFFu && f.size != *t.size) continue;
    // Each candidate is judged on its own descriptor, never through a link,
    // and only a file with this one name: what is filed is what was read.
    renamed_file r;
    r.file =
        dos_open(tick_dir + f.name, dos_read | dos_regular | dos_as_spelled);
    if (!r.file || !r.file.opened_status(r.status) || !r.status.regular ||
        r.status.links != 1 ||
        (r.status.device == passed.first && r.status.inode == passed.second))
      continue;
    if (t.size && static_cast<uint64_t>(r.status.size) != *t.size) continue;
    result<uint32_t> sum = crc_of_open_file(r.file);
    if (!sum || *sum != *t.crc || !r.file.seek(0, dos_seek_set)) continue;
    r.crc = *sum;
    r.name = f.name;
    return r;
  }
  return std::nullopt;
}

}  // namespace vantok
