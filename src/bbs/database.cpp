// The WWIV file-area databases (.DIR): a 144-byte header and one 144-byte
// record per file, the newest first.
//
// An upload never changes the database in place: the new image is written
// to a temporary file beside it and renamed over it, so a reader (or a
// crash) sees either the old database or the new one. The bytes of the new
// image are those that moving every record up by one in place would leave.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantok/bbs.h"
#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/kit.h"
#include "vantok/text.h"

namespace vantok {

char dlfn[81];
int16_t dlf = 0;
int16_t numf = 0;

namespace {

constexpr long rec_size = sizeof(file_rec);
constexpr int16_t max_records = 32767;
// Records move in blocks of this size; memory does not grow with the
// database.
constexpr size_t block_size = 64 * 1024;

dos_file db;         // the database in use while dlf > 0
file_rec db_header;  // its record 0, as read or created by dliscan1
int db_error = 0;    // errno of the last dliscan1 failure, 0 after success

// The file a directory holds under an aligned name, or nothing. The blank
// padding is not part of the name on disk; the DOS layer matches without
// regard to case, the board's own spelling first.
std::optional<dos_found> find_in_directory(const bbs_board& board,
                                           const dir_rec& dir,
                                           std::string_view aligned) {
  std::string_view base = aligned.substr(0, 8);
  std::string_view ext = aligned.substr(9, 3);
  base = base.substr(0, base.find_last_not_of(' ') + 1);
  ext = ext.substr(0, ext.find_last_not_of(' ') + 1);
  if (base.empty()) return std::nullopt;

  std::string name(base);
  if (!ext.empty()) {
    name += '.';
    name += ext;
  }
  const std::string path =
      std::string(field_text(dir.path)) + board.file_name(name);
  if (path.size() > bbs_text_max) return std::nullopt;

  std::vector<dos_found> found;
  if (!dos_find(path, dos_attr_normal | dos_attr_hidden, found) ||
      found.empty())
    return std::nullopt;
  return found.front();
}

// Output in whole blocks, so that every write but the last covers whole
// pages of the new file.
class block_writer {
 public:
  explicit block_writer(dos_file& out)
      : out_(out), buf_(std::make_unique<uint8_t[]>(block_size)) {}

  bool put(const void* bytes, size_t n) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (n > 0) {
      size_t part = std::min(n, block_size - used_);
      std::memcpy(buf_.get() + used_, p, part);
      p += part;
      n -= part;
      used_ += part;
      if (used_ == block_size && !flush()) return false;
    }
    return true;
  }
  // Up to n bytes from in, zero bytes for those past its end.
  bool put_from(dos_file& in, unsigned long n) {
    while (n > 0) {
      size_t part = std::min<unsigned long>(n, block_size - used_);
      long got = dos_read_full(in, buf_.get() + used_, part);
      if (got < 0) return false;
      std::memset(buf_.get() + used_ + got, 0, part - static_cast<size_t>(got));
      n -= part;
      used_ += part;
      if (used_ == block_size && !flush()) return false;
    }
    return true;
  }
  // Everything from in's position to its end.
  bool put_rest(dos_file& in) {
    for (;;) {
      long got = dos_read_full(in, buf_.get() + used_, block_size - used_);
      if (got < 0) return false;
      used_ += static_cast<size_t>(got);
      if (used_ < block_size) return true;
      if (!flush()) return false;
    }
  }
  bool flush() {
    if (used_ > 0 && !write_all(out_, buf_.get(), used_)) return false;
    used_ = 0;
    return true;
  }

 private:
  dos_file& out_;
  std::unique_ptr<uint8_t[]> buf_;
  size_t used_ = 0;
};

// Writes the database image after inserting recs (oldest first) into out,
// byte for byte what inserting them one by one leaves: the header with the
// new count and the newest time, the records newest first, the former
// records 1..numf (zero bytes where the file ends early), then whatever the
// file holds beyond offset 144 * (numf + 1 + k), at that same offset.
bool write_new_image(dos_file& out, const std::vector<file_rec>& recs) {
  const size_t k = recs.size();
  file_rec head = db_header;
  std::memcpy(head.upload_time, recs.back().upload_time,
              sizeof head.upload_time);
  put_u32(head.file_size, static_cast<uint32_t>(numf + k));
  block_writer w(out);
  if (!w.put(&head, sizeof head)) return false;
  for (size_t i = k; i-- > 0;)
    if (!w.put(&recs[i], sizeof recs[i])) return false;
  return db.seek(rec_size, dos_seek_set) &&
         w.put_from(db, static_cast<unsigned long>(numf) * rec_size) &&
         db.seek(static_cast<long>((numf + 1 + k) * rec_size), dos_seek_set) &&
         w.put_rest(db) && w.flush();
}

// Puts the database with recs inserted in place of the open one; the new
// image is on the disk before it takes the database's name. On failure the
// database is as it was, no temporary file remains, and the errno of the
// cause is returned in err.
bool insert_records(const bbs_board& board, const std::vector<file_rec>& recs,
                    int& err) {
  std::string temp_path;
  dos_file out = dos_create_temp(dlfn, temp_path);
  if (!out) {
    err = dos_last_error();
    return false;
  }
  bool ok = write_new_image(out, recs);
  ok = ok && out.sync();
  ok = ok && out.close();
  ok = ok && dos_replace(temp_path, dlfn, board.spelling());
  if (!ok) {
    err = dos_last_error();
    if (out) out.close();
    dos_delete(temp_path);
    return false;
  }
  // The open database's state follows what is now on the disk.
  numf = static_cast<int16_t>(numf + recs.size());
  std::memcpy(db_header.upload_time, recs.back().upload_time,
              sizeof db_header.upload_time);
  put_u32(db_header.file_size, static_cast<uint32_t>(numf));
  return true;
}

// The database of one directory, open while the object lives.
class open_database {
 public:
  open_database(const bbs_board& board, int16_t dirnum) {
    dliscan1(board, dirnum);
  }
  ~open_database() { closedl(); }
  open_database(const open_database&) = delete;
  open_database& operator=(const open_database&) = delete;
  bool is_open() const { return dlf > 0; }
};

}  // namespace

void dliscan1(const bbs_board& board, int16_t dirnum) {
  closedl();
  std::memset(&db_header, 0, sizeof db_header);
  // A WWIV 5 board's own databases begin with this marker.
  if (board.wwiv5()) set_field(db_header.file_name, "|MARKER|");
  db_error = 0;
  const std::string path = board.database_path(dirnum);
  if (path.empty()) {
    db_error = EINVAL;
    return;
  }
  if (path.size() >= sizeof dlfn) {
    db_error = ENAMETOOLONG;
    return;
  }
  copy_text(dlfn, sizeof dlfn - 1, path);

  // A missing database is made whole beside its place and then put there,
  // so no crash can leave a database shorter than its header.
  if (!board.file_there(dlfn)) {
    std::string temp;
    dos_file fresh = dos_create_temp(dlfn, temp);
    bool made = fresh && write_all(fresh, &db_header, rec_size);
    made = fresh.close() && made;
    if (made && !dos_rename(temp, dlfn, board.spelling())) {
      made = dos_last_error() == EEXIST;  // another made it first: use that
      dos_delete(temp);
    }
    if (!made) {
      db_error = dos_last_error();
      if (!temp.empty()) dos_delete(temp);
      return;
    }
  }
  db = dos_open(dlfn, dos_readwrite | dos_create | board.spelling());
  if (!db) {
    db_error = dos_last_error();
    return;
  }
  long len = db.length();
  bool ok = len >= 0;
  if (ok && len < rec_size) {
    ok = db.seek(0, dos_seek_set) && write_all(db, &db_header, rec_size);
    // A header half written is no database: back to the length it had.
    if (!ok) {
      db_error = dos_last_error();
      db.truncate(len);
    }
  } else if (ok) {
    long got = dos_read_full(db, &db_header, rec_size);
    // The file cannot end early unless it shrank since length() was read.
    if (got >= 0 && got < rec_size) {
      db_error = EIO;
      std::memset(&db_header, 0, sizeof db_header);
    }
    ok = got == rec_size;
  }
  if (!ok) {
    if (db_error == 0) db_error = dos_last_error();
    db.close();
    return;
  }
  dlf = 1;
  numf = static_cast<int16_t>(get_u32(db_header.file_size) & 0xFFFF);
}

void closedl() {
  if (db) db.close();
  dlf = -1;
}

int database_capacity(const bbs_board& board, int16_t dirnum) {
  int most = max_records;
  if (dirnum >= 0 && static_cast<size_t>(dirnum) < board.directories.size()) {
    const std::optional<uint32_t>& limit = board.directories[dirnum].maxfiles;
    if (limit && *limit < static_cast<uint32_t>(most))
      most = static_cast<int>(*limit);
  }
  return most;
}

file_rec new_file_record(const bbs_board& board, std::string_view file_name,
                         std::string_view description, uint32_t size,
                         int64_t time, int64_t file_time) {
  char today[9];
  format_date(today, time);
  file_rec rec;
  std::memset(&rec, 0, sizeof rec);
  set_field(rec.file_name, aligned_name(file_name));
  put_u16(rec.owner_user, 1);
  put_u32(rec.file_size, size);
  set_field(rec.uploader, "Sysop #1");
  set_field(rec.upload_date, today);
  set_field(rec.description, description);
  put_u32(rec.upload_time, static_cast<uint32_t>(time));
  // WWIV 5's consistency check compares this date with the file's.
  if (board.wwiv5()) {
    char actual[9];
    format_date(actual, file_time);
    set_field(rec.spare, actual);
  }
  return rec;
}

bool read_database_count(const bbs_board& board, int16_t dirnum, int& count,
                         std::string& path, int& err) {
  // A database not there yet counts 0 and is not made here.
  if (board.find_dir(dirnum) != nullptr) {
    path = board.database_path(dirnum);
    if (!board.file_there(path)) {
      count = 0;
      return true;
    }
  }
  open_database opened(board, dirnum);
  path = dlfn;
  if (!opened.is_open()) {
    err = db_error;
    return false;
  }
  count = numf;
  return true;
}

bool enter_records(const bbs_board& board, int16_t dirnum,
                   const std::vector<file_rec>& recs, std::string& path,
                   int& err) {
  open_database opened(board, dirnum);
  path = dlfn;
  if (!opened.is_open()) {
    err = db_error;
    return false;
  }
  if (recs.empty()) return true;
  // A negative count is a header counting past 32767 already.
  if (numf < 0 || numf + recs.size() >
                      static_cast<size_t>(database_capacity(board, dirnum))) {
    err = EOVERFLOW;
    return false;
  }
  return insert_records(board, recs, err);
}

bool database_holds(const bbs_board& board, int16_t dirnum, const file_rec& rec,
                    bool& held, int& err) {
  held = false;
  open_database opened(board, dirnum);
  if (!opened.is_open()) {
    err = db_error;
    return false;
  }
  if (!db.seek(rec_size, dos_seek_set)) {
    err = dos_last_error();
    return false;
  }
  // Newest first: a record of the last batch is met early.
  file_rec r;
  for (int k = 0; k < numf; ++k) {
    long got = dos_read_full(db, &r, sizeof r);
    if (got < 0) {
      err = dos_last_error();
      return false;
    }
    if (got < rec_size) break;
    if (std::memcmp(&r, &rec, sizeof r) == 0) {
      held = true;
      break;
    }
  }
  return true;
}

int16_t upload_file(const bbs_board& board, const char* file_name,
                    int16_t dirnum, const char* description,
                    const char* area_tag) {
  const dir_rec* dir = board.find_dir(dirnum);
  if (dir == nullptr) {
    od_log_printf("Directory %d for the area %s does not exist", dirnum,
                  area_tag);
    return 0;
  }
  open_database opened(board, dirnum);
  if (!opened.is_open()) {
    od_log_printf("Could not update %s: %s", dlfn,
                  dos_strerror(db_error).c_str());
    return 0;
  }
  const int64_t now = dos_time();
  std::optional<dos_found> file =
      find_in_directory(board, *dir, aligned_name(file_name));
  if (!file) return 0;
  file_rec rec = new_file_record(board, file_name, description, file->size, now,
                                 file->mtime);

  if (get_u16(dir->mask) & dir_mask_cdrom) {
    od_log_printf("Directory specified for the area %s is a CD-ROM Drive",
                  area_tag);
    return 0;
  }
  if (description[0] == '\0') return 0;

  // A negative count is a header counting past 32767 already.
  if (numf < 0 || numf >= database_capacity(board, dirnum)) {
    od_log_printf("File database %s is full", dlfn);
    return 0;
  }
  int err = 0;
  if (!insert_records(board, {rec}, err)) {
    od_log_printf("Could not update %s: %s", dlfn, dos_strerror(err).c_str());
    return 0;
  }
  // The record is in place; only its durability is in doubt.
  if (!dos_sync_dir_of(dlfn))
    od_log_printf("Could not flush the directory of %s: %s", dlfn,
                  dos_strerror(dos_last_error()).c_str());
  return 1;
}

}  // namespace vantok
