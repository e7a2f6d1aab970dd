// What VANTOK.INI says, as one value: loaded once by the start-up
// (load_run), its areas bound there to the board's directories, then only
// read by every layer it is passed to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vantok/records.h"

namespace vantok {

// The most areas #OFAREAS may name (its three digits). A WWIV 5 board's
// own bindings add to them without a limit of their own.
constexpr int max_areas = 999;
constexpr size_t default_batch_tickets = 2000;

// Tags are at most 8 characters when tickets are read by line number, at
// most 20 when they are read by keyword; a WWIV 5 board's editor takes
// tags of up to 60, and so does VANTOK there.
constexpr int tag_max = 20;
constexpr int wwiv5_tag_max = 60;
// SUBTYPE: a 4.x board's sub type is a number; on a WWIV 5 board it is a
// text, up to 7 characters on a WWIV-type network and the echo tag, up to
// 40, on an FTN-type one.
constexpr int sub_type_max = 8;
constexpr int wwiv5_sub_type_max = 40;

// How tickets are read ([MAIN] TICKETS): by line number, as the oldest
// writers lay them out (what an absent key means), or by keyword.
enum class ticket_reading { lines, keywords };

// What code page a ticket's texts are in ([MAIN] CHARSET): UTF-8 when the
// whole ticket is well-formed UTF-8 beyond ASCII, else code page 437 (what
// an absent key means); or always the one, or always the other.
enum class ticket_charset { automatic, utf8, cp437 };

// [LINKS]: one "address = password" per uplink. With entries, every ticket
// must come from one of them with its password.
struct link_rec {
  std::string address;
  std::string password;
};

// [FILEECHOS]: "network = file", a network's file-echo list (TAG and
// description a line) by the network's name as networks.json has it; the
// file relative to the network's data directory unless it begins with '/'.
struct echo_list_setting {
  std::string network;
  std::string file;
};

// [ACCEPT] or [FILED]: "key = command", the command of the areas an area
// key (area_key: TAG, or TAG@network for that network's area alone)
// names; NONE for none. A WWIV 5 board binds its areas by tag, so this is
// how an area [AREAS] does not number gets a command of its own.
struct tag_command {
  std::string key;
  std::string command;
};

// One area: of [AREAS], or on a WWIV 5 board a tag that a directory of
// dirs.json binds for a network, with the settings of the [AREAS] entry
// of that tag (and network) when there is one.
struct area_setting {
  std::string tag;          // AREAn
  std::string description;  // AREAnDESC, at most 56 characters
  // The WWIV directory number (AREAnDIR); on a WWIV 5 board an area without
  // one gets the directory that binds its tag, or -1 (none, or more than
  // one), which selects no directory.
  int16_t directory = 0;
  bool directory_given = false;  // AREAnDIR has a value
  bool replaces = false;         // AREAnREPLACES = YES: Replaces honoured
  // AREAnNET: on a WWIV 5 board, the network (its name in networks.json)
  // whose area tags bind this area's tag; "" for the one network whose
  // bindings hold it.
  std::string network;
  // Filed by its tag yet bound to no one directory: why, for the refusal
  // of each of its tickets; "" otherwise.
  std::string unbound;
  // n of the AREAn whose settings it has; 0 for an area of the board's
  // alone.
  int number = 0;
  bool network_given = false;  // AREAnNET has a value
  // An area of the board: the uuid its binding gives ("" binds the tag for
  // every network); network is then that network's name, else the uuid.
  bool from_board = false;
  std::string net_uuid;
  // The network its work file is named by: its own when another area has
  // its tag for another network, else "" (the file is <tag>.TMP).
  std::string work_network;
  // AREAnACCEPT, AREAnFILED, else those [ACCEPT] and [FILED] give its key:
  // the area's own commands in place of [MAIN]'s; "" for [MAIN]'s, NONE for
  // none in this area.
  std::string accept;
  std::string filed;
};

// The seconds a command of ACCEPT or FILED may run before it is killed
// (HOOKTIME): long enough for a virus scanner on a large archive.
constexpr int32_t default_hook_seconds = 300;

// What names an area wherever it must be found again (the journal, the
// notes): its tag, and @network for an area of one network. Stable while
// the tag stays bound for that network, whatever else dirs.json holds.
inline std::string area_key(const area_setting& a) {
  return a.network.empty() ? a.tag : a.tag + "@" + a.network;
}

struct settings {
  // #OFAREAS of them (max_areas at most); on a WWIV 5 board those and
  // every binding of dirs.json.
  std::vector<area_setting> areas;
  std::string tick_dir;             // ends with a backslash, or empty
  // WORKDIR as written: the directory where the announcement work files
  // wait for /P; empty for the board's default (work_dir_of decides).
  std::string work_dir;
  std::string netnum_text;  // NETNUM as written
  int16_t net_num = 0;      // the network announcements go to
  uint16_t node = 0;        // NODENUM: the system they go to (4.x)
  std::string sub_type;     // SUBTYPE
  // POSTED = REMOVE: an area's work file goes once it is posted in full.
  bool remove_posted = false;
  // Days a ticket may wait for its file before it is refused (KEEPDAYS).
  int32_t keep_days = 14;
  // Seconds a received file must have been unchanged before it is filed
  // (SETTLE): a file still arriving waits.
  int32_t settle_seconds = 30;
  // Minutes a ticket waits while a caller of WWIV 5 is in its area's
  // directory (LIVEWAIT; 0: it never waits).
  int32_t live_wait_minutes = 10;
  // Hours a filed file's record is checked for, and entered again when
  // another program's save dropped it (REENTRY; 0: never).
  int32_t reentry_hours = 24;
  ticket_reading reading = ticket_reading::lines;
  // DIZ = YES: an archive's FILE_ID.DIZ describes a ticket that does not
  // describe its file.
  bool diz = false;
  ticket_charset charset = ticket_charset::automatic;
  // UPLOADER as written (default_uploader when absent or empty): %o
  // stands for the ticket's Origin, %a for the area tag, %% for a '%'.
  std::string uploader = default_uploader;
  std::vector<link_rec> links;
  std::vector<echo_list_setting> echo_lists;
  // AUTOADD = YES: a ticket whose tag a network's file-echo list holds and
  // no directory binds gets a directory of its own before it is filed.
  bool autoadd = false;
  // ACCEPT: run for each received file before it is filed, a non-zero exit
  // refusing it; FILED: run for each file once it is filed. "" for none.
  std::string accept;
  std::string filed;
  std::vector<tag_command> accept_by_tag, filed_by_tag;
  int32_t hook_seconds = default_hook_seconds;  // HOOKTIME
  // STRICTTO = YES: a ticket whose To names none of this system's
  // addresses is refused, not only logged.
  bool strict_to = false;
  // [MAIN] ADDRESS on a 4.x board: this system's addresses, as written
  // (blanks or commas between them); a WWIV 5 board's are its networks'.
  std::vector<std::string> addresses;
  // VANTOK.INI is missing or holds nothing: no setting at all, so the
  // tick directory would be the main directory.
  bool no_file = false;
  // TICKETS and POSTED as written ("" when absent).
  std::string tickets_text, posted_text;
  // The tags of AREA1, AREA2, ... as written: a journal of an earlier
  // version names areas by these numbers.
  std::vector<std::string> numbered_tags;
  // The most tickets handled as one batch (tests set it lower).
  size_t batch_tickets = default_batch_tickets;

  // The area at index i; an empty one (no tag, no directory) for an index
  // no area has, as a journal written under other settings may hold.
  const area_setting& area(int i) const {
    static const area_setting none{};
    return i >= 0 && static_cast<size_t>(i) < areas.size() ? areas[i] : none;
  }
  // The ACCEPT or FILED command of the area at index i ("" for none).
  const std::string& accept_of(int i) const { return hook_of(area(i).accept, accept); }
  const std::string& filed_of(int i) const { return hook_of(area(i).filed, filed); }
  int area_count() const { return static_cast<int>(areas.size()); }
  // The area a key names (area_key); a key of a tag alone also finds the
  // one area of that tag. -1 when none.
  int area_of_key(std::string_view key) const {
    int tag_only = -1, tagged = 0;
    for (int i = 0; i < area_count(); ++i) {
      if (area_key(areas[i]) == key) return i;
      if (areas[i].tag == key) {
        tag_only = i;
        ++tagged;
      }
    }
    return tagged == 1 ? tag_only : -1;
  }

 private:
  static const std::string& hook_of(const std::string& own,
                                    const std::string& main) {
    static const std::string none;
    if (own.empty()) return main;
    return own.size() == 4 && (own[0] | 0x20) == 'n' && (own[1] | 0x20) == 'o' &&
                   (own[2] | 0x20) == 'n' && (own[3] | 0x20) == 'e'
               ? none
               : own;
  }
};

}  // namespace vantok
