// The FILE_ID.DIZ inside a ZIP file, read with libzip. The archive is fed
// to libzip through the DOS layer, so its reads pass the same seam as every
// other file call.
#include <zip.h>

#include <string>
#include <vector>

#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/tic.h"

namespace vantok {
namespace {

// A FILE_ID.DIZ is a few lines; more than this is not a description.
constexpr zip_uint64_t diz_max = 64 * 1024;

struct zip_feed {
  dos_file file;
  long length = 0;
  zip_uint64_t offset = 0;
  zip_error_t error;
  int io_error = 0;  // a seek or read of the file that failed
};

zip_int64_t feed(void* state, void* data, zip_uint64_t len,
                 zip_source_cmd_t cmd) {
  auto* z = static_cast<zip_feed*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      z->offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      if (!z->file.seek(static_cast<long>(z->offset), dos_seek_set)) {
        z->io_error = dos_last_error();
        zip_error_set(&z->error, ZIP_ER_SEEK, z->io_error);
        return -1;
      }
      long got = dos_read_full(z->file, data, len);
      if (got < 0) {
        z->io_error = dos_last_error();
        zip_error_set(&z->error, ZIP_ER_READ, z->io_error);
        return -1;
      }
      z->offset += static_cast<zip_uint64_t>(got);
      return got;
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &z->error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      st->size = static_cast<zip_uint64_t>(z->length);
      st->valid |= ZIP_STAT_SIZE;
      return sizeof *st;
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&z->error, data, len);
    case ZIP_SOURCE_SEEK: {
      zip_int64_t to = zip_source_seek_compute_offset(
          z->offset, static_cast<zip_uint64_t>(z->length), data, len,
          &z->error);
      if (to < 0) return -1;
      z->offset = static_cast<zip_uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(z->offset);
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
          ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
          ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&z->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' ||
                             line.back() == '\t' || line.back() == '\x1a'))
      line.pop_back();
    // Shown on the board, never acted on.
    lines.push_back(shown_text(line));
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  size_t first = 0;
  while (first < lines.size() && lines[first].empty()) ++first;
  lines.erase(lines.begin(), lines.begin() + static_cast<long>(first));
  return lines;
}

}  // namespace

result<std::vector<std::string>> diz_lines(const std::string& path) {
  zip_feed z;
  zip_error_init(&z.error);
  z.file = dos_open(path, dos_read);
  if (!z.file || (z.length = z.file.length()) < 0) {
    const int err = dos_last_error();
    zip_error_fini(&z.error);
    return failure{err, path};
  }
  std::string text;
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_function_create(feed, &z, &err);
  zip_t* archive = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
  if (archive == nullptr && src != nullptr) zip_source_free(src);
  if (archive != nullptr) {
    zip_int64_t index =
        zip_name_locate(archive, "FILE_ID.DIZ", ZIP_FL_NOCASE | ZIP_FL_NODIR);
    zip_file_t* f =
        index < 0
            ? nullptr
            : zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (f != nullptr) {
      std::string buf(diz_max, '\0');
      zip_int64_t got = zip_fread(f, buf.data(), buf.size());
      if (got > 0) text.assign(buf.data(), static_cast<size_t>(got));
      zip_fclose(f);
    }
    zip_discard(archive);
  }
  zip_error_fini(&err);
  zip_error_fini(&z.error);
  // A file that could not be read is no archive without a description: it
  // is read again next time.
  if (z.io_error != 0) return failure{z.io_error, path};
  return split_lines(text);
}

}  // namespace vantok
