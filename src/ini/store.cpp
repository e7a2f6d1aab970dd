// The settings text in memory: loading, growing, and reading it line by
// line.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "detail.h"
#include "vantok/dos.h"
#include "vantok/ini.h"
#include "vantok/result.h"
#include "vantok/text.h"

namespace vantok {

namespace {

// A key or value as it stands in a line, cut to its buffer and trimmed.
void copy_field(char* dst, char* src) {
  strip_string(src);
  size_t n = std::strlen(src);
  if (n > static_cast<size_t>(ini_detail::field_max)) n = ini_detail::field_max;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
  strip_string(dst);
}

}  // namespace

namespace {

// The record as a failed open leaves it: no text, the path (when it fits).
void clear_record(const char* path, ini_info* info) {
  // A buffer the record still holds is the caller's to free, not ours.
  info->text = nullptr;
  info->length = 0;
  info->allocated = 0;
  std::memset(info->filename, 0, sizeof info->filename);
  info->changed = 0;
  size_t path_len = std::strlen(path);
  if (path_len < sizeof info->filename)
    std::memcpy(info->filename, path, path_len);
}

failure cannot(const char* path, int err, const char* what) {
  return failure{err, strf("%s: %s", path, what)};
}

// The file, opened for reading; created, empty, when missing.
result<dos_file> open_or_create(const char* path) {
  dos_file f = dos_open(path, dos_read | dos_text);
  // Only a missing file is created: one that is there but cannot be read
  // now (no permission, a disk error) must not be emptied.
  if (!f && dos_last_error() == ENOENT)
    f = dos_open(path, dos_readwrite | dos_create | dos_text);
  if (!f)
    return cannot(path, dos_last_error(), "can be neither read nor created");
  return f;
}

// The whole text of the open file, with the head-room behind it.
result<heap_block> read_text(const char* path, dos_file& f, int32_t size) {
  heap_block buf = allocate_block(size + ini_headroom);
  if (!buf) return cannot(path, ENOMEM, "no memory for its text");
  int32_t got = 0;
  while (got < size) {
    long n = f.read(buf.get() + got, static_cast<size_t>(size - got));
    // Half a text, written back later, would lose the rest of the file.
    if (n < 0) return cannot(path, dos_last_error(), "cannot be read whole");
    if (n == 0) break;
    got += static_cast<int32_t>(n);
  }
  buf.get()[got] = '\0';
  return buf;
}

}  // namespace

result<void> open_ini_file(const char* path, ini_info* info,
                           int32_t load_limit) {
  clear_record(path, info);
  if (std::strlen(path) >= sizeof info->filename)
    return cannot(path, ENAMETOOLONG, "the path is longer than 150 characters");
  result<dos_file> f = open_or_create(path);
  if (!f) return f.take_error();
  int32_t size = filesize(*f);
  if (size < 0)
    return cannot(path, dos_last_error(), "its length cannot be told");
  info->length = size;
  if (size >= load_limit)
    return cannot(
        path, EFBIG,
        (std::to_string(load_limit) + " bytes or more, too long to load")
            .c_str());
  result<heap_block> text = read_text(path, *f, size);
  if (!text) return text.take_error();
  // A NUL ends the text.
  info->length = static_cast<int32_t>(std::strlen(text->get()));
  info->allocated = info->length + ini_headroom;
  info->text = text->release();
  f->close();
  return {};
}

void free_ini_info(ini_info* info) {
  if (info->text != nullptr) std::free(info->text);
}

char* increase_ini_allocation(ini_info* info) {
  if (info->text == nullptr) return nullptr;
  int32_t want = info->allocated + ini_headroom;
  if (want > ini_growth_limit) return nullptr;
  void* p = ini_detail::memory().resize(info->text, static_cast<size_t>(want));
  if (p == nullptr) return nullptr;
  info->text = static_cast<char*>(p);
  info->allocated = want;
  return info->text;
}

char* get_ini_line(char* line, int max, int32_t* pos, const char* text) {
  int32_t p = *pos;
  if (text[p] == '\0') return nullptr;
  int n = 0;
  // A line longer than max is one line all the same: what does not fit is
  // passed over, never read as a line of its own (the tail of a long
  // comment would be taken for a setting).
  for (; text[p] != '\0' && text[p] != '\n'; ++p)
    if (n < max) line[n++] = text[p];
  if (text[p] == '\n') ++p;
  line[n] = '\0';
  if (char* semi = std::strchr(line, ';')) *semi = '\0';
  *pos = p;
  return line;
}

void break_up_ini(char* line, char* key, char* value) {
  strip_string(line);
  char* eq = std::strchr(line, '=');
  char none[1] = {'\0'};
  char* rest = none;
  if (eq != nullptr) {
    *eq = '\0';
    rest = eq + 1;
  }
  copy_field(key, line);
  copy_field(value, rest);
}

int32_t find_ini_area(const char* text, const char* name) {
  char line[ini_detail::line_max + 1];
  int32_t pos = 0;
  while (get_ini_line(line, ini_detail::line_max, &pos, text) != nullptr) {
    strip_string(line);
    if (line[0] != '[') continue;
    const char* close = std::strchr(line, ']');
    // An unclosed header ends the lookup, whatever the name.
    if (close == nullptr) return pos;
    std::string_view inside(line + 1, static_cast<size_t>(close - line - 1));
    if (same_name(inside, name)) return pos;
  }
  return pos;
}

}  // namespace vantok
