// Removing replaced files from a file area: their records, then the files.
//
// The database is rewritten whole beside itself and renamed over the old
// one, as an upload does, so a crash leaves the old database or the new one.
// Only then are the files deleted: a crash in between leaves files without
// records, which the next removal of the same pattern finds and deletes, so
// running it again finishes what a killed run began.
#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "vantok/bbs.h"
#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/kit.h"

namespace vantok {
namespace {

constexpr size_t rec_size = sizeof(file_rec);
// Records pass in blocks of this many; memory does not grow with the
// database.
constexpr size_t block_records = 455;

// Puts the database at dlfn without the records named in gone in place of
// the old one. false, with the errno of the cause in err, when it cannot be
// read or the new image cannot be put in place; the old one then stays.
bool rewrite_without(const bbs_board& board,
                     const std::vector<std::string>& gone, int& removed,
                     int& err) {
  removed = 0;
  err = 0;
  dos_file in = dos_open(dlfn, dos_read);
  file_rec head;
  if (!in ||
      dos_read_full(in, &head, rec_size) != static_cast<long>(rec_size)) {
    err = in ? EIO : dos_last_error();
    return false;
  }
  const uint32_t count = get_u32(head.file_size) & 0xFFFF;

  std::vector<file_rec> block(block_records);
  std::vector<file_rec> kept;
  std::string temp;
  dos_file out = dos_create_temp(dlfn, temp);
  if (!out) {
    err = dos_last_error();
    return false;
  }
  auto fail = [&] {
    err = dos_last_error();
    out.close();
    dos_delete(temp);
    return false;
  };
  if (!write_all(out, &head, rec_size)) return fail();
  uint32_t left = count;
  while (left > 0) {
    const size_t want = std::min<size_t>(left, block_records);
    long got = dos_read_full(in, block.data(), want * rec_size);
    if (got < 0) return fail();
    const size_t whole = static_cast<size_t>(got) / rec_size;
    kept.clear();
    for (size_t i = 0; i < whole; ++i) {
      std::string_view name = field_text(block[i].file_name);
      if (std::find(gone.begin(), gone.end(), name) != gone.end())
        ++removed;
      else
        kept.push_back(block[i]);
    }
    const long bytes = static_cast<long>(kept.size() * rec_size);
    if (bytes > 0 &&
        out.write(kept.data(), static_cast<size_t>(bytes)) != bytes)
      return fail();
    if (whole < want) break;  // the file ends before its count
    left -= static_cast<uint32_t>(want);
  }
  if (removed == 0) {
    out.close();
    dos_delete(temp);
    return true;
  }
  // Whatever lies beyond the counted records stays behind them.
  for (;;) {
    long got = dos_read_full(in, block.data(), block.size() * rec_size);
    if (got < 0) return fail();
    if (got == 0) break;
    if (out.write(block.data(), static_cast<size_t>(got)) != got) return fail();
  }
  put_u32(head.file_size, count - static_cast<uint32_t>(removed));
  if (!out.seek(0, dos_seek_set) || !write_all(out, &head, rec_size) ||
      !out.sync() || !out.close())
    return fail();
  in.close();
  if (!dos_replace(temp, dlfn, board.spelling())) return fail();
  return true;
}

}  // namespace

bool safe_replaces_pattern(std::string_view pattern) {
  if (pattern.empty() || pattern == "." || pattern == "..") return false;
  return pattern.find_first_of("\\/:") == std::string_view::npos &&
         pattern.front() != '.';
}

int remove_files(const bbs_board& board, int16_t dirnum, const char* pattern,
                 const char* keep, const char* area_tag) {
  const dir_rec* dir = board.find_dir(dirnum);
  if (dir == nullptr || !safe_replaces_pattern(pattern)) return 0;
  std::vector<dos_found> found;
  const std::string dir_path(field_text(dir->path));
  if (!dos_find(dir_path + pattern, dos_attr_normal, found)) {
    od_log_printf("Could not search %s%s: %s", dir_path.c_str(), pattern,
                  dos_strerror(dos_last_error()).c_str());
    return -1;
  }
  std::vector<std::string> files, gone;
  for (const dos_found& f : found) {
    if (same_name(f.name, keep)) continue;
    // A file in another case than the board's is none the board lists:
    // it is the sysop's, and stays.
    if (f.name != board.file_name(f.name)) continue;
    files.push_back(f.name);
    gone.push_back(aligned_name(f.name));
  }
  if (files.empty()) return 0;

  dliscan1(board, dirnum);
  const bool open = dlf > 0;
  closedl();
  int removed = 0, err = 0;
  if (!open || !rewrite_without(board, gone, removed, err)) {
    od_log_printf("Could not update %s: %s", dlfn,
                  dos_strerror(open ? err : EIO).c_str());
    return -1;
  }
  int deleted = 0;
  for (const std::string& name : files) {
    const std::string path = dir_path + name;
    if (dos_delete(path)) {
      ++deleted;
      if (*keep != '\0')
        od_log_printf("%s replaced in the area %s: %s removed", keep, area_tag,
                      name.c_str());
      else
        od_log_printf("%s removed from the area %s, to be replaced",
                      name.c_str(), area_tag);
    } else {
      od_log_printf("Could not delete %s: %s", path.c_str(),
                    dos_strerror(dos_last_error()).c_str());
    }
  }
  return deleted;
}

}  // namespace vantok
