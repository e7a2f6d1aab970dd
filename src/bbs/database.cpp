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
#include "vantok/globals.h"
#include "vantok/kit.h"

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
std::optional<dos_found> find_in_directory(const dir_rec& dir,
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
      std::string(field_text(dir.path)) + board_file_name(name);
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

// Writes the database image after inserting rec as record 1 into out:
// the header with the new count and time, rec, the former records 1..numf
// (zero bytes where the file ends early), then whatever the file holds
// beyond offset 144 * (numf + 2), at that same offset.
bool write_new_image(dos_file& out, const file_rec& rec, uint32_t time) {
  file_rec head = db_header;
  put_u32(head.upload_time, time);
  put_u32(head.file_size, static_cast<uint32_t>(numf + 1));
  block_writer w(out);
  return w.put(&head, sizeof head) && w.put(&rec, sizeof rec) &&
         db.seek(rec_size, dos_seek_set) &&
         w.put_from(db, static_cast<unsigned long>(numf) * rec_size) &&
         db.seek((numf + 2) * rec_size, dos_seek_set) && w.put_rest(db) &&
         w.flush();
}

// Puts the database with rec inserted in place of the open one. On failure
// the database is as it was, no temporary file remains, and the errno of
// the cause is returned in err.
bool insert_record(const file_rec& rec, uint32_t time, int& err) {
  std::string temp_path;
  dos_file out = dos_create_temp(dlfn, temp_path);
  if (!out) {
    err = dos_last_error();
    return false;
  }
  bool ok = write_new_image(out, rec, time);
  ok = ok && out.close();
  ok = ok && dos_replace(temp_path, dlfn, board_spelling());
  if (!ok) {
    err = dos_last_error();
    if (out) out.close();
    dos_delete(temp_path);
    return false;
  }
  return true;
}

}  // namespace

void dliscan1(int16_t dirnum) {
  closedl();
  std::memset(&db_header, 0, sizeof db_header);
  // A WWIV 5 board's own databases begin with this marker.
  if (board == board_kind::wwiv5) set_field(db_header.file_name, "|MARKER|");
  db_error = 0;
  const dir_rec* dir = find_dir(dirnum);
  if (dir == nullptr) {
    db_error = EINVAL;
    return;
  }
  std::string_view data_dir = field_text(syscfg.data_dir);
  std::string_view dbname = field_text(dir->dbname);
  int n = std::snprintf(dlfn, sizeof dlfn, "%.*s%.*s%s",
                        static_cast<int>(data_dir.size()), data_dir.data(),
                        static_cast<int>(dbname.size()), dbname.data(),
                        database_extension());
  if (n < 0 || static_cast<size_t>(n) >= sizeof dlfn) {
    db_error = ENAMETOOLONG;
    return;
  }

  // A missing database is made whole beside its place and then put there,
  // so no crash can leave a database shorter than its header.
  if (!board_file_there(dlfn)) {
    std::string temp;
    dos_file fresh = dos_create_temp(dlfn, temp);
    bool made = fresh && write_all(fresh, &db_header, rec_size);
    made = fresh.close() && made;
    if (made && !dos_rename(temp, dlfn, board_spelling())) {
      made = dos_last_error() == EEXIST;  // another made it first: use that
      dos_delete(temp);
    }
    if (!made) {
      db_error = dos_last_error();
      if (!temp.empty()) dos_delete(temp);
      return;
    }
  }
  db = dos_open(dlfn, dos_readwrite | dos_create | board_spelling());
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

int16_t upload_file(const char* file_name, int16_t dirnum,
                    const char* description, const char* area_tag) {
  const dir_rec* dir = find_dir(dirnum);
  if (dir == nullptr) {
    od_log_printf("Directory %d for the area %s does not exist", dirnum,
                  area_tag);
    return 0;
  }
  dliscan1(dirnum);
  if (dlf <= 0) {
    od_log_printf("Could not update %s: %s", dlfn,
                  dos_strerror(db_error).c_str());
    closedl();
    return 0;
  }
  char today[9];
  format_date(today, dos_time());

  // The work buffer holds the whole name and at least the 13 bytes that
  // align writes.
  std::string work(file_name);
  if (work.size() < 12) work.resize(12, '\0');
  align(work.data());
  std::string_view aligned(work.data(), 12);

  file_rec rec;
  std::memset(&rec, 0, sizeof rec);
  set_field(rec.file_name, aligned);
  put_u16(rec.owner_user, 1);

  std::optional<dos_found> file = find_in_directory(*dir, aligned);
  if (!file) {
    closedl();
    return 0;
  }
  put_u32(rec.file_size, file->size);
  // WWIV 5's consistency check compares this date with the file's.
  if (board == board_kind::wwiv5) {
    char actual[9];
    format_date(actual, file->mtime);
    set_field(rec.spare, actual);
  }
  set_field(rec.uploader, "Sysop #1");
  set_field(rec.upload_date, today);

  if (get_u16(dir->mask) & dir_mask_cdrom) {
    od_log_printf("Directory specified for the area %s is a CD-ROM Drive",
                  area_tag);
    closedl();
    return 0;
  }
  set_field(rec.description, description);
  if (description[0] == '\0') {
    closedl();
    return 0;
  }
  uint32_t time = static_cast<uint32_t>(dos_time());
  put_u32(rec.upload_time, time);

  // A negative count is a header counting past 32767 already.
  if (numf < 0 || numf >= max_records ||
      (static_cast<size_t>(dirnum) < dir_maxfiles.size() &&
       static_cast<uint32_t>(numf) >= dir_maxfiles[dirnum])) {
    od_log_printf("File database %s is full", dlfn);
    closedl();
    return 0;
  }
  int err = 0;
  if (!insert_record(rec, time, err)) {
    od_log_printf("Could not update %s: %s", dlfn, dos_strerror(err).c_str());
    closedl();
    return 0;
  }
  ++numf;
  put_u32(db_header.upload_time, time);
  put_u32(db_header.file_size, static_cast<uint32_t>(numf));
  closedl();
  return 1;
}

}  // namespace vantok
