// The WWIV file-area databases (.DIR): a 144-byte header and one 144-byte
// record per file, the newest first.
//
// The new image is written to a temporary file beside the database first.
// On a 4.x board it is renamed over it, so a reader (or a crash) sees
// either the old database or the new one. On WWIV 5, whose BBS writes its
// copy back over the same file by its path and would lose its save to a
// rename, the image is written over the database in place, under the lock
// WWIV takes, held from the read to the end of the write (write_in_place
// notes what it overwrites first). The bytes of the new image are those
// that moving every record up by one in place would leave.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal.h"
#include "vantok/bbs.h"
#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/text.h"

namespace vantok {

namespace {

constexpr long rec_size = sizeof(file_rec);
// Records move in blocks of this size; memory does not grow with the
// database.
constexpr size_t block_size = 64 * 1024;

// The most records WWIV lists: 4.x counts in a signed 16-bit number, WWIV 5
// in an unsigned one (maxfiles).
constexpr unsigned long max_records = 32767;
constexpr unsigned long max_records_wwiv5 = 65535;

// The most characters of a database's path.
constexpr size_t max_path = 80;

using bbs_detail::update_failure;

failure last_update_failure(const std::string& path) {
  return update_failure(path, dos_last_error());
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

// Whether r's aligned name is one of names.
bool named_in(const file_rec& r, const std::vector<std::string>& names) {
  const std::string_view name = field_text(r.file_name);
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

failure bbs_detail::update_failure(const std::string& path, int err) {
  return failure{err, strf("Could not update %s: %s", path.c_str(),
                           dos_strerror(err).c_str())};
}

// The count of a database with this header and held whole records after
// it, as the board counts: WWIV 5 from the length; a 4.x header's low 16
// bits, which must agree with the length (either could be wrong: a rewrite
// after either one could overwrite a record or list blank ones, so such a
// database is left as it is).
result<int> counted_files(const database_place& place, const file_rec& header,
                          unsigned long held) {
  if (place.kind == board_kind::wwiv5)
    return held > max_records_wwiv5 ? -1 : static_cast<int>(held);
  const uint32_t counted = get_u32(header.file_size) & 0xFFFF;
  if (counted != held)
    return failure{
        database_count_disagrees,
        strf("File database %s counts %u files in its header but holds %lu; "
             "it is left as it is and its area's tickets wait: correct the "
             "count (or the database) with the BBS's own tools",
             place.path.c_str(), counted, held)};
  return static_cast<int>(static_cast<int16_t>(counted));
}

result<file_database> file_database::open(const database_place& place) {
  file_database db;
  db.place_ = place;
  // A WWIV 5 board's own databases begin with this marker.
  if (place.kind == board_kind::wwiv5)
    set_field(db.header_.file_name, "|MARKER|");
  if (place.path.size() > max_path)
    return update_failure(place.path, ENAMETOOLONG);
  const unsigned spelling = place.spelling();

  // A missing database is made whole beside its place and then put there,
  // so no crash can leave a database shorter than its header.
  if (!board_file_there_noting_case(place.kind, place.path, place.told)) {
    dos_rewrite fresh(place.path);
    if (!fresh || !write_all(fresh.file(), &db.header_, rec_size) ||
        (!fresh.put_in_place(dos_rewrite_unflushed, spelling) &&
         dos_last_error() != EEXIST))  // another made it first: use that
      return last_update_failure(place.path);
  }
  db.file_ = dos_open(place.path, dos_readwrite | dos_create | spelling);
  if (!db.file_) return last_update_failure(place.path);
  if (place.kind == board_kind::wwiv5 && !db.file_.lock())
    return last_update_failure(place.path);
  if (result<void> r = db.read_or_make_header(); !r) return r.take_error();
  // A WWIV save writes its records, lets the lock go and only then sets the
  // length: a database longer than its header counts may be one caught in
  // between, whose length is about to be cut. It is read again shortly.
  for (int tries = 0; place.kind == board_kind::wwiv5 && tries < 20 &&
                      db.held_ > get_u32(db.header_.file_size);
       ++tries) {
    if (!db.file_.unlock()) return last_update_failure(place.path);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!db.file_.lock()) return last_update_failure(place.path);
    if (!db.file_.seek(0, dos_seek_set))
      return last_update_failure(place.path);
    if (result<void> r = db.read_or_make_header(); !r) return r.take_error();
  }
  result<int> n = counted_files(place, db.header_, db.held_);
  if (!n) return n.take_error();
  db.count_ = *n;
  // WWIV 5 writes the count its length gives back when it saves: so does
  // every rewrite here.
  if (place.kind == board_kind::wwiv5)
    put_u32(db.header_.file_size, static_cast<uint32_t>(db.held_));
  return db;
}

result<void> file_database::read_or_make_header() {
  const long len = file_.length();
  if (len < 0) return last_update_failure(place_.path);
  held_ = len < rec_size ? 0 : static_cast<unsigned long>(len / rec_size - 1);
  if (len < rec_size) {
    if (file_.seek(0, dos_seek_set) && write_all(file_, &header_, rec_size))
      return {};
    // A header half written is no database: back to the length it had.
    const int err = dos_last_error();
    file_.truncate(len);
    return update_failure(place_.path, err);
  }
  const long got = dos_read_full(file_, &header_, rec_size);
  if (got == rec_size) return {};
  // The file cannot end early unless it shrank since length() was read.
  return got < 0 ? last_update_failure(place_.path)
                 : update_failure(place_.path, EIO);
}

result<int> file_database::count_at(const database_place& place) {
  // Only read: a database not there yet, or shorter than its header,
  // counts 0 and is not made or mended here.
  if (!board_file_there_noting_case(place.kind, place.path, place.told))
    return 0;
  if (place.path.size() > max_path)
    return update_failure(place.path, ENAMETOOLONG);
  dos_file f = dos_open(place.path, dos_read | dos_regular | place.spelling());
  if (!f) return last_update_failure(place.path);
  const long len = f.length();
  if (len < 0) return last_update_failure(place.path);
  if (len < rec_size) return 0;
  file_rec header{};
  const long got = dos_read_full(f, &header, rec_size);
  if (got != rec_size)
    return got < 0 ? last_update_failure(place.path)
                   : update_failure(place.path, EIO);
  return counted_files(place, header,
                       static_cast<unsigned long>(len / rec_size - 1));
}

// Writes the database image after inserting recs (oldest first) into out,
// byte for byte what inserting them one by one leaves: the header with the
// new count and the newest time, the records newest first, the former
// records 1..count (zero bytes where the file ends early), then whatever
// the file holds beyond offset 144 * (count + 1 + k), at that same offset.
// The former records named in gone are left out (removed counts them), as
// removing them first and then inserting recs would leave it.
bool file_database::write_new_image(dos_file& out,
                                    const std::vector<file_rec>& recs,
                                    const std::vector<std::string>& gone,
                                    int removed) {
  const size_t k = recs.size();
  file_rec head = header_;
  std::memcpy(head.upload_time, recs.back().upload_time,
              sizeof head.upload_time);
  put_u32(head.file_size, static_cast<uint32_t>(count_ + k - removed));
  block_writer w(out);
  if (!w.put(&head, sizeof head)) return false;
  for (size_t i = k; i-- > 0;)
    if (!w.put(&recs[i], sizeof recs[i])) return false;
  if (!file_.seek(rec_size, dos_seek_set)) return false;
  if (removed == 0) {
    if (!w.put_from(file_, static_cast<unsigned long>(count_) * rec_size))
      return false;
  } else {
    for (int i = 0; i < count_; ++i) {
      file_rec r{};
      if (dos_read_full(file_, &r, rec_size) < 0) return false;
      if (!named_in(r, gone) && !w.put(&r, rec_size)) return false;
    }
  }
  return file_.seek(static_cast<long>((count_ + 1 + k) * rec_size),
                    dos_seek_set) &&
         w.put_rest(file_) && w.flush();
}

result<int> file_database::count_named(const std::vector<std::string>& gone) {
  if (gone.empty()) return 0;
  if (!file_.seek(rec_size, dos_seek_set))
    return last_update_failure(place_.path);
  int n = 0;
  for (int i = 0; i < count_; ++i) {
    file_rec r{};
    const long got = dos_read_full(file_, &r, rec_size);
    if (got < 0) return last_update_failure(place_.path);
    if (got < rec_size) break;
    if (named_in(r, gone)) ++n;
  }
  return n;
}

result<void> file_database::enter(const std::vector<file_rec>& recs,
                                  const std::vector<std::string>& gone) {
  if (recs.empty()) return {};
  // A negative count is a database counting past its kind's most already.
  if (count_ < 0) return failure{EOVERFLOW, strf("File database %s is full",
                                                 place_.path.c_str())};
  result<int> removed = count_named(gone);
  if (!removed) return removed.take_error();
  if (count_ + recs.size() - *removed > static_cast<size_t>(place_.capacity))
    return failure{EOVERFLOW,
                   strf("File database %s is full", place_.path.c_str())};
  dos_rewrite out(place_.path);
  if (!out || !write_new_image(out.file(), recs, gone, *removed))
    return last_update_failure(place_.path);
  if (result<void> r = put_image(out); !r) return r.take_error();
  // The object's state follows what is now on the disk.
  count_ = static_cast<int>(count_ + recs.size() - *removed);
  std::memcpy(header_.upload_time, recs.back().upload_time,
              sizeof header_.upload_time);
  put_u32(header_.file_size, static_cast<uint32_t>(count_));
  return {};
}

result<void> file_database::put_image(dos_rewrite& out) {
  if (place_.kind == board_kind::wwiv5) {
    result<void> r =
        write_in_place(file_, place_.path, place_.spelling(), out.file());
    out.discard();
    // The write is over: WWIV may read and write again.
    file_.unlock();
    return r;
  }
  // The new image is on the disk before it takes the database's name.
  if (!out.put_in_place(dos_rewrite_replace, place_.spelling()))
    return last_update_failure(place_.path);
  // The file open is the one replaced: it goes, and what is now on the
  // disk is read again when asked for.
  file_.close();
  return {};
}

result<bool> file_database::holds(const file_rec& rec) {
  if (!file_) {
    file_ = dos_open(place_.path, dos_read | dos_regular | place_.spelling());
    if (!file_) return last_update_failure(place_.path);
  }
  if (!file_.seek(rec_size, dos_seek_set))
    return last_update_failure(place_.path);
  // Newest first: a record of the last batch is met early. Recognised by
  // what the board leaves as it was entered (a download counts in the
  // record, a sysop may edit its description): the name, the size and the
  // time of its entry.
  file_rec r;
  for (int k = 0; k < count_; ++k) {
    long got = dos_read_full(file_, &r, sizeof r);
    if (got < 0) return last_update_failure(place_.path);
    if (got < rec_size) break;
    if (std::memcmp(r.file_name, rec.file_name, sizeof r.file_name) == 0 &&
        std::memcmp(r.file_size, rec.file_size, sizeof r.file_size) == 0 &&
        std::memcmp(r.upload_time, rec.upload_time, sizeof r.upload_time) ==
            0 &&
        std::memcmp(r.upload_date, rec.upload_date, sizeof r.upload_date) == 0)
      return true;
  }
  return false;
}

file_rec new_file_record(std::string_view file_name,
                         std::string_view description, uint32_t size,
                         int64_t time, int64_t file_time, board_kind kind,
                         std::string_view uploader) {
  char today[9];
  format_date(today, time);
  file_rec rec;
  std::memset(&rec, 0, sizeof rec);
  set_field(rec.file_name, aligned_name(file_name));
  put_u16(rec.owner_user, 1);
  put_u32(rec.file_size, size);
  set_field(rec.uploader, uploader);
  set_field(rec.upload_date, today);
  set_field(rec.description, description);
  put_u32(rec.upload_time, static_cast<uint32_t>(time));
  // WWIV 5's consistency check compares this date with the file's.
  if (kind == board_kind::wwiv5) {
    char actual[9];
    format_date(actual, file_time);
    set_field(rec.spare, actual);
  }
  return rec;
}

}  // namespace vantok
