// The board value: lookups, file names in the board's own case and form,
// and the paths derived from its records.
#include "vantok/board.h"

#include "vantok/bbs.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/text.h"

namespace vantok {

// The path builders below append file names to this directly, so the configured directory has to
// end in its separator.
std::string bbs_board::data_dir() const {
  return std::string(field_text(config.data_dir));
}

std::string bbs_board::temp_dir() const {
  return std::string(field_text(config.temp_dir));
}

// The sign is tested before the cast, which would turn a negative number into a huge index. The
// pointer is into directories and lasts only until that vector is changed.
const dir_rec* bbs_board::find_dir(int dirnum) const {
  if (dirnum < 0 || static_cast<size_t>(dirnum) >= directories.size())
    return nullptr;
  return &directories[dirnum].rec;
}

const network_rec* bbs_board::find_network(int netnum) const {
  if (netnum < 0 || static_cast<size_t>(netnum) >= networks.size())
    return nullptr;
  return &networks[netnum];
}

// Gives pairs of directory number and network uuid, in directory order; a tag bound more than once
// gives a pair for each binding.
std::vector<std::pair<int, std::string>> bbs_board::area_tag_bindings(
    std::string_view tag) const {
  std::vector<std::pair<int, std::string>> out;
  for (size_t d = 0; d < directories.size(); ++d)
    for (const area_tag_binding& b : directories[d].area_tags)
      if (same_name(b.tag, tag))
        out.emplace_back(static_cast<int>(d), b.net_uuid);
  return out;
}

// Holds the pairs area_tag_bindings finds, gathered in one pass for callers with many tags. Keys
// are in upper case, so a tag must go through upcase before it is looked up.
std::unordered_map<std::string, std::vector<std::pair<int, std::string>>>
bbs_board::area_tag_index() const {
  std::unordered_map<std::string, std::vector<std::pair<int, std::string>>>
      out;
  for (size_t d = 0; d < directories.size(); ++d)
    for (const area_tag_binding& b : directories[d].area_tags)
      out[upcase(b.tag)].emplace_back(static_cast<int>(d), b.net_uuid);
  return out;
}

// An empty uuid gives -1 even when a network's own uuid is empty; otherwise networks without one
// would match each other.
int bbs_board::network_of_uuid(std::string_view uuid) const {
  for (size_t n = 0; n < network_ids.size(); ++n)
    if (!uuid.empty() && network_ids[n].uuid == uuid)
      return static_cast<int>(n);
  return -1;
}

int bbs_board::network_named(std::string_view name) const {
  for (size_t n = 0; n < network_ids.size(); ++n)
    if (same_name(network_ids[n].name, name)) return static_cast<int>(n);
  return -1;
}

unsigned bbs_board::spelling() const { return wwiv5() ? dos_as_spelled : 0u; }

std::string board_file_name(board_kind kind, std::string_view name) {
  return kind == board_kind::wwiv5 ? downcase(name) : std::string(name);
}

std::string bbs_board::file_name(std::string_view name) const {
  return board_file_name(kind, name);
}

const char* bbs_board::database_extension() const {
  return wwiv5() ? ".dir" : ".DIR";
}

const char* bbs_board::local_net_name() const {
  return wwiv5() ? "local.net" : "LOCAL.NET";
}

bool bbs_board::file_there_noting_case(std::string_view path) const {
  return board_file_there_noting_case(kind, path, told);
}

// A failed look counts as not there. A caller that must tell the two apart needs
// board_file_look_noting_case.
bool board_file_there_noting_case(board_kind kind, std::string_view path,
                                  case_notes* told) {
  const result<bool> look = board_file_look_noting_case(kind, path, told);
  return look && *look;
}

result<bool> board_file_look_noting_case(board_kind kind,
                                         std::string_view path,
                                         case_notes* told) {
  // Only WWIV 5 boards need the exact spelling; for the others the plain look decides.
  if (kind != board_kind::wwiv5) return dos_look(path);
  std::vector<dos_found> found;
  if (!dos_find(path, dos_attr_normal | dos_attr_hidden, found))
    return failure{dos_last_error(), std::string(path)};
  std::string_view dir, name;
  dos_split_last(path, dir, name);
  // The search can return names in another case, so the exact comparison decides: with "allow.dat"
  // wanted and only "ALLOW.DAT" there, the answer is false and a note may be told.
  for (const dos_found& f : found)
    if (f.name == name) return true;
  // told may be null, which drops the note but doesn't change the answer. Its first() is asked
  // before telling, to keep a path looked at repeatedly from repeating the note.
  if (!found.empty() && told != nullptr && told->first(path)) {
    const std::string wanted(path);
    const std::string other = std::string(dir) + found.front().name;
    told->tell(strf(
        "%s is in another case than %s, the name WWIV opens: VANTOK writes "
        "%s and leaves %s as it is",
        other.c_str(), wanted.c_str(), wanted.c_str(), other.c_str()));
  }
  return false;
}

// An unknown directory number gives "", which callers have to test before using it as a path. A
// dbname of "games" gives games.dir on WWIV 5 and games.DIR elsewhere, after the data directory.
std::string bbs_board::database_path(int dirnum) const {
  const dir_rec* dir = find_dir(dirnum);
  if (dir == nullptr) return "";
  return data_dir() + std::string(field_text(dir->dbname)) +
         database_extension();
}

// Shares the database's base name and differs from it only in extension, so the two stay side by
// side.
std::string bbs_board::extended_path(int dirnum) const {
  const dir_rec* dir = find_dir(dirnum);
  if (dir == nullptr) return "";
  return data_dir() + std::string(field_text(dir->dbname)) +
         (wwiv5() ? ".ext" : ".EXT");
}

// "" means that this kind of board has no such list.
std::string bbs_board::allow_path() const {
  return wwiv5() ? data_dir() + "allow.dat" : "";
}

std::string bbs_board::instance_path() const {
  return wwiv5() ? data_dir() + "instance.dat" : "";
}

// Built on the network's own data directory, not the board's; "" when there is no such network.
std::string bbs_board::local_net_path(int netnum) const {
  const network_rec* network = find_network(netnum);
  if (network == nullptr) return "";
  return std::string(field_text(network->data_dir)) + local_net_name();
}

std::string bbs_board::work_path(std::string_view tag,
                                 std::string_view network) const {
  return work_dir + work_file_name(tag, network);
}

// out must have room for 9 bytes, eight characters and the NUL. The remainders hold each part to
// two digits, so 5 March 2024 becomes "03/05/24".
void format_date(char* out, int64_t t) {
  dos_datetime d = dos_localtime(t);
  std::snprintf(out, 9, "%02u/%02u/%02u", static_cast<unsigned>(d.month) % 100u,
                static_cast<unsigned>(d.day) % 100u,
                static_cast<unsigned>(d.year) % 100u);
}

std::optional<database_place> database_place_of(const bbs_board& board,
                                                int dirnum) {
  // Also guards the direct index into directories below, which has no range check of its own.
  if (board.find_dir(dirnum) == nullptr) return std::nullopt;
  database_place place;
  place.path = board.database_path(dirnum);
  // WWIV 5's one limit is maxfiles (16 bits); a 4.x board counts in a
  // signed 16-bit number.
  const std::optional<uint32_t>& maxfiles =
      board.directories[static_cast<size_t>(dirnum)].maxfiles;
  // A larger limit is cut to 65535, so 70000 becomes 65535. Without a limit, or on another kind of
  // board, capacity keeps its default.
  if (board.kind == board_kind::wwiv5 && maxfiles)
    place.capacity = static_cast<int>(std::min<uint32_t>(*maxfiles, 65535));
  place.kind = board.kind;
  place.extended = board.extended_path(dirnum);
  // Empty on boards other than WWIV 5, as allow_path gives it.
  place.allow = board.allow_path();
  place.told = board.told;
  return place;
}

}  // namespace vantok
