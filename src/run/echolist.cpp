// The file-echo lists [FILEECHOS] names, one per FTN network.
#include "vantok/echolist.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/text.h"

namespace vantok {
namespace {

// A list comes from the network: one far larger than any network's list
// is not read.
constexpr size_t echo_list_max = 8 * 1024 * 1024;

bool blank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's text, so that text must outlive it. A carriage return is
// stripped along with blanks, which lets a list with CR LF line ends parse like one with plain LF;
// a line of nothing but blanks comes back empty.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (blank(s.front()) || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (blank(s.back()) || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// A tag WWIV's editor could hold: up to its 60 characters, printable.
bool usable_tag(std::string_view tag) {
  if (tag.empty() || tag.size() > static_cast<size_t>(wwiv5_tag_max))
    return false;
  return std::all_of(tag.begin(), tag.end(), [](char ch) {
    // Where char is signed, a byte of 128 or more would be negative and fail the test against 32.
    // Through unsigned char such letters pass, and only blanks, control characters and 127 are
    // turned down.
    const auto c = static_cast<unsigned char>(ch);
    return c > 32 && c != 127;
  });
}

}  // namespace

// Takes one entry from a line: the tag runs to the first blank and the rest is its description.
// "GAMES  Door games" gives the tag GAMES and the description "Door games"; a tag alone gives an
// empty description. Lines with an unusable tag are passed over without a report, and the order of
// the list is kept.
std::vector<echo_entry> parse_echo_list(std::string_view text) {
  std::vector<echo_entry> out;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    // The last line may have no line feed. Then the whole rest is consumed, as end + 1 would wrap
    // round to 0 and the loop would never finish.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line[0] == ';' || line[0] == '%' || line[0] == '#')
      continue;
    size_t cut = 0;
    while (cut < line.size() && !blank(line[cut])) ++cut;
    const std::string_view tag = line.substr(0, cut);
    if (!usable_tag(tag)) continue;
    // The first line of a tag wins; a later one is dropped with its description.
    const bool listed = std::any_of(
        out.begin(), out.end(),
        [tag](const echo_entry& e) { return same_name(e.tag, tag); });
    if (listed) continue;
    out.push_back({std::string(tag),
                   shown_text(trimmed(line.substr(cut)))});
  }
  return out;
}

// The pointer leads into entries, so it holds only until that vector changes or its list goes
// away.
const echo_entry* echo_list::find(std::string_view tag) const {
  for (const echo_entry& e : entries)
    if (same_name(e.tag, tag)) return &e;
  return nullptr;
}

// A setting that cannot be used adds a line to problems and costs only its own list; the others
// still load, in the order of the settings. What problems held before stays.
std::vector<echo_list> load_echo_lists(const bbs_board& board,
                                       const settings& s,
                                       std::vector<std::string>& problems) {
  std::vector<echo_list> out;
  if (!board.wwiv5()) {
    if (!s.echo_lists.empty())
      problems.push_back(
          "VANTOK.INI: [FILEECHOS] is read on a WWIV 5 board only; remove "
          "it.");
    return out;
  }
  for (const echo_list_setting& e : s.echo_lists) {
    const int n = board.network_named(e.network);
    if (n < 0) {
      problems.push_back(strf(
          "VANTOK.INI: [FILEECHOS] %s names no network of %snetworks.json; "
          "use the network's name as networks.json has it.",
          e.network.c_str(), board.data_dir().c_str()));
      continue;
    }
    // The same index n serves network_ids here and networks below, so the two must run in
    // parallel.
    const network_id& id = board.network_ids[static_cast<size_t>(n)];
    if (id.type != "fido") {
      problems.push_back(strf(
          "VANTOK.INI: [FILEECHOS] %s is a %s network, not an FTN one; file "
          "echoes come by FTN networks, remove the line.",
          e.network.c_str(), id.type.c_str()));
      continue;
    }
    if (e.file.empty()) {
      problems.push_back(strf(
          "VANTOK.INI: [FILEECHOS] %s names no file; give the network's "
          "file-echo list, such as %s = FILEECHO.NA.",
          e.network.c_str(), e.network.c_str()));
      continue;
    }
    echo_list list;
    list.network = n;
    list.name = id.name;
    // A name that does not start with a slash is put straight after the network's data directory
    // with no separator between, so that directory has to end with its own.
    list.path = e.file.starts_with('/')
                    ? e.file
                    : std::string(field_text(board.networks[static_cast<size_t>(n)].data_dir)) +
                          e.file;
    dos_file f = dos_open(list.path, dos_read | dos_regular);
    std::string text;
    const long length = f ? f.length() : -1;
    // The length is tested before the read, so a list that is too long never gets into memory. An
    // empty file passes and gives a list without entries.
    if (!f || length < 0 || static_cast<size_t>(length) > echo_list_max ||
        !dos_read_rest(f, text)) {
      // A file that is too long has set no system error, so its cause is worded here; the other
      // failures take theirs from the last DOS call, before another call can replace it.
      const std::string cause =
          length > 0 && static_cast<size_t>(length) > echo_list_max
              ? "longer than 8 MiB"
              : dos_strerror(dos_last_error());
      problems.push_back(strf(
          "%s, the file-echo list of %s ([FILEECHOS] in VANTOK.INI), cannot "
          "be read: %s; put the network's list there, or correct the line.",
          list.path.c_str(), id.name.c_str(), cause.c_str()));
      continue;
    }
    list.entries = parse_echo_list(text);
    out.push_back(std::move(list));
  }
  return out;
}

// netnum must be an index into network_ids; at() throws for any other, -1 included. A binding that
// names no network counts for every network, and a directory bound twice is returned once, at its
// first place.
std::vector<int> directories_binding(const bbs_board& board,
                                     std::string_view tag, int netnum) {
  const std::string& uuid =
      board.network_ids.at(static_cast<size_t>(netnum)).uuid;
  std::vector<int> out;
  for (const auto& [dir, net] : board.area_tag_bindings(tag))
    if ((net.empty() || net == uuid) &&
        std::find(out.begin(), out.end(), dir) == out.end())
      out.push_back(dir);
  return out;
}

}  // namespace vantok
