// Removing replaced files from a file area: their records, extended
// descriptions and names in the allow list, then the files.
//
// The database is rewritten whole beside itself and renamed over the old
// one, as an upload does, so a crash leaves the old database or the new one;
// the extended descriptions and the allow list likewise. Only then, the
// database's directory flushed, are the files deleted: a crash in between
// leaves files without records, which the next removal of the same pattern
// finds and deletes, so running it again finishes what a killed run began.
#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "internal.h"
#include "vantok/bbs.h"
#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/events.h"
#include "vantok/text.h"

namespace vantok {

using bbs_detail::update_failure;

namespace {

constexpr size_t rec_size = sizeof(file_rec);
// Records pass in blocks of this many; memory does not grow with the
// database.
constexpr size_t block_records = 455;

// The counted records of in (from its position, count of them, fewer when
// the file ends early) into out, but those named in gone; removed counts
// them. False on a failure to read or write.
bool copy_kept_records(dos_file& in, dos_file& out, uint32_t count,
                       const std::vector<std::string>& gone, int& removed) {
  std::vector<file_rec> block(block_records);
  std::vector<file_rec> kept;
  uint32_t left = count;
  while (left > 0) {
    const size_t want = std::min<size_t>(left, block_records);
    long got = dos_read_full(in, block.data(), want * rec_size);
    if (got < 0) return false;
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
      return false;
    if (whole < want) break;  // the file ends before its count
    left -= static_cast<uint32_t>(want);
  }
  return true;
}

// Everything from in's position to its end into out.
bool copy_rest(dos_file& in, dos_file& out) {
  std::vector<file_rec> block(block_records);
  for (;;) {
    long got = dos_read_full(in, block.data(), block.size() * rec_size);
    if (got < 0) return false;
    if (got == 0) return true;
    if (out.write(block.data(), static_cast<size_t>(got)) != got) return false;
  }
}

}  // namespace

// Puts the database without the records named in gone in place of the old
// one. A failure to read it or to put the new image in place leaves the
// old one.
result<int> file_database::remove_named(const database_place& place,
                                        const std::vector<std::string>& gone) {
  // Made when missing, as an upload would; then read afresh. Its count is
  // the one the open took (a 4.x header disagreeing with the length fails
  // it).
  result<file_database> db = open(place);
  if (!db) return db.take_error();
  dos_file in = dos_open(place.path, dos_read | dos_regular);
  file_rec head;
  if (!in || dos_read_full(in, &head, rec_size) != static_cast<long>(rec_size))
    return update_failure(place.path, in ? EIO : dos_last_error());
  const uint32_t count = db->count() >= 0
                             ? static_cast<uint32_t>(db->count())
                             : get_u32(head.file_size) & 0xFFFF;

  dos_rewrite out(place.path);
  if (!out) return update_failure(place.path, dos_last_error());
  int removed = 0;
  if (!write_all(out.file(), &head, rec_size) ||
      !copy_kept_records(in, out.file(), count, gone, removed))
    return update_failure(place.path, dos_last_error());
  if (removed == 0) return 0;
  // Whatever lies beyond the counted records stays behind them.
  put_u32(head.file_size, count - static_cast<uint32_t>(removed));
  if (!copy_rest(in, out.file()) || !out.file().seek(0, dos_seek_set) ||
      !write_all(out.file(), &head, rec_size))
    return update_failure(place.path, dos_last_error());
  in.close();
  if (result<void> r = db->put_image(out); !r) return r.take_error();
  return removed;
}

bool safe_replaces_pattern(std::string_view pattern) {
  if (pattern.empty() || pattern == "." || pattern == "..") return false;
  return pattern.find_first_of("\\/:") == std::string_view::npos &&
         pattern.front() != '.';
}

result<int> remove_files(std::string_view dir_path, const database_place& place,
                         const char* pattern, const char* keep,
                         const char* area_tag, const events& ev) {
  if (!safe_replaces_pattern(pattern)) return 0;
  std::vector<dos_found> found;
  const std::string dir(dir_path);
  if (!dos_find(dir + pattern, dos_attr_normal, found)) {
    const int err = dos_last_error();
    return failure{err, strf("Could not search %s%s: %s", dir.c_str(), pattern,
                             dos_strerror(err).c_str())};
  }
  std::vector<std::string> files, gone;
  for (const dos_found& f : found) {
    if (same_name(f.name, keep)) continue;
    // A file in another case than the board's is none the board lists:
    // it is the sysop's, and stays.
    if (f.name != board_file_name(place.kind, f.name)) continue;
    files.push_back(f.name);
    gone.push_back(aligned_name(f.name));
  }
  if (files.empty()) return 0;

  if (result<int> removed = file_database::remove_named(place, gone); !removed)
    return removed.take_error();
  // Their extended descriptions and their names in the allow list go with
  // their records, as when WWIV deletes a file: a later file of the name
  // starts afresh.
  if (!place.extended.empty())
    if (result<void> r = update_extended(place.extended, place.spelling(), {},
                                         gone);
        !r)
      return r.take_error();
  if (!place.allow.empty())
    if (result<void> r =
            update_allow_list(place.allow, place.spelling(), {}, gone);
        !r)
      return r.take_error();
  // The records are gone on the disk before their files are: a power cut
  // never leaves a record whose file is gone.
  if (!dos_sync_dir_of(place.path))
    return update_failure(place.path, dos_last_error());
  int deleted = 0;
  std::string stayed;  // the paths that could not be deleted
  int stayed_err = 0;
  for (const std::string& name : files) {
    const std::string path = dir + name;
    if (dos_delete(path)) {
      ++deleted;
      if (*keep != '\0')
        ev.logf("%s replaced in the area %s: %s removed", keep, area_tag,
                name.c_str());
      else
        ev.logf("%s removed from the area %s, to be replaced", name.c_str(),
                area_tag);
    } else {
      if (stayed_err == 0) stayed_err = dos_last_error();
      stayed += (stayed.empty() ? "" : ", ") + path;
    }
  }
  // What stays is the caller's to finish: running the removal again
  // deletes it.
  if (!stayed.empty())
    return failure{stayed_err, strf("Could not delete %s: %s", stayed.c_str(),
                                    dos_strerror(stayed_err).c_str())};
  return deleted;
}

}  // namespace vantok
