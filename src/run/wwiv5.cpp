// A WWIV 5 board's configuration (config.json, data/networks.json,
// data/dirs.json, data/subs.json) into the same board value a 4.x board's
// record files fill. The files belong to the BBS; they are only read.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/kit.h"
#include "vantok/run.h"
#include "vantok/settings.h"
#include "vantok/text.h"

namespace vantok {
namespace {

using nlohmann::json;

// A directory as WWIV 5 writes it, made a prefix: "data" becomes "data/".
std::string as_prefix(std::string dir) {
  // An empty text stays empty: a slash added to it would turn "no directory given" into the root
  // directory. A closing backslash counts as a separator too.
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  return dir;
}

// The most characters of a text VANTOK only compares or shows.
constexpr size_t text_max = 1000;

// One JSON file of the board and the messages about its fields, each
// naming the file and the field ("dirs[2].path").
struct json_file {
  std::string path;
  json doc;
  // Refers to the caller's own string, so each message is written straight into it; that string
  // has to outlive this object.
  std::string& why;
  bool missing = false;  // load found no such file

  // Returns false so that a check can end with "return f.fail(...)". It replaces whatever why
  // held, and since the readers stop at their first failed check, the message is about the first
  // fault met.
  bool fail(const std::string& field, const std::string& fault) {
    why = path + ": the field " + field + " " + fault + ".\n";
    return false;
  }

  // Reads and parses the file; a missing file is reported as a missing
  // record file is.
  bool load() {
    dos_file f = dos_open(path, dos_read);
    if (!f) {
      // Taken once, so that missing and the message are judged from the same error.
      int err = dos_last_error();
      missing = err == ENOENT;
      why = err == ENOENT
                ? path + " NOT FOUND.\n"
                : "Error reading " + path + ": " + dos_strerror(err) + ".\n";
      return false;
    }
    std::string text;
    if (!dos_read_rest(f, text)) {
      why = "Error reading " + path + ": " + dos_strerror(dos_last_error()) +
            ".\n";
      return false;
    }
    // The parser throws on bad syntax. Catching it here keeps the rule of this struct: a failure
    // is a false or null return with why filled in.
    try {
      doc = json::parse(text);
    } catch (const json::exception& e) {
      // The library's text begins with its own tag in brackets.
      std::string what = e.what();
      // "[json.exception.parse_error.101] parse error at ..." is shown from "parse error" on; a
      // text with no such tag is shown whole.
      size_t tag_end = what.find("] ");
      if (tag_end != std::string::npos) what.erase(0, tag_end + 2);
      why = path + " is not JSON: " + what + ".\n";
      return false;
    }
    // The lookups by key start from doc, so a file whose outermost value is a list or a bare
    // number is refused before any field is asked for.
    if (!doc.is_object()) {
      why = path + " is not a JSON object.\n";
      return false;
    }
    return true;
  }

  // The member key of obj, which must be there; field names it.
  const json* member(const json& obj, const std::string& field,
                     const char* key) {
    // The pointer handed back points into doc. It holds as long as this json_file lives and doc is
    // not changed; a null return means why is already set.
    auto it = obj.find(key);
    if (it == obj.end()) {
      fail(field, "is missing");
      return nullptr;
    }
    return &*it;
  }

  bool too_long(const std::string& field, size_t max) {
    return fail(field, "is longer than " + std::to_string(max) +
                           " characters, more than VANTOK can hold");
  }

  // Reads a required text into out. With cut false a text over max is refused, as a shortened path
  // or tag would name something else; with cut true its first max bytes are kept, which suits
  // names that are shown. An empty text passes. out may already be changed when this returns
  // false.
  bool text(const json& obj, const std::string& prefix, const char* key,
            size_t max, std::string& out, bool cut = false) {
    const std::string field = prefix + key;
    const json* v = member(obj, field, key);
    if (v == nullptr) return false;
    if (!v->is_string()) return fail(field, "is not a text");
    out = v->get<std::string>();
    // JSON may carry a NUL as an escape. In the fixed C string fields these texts are copied to,
    // everything behind it would be lost without a word.
    if (out.find('\0') != std::string::npos)
      return fail(field, "holds a NUL character");
    if (out.size() > max) {
      if (!cut) return too_long(field, max);
      out.resize(max);
    }
    return true;
  }

  // A directory text, made a prefix ("data" becomes "data/"), which must
  // then fit max characters.
  bool directory(const json& obj, const std::string& prefix, const char* key,
                 size_t max, std::string& out) {
    // Read under the wide limit first because the slash counts towards max. With a max of 80, a
    // path of 80 characters without a slash becomes 81 and is refused, while one of 79 just fits.
    if (!text(obj, prefix, key, text_max, out)) return false;
    out = as_prefix(out);
    if (out.size() > max) return too_long(prefix + key, max);
    return true;
  }

  bool number(const json& obj, const std::string& prefix, const char* key,
              uint32_t max, uint32_t& out) {
    const std::string field = prefix + key;
    const json* v = member(obj, field, key);
    if (v == nullptr) return false;
    // The parser stores a plain 5 as unsigned, and the second test admits a signed value that is
    // not negative. -1, 1.5 and "5" all fail here, before the conversion to uint64_t is tried.
    const bool whole = v->is_number_unsigned() ||
                       (v->is_number_integer() && v->get<int64_t>() >= 0);
    // Compared in 64 bits, before the narrowing below: 65536 against a max of 65535 is refused
    // instead of becoming 0 in a 16-bit field.
    if (!whole || v->get<uint64_t>() > max)
      return fail(field,
                  "is not a whole number from 0 to " + std::to_string(max));
    out = static_cast<uint32_t>(v->get<uint64_t>());
    return true;
  }

  // Gives a pointer into doc, or null with why set. An empty list is accepted, so callers must
  // cope with having no elements.
  const json* array(const json& obj, const std::string& prefix,
                    const char* key) {
    const std::string field = prefix + key;
    const json* v = member(obj, field, key);
    if (v == nullptr) return nullptr;
    if (!v->is_array()) {
      fail(field, "is not a list");
      return nullptr;
    }
    return v;
  }

  bool object(const json& v, const std::string& field) {
    return v.is_object() || fail(field, "is not a JSON object");
  }
};

// tempdir_format for instance 1.
std::string first_instance(const std::string& format) {
  std::string out;
  // "temp/%n" gives "temp/1". Each "%n" is replaced, a "%" before another letter is copied as it
  // is, and the length test keeps a "%" at the very end from looking past the text.
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'n') {
      out += '1';
      // Steps over the "n" as well, which would otherwise be copied after the 1.
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace

namespace {

// A loader's failure: its message, with the cause the system gave.
failure failed(const std::string& why) {
  // Values in braces are evaluated from left to right, so the system's error number is read before
  // the copying of why could disturb it.
  return failure{dos_last_error(), why};
}

bool read_wwiv5_config(const char* path, bbs_config& out, std::string& why) {
  // Everything the JSON file does not supply stays zero, and out no longer holds an earlier
  // configuration even when the read fails.
  std::memset(&out, 0, sizeof out);
  json_file f{path, {}, why};
  if (!f.load()) return false;
  const json* config = f.member(f.doc, "config", "config");
  if (config == nullptr || !f.object(*config, "config")) return false;
  std::string data_dir, temp_format, system_name;
  // The checks run in this order and stop at the first that fails. The data directory must fit
  // whole because file names are appended to it; the system name may be cut.
  if (!f.directory(*config, "config.", "datadir", bbs_text_max, data_dir) ||
      !f.text(*config, "config.", "tempdir_format", text_max, temp_format) ||
      !f.text(*config, "config.", "systemname", bbs_text_max, system_name,
              true))
    return false;
  // The limit applies to the finished directory, not to the format: "temp/%n" has 7 characters,
  // becomes "temp/1" and then "temp/1/". That is why the format itself was read under text_max.
  const std::string temp_dir = as_prefix(first_instance(temp_format));
  if (temp_dir.size() > bbs_text_max)
    return f.fail("config.tempdir_format", "gives a directory longer than " +
                                               std::to_string(bbs_text_max) +
                                               " characters");
  set_field(out.data_dir, data_dir);
  set_field(out.temp_dir, temp_dir);
  set_field(out.system_name, system_name);
  return true;
}

bool read_wwiv5_networks(const bbs_config& config,
                         std::vector<network_rec>& recs,
                         std::vector<network_id>& ids, std::string& why) {
  recs.clear();
  ids.clear();
  json_file f{
      std::string(field_text(config.data_dir)) + "networks.json", {}, why};
  if (!f.load()) {
    // A new board has none until its first network is set up, and WWIV
    // reads that as no networks.
    if (!f.missing) return false;
    why.clear();
    return true;
  }
  const json* list = f.array(f.doc, "", "networks");
  if (list == nullptr) return false;
  if (list->size() > static_cast<size_t>(INT16_MAX))
    return f.fail("networks", "holds more than 32767 networks");
  recs.assign(list->size(), network_rec{});
  ids.assign(list->size(), network_id{});
  for (size_t i = 0; i < list->size(); ++i) {
    const json& n = (*list)[i];
    const std::string at = "networks[" + std::to_string(i) + "]";
    if (!f.object(n, at)) return false;
    std::string name, type, dir, uuid;
    uint32_t sysnum = 0;
    network_rec& r = recs[i];
    std::memset(&r, 0, sizeof r);
    if (!f.text(n, at + ".", "type", text_max, type) ||
        !f.text(n, at + ".", "name", sizeof r.name - 1, name, true) ||
        !f.directory(n, at + ".", "dir", sizeof r.data_dir - 1, dir) ||
        !f.number(n, at + ".", "sysnum", 65535, sysnum))
      return false;
    if (n.contains("uuid") && !f.text(n, at + ".", "uuid", text_max, uuid))
      return false;
    // The record holds what fits; the sysop names the network in full.
    if (!f.text(n, at + ".", "name", text_max, ids[i].name, true))
      return false;
    ids[i].uuid = uuid;
    ids[i].type = type;
    // This board's address in an FTN network, which its tickets' To
    // names; one that is not an address is left for check to name.
    if (const auto fido = n.find("fido");
        fido != n.end() && fido->is_object()) {
      if (fido->contains("fido_address") &&
          !f.text(*fido, at + ".fido.", "fido_address", text_max,
                  ids[i].address_as_written))
        return false;
      ids[i].address = parse_address(ids[i].address_as_written);
    }
    set_field(r.name, name);
    set_field(r.data_dir, dir);
    put_u16(r.system_number, static_cast<uint16_t>(sysnum));
  }
  return true;
}

bool read_wwiv5_dirs(const bbs_config& config,
                     std::vector<board_directory>& out, std::string& why) {
  out.clear();
  json_file f{std::string(field_text(config.data_dir)) + "dirs.json", {}, why};
  if (!f.load()) return false;
  const json* list = f.array(f.doc, "", "dirs");
  if (list == nullptr) return false;
  if (list->size() > UINT16_MAX)
    return f.fail("dirs", "holds more than 65535 directories");
  std::vector<board_directory> dirs(list->size());
  for (size_t i = 0; i < list->size(); ++i) {
    const json& d = (*list)[i];
    const std::string at = "dirs[" + std::to_string(i) + "]";
    if (!f.object(d, at)) return false;
    dir_rec& r = dirs[i].rec;
    uint32_t maxfiles = 0;
    std::memset(&r, 0, sizeof r);
    std::string filename, path;
    uint32_t mask = 0;
    if (!f.text(d, at + ".", "filename", sizeof r.dbname - 1, filename) ||
        !f.directory(d, at + ".", "path", sizeof r.path - 1, path) ||
        !f.number(d, at + ".", "mask", 65535, mask) ||
        !f.number(d, at + ".", "maxfiles", std::numeric_limits<uint32_t>::max(),
                  maxfiles))
      return false;
    dirs[i].maxfiles = maxfiles;
    if (d.contains("name") &&
        !f.text(d, at + ".", "name", text_max, dirs[i].name, true))
      return false;
    set_field(r.dbname, filename);
    set_field(r.path, path);
    put_u16(r.mask, static_cast<uint16_t>(mask));
    if (!d.contains("area_tags")) continue;
    const json* bound = f.array(d, at + ".", "area_tags");
    if (bound == nullptr) return false;
    for (size_t k = 0; k < bound->size(); ++k) {
      const std::string tag_at = at + ".area_tags[" + std::to_string(k) + "]";
      if (!f.object((*bound)[k], tag_at)) return false;
      area_tag_binding b;
      if (!f.text((*bound)[k], tag_at + ".", "area_tag", text_max, b.tag))
        return false;
      if ((*bound)[k].contains("net_uuid") &&
          !f.text((*bound)[k], tag_at + ".", "net_uuid", text_max, b.net_uuid))
        return false;
      dirs[i].area_tags.push_back(std::move(b));
    }
  }
  out = std::move(dirs);
  return true;
}

}  // namespace

result<bbs_config> load_wwiv5_config(const char* path) {
  bbs_config config;
  std::string why;
  if (!read_wwiv5_config(path, config, why)) return failed(why);
  return config;
}

// ids may be null when the caller has no use for names and uuids. It is written after a successful
// read, so a failure leaves the caller's list as it was.
result<std::vector<network_rec>> load_wwiv5_networks(
    const bbs_config& config, std::vector<network_id>* ids) {
  std::vector<network_rec> recs;
  std::vector<network_id> read_ids;
  std::string why;
  if (!read_wwiv5_networks(config, recs, read_ids, why)) return failed(why);
  if (ids != nullptr) *ids = std::move(read_ids);
  return recs;
}

result<std::vector<board_directory>> load_wwiv5_dirs(const bbs_config& config) {
  std::vector<board_directory> dirs;
  std::string why;
  if (!read_wwiv5_dirs(config, dirs, why)) return failed(why);
  return dirs;
}

// Collects the sub types that network netnum has in subs.json, in file order and with repeats
// kept. On failure stypes may hold the ones found so far, so its content counts only after a true
// return.
bool load_wwiv5_sub_types(const bbs_board& board, int netnum,
                          std::vector<std::string>& stypes, std::string& why) {
  stypes.clear();
  json_file f{board.data_dir() + "subs.json", {}, why};
  if (!f.load()) return false;
  const json* list = f.array(f.doc, "", "subs");
  if (list == nullptr) return false;
  for (size_t i = 0; i < list->size(); ++i) {
    const json& s = (*list)[i];
    const std::string at = "subs[" + std::to_string(i) + "]";
    if (!f.object(s, at)) return false;
    if (!s.contains("nets")) continue;  // a local sub
    const json* nets = f.array(s, at + ".", "nets");
    if (nets == nullptr) return false;
    for (size_t k = 0; k < nets->size(); ++k) {
      const std::string net_at = at + ".nets[" + std::to_string(k) + "]";
      const json& n = (*nets)[k];
      if (!f.object(n, net_at)) return false;
      // Both fields are checked before the network is compared, so a malformed entry of another
      // network also fails the read.
      std::string stype;
      uint32_t num = 0;
      if (!f.text(n, net_at + ".", "stype", text_max, stype) ||
          !f.number(n, net_at + ".", "net_num", 65535, num))
        return false;
      if (static_cast<int>(num) == netnum) stypes.push_back(stype);
    }
  }
  return true;
}

// The return value tells whether subs.json could be read, carried whether the type was found. On
// failure carried is left untouched; a network without subs gives false.
bool wwiv5_sub_type_carried(const bbs_board& board, int netnum,
                            std::string_view stype, bool& carried,
                            std::string& why) {
  std::vector<std::string> stypes;
  if (!load_wwiv5_sub_types(board, netnum, stypes, why)) return false;
  carried = std::any_of(
      stypes.begin(), stypes.end(),
      [stype](const std::string& s) { return same_name(s, stype); });
  return true;
}

// A directory given in the settings takes precedence over the tag, and a 4.x board has no tags to
// go by. An area with neither directory nor tag is not looked up either.
bool filed_by_tag(const bbs_board& board, const area_setting& a) {
  return board.wwiv5() && !a.directory_given && !a.tag.empty();
}

namespace {

// A network as a binding names it: its name, else the uuid itself.
std::string network_shown(const bbs_board& board, const std::string& uuid) {
  // A negative number means that no network has this uuid. The raw uuid is then shown, as it is
  // what the sysop can search for in dirs.json.
  const int n = board.network_of_uuid(uuid);
  if (n >= 0) return board.network_ids[static_cast<size_t>(n)].name;
  return uuid;
}

}  // namespace

std::vector<board_binding> board_bindings(const bbs_board& board) {
  std::vector<board_binding> out;
  if (!board.wwiv5()) return out;
  // Where each (network, tag) stands in out: a board has hundreds.
  std::unordered_map<std::string, size_t> at;
  for (size_t d = 0; d < board.directories.size(); ++d)
    for (const area_tag_binding& b : board.directories[d].area_tags) {
      if (b.tag.empty()) continue;
      auto [place, fresh] =
          at.try_emplace(b.net_uuid + '\n' + upcase(b.tag), out.size());
      auto same = out.begin() + static_cast<std::ptrdiff_t>(place->second);
      if (fresh) {
        board_binding n;
        n.tag = b.tag;
        n.net_uuid = b.net_uuid;
        n.network = board.network_of_uuid(b.net_uuid);
        n.network_name = network_shown(board, b.net_uuid);
        n.description = without_display_codes(board.directories[d].name);
        if (n.description.size() > 56) n.description.resize(56);
        out.push_back(std::move(n));
        same = out.end() - 1;
      }
      if (std::find(same->dirs.begin(), same->dirs.end(),
                    static_cast<int>(d)) == same->dirs.end())
        same->dirs.push_back(static_cast<int>(d));
    }
  // A binding that names no network binds its tag for every network: its
  // directories are those of each network's binding of the tag too.
  for (auto any = out.begin(); any != out.end();) {
    bool merged = false;
    if (any->net_uuid.empty())
      for (board_binding& o : out)
        if (!o.net_uuid.empty() && same_name(o.tag, any->tag)) {
          for (int d : any->dirs)
            if (std::find(o.dirs.begin(), o.dirs.end(), d) == o.dirs.end())
              o.dirs.push_back(d);
          merged = true;
        }
    any = merged ? out.erase(any) : any + 1;
  }
  return out;
}

std::vector<board_binding> board_bindings_of(const bbs_board& board,
                                             int netnum) {
  std::vector<board_binding> out;
  for (board_binding& b : board_bindings(board))
    if (b.network == netnum) out.push_back(std::move(b));
  return out;
}

namespace {

// Whether the [AREAS] entry e speaks of binding b: its tag, and its
// network when it names one.
bool entry_of(const bbs_board& board, const area_setting& e,
              const board_binding& b) {
  if (!same_name(e.tag, b.tag)) return false;
  if (!e.network_given) return true;
  const int n = board.network_named(e.network);
  return n >= 0 ? n == b.network : same_name(e.network, b.network_name);
}

}  // namespace

void add_board_areas(const bbs_board& board, settings& s) {
  if (!board.wwiv5()) return;
  std::vector<area_setting> entries = std::move(s.areas);
  s.areas.clear();
  std::vector<bool> used(entries.size(), false);
  std::vector<area_setting> from_board;
  for (const board_binding& b : board_bindings(board)) {
    area_setting a;
    a.tag = b.tag;
    a.description = b.description;
    a.from_board = true;
    a.net_uuid = b.net_uuid;
    a.network = b.net_uuid.empty() ? "" : b.network_name;
    // The last entry of the tag counts, as the last area of a tag does.
    int by = -1;
    for (size_t i = 0; i < entries.size(); ++i)
      if (!entries[i].tag.empty() && entry_of(board, entries[i], b))
        by = static_cast<int>(i);
    if (by >= 0) {
      area_setting& e = entries[static_cast<size_t>(by)];
      // An entry with its own directory takes the tag's place.
      if (e.directory_given) continue;
      used[static_cast<size_t>(by)] = true;
      // The tag as the sysop spelled it, which tickets read by line
      // number must match exactly.
      a.tag = e.tag;
      a.number = e.number;
      if (!e.description.empty()) a.description = e.description;
      a.replaces = e.replaces;
      a.network_given = e.network_given;
      a.accept = e.accept;
      a.filed = e.filed;
      s.areas.push_back(std::move(a));
    } else {
      from_board.push_back(std::move(a));
    }
  }
  // The areas of [AREAS] first, in their order: those no binding took as
  // its own, then each binding an entry gave its settings, at its entry's
  // place.
  std::vector<area_setting> merged;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!used[i]) {
      // An earlier entry of a tag a later one gave its settings to is
      // shadowed, as an earlier area of a tag is.
      const area_setting& e = entries[i];
      bool shadowed = false;
      for (size_t j = i + 1; j < entries.size(); ++j)
        shadowed = shadowed || (used[j] && same_name(entries[j].tag, e.tag) &&
                                !e.directory_given && !e.network_given);
      if (!shadowed) merged.push_back(std::move(entries[i]));
      continue;
    }
    for (area_setting& a : s.areas)
      if (a.number == entries[i].number && !a.tag.empty())
        merged.push_back(std::move(a));
  }
  for (area_setting& a : from_board) merged.push_back(std::move(a));
  s.areas = std::move(merged);
  // One tag on two networks: each area's work file has a name of its own.
  std::unordered_map<std::string, std::vector<area_setting*>> of_tag;
  for (area_setting& a : s.areas) of_tag[upcase(a.tag)].push_back(&a);
  for (auto& [tag, same] : of_tag)
    for (area_setting* a : same)
      for (const area_setting* o : same)
        if (!same_name(o->network, a->network)) a->work_network = a->network;
}

area_binding bind_area(const bbs_board& board, const area_setting& a) {
  return bind_area(board, a,
                   filed_by_tag(board, a)
                       ? board.area_tag_bindings(a.tag)
                       : std::vector<std::pair<int, std::string>>{});
}

area_binding bind_area(const bbs_board& board, const area_setting& a,
                       const std::vector<std::pair<int, std::string>>& all) {
  area_binding out;
  if (!filed_by_tag(board, a)) {
    out.directory = a.directory;
    return out;
  }
  std::string uuid;  // of the network whose bindings count
  if (a.from_board) {
    uuid = a.net_uuid;
    out.network = a.network;
  } else if (!a.network.empty()) {
    const int n = board.network_named(a.network);
    if (n < 0) {
      out.why = area_binding::fault::unknown_network;
      return out;
    }
    out.network = board.network_ids[static_cast<size_t>(n)].name;
    uuid = board.network_ids[static_cast<size_t>(n)].uuid;
  } else {
    std::vector<std::string> uuids;
    for (const auto& [dir, net] : all)
      if (!net.empty() &&
          std::find(uuids.begin(), uuids.end(), net) == uuids.end())
        uuids.push_back(net);
    if (uuids.size() > 1) {
      out.why = area_binding::fault::two_networks;
      for (const std::string& net : uuids)
        out.networks.push_back(network_shown(board, net));
      return out;
    }
    if (!uuids.empty()) {
      uuid = uuids[0];
      if (board.network_of_uuid(uuid) >= 0)
        out.network = network_shown(board, uuid);
    }
  }
  // A binding that names no network binds the tag for every network.
  for (const auto& [dir, net] : all)
    if ((net == uuid || net.empty()) &&
        std::find(out.dirs.begin(), out.dirs.end(), dir) == out.dirs.end())
      out.dirs.push_back(dir);
  if (out.dirs.empty()) {
    out.why = area_binding::fault::unbound;
  } else if (out.dirs.size() > 1) {
    out.why = area_binding::fault::two_directories;
  } else {
    out.directory = static_cast<int16_t>(out.dirs[0]);
  }
  return out;
}

}  // namespace vantok
