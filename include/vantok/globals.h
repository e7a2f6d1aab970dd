// The run's global tables: the BBS's records, the area table and the
// settings. Start-up fills them once; afterwards they are only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vantok/records.h"

namespace vantok {

constexpr int max_areas = 25;

// The kind of board in the main directory: it decides which files are read
// and in which case and form files are written. Everything else reads the
// same tables for both.
enum class board_kind { wwiv4, wwiv5 };
extern board_kind board;

extern bbs_config syscfg;
extern network_rec* net_networks;  // net_num_max records (4.x: at least one)
extern int16_t net_num_max;
extern dir_rec* directories;  // num_dirs records
extern uint16_t num_dirs;
// The most files each directory may list, by directory number: filled on a
// WWIV 5 board; empty on a 4.x board, whose directories have no limit of
// their own.
extern std::vector<uint32_t> dir_maxfiles;

// Tags are at most 8 characters when tickets are read by line number, at
// most 20 when they are read by keyword.
constexpr int tag_max = 20;
extern char areas[max_areas][tag_max + 1];
extern char desc[max_areas][81];    // descriptions, at most 56 characters
extern int16_t areadir[max_areas];  // WWIV directory numbers
// Whether VANTOK.INI gave the area's directory (AREAnDIR with a value);
// on a WWIV 5 board an area without one is filed by its area tag.
extern bool areadir_given[max_areas];
extern int16_t num_areas;
extern char na[4];
extern char tickdir[81];  // ends with a backslash, or empty
extern char sub[81];
extern char net[81];
extern int16_t net_num;
extern char node[81];
// Days a ticket may wait for its file before it is refused ([MAIN]
// KEEPDAYS, 14 when not set).
extern int32_t keep_days;
// Seconds a received file must have been unchanged before it is filed
// ([MAIN] SETTLE, 30 when not set): a file still arriving waits.
extern int32_t settle_seconds;
// The most tickets handled as one batch (tests set it lower).
extern size_t batch_tickets;
// POSTED = REMOVE: an area's work file goes once it is posted in full.
extern bool remove_posted;


// How tickets are read ([MAIN] TICKETS): by line number, as the oldest
// writers lay them out (what an absent key means), or by keyword.
enum class ticket_reading { lines, keywords };
extern ticket_reading tickets;
// [MAIN] DIZ = YES: a ZIP file's FILE_ID.DIZ describes a ticket that does
// not describe its file.
extern bool diz;
// [AREAS] AREAnREPLACES = YES: a ticket's Replaces is honoured in area n.
extern bool area_replaces[max_areas];
// [LINKS]: one "address = password" per uplink. With entries, every ticket
// must come from one of them with its password.
struct link_rec {
  std::string address;
  std::string password;
};
extern std::vector<link_rec> links;

// Today's local date as MM/DD/YY.
extern char date[9];
// The local date of t as MM/DD/YY into out (9 bytes).
void format_date(char* out, int64_t t);

// The directory record of a WWIV directory number, or nullptr when the
// number selects none.
const dir_rec* find_dir(int dirnum);
// The network record of a network number, or nullptr.
const network_rec* find_network(int netnum);

}  // namespace vantok
