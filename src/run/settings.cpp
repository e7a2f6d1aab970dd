// VANTOK.INI into the settings value.
#include "vantok/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/ini.h"
#include "vantok/kit.h"
#include "vantok/run.h"
#include "vantok/text.h"

namespace vantok {
namespace {

// A count of [MAIN]: the default when the key is missing or empty, never
// below 0.
int32_t setting_number(ini_info* ini, const char* key, int32_t fallback) {
  char text[12] = "";
  read_ini_string(ini, "MAIN", key, text, 10);
  if (text[0] == '\0') return fallback;
  int32_t v = text_number(text);
  return v < 0 ? 0 : v;
}

// [MAIN] TICKETS: LINES or KEYWORDS. Absent, a WWIV 5 board's tickets are
// read by keyword (so Size and Crc are checked); a 4.x board's by line
// number.
ticket_reading read_tickets_setting(ini_info& ini, board_kind kind,
                                    std::string& written,
                                    std::vector<std::string>& out) {
  char value[16] = "";
  read_ini_string(&ini, "MAIN", "TICKETS", value, 15);
  written = value;
  if (same_name(value, "KEYWORDS")) return ticket_reading::keywords;
  if (value[0] == '\0')
    return kind == board_kind::wwiv5 ? ticket_reading::keywords
                                     : ticket_reading::lines;
  if (!same_name(value, "LINES"))
    out.push_back(
        strf("VANTOK.INI: TICKETS = %s is neither LINES nor KEYWORDS; "
             "tickets are read by line number, set TICKETS in [MAIN] to one "
             "of them.",
             value));
  return ticket_reading::lines;
}

// [MAIN] CHARSET: AUTO (also when absent), UTF-8 or CP437.
ticket_charset read_charset_setting(ini_info& ini,
                                    std::vector<std::string>& out) {
  char value[16] = "AUTO";
  read_ini_string(&ini, "MAIN", "CHARSET", value, 15);
  if (same_name(value, "UTF-8")) return ticket_charset::utf8;
  if (same_name(value, "CP437")) return ticket_charset::cp437;
  if (value[0] != '\0' && !same_name(value, "AUTO"))
    out.push_back(
        strf("VANTOK.INI: CHARSET = %s is none of AUTO, UTF-8 and CP437; "
             "a ticket's texts are taken as UTF-8 when they are well-formed "
             "UTF-8, else as CP437, set CHARSET in [MAIN] to one of them.",
             value));
  return ticket_charset::automatic;
}

// A YES or NO key, NO when absent; anything else reads as NO.
bool read_yes(ini_info& ini, const char* section, const char* key,
              std::vector<std::string>& out) {
  const std::optional<bool> v = read_ini_boolean(&ini, section, key, "NO");
  if (!v)
    out.push_back(
        strf("VANTOK.INI: %s in [%s] is neither YES nor NO; it "
             "reads as NO.",
             key, section));
  return v.value_or(false);
}

// The values of a section's keys by the key in capitals: the first line of
// a key counts, as a read of the key finds it.
using key_index = std::unordered_map<std::string, const std::string*>;
key_index index_keys(const std::vector<setting_line>& lines) {
  key_index keys;
  for (const setting_line& l : lines) keys.emplace(upcase(l.key), &l.value);
  return keys;
}

// The lines of the settings that make a run file nothing or file into the
// wrong place, once the keys are read.
void area_findings(const settings& s, board_kind kind,
                   const key_index& area_keys, const char* posted,
                   std::vector<std::string>& out) {
  const int num_areas = s.area_count();
  // A WWIV 5 board's own bindings are areas too: the start-up tells.
  if (num_areas <= 0 && kind != board_kind::wwiv5)
    out.push_back(
        "VANTOK.INI: no areas ([AREAS] #OFAREAS is missing or 0); every "
        "ticket is renamed to .BAD, set #OFAREAS and the AREAn keys.");
  for (int n = 1; n <= num_areas; ++n) {
    const std::string key = strf("AREA%dDIR", n);
    bool number = false;
    if (const auto it = area_keys.find(key); it != area_keys.end()) {
      const char* v = it->second->c_str();
      while (*v == ' ' || *v == '\t') ++v;
      if (*v == '+' || *v == '-') ++v;
      number = *v >= '0' && *v <= '9';
    }
    // A WWIV 5 board files an area without one by its area tag.
    const bool by_tag =
        kind == board_kind::wwiv5 && !s.areas[n - 1].directory_given;
    if (!number && !by_tag)
      out.push_back(
          strf("VANTOK.INI: %s is missing or holds no number; the "
               "files of the area %s go into directory 0, set %s "
               "in [AREAS].",
               key.c_str(), s.areas[n - 1].tag.c_str(), key.c_str()));
  }
  if (posted[0] != '\0' && !same_name(posted, "KEEP") &&
      !same_name(posted, "REMOVE"))
    out.push_back(
        strf("VANTOK.INI: POSTED = %s is neither KEEP nor REMOVE; "
             "work files are kept, set POSTED in [MAIN] to one of "
             "them.",
             posted));
}

// The text of a key of [MAIN] or [AREAS], at most max characters.
std::string read_text(ini_info& ini, const char* section, const char* key,
                      size_t max) {
  char text[81] = "";
  read_ini_string(&ini, section, key, text, static_cast<int>(max));
  return text;
}

// A command of ACCEPT or FILED, as long as a line may hold one.
std::string read_command(ini_info& ini, const char* section, const char* key) {
  char text[256] = "";
  read_ini_string(&ini, section, key, text, sizeof text - 1);
  return text;
}

// [MAIN]: where tickets are, how they are read and what is posted where.
void read_main(ini_info& ini, board_kind kind, settings& s, std::string& posted,
               std::vector<std::string>& out) {
  s.sub_type =
      read_text(ini, "MAIN", "SUBTYPE",
                kind == board_kind::wwiv5 ? wwiv5_sub_type_max : sub_type_max);
  s.netnum_text = read_text(ini, "MAIN", "NETNUM", 2);
  s.node = static_cast<uint16_t>(
      text_number(read_text(ini, "MAIN", "NODENUM", 5).c_str()));
  s.tick_dir = read_text(ini, "MAIN", "TICKDIR", 70);
  s.work_dir = read_text(ini, "MAIN", "WORKDIR", 70);
  posted = read_text(ini, "MAIN", "POSTED", 6);
  s.posted_text = posted;
  // Without the key the start-up decides by the work directory.
  s.remove_posted = same_name(posted.c_str(), "REMOVE");
  s.keep_days = setting_number(&ini, "KEEPDAYS", 14);
  s.settle_seconds = setting_number(&ini, "SETTLE", 30);
  s.live_wait_minutes = setting_number(&ini, "LIVEWAIT", 10);
  s.reentry_hours = setting_number(&ini, "REENTRY", 24);
  s.reading = read_tickets_setting(ini, kind, s.tickets_text, out);
  s.diz = read_yes(ini, "MAIN", "DIZ", out);
  s.autoadd = read_yes(ini, "MAIN", "AUTOADD", out);
  s.charset = read_charset_setting(ini, out);
  s.uploader = read_text(ini, "MAIN", "UPLOADER", 80);
  if (s.uploader.empty()) s.uploader = default_uploader;
  s.accept = read_command(ini, "MAIN", "ACCEPT");
  s.filed = read_command(ini, "MAIN", "FILED");
  s.hook_seconds = setting_number(&ini, "HOOKTIME", default_hook_seconds);
  if (s.hook_seconds < 1) s.hook_seconds = 1;
  const int32_t notify = setting_number(&ini, "NOTIFY", 1);
  s.notify_user = static_cast<uint16_t>(notify);
  if (notify > 0xFFFF) {
    s.notify_user = 1;
    out.push_back(
        strf("VANTOK.INI: NOTIFY = %ld is no user number (1 to 65535); the "
             "sysop, user 1, is mailed: set NOTIFY in [MAIN] to a user's "
             "number, or 0 for no mail.",
             static_cast<long>(notify)));
  }
  s.strict_to = read_yes(ini, "MAIN", "STRICTTO", out);
  const std::string addresses = read_text(ini, "MAIN", "ADDRESS", 80);
  for (size_t at = 0; at < addresses.size();) {
    const size_t end = addresses.find_first_of(" ,\t", at);
    const std::string one = addresses.substr(at, end - at);
    if (!one.empty()) s.addresses.push_back(one);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  for (const setting_line& l : section_keys(ini.text, "LINKS"))
    s.links.push_back({l.key, l.value});
  for (const setting_line& l : section_keys(ini.text, "FILEECHOS"))
    s.echo_lists.push_back({l.key, l.value});
  for (const setting_line& l : section_keys(ini.text, "ACCEPT"))
    s.accept_by_tag.push_back({l.key, l.value});
  for (const setting_line& l : section_keys(ini.text, "FILED"))
    s.filed_by_tag.push_back({l.key, l.value});
}

// [AREAS]: #OFAREAS (at most its three digits) and the areas it names.
// The keys are looked up in the lines of the section, read once: the first
// line of a key counts, as a read of the key finds it, and a missing key
// is not added to the text.
int32_t read_areas(ini_info& ini, board_kind kind, settings& s,
                   const key_index& keys, std::vector<std::string>& out) {
  int32_t wanted = text_number(read_text(ini, "AREAS", "#OFAREAS", 3).c_str());
  if (wanted < 0) wanted = 0;
  const int count = std::min<int32_t>(wanted, max_areas);
  auto value = [&keys](const std::string& key, size_t max) {
    const auto it = keys.find(key);
    if (it == keys.end()) return std::string();
    return it->second->substr(0, max);
  };
  for (int n = 1; n <= count; ++n) {
    area_setting a;
    const std::string key = strf("AREA%d", n);
    a.number = n;
    a.tag = value(key, s.reading == ticket_reading::lines ? 8
                       : kind == board_kind::wwiv5        ? wwiv5_tag_max
                                                          : tag_max);
    a.description = value(key + "DESC", 56);
    // Read for every area, so none inherits the previous one's number.
    const std::string number = value(key + "DIR", 3);
    a.directory = static_cast<int16_t>(text_number(number.c_str()));
    a.directory_given = !number.empty();
    const std::string replaces = value(key + "REPLACES", 50);
    const std::optional<bool> yes =
        replaces.empty() ? std::optional<bool>(false)
        : same_name(replaces, "YES") || same_name(replaces, "TRUE") ||
                replaces == "1"
            ? std::optional<bool>(true)
        : same_name(replaces, "NO") || same_name(replaces, "FALSE") ||
                replaces == "0"
            ? std::optional<bool>(false)
            : std::nullopt;
    if (!yes)
      out.push_back(
          strf("VANTOK.INI: %sREPLACES in [AREAS] is neither YES nor NO; it "
               "reads as NO.",
               key.c_str()));
    a.replaces = yes.value_or(false);
    a.network = value(key + "NET", 80);
    a.network_given = !a.network.empty();
    if (kind == board_kind::wwiv4 && a.network_given)
      out.push_back(
          strf("VANTOK.INI: %sNET = %s is ignored on a WWIV 4.x board, "
               "which binds no tags to networks; remove it.",
               key.c_str(), a.network.c_str()));
    if (kind == board_kind::wwiv4) a.network.clear();
    s.numbered_tags.push_back(a.tag);
    a.accept = value(key + "ACCEPT", 255);
    a.filed = value(key + "FILED", 255);
    s.areas.push_back(std::move(a));
  }
  return wanted;
}

}  // namespace

std::vector<std::string> bind_tag_hooks(settings& s) {
  std::vector<std::string> out;
  const struct {
    const char* section;
    const std::vector<tag_command>& keys;
    std::string area_setting::*own;
  } hooks[] = {{"ACCEPT", s.accept_by_tag, &area_setting::accept},
               {"FILED", s.filed_by_tag, &area_setting::filed}};
  for (const auto& h : hooks) {
    std::vector<bool> used(h.keys.size(), false);
    for (area_setting& a : s.areas) {
      if (a.tag.empty()) continue;
      // TAG@network names one area exactly; a bare tag every area of it.
      const std::string key = area_key(a);
      int exact = -1, bare = -1;
      for (size_t i = 0; i < h.keys.size(); ++i) {
        if (same_name(h.keys[i].key, key))
          exact = static_cast<int>(i);
        else if (same_name(h.keys[i].key, a.tag))
          bare = static_cast<int>(i);
        else
          continue;
        used[i] = true;
      }
      const int by = exact >= 0 ? exact : bare;
      // AREAnACCEPT of the area's own entry stays first.
      if (by >= 0 && (a.*h.own).empty())
        a.*h.own = h.keys[static_cast<size_t>(by)].command;
    }
    // With AUTOADD a run may add the area of a tag no directory binds yet.
    for (size_t i = 0; i < h.keys.size() && !s.autoadd; ++i)
      if (!used[i])
        out.push_back(strf(
            "VANTOK.INI: %s in [%s] is the tag of no area, so its command "
            "runs for no file; write an area's tag (vantokutil areas lists "
            "them), or TAG@network for one network's area.",
            h.keys[i].key.c_str(), h.section));
  }
  return out;
}

result<settings> load_settings(const char* path, board_kind kind,
                               std::vector<std::string>* findings) {
  settings s;
  std::vector<std::string> scratch;
  std::vector<std::string>& out = findings ? *findings : scratch;
  // Without the file nothing is made: the run refuses to start (its tick
  // directory would be the main directory), and says why.
  if (!exist(path)) {
    s.no_file = true;
    if (kind == board_kind::wwiv5) s.reading = ticket_reading::keywords;
    return s;
  }

  ini_info ini;
  if (result<void> opened = open_ini_file(path, &ini, settings_load_limit);
      !opened)
    return failure{opened.error().err,
                   strf("%s can be neither read nor created", path)};
  bool blank = true;
  for (const char* c = ini.text; *c != '\0' && blank; ++c)
    blank = *c == ' ' || (*c >= '\t' && *c <= '\r');
  s.no_file = blank;
  const bool missing = false;
  // Taken before the reads, which insert the defaults of missing keys.
  const std::vector<std::string> sections = section_findings(ini.text);
  const std::vector<setting_line> main_keys = section_keys(ini.text, "MAIN");
  const std::vector<setting_line> area_keys = section_keys(ini.text, "AREAS");

  std::string posted;
  read_main(ini, kind, s, posted, out);
  const key_index area_index = index_keys(area_keys);
  const int32_t wanted = read_areas(ini, kind, s, area_index, out);
  if (kind == board_kind::wwiv5 && !s.addresses.empty())
    out.push_back(
        "VANTOK.INI: ADDRESS in [MAIN] is ignored on a WWIV 5 board, whose "
        "addresses are its FTN networks' fido_address in networks.json; "
        "remove it.");
  free_ini_info(&ini);
  s.net_num = static_cast<int16_t>(text_number(s.netnum_text.c_str()));

  if (!missing && !blank) {
    out.insert(out.end(), sections.begin(), sections.end());
    std::vector<std::string> keys =
        key_findings(main_keys, area_keys, static_cast<int>(wanted));
    out.insert(out.end(), keys.begin(), keys.end());
    area_findings(s, kind, area_index, posted.c_str(), out);
  }
  return s;
}

}  // namespace vantok
