// The FILE_ID.DIZ inside a ZIP file, read with libzip. The archive is fed
// to libzip through the DOS layer, so its reads pass the same seam as every
// other file call.
//
// libzip is loaded the first time an archive is read, not at start-up: it
// brings libcrypto and the compression libraries with it, some 1.6 MiB of
// resident memory that a run reading no FILE_ID.DIZ has no use for, and
// memory is what bounds the size of a batch.
#include <dlfcn.h>
#include <zip.h>

#include <cerrno>
#include <string>
#include <type_traits>
#include <vector>

#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/events.h"
#include "vantok/text.h"
#include "vantok/tic.h"

namespace vantok {
namespace {

// The calls of libzip this file makes, typed as its header declares them.
struct zip_calls {
  decltype(&::zip_error_init) error_init;
  decltype(&::zip_error_fini) error_fini;
  decltype(&::zip_error_set) error_set;
  decltype(&::zip_error_to_data) error_to_data;
  decltype(&::zip_stat_init) stat_init;
  decltype(&::zip_source_seek_compute_offset) seek_compute_offset;
  decltype(&::zip_source_function_create) source_function_create;
  decltype(&::zip_source_free) source_free;
  decltype(&::zip_open_from_source) open_from_source;
  decltype(&::zip_name_locate) name_locate;
  decltype(&::zip_fopen_index) fopen_index;
  decltype(&::zip_fread) fread;
  decltype(&::zip_fclose) fclose;
  decltype(&::zip_discard) discard;
};

// libzip as loaded once for the run: its calls, or none and why.
struct zip_loading {
  const zip_calls* calls = nullptr;
  std::string why;  // the log's sentence
};

const zip_loading& zip_library() {
  static const zip_loading loaded = []() -> zip_loading {
    void* lib = ::dlopen(VANTOK_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
    static zip_calls calls;
    bool whole = lib != nullptr;
    auto get = [&](auto& fn, const char* name) {
      if (!whole) return;
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
          ::dlsym(lib, name));
      whole = fn != nullptr;
    };
    get(calls.error_init, "zip_error_init");
    get(calls.error_fini, "zip_error_fini");
    get(calls.error_set, "zip_error_set");
    get(calls.error_to_data, "zip_error_to_data");
    get(calls.stat_init, "zip_stat_init");
    get(calls.seek_compute_offset, "zip_source_seek_compute_offset");
    get(calls.source_function_create, "zip_source_function_create");
    get(calls.source_free, "zip_source_free");
    get(calls.open_from_source, "zip_open_from_source");
    get(calls.name_locate, "zip_name_locate");
    get(calls.fopen_index, "zip_fopen_index");
    get(calls.fread, "zip_fread");
    get(calls.fclose, "zip_fclose");
    get(calls.discard, "zip_discard");
    if (whole) return {&calls, ""};
    const char* why = ::dlerror();
    return {nullptr, strf("Could not load %s, which reads FILE_ID.DIZ: %s. "
                          "Install the package %s.",
                          VANTOK_LIBZIP_SONAME, why ? why : "a call is missing",
                          VANTOK_LIBZIP_PACKAGE)};
  }();
  return loaded;
}

// A FILE_ID.DIZ is a few lines; more than this is not a description.
constexpr zip_uint64_t diz_max = 64 * 1024;

struct zip_feed {
  explicit zip_feed(const zip_calls& calls) : zip(calls) {}
  const zip_calls& zip;
  dos_file file;
  long length = 0;
  zip_uint64_t offset = 0;
  zip_error_t error;
  int io_error = 0;  // a seek or read of the file that failed
};

zip_int64_t feed(void* state, void* data, zip_uint64_t len,
                 zip_source_cmd_t cmd) {
  auto* z = static_cast<zip_feed*>(state);
  const zip_calls& zip = z->zip;
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      z->offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      if (!z->file.seek(static_cast<long>(z->offset), dos_seek_set)) {
        z->io_error = dos_last_error();
        zip.error_set(&z->error, ZIP_ER_SEEK, z->io_error);
        return -1;
      }
      long got = dos_read_full(z->file, data, len);
      if (got < 0) {
        z->io_error = dos_last_error();
        zip.error_set(&z->error, ZIP_ER_READ, z->io_error);
        return -1;
      }
      z->offset += static_cast<zip_uint64_t>(got);
      return got;
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      if (len < sizeof(zip_stat_t)) {
        zip.error_set(&z->error, ZIP_ER_INVAL, 0);
        return -1;
      }
      auto* st = static_cast<zip_stat_t*>(data);
      zip.stat_init(st);
      st->size = static_cast<zip_uint64_t>(z->length);
      st->valid |= ZIP_STAT_SIZE;
      return sizeof *st;
    }
    case ZIP_SOURCE_ERROR:
      return zip.error_to_data(&z->error, data, len);
    case ZIP_SOURCE_SEEK: {
      zip_int64_t to = zip.seek_compute_offset(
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
      return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default:
      zip.error_set(&z->error, ZIP_ER_OPNOTSUPP, 0);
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

result<std::vector<std::string>> diz_lines(const std::string& path,
                                           const events& ev) {
  // Without libzip the archive is not read, and is read again next time;
  // the run hears why once.
  const zip_loading& library = zip_library();
  if (library.calls == nullptr) {
    static bool told = false;
    if (!told) ev.log(library.why);
    told = true;
    return failure{ELIBACC, path};
  }
  const zip_calls& zip = *library.calls;
  zip_feed z{zip};
  zip.error_init(&z.error);
  z.file = dos_open(path, dos_read | dos_regular);
  if (!z.file || (z.length = z.file.length()) < 0) {
    const int err = dos_last_error();
    zip.error_fini(&z.error);
    return failure{err, path};
  }
  std::string text;
  zip_error_t err;
  zip.error_init(&err);
  zip_source_t* src = zip.source_function_create(feed, &z, &err);
  zip_t* archive = src ? zip.open_from_source(src, ZIP_RDONLY, &err) : nullptr;
  if (archive == nullptr && src != nullptr) zip.source_free(src);
  if (archive != nullptr) {
    zip_int64_t index =
        zip.name_locate(archive, "FILE_ID.DIZ", ZIP_FL_NOCASE | ZIP_FL_NODIR);
    zip_file_t* f =
        index < 0
            ? nullptr
            : zip.fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (f != nullptr) {
      std::string buf(diz_max, '\0');
      zip_int64_t got = zip.fread(f, buf.data(), buf.size());
      if (got > 0) text.assign(buf.data(), static_cast<size_t>(got));
      zip.fclose(f);
    }
    zip.discard(archive);
  }
  zip.error_fini(&err);
  zip.error_fini(&z.error);
  // A file that could not be read is no archive without a description: it
  // is read again next time.
  if (z.io_error != 0) return failure{z.io_error, path};
  return split_lines(text);
}

}  // namespace vantok
