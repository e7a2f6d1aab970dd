// Directories made for listed file echoes on a WWIV 5 board: dirs.json and
// dirs.dat written as WWIV's own save writes them, each whole and with its
// old bytes kept beside it.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "vantok/bytes.h"
#include "vantok/dos.h"
#include "vantok/echolist.h"
#include "vantok/run.h"
#include "vantok/text.h"

namespace vantok {
namespace {

using nlohmann::ordered_json;

// A record of dirs.dat as WWIV writes it beside dirs.json; the access
// fields it no longer uses (dsl, age, dar) and the type stay zero.
struct dirs_dat_rec {
  char name[41];
  char filename[9];
  char path[81];
  uint8_t dsl;
  uint8_t age;
  uint8_t dar[2];
  // Two-byte numbers are held as byte arrays so that nothing needs alignment: maxfiles starts at
  // offset 135 (41 + 9 + 81 + 1 + 1 + 2), where a uint16_t would bring in padding and shift the
  // fields after it.
  uint8_t maxfiles[2];
  uint8_t mask[2];
  uint8_t type[2];
};
// The layout must stay that of dir_rec, in total size and in the offsets below; a field changed in
// one struct alone stops the build here.
static_assert(sizeof(dirs_dat_rec) == sizeof(dir_rec));
static_assert(offsetof(dirs_dat_rec, filename) == offsetof(dir_rec, dbname));
static_assert(offsetof(dirs_dat_rec, path) == offsetof(dir_rec, path));
static_assert(offsetof(dirs_dat_rec, mask) == offsetof(dir_rec, mask));

// What WWIV's editor gives a new directory.
constexpr const char* new_dir_acs = "user.dsl >= 10";
constexpr uint32_t new_dir_maxfiles = 50;
// dirs.dat's name field holds 40 characters.
constexpr size_t dir_name_max = 40;
// The database's base name: dirs.dat's 9 bytes, its NUL included.
constexpr size_t filename_max = 8;

// data/instance.dat: 100 bytes per instance, record 0 unused.
constexpr size_t instance_size = 100;
constexpr uint16_t instance_online = 0x0001;

// Error number 0 marks a refusal by rule, with no system call behind it; failed_at carries the
// errno of a file operation that failed.
failure refused(std::string text) { return failure{0, std::move(text)}; }
failure failed_at(int err, std::string text) {
  return failure{err, std::move(text)};
}

// The whole of a file: false with err set when it cannot be read, and
// missing when it is not there.
bool read_file(const std::string& path, std::string& out, int& err,
               bool& missing) {
  missing = false;
  dos_file f = dos_open(path, dos_read | dos_regular);
  // Opening and reading fail through the same branch, and the error is taken before any other call
  // can replace it. Since err is set only here, a caller must look at the return value first.
  if (!f || !dos_read_rest(f, out)) {
    err = dos_last_error();
    missing = err == ENOENT;
    return false;
  }
  return true;
}

// bytes put in place of path whole, flushed with its directory.
bool write_whole(const std::string& path, const std::string& bytes,
                 unsigned spelling) {
  dos_rewrite rw(path);
  // The && chain stops at the first failure, so put_in_place is reached only once every byte was
  // accepted; a write that fails partway does not replace path.
  return rw && write_all(rw.file(), bytes.data(), bytes.size()) &&
         rw.put_in_place(dos_rewrite_replace | dos_rewrite_sync_dir, spelling);
}

// Up to max bytes of text, never cutting a UTF-8 character.
std::string cut_text(std::string text, size_t max) {
  if (text.size() <= max) return text;
  // text[n] is the first byte to be dropped. While it is a UTF-8 continuation byte (10xxxxxx) the
  // cut moves back to the character's lead byte, which is dropped too. With max 40 and a two-byte
  // character in bytes 39 and 40, n goes from 40 to 39 and 39 bytes remain.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

// A directory that an instance of the BBS may write back from memory: any
// instance up. "" when none is.
result<std::string> instance_up(const bbs_board& board) {
  const std::string path = board.data_dir() + "instance.dat";
  std::string bytes;
  int err = 0;
  bool missing = false;
  if (!read_file(path, bytes, err, missing)) {
    // No instance.dat counts as no instance up. Any other read error is a failure, since a running
    // BBS could not be ruled out.
    if (missing) return std::string();
    return failed_at(err, strf("%s cannot be read (%s), so whether the BBS "
                               "is up cannot be told; nothing changed, let "
                               "this user read it.",
                               path.c_str(), dos_strerror(err).c_str()));
  }
  // Starts at 1 to pass over the unused record, and takes whole records only: a file of 250 bytes
  // has record 1 looked at (200 <= 250) but not the partial record 2 (300 > 250).
  for (size_t n = 1; (n + 1) * instance_size <= bytes.size(); ++n) {
    const auto* r =
        reinterpret_cast<const uint8_t*>(bytes.data() + n * instance_size);
    // Both values are stored low byte first and put together by hand, so the result does not
    // depend on the machine's byte order or alignment.
    const uint16_t flags = static_cast<uint16_t>(r[4] | r[5] << 8);
    const uint16_t loc = static_cast<uint16_t>(r[6] | r[7] << 8);
    // Either sign is enough: a record without the online bit still counts as up when its location
    // is not zero.
    if ((flags & instance_online) != 0 || loc != 0)
      return strf(
          "instance %zu of the BBS is up (%s); a running BBS writes "
          "dirs.json back from its memory, so no directory is added: end "
          "every instance of the BBS and try again",
          n, path.c_str());
  }
  return std::string();
}

// What config.json says of directories: how many the board may have and
// where their files go.
struct directory_limits {
  uint64_t max_dirs = 0;
  std::string dloads;  // a prefix
};

// Gives both values or an error, never a half-filled result, so add_directories can use them
// without further checks.
result<directory_limits> read_limits() {
  const char* path = "config.json";
  std::string text;
  int err = 0;
  bool missing = false;
  if (!read_file(path, text, err, missing))
    return failed_at(err, strf("%s cannot be read (%s); nothing changed.",
                               path, dos_strerror(err).c_str()));
  // With exceptions off, text that is not JSON gives a discarded value; is_object() is false for
  // it, so it ends in the same refusal as a file without a config object.
  const ordered_json doc = ordered_json::parse(text, nullptr, false);
  const ordered_json* config =
      doc.is_object() && doc.contains("config") ? &doc["config"] : nullptr;
  if (config == nullptr || !config->is_object())
    return refused(strf("%s holds no config object; nothing changed, let "
                        "WWIV's configuration program write it.",
                        path));
  directory_limits out;
  const auto max = config->find("max_dirs");
  // The parser marks only whole numbers without a minus sign as unsigned, so -1, 50.0 and "50" are
  // all refused here, and get<uint64_t> below cannot wrap.
  if (max == config->end() || !max->is_number_unsigned())
    return refused(strf("%s: config.max_dirs is missing or no whole number, "
                        "so the most directories the board may have is not "
                        "known; nothing changed, set it in WWIV's "
                        "configuration program.",
                        path));
  out.max_dirs = max->get<uint64_t>();
  const auto dloads = config->find("dloadsdir");
  if (dloads == config->end() || !dloads->is_string() ||
      dloads->get<std::string>().empty())
    return refused(strf("%s: config.dloadsdir, where the directories' files "
                        "go, is missing or empty; nothing changed, set it in "
                        "WWIV's configuration program.",
                        path));
  out.dloads = dloads->get<std::string>();
  // Names are appended straight to this prefix, so it must end in a slash: "/bbs/dloads" becomes
  // "/bbs/dloads/".
  if (out.dloads.back() != '/') out.dloads += '/';
  return out;
}

// A uuid WWIV has not given yet: none, or the editor's all-zero one.
bool no_uuid(std::string_view uuid) {
  // An empty string also gives npos, so this one test covers both the missing uuid and the
  // all-zero one.
  return uuid.find_first_not_of("0-") == std::string_view::npos;
}

// The database name of a tag: its letters and digits (and '_', '-') in
// lower case, as WWIV names what it makes, at most 8; then a number in
// place of its tail until no directory, database or path has it.
class name_chooser {
 public:
  // Keeps references, not copies: the three arguments must outlive the chooser, and entries pushed
  // to dirs between calls are seen by the next choose().
  name_chooser(const ordered_json& dirs, const std::string& data,
               const std::string& dloads)
      : dirs_(dirs), data_(data), dloads_(dloads) {}

  std::string choose(std::string_view tag) {
    std::string base;
    for (char ch : tag) {
      const char c = downcase(std::string_view(&ch, 1))[0];
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-')
        base += c;
      // The length is checked after each character, so base never passes 8: "FILE_ECHO.NET" stops
      // at "file_ech".
      if (base.size() == filename_max) break;
    }
    // A tag with no usable character still needs a base to number from.
    if (base.empty()) base = "echo";
    for (int i = 0; i < 100000; ++i) {
      std::string name = base;
      if (i > 0) {
        const std::string digits = std::to_string(i);
        // The tail gives way to the number so the name stays within 8: "files_ab" becomes
        // "files_a1" at 1 and "files_12" at 12, while the shorter "echo" just grows to "echo1".
        // The loop ends at 99999, five digits, which leaves at least three places for the base.
        name = base.substr(0, std::min(base.size(),
                                       filename_max - digits.size())) +
               digits;
      }
      if (free(name)) {
        // Remembered so that tags alike in their first 8 characters get different names within one
        // run: "files_abc1" takes "files_ab", then "files_abc2" gets "files_a1".
        chosen_.push_back(name);
        return name;
      }
    }
    // An empty name means that every try was taken; add_directories turns it into a refusal.
    return "";
  }

 private:
  bool free(const std::string& name) const {
    for (const std::string& c : chosen_)
      if (same_name(c, name)) return false;
    // Built the same way as the path add_directories stores, closing slash included, so the two
    // can be compared as whole strings.
    const std::string path = dloads_ + name + "/";
    for (const ordered_json& d : dirs_) {
      if (!d.is_object()) continue;
      const auto f = d.find("filename");
      if (f != d.end() && f->is_string() &&
          same_name(f->get<std::string>(), name))
        return false;
      const auto p = d.find("path");
      if (p != d.end() && p->is_string() &&
          same_name(p->get<std::string>(), path))
        return false;
    }
    dos_status st{};
    const result<bool> listed = dos_look(data_ + name + ".dir");
    // A look that fails counts as taken, so a name is given out only when the data directory could
    // be searched and held no such database.
    return listed && !*listed && !dos_status_of(dloads_ + name, st);
  }

  const ordered_json& dirs_;
  const std::string& data_;
  const std::string& dloads_;
  std::vector<std::string> chosen_;
};

// A field of an entry as dirs.dat holds it.
std::string text_of(const ordered_json& d, const char* key) {
  // A missing key and a value of another type both read as empty, so an odd entry in dirs.json
  // cannot make the conversion throw; number_of does the same with 0.
  const auto v = d.find(key);
  return v != d.end() && v->is_string() ? v->get<std::string>() : "";
}
uint16_t number_of(const ordered_json& d, const char* key) {
  const auto v = d.find(key);
  return v != d.end() && v->is_number_unsigned()
             ? static_cast<uint16_t>(std::min<uint64_t>(v->get<uint64_t>(),
                                                        UINT16_MAX))
             : 0;
}

std::string dirs_dat_image(const ordered_json& dirs) {
  std::string out;
  for (const ordered_json& d : dirs) {
    dirs_dat_rec r;
    // Clears the unused fields and the bytes after each string, so that the same entries give the
    // same image.
    std::memset(&r, 0, sizeof r);
    // An entry that is no object still yields a record, all zero, so record n of dirs.dat stays
    // beside entry n of dirs.json.
    if (d.is_object()) {
      set_field(r.name, cut_text(text_of(d, "name"), sizeof r.name - 1));
      set_field(r.filename, text_of(d, "filename").substr(0, sizeof r.filename - 1));
      set_field(r.path, text_of(d, "path").substr(0, sizeof r.path - 1));
      put_u16(r.maxfiles, number_of(d, "maxfiles"));
      put_u16(r.mask, number_of(d, "mask"));
    }
    out.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  return out;
}

// Whether the directories loaded again are those before, with the new
// ones after them bound as asked.
bool same_as_meant(const std::vector<board_directory>& before,
                   const std::vector<board_directory>& after,
                   const std::vector<added_directory>& added) {
  // Checked first because the loop below indexes after by positions of before.
  if (after.size() != before.size() + added.size()) return false;
  for (size_t i = 0; i < before.size(); ++i) {
    const board_directory& a = before[i];
    const board_directory& b = after[i];
    // The old entries must come back unchanged, in the same order: record bytes, maxfiles, and
    // each area tag with its network uuid.
    if (std::memcmp(&a.rec, &b.rec, sizeof a.rec) != 0 ||
        a.maxfiles != b.maxfiles || a.area_tags.size() != b.area_tags.size())
      return false;
    for (size_t k = 0; k < a.area_tags.size(); ++k)
      if (a.area_tags[k].tag != b.area_tags[k].tag ||
          a.area_tags[k].net_uuid != b.area_tags[k].net_uuid)
        return false;
  }
  for (const added_directory& n : added) {
    const board_directory& d = after[static_cast<size_t>(n.number)];
    if (d.area_tags.size() != 1 || d.area_tags[0].tag != n.tag ||
        field_text(d.rec.dbname) != n.filename)
      return false;
  }
  return true;
}

}  // namespace

// Works in two stages. First come the checks, with the new entries built in memory only, so a
// refusal there leaves the disk alone. Then it writes in a fixed order: the files' directories,
// the .bak copies, dirs.json, a reload to verify it, and dirs.dat last.
result<std::vector<added_directory>> add_directories(
    const bbs_board& board, const std::vector<wanted_directory>& wanted) {
  if (!board.wwiv5())
    return refused(
        "directories are added on a WWIV 5 board only (config.json); on a "
        "4.x board add them with WWIV's own editor.");
  if (wanted.empty()) return std::vector<added_directory>{};
  const std::string data = board.data_dir();
  const std::string json_path = data + "dirs.json";
  const std::string dat_path = data + "dirs.dat";
  const unsigned spelling = board.spelling();

  result<std::string> up = instance_up(board);
  if (!up) return up.take_error();
  if (!up->empty()) return refused(*up + ".");
  result<directory_limits> limits = read_limits();
  if (!limits) return limits.take_error();

  // What is on the disk now, under the lock: the board loaded at the start
  // may be older.
  std::string old_json, old_dat;
  int err = 0;
  bool missing = false;
  if (!read_file(json_path, old_json, err, missing))
    return failed_at(err, strf("%s cannot be read (%s); nothing changed.",
                               json_path.c_str(), dos_strerror(err).c_str()));
  // A missing dirs.dat is accepted, unlike a missing dirs.json; had_dat remembers it, as there is
  // then nothing to back up and the new file is deleted on a rollback.
  const bool had_dat = read_file(dat_path, old_dat, err, missing);
  if (!had_dat && !missing)
    return failed_at(err, strf("%s cannot be read (%s); nothing changed.",
                               dat_path.c_str(), dos_strerror(err).c_str()));
  ordered_json doc = ordered_json::parse(old_json, nullptr, false);
  // WWIV puts dirs.dat in the place of a dirs.json it cannot load, and
  // dirs.dat holds no area tags: a file it would not load is not added to.
  const bool loads = doc.is_object() && doc.contains("version") &&
                     doc["version"] == 1 && doc.contains("dirs") &&
                     doc["dirs"].is_array();
  if (!loads)
    return refused(strf(
        "%s is not a dirs.json WWIV loads (JSON with \"version\": 1 and a "
        "\"dirs\" list); nothing changed, save the directories once in "
        "WWIV's editor.",
        json_path.c_str()));
  // Loaded for two uses: to find tags already bound on the disk, and as the reference that
  // same_as_meant compares the reload with.
  result<std::vector<board_directory>> before =
      load_wwiv5_dirs(board.config);
  if (!before) return before.take_error();
  // A copy of the board with the fresh directories, as the caller's board is const and may be
  // older than the disk.
  bbs_board now = board;
  now.directories = *before;

  // A reference into doc, so entries pushed here are part of what doc.dump() writes.
  ordered_json& dirs = doc["dirs"];
  // Counted for the whole request at once: with max_dirs 64, 62 directories and 2 wanted fit, but
  // 63 and 2 are refused and neither is added.
  if (dirs.size() + wanted.size() > limits->max_dirs)
    return refused(strf(
        "%s holds %zu directories and config.json allows %llu (max_dirs, "
        "which sizes each user's new-scan bits); %zu more do not fit, "
        "nothing changed: raise max_dirs in WWIV's configuration program, "
        "or add fewer.",
        json_path.c_str(), dirs.size(),
        static_cast<unsigned long long>(limits->max_dirs), wanted.size()));

  name_chooser names(dirs, data, limits->dloads);
  std::vector<added_directory> added;
  for (const wanted_directory& w : wanted) {
    // Must come before the index into network_ids just below.
    if (w.network < 0 ||
        static_cast<size_t>(w.network) >= board.network_ids.size())
      return refused(strf("no network for the tag %s; nothing changed.",
                          w.tag.c_str()));
    const network_id& net = board.network_ids[static_cast<size_t>(w.network)];
    if (no_uuid(net.uuid))
      return refused(strf(
          "the network %s has no uuid yet in %snetworks.json, so no tag can "
          "be bound for it; nothing changed, save the networks once in "
          "WWIV's configuration program.",
          net.name.c_str(), data.c_str()));
    if (!directories_binding(now, w.tag, w.network).empty())
      return refused(strf("the tag %s is bound for %s in %s already; nothing "
                          "changed.",
                          w.tag.c_str(), net.name.c_str(), json_path.c_str()));
    added_directory a;
    a.tag = w.tag;
    a.network = net.name;
    a.filename = names.choose(w.tag);
    a.path = limits->dloads + a.filename + "/";
    // One byte of the record's path field is kept for the NUL, so a path that would be cut short
    // is refused instead.
    if (a.filename.empty() || a.path.size() > sizeof(dir_rec::path) - 1)
      return refused(strf(
          "no free directory name for the tag %s under %s (config.json "
          "dloadsdir); nothing changed.",
          w.tag.c_str(), limits->dloads.c_str()));
    // Taken before the push_back, so it is the zero-based position of the new entry: 12 on a board
    // that has entries 0 to 11.
    a.number = static_cast<int>(dirs.size());
    const std::string shown = w.description.empty() ? w.tag : w.description;
    ordered_json entry;
    // Cut here as well as in dirs_dat_image, so that dirs.json and dirs.dat show the same name.
    entry["name"] = cut_text(shown, dir_name_max);
    entry["filename"] = a.filename;
    entry["path"] = a.path;
    entry["acs"] = new_dir_acs;
    entry["maxfiles"] = new_dir_maxfiles;
    entry["mask"] = 0;
    entry["area_tags"] = ordered_json::array(
        {ordered_json{{"area_tag", w.tag}, {"net_uuid", net.uuid}}});
    entry["conf"] = "";
    dirs.push_back(std::move(entry));
    added.push_back(std::move(a));
  }

  // The files' directories first: a directory left without its entry by a
  // failure below is empty and harms nothing.
  if (!dos_make_dir(limits->dloads))
    return failed_at(dos_last_error(),
                     strf("%s (config.json dloadsdir) cannot be made (%s); "
                          "nothing changed, make it.",
                          limits->dloads.c_str(),
                          dos_strerror(dos_last_error()).c_str()));
  for (const added_directory& a : added)
    if (!dos_make_dir(a.path) || !dos_sync_dir_of(a.path.substr(0, a.path.size() - 1)))
      return failed_at(dos_last_error(),
                       strf("%s, the directory for %s, cannot be made (%s); "
                            "nothing changed, let this user write %s.",
                            a.path.c_str(), a.tag.c_str(),
                            dos_strerror(dos_last_error()).c_str(),
                            limits->dloads.c_str()));

  // The replace handler puts a substitute character for invalid UTF-8, where the default would
  // throw. The ordered type keeps the keys of existing entries in the order they were read.
  const std::string new_json =
      doc.dump(4, ' ', false, ordered_json::error_handler_t::replace);
  const std::string new_dat = dirs_dat_image(dirs);
  auto cannot_write = [&](const std::string& path) {
    // Reads the last error, so this must be called right after the failed write, before any other
    // file call.
    const int e = dos_last_error();
    return failed_at(e, strf("%s cannot be written (%s); dirs.json and "
                             "dirs.dat are as they were, let this user "
                             "write %s.",
                             path.c_str(), dos_strerror(e).c_str(),
                             data.c_str()));
  };
  // The backups hold the bytes as read, not a new dump, and must be written before dirs.json is
  // replaced.
  if (!write_whole(json_path + ".bak", old_json, spelling))
    return cannot_write(json_path + ".bak");
  if (had_dat && !write_whole(dat_path + ".bak", old_dat, spelling))
    return cannot_write(dat_path + ".bak");
  if (!write_whole(json_path, new_json, spelling))
    return cannot_write(json_path);
  // Put back what was there: the one file, or both.
  auto put_back = [&](bool dat) {
    write_whole(json_path, old_json, spelling);
    if (dat && had_dat) write_whole(dat_path, old_dat, spelling);
    if (dat && !had_dat) dos_delete(dat_path);
  };
  // Reads the new file with the same loader that gave before. dirs.dat is not touched yet, so a
  // mismatch needs only dirs.json put back.
  result<std::vector<board_directory>> after = load_wwiv5_dirs(board.config);
  if (!after || !same_as_meant(*before, *after, added)) {
    put_back(false);
    return refused(strf(
        "%s as written did not load again as meant (%s); the old one is "
        "back, nothing changed: report this with %s.bak.",
        json_path.c_str(),
        after ? "other entries" : after.error().text.c_str(),
        json_path.c_str()));
  }
  if (!write_whole(dat_path, new_dat, spelling)) {
    // The failure is built before put_back, whose own file calls could replace the error it
    // reports.
    failure f = cannot_write(dat_path);
    put_back(true);
    return f;
  }
  return added;
}

std::string added_text(const added_directory& a) {
  // Ends without a full stop because autoadd_for_tickets appends the name of the list to it.
  return strf("Added directory %d (%s, database %s) for the file echo %s of "
              "%s",
              a.number, a.path.c_str(), a.filename.c_str(), a.tag.c_str(),
              a.network.c_str());
}

}  // namespace vantok
