// The FILE_ID.DIZ at the top of an archive, read with libarchive: ZIP, 7z,
// RAR, LHA, tar (plain or compressed), CAB and ISO 9660 images. The archive
// is fed to libarchive through the DOS layer, so its reads pass the same
// seam as every other file call.
//
// libarchive is loaded the first time an archive is read, not at start-up:
// it brings its compression libraries, libxml2 and ICU with it, resident
// memory that a run reading no FILE_ID.DIZ has no use for, and memory is
// what bounds the size of a batch.
//
// An archive is hostile: what is read of one is bounded in size (the
// description), in entries walked and in time, so that a bomb costs a
// moment and is then described as if it had no FILE_ID.DIZ.
#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/events.h"
#include "vantok/text.h"
#include "vantok/tic.h"

namespace vantok {
namespace {

// The formats read. Not every one libarchive has: mtree would open the
// files its text names, and the others are no packs that file echoes carry.
constexpr const char* format_calls[] = {
    "archive_read_support_format_zip",  "archive_read_support_format_7zip",
    "archive_read_support_format_rar",  "archive_read_support_format_rar5",
    "archive_read_support_format_lha",  "archive_read_support_format_tar",
    "archive_read_support_format_cab",  "archive_read_support_format_iso9660",
};
// The compressions around a tar. Each is taken only where libarchive does it
// itself: one that would run an outside program on the file is left out.
constexpr const char* filter_calls[] = {
    "archive_read_support_filter_gzip", "archive_read_support_filter_bzip2",
    "archive_read_support_filter_xz",   "archive_read_support_filter_lzma",
    "archive_read_support_filter_lzip", "archive_read_support_filter_zstd",
    "archive_read_support_filter_lz4",  "archive_read_support_filter_compress",
};
constexpr size_t format_count = std::size(format_calls);
constexpr size_t filter_count = std::size(filter_calls);

using support_call = int (*)(struct archive*);

// The calls of libarchive this file makes, typed as its header declares
// them.
struct archive_calls {
  decltype(&::archive_read_new) read_new;
  decltype(&::archive_read_free) read_free;
  decltype(&::archive_read_set_read_callback) set_read_callback;
  decltype(&::archive_read_set_seek_callback) set_seek_callback;
  decltype(&::archive_read_set_callback_data) set_callback_data;
  decltype(&::archive_read_open1) open1;
  decltype(&::archive_read_next_header) next_header;
  decltype(&::archive_read_data) read_data;
  decltype(&::archive_entry_pathname) entry_pathname;
  decltype(&::archive_entry_filetype) entry_filetype;
  decltype(&::archive_error_string) error_string;
  decltype(&::archive_set_error) set_error;
  support_call formats[format_count];
  support_call filters[filter_count];  // nullptr: not taken
};

// libarchive as loaded once for the run: its calls, or none and why.
struct archive_loading {
  const archive_calls* calls = nullptr;
  std::string why;
};

const archive_loading& archive_library() {
  static const archive_loading loaded = []() -> archive_loading {
    void* lib = ::dlopen(VANTOK_LIBARCHIVE_SONAME, RTLD_NOW | RTLD_LOCAL);
    static archive_calls calls;
    bool whole = lib != nullptr;
    auto get = [&](auto& fn, const char* name) {
      if (!whole) return;
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
          ::dlsym(lib, name));
      whole = fn != nullptr;
    };
    get(calls.read_new, "archive_read_new");
    get(calls.read_free, "archive_read_free");
    get(calls.set_read_callback, "archive_read_set_read_callback");
    get(calls.set_seek_callback, "archive_read_set_seek_callback");
    get(calls.set_callback_data, "archive_read_set_callback_data");
    get(calls.open1, "archive_read_open1");
    get(calls.next_header, "archive_read_next_header");
    get(calls.read_data, "archive_read_data");
    get(calls.entry_pathname, "archive_entry_pathname");
    get(calls.entry_filetype, "archive_entry_filetype");
    get(calls.error_string, "archive_error_string");
    get(calls.set_error, "archive_set_error");
    for (size_t i = 0; i < format_count; ++i)
      get(calls.formats[i], format_calls[i]);
    for (size_t i = 0; i < filter_count; ++i)
      get(calls.filters[i], filter_calls[i]);
    if (!whole) {
      const char* why = ::dlerror();
      return {nullptr,
              strf("Could not load %s, which reads FILE_ID.DIZ: %s. Install "
                   "the package %s.",
                   VANTOK_LIBARCHIVE_SONAME, why ? why : "a call is missing",
                   VANTOK_LIBARCHIVE_PACKAGE)};
    }
    // A compression that libarchive would hand to an outside program says
    // so with a warning: it is not taken.
    if (struct archive* probe = calls.read_new()) {
      for (support_call& f : calls.filters)
        if (f(probe) != ARCHIVE_OK) f = nullptr;
      calls.read_free(probe);
    }
    return {&calls, ""};
  }();
  return loaded;
}

// A FILE_ID.DIZ is a few lines; more than this is not a description.
constexpr size_t diz_max = 64 * 1024;
// A description belongs at the top of a pack, among its first entries;
// walking further only serves an archive made to be walked.
constexpr int entries_max = 4096;
// Reading one archive stops after this long: a small file that unpacks to
// a vast one before its FILE_ID.DIZ costs no more.
constexpr int64_t seconds_max = 5;
// The file is fed in small pieces, so that the time is looked at often
// while a high ratio of compression unpacks.
constexpr size_t piece = 16 * 1024;

enum class stop { none, io, time };

struct archive_feed {
  const archive_calls* calls = nullptr;
  dos_file file;
  long length = 0;
  long offset = 0;  // where the file is read next
  int64_t deadline_ns = 0;
  stop stopped = stop::none;
  int io_error = 0;  // a seek or read of the file that failed
  char buf[piece];

  bool late() {
    if (dos_monotonic_ns() < deadline_ns) return false;
    stopped = stop::time;
    return true;
  }
  void io_failed(struct archive* a) {
    io_error = dos_last_error();
    stopped = stop::io;
    calls->set_error(a, io_error, "%s", dos_strerror(io_error).c_str());
  }
};

la_ssize_t feed_read(struct archive* a, void* state, const void** out) {
  auto* f = static_cast<archive_feed*>(state);
  *out = f->buf;
  if (f->late()) {
    f->calls->set_error(a, ETIMEDOUT, "read for too long");
    return ARCHIVE_FATAL;
  }
  const long got = f->file.read(f->buf, sizeof f->buf);
  if (got < 0) {
    f->io_failed(a);
    return ARCHIVE_FATAL;
  }
  f->offset += got;
  return got;
}

la_int64_t feed_seek(struct archive* a, void* state, la_int64_t offset,
                     int whence) {
  auto* f = static_cast<archive_feed*>(state);
  la_int64_t to = offset;
  if (whence == SEEK_CUR) to += f->offset;
  if (whence == SEEK_END) to += f->length;
  // Outside the file the archive is damaged, which is no failure of the
  // file.
  if (to < 0 || to > f->length) {
    f->calls->set_error(a, EINVAL, "a seek outside the file");
    return ARCHIVE_FATAL;
  }
  // Where the file already is, it is not moved: every call counts.
  if (to != f->offset && !f->file.seek(static_cast<long>(to), dos_seek_set)) {
    f->io_failed(a);
    return ARCHIVE_FATAL;
  }
  f->offset = static_cast<long>(to);
  return to;
}

// An entry named FILE_ID.DIZ in any case, at the archive's top ("./" before
// it still is).
bool top_diz(std::string_view name) {
  while (name.starts_with("./") || name.starts_with("/"))
    name.remove_prefix(name[0] == '/' ? 1 : 2);
  return same_name(name, "FILE_ID.DIZ");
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

// Why an archive's FILE_ID.DIZ is not used, in the log; the file is then
// described as one without it.
void not_read(const std::string& path, const std::string& why,
              const events& ev) {
  ev.logf("The FILE_ID.DIZ of %s was not read: %s. It is described by "
          "its ticket alone; ask its hatcher for a Desc line.",
          path.c_str(), why.c_str());
}

// What libarchive says of a damaged archive, fit for the log (its texts can
// quote the archive).
std::string damage(const archive_calls& calls, struct archive* a) {
  const char* said = calls.error_string(a);
  if (said == nullptr || *said == '\0') return "the archive is damaged";
  return inert_text(std::string_view(said).substr(0, 200));
}

// ARJ, which libarchive does not read, by the two bytes its headers begin
// with.
bool arj_header(std::string_view head) {
  return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x60 &&
         static_cast<unsigned char>(head[1]) == 0xEA;
}

}  // namespace

result<std::vector<std::string>> diz_lines(const std::string& path,
                                           const events& ev) {
  // Without libarchive the archive is not read, and is read again next
  // time; the run hears why once.
  const archive_loading& loading = archive_library();
  if (loading.calls == nullptr) {
    static bool told = false;
    if (!told) ev.log(loading.why);
    told = true;
    return failure{ELIBACC, path};
  }
  const archive_calls* library = loading.calls;
  const archive_calls& calls = *library;
  auto f = std::make_unique<archive_feed>();
  f->calls = library;
  f->file = dos_open(path, dos_read | dos_regular);
  if (!f->file || (f->length = f->file.length()) < 0)
    return failure{dos_last_error(), path};
  f->deadline_ns = dos_monotonic_ns() + seconds_max * 1000000000;

  struct archive* a = calls.read_new();
  if (a == nullptr) return failure{ENOMEM, path};
  for (support_call s : calls.formats) s(a);
  for (support_call s : calls.filters)
    if (s != nullptr) s(a);
  calls.set_read_callback(a, feed_read);
  calls.set_seek_callback(a, feed_seek);
  calls.set_callback_data(a, f.get());

  std::string text;
  std::string why;  // why the archive could not be read to its end
  bool unknown = false;
  if (calls.open1(a) != ARCHIVE_OK) {
    unknown = true;
  } else {
    for (int n = 0;; ++n) {
      if (n == entries_max) {
        why = strf("not among its first %d entries", entries_max);
        break;
      }
      struct archive_entry* e = nullptr;
      const int got = calls.next_header(a, &e);
      if (got == ARCHIVE_EOF) break;
      if ((got != ARCHIVE_OK && got != ARCHIVE_WARN) || f->late()) {
        why = damage(calls, a);
        break;
      }
      const char* name = calls.entry_pathname(e);
      if (name == nullptr || calls.entry_filetype(e) != AE_IFREG ||
          !top_diz(name))
        continue;
      std::string buf(diz_max, '\0');
      size_t have = 0;
      la_ssize_t r = 0;
      while (have < diz_max &&
             (r = calls.read_data(a, buf.data() + have, diz_max - have)) > 0)
        have += static_cast<size_t>(r);
      if (r < 0) {
        why = damage(calls, a);
        have = 0;
      }
      text.assign(buf.data(), have);
      break;
    }
  }
  calls.read_free(a);
  // A file that could not be read is no archive without a description: it
  // is read again next time.
  if (f->stopped == stop::io) return failure{f->io_error, path};
  if (f->stopped == stop::time) {
    why = strf("still not found after %d seconds of reading",
               static_cast<int>(seconds_max));
    unknown = false;
  }
  if (unknown) {
    // Only ARJ is said; any other file libarchive cannot tell is no
    // archive of its formats at all, a text or a picture, without a
    // FILE_ID.DIZ.
    static bool arj_said = false;
    char head[2] = {};
    if (!f->file.seek(0, dos_seek_set) ||
        dos_read_full(f->file, head, sizeof head) < 0)
      return failure{dos_last_error(), path};
    if (arj_header(std::string_view(head, sizeof head)) && !arj_said) {
      arj_said = true;
      not_read(path,
               "it is an ARJ archive, which libarchive does not read "
               "(said once a run)",
               ev);
    }
    return std::vector<std::string>{};
  }
  if (!why.empty()) not_read(path, why, ev);
  return split_lines(text);
}

}  // namespace vantok
