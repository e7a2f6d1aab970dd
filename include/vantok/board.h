// The BBS as one value: its kind, its configuration, networks and file
// directories, and the one home of every path derived from them. The
// start-up (load_run) loads it once and binds it to the settings; afterwards
// it is only read.
//
// File names go in the board's own case and form. A 4.x board's names are
// looked up without regard to case; WWIV 5 on Linux opens each file in the
// one case it expects (lower case for what it makes), so on such a board
// VANTOK writes that case and nothing else counts as the file.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vantok/events.h"
#include "vantok/records.h"
#include "vantok/result.h"

namespace vantok {

// The kind of board in the main directory: it decides which files are read
// and in which case and form files are written. Everything else reads the
// same value for both.
enum class board_kind { wwiv4, wwiv5 };

// An area tag bound to a directory for one network (WWIV 5 shows it as
// TAG@network): one tag may bind different directories for different
// networks.
struct area_tag_binding {
  std::string tag;
  // The network's uuid; "" when dirs.json gives none: then it binds the
  // tag for every network.
  std::string net_uuid;
};

// An FTN address as networks write it: zone:net/node, then .point and
// @domain when given (3D, 4D, 5D). A point of 0 is no point.
struct ftn_address {
  uint16_t zone = 0, net = 0, node = 0, point = 0;
  std::string domain;  // "" when not given
};
// The address a text holds, its blanks at both ends ignored; a "Name,
// address" (as some To lines have it) gives the address after the last
// comma. Nothing when it is no address.
std::optional<ftn_address> parse_address(std::string_view text);
// The address as 3D or 4D text, with @domain when it has one.
std::string address_text(const ftn_address& a);
// Whether two addresses name one system: zone, net, node and point equal,
// and the domains too where both give one (without regard to case).
bool same_address(const ftn_address& a, const ftn_address& b);

// A WWIV 5 network's name in full (a network_rec holds 15 characters), its
// uuid ("" when it has none), its type and, on an FTN-type network, this
// board's address in it (fido.fido_address; nothing when not set or not an
// address).
struct network_id {
  std::string name;
  std::string uuid;
  std::string type;
  std::optional<ftn_address> address;
  std::string address_as_written;
  bool ftn() const { return type == "fido"; }
  // Whether addr is this network's: its domain, when it gives one, is the
  // domain of this board's address or the network's name.
  bool domain_fits(const ftn_address& addr) const;
};

// The paths a run has told of as having a file of another case beside them
// (bbs_board::file_there_noting_case), so that it tells each once, to the
// run's events (none: the note goes nowhere). The run owns one and binds it
// to its board.
class case_notes {
 public:
  explicit case_notes(const events* to = nullptr) : to_(to) {}
  // True the first time path is given.
  bool first(std::string_view path) {
    return told_.insert(std::string(path)).second;
  }
  void tell(std::string_view line) const {
    if (to_ != nullptr) to_->log(line);
  }

 private:
  const events* to_;
  std::set<std::string, std::less<>> told_;
};

// A file directory of the board.
struct board_directory {
  dir_rec rec{};
  // The most files its database may list (WWIV 5's maxfiles); a 4.x
  // board's directories have no limit of their own.
  std::optional<uint32_t> maxfiles;
  // The area tags that bind tickets to it (WWIV 5's area_tags).
  std::vector<area_tag_binding> area_tags;
  // Its name as users see it (WWIV 5's name, display codes and all).
  std::string name;
};

struct bbs_board {
  board_kind kind = board_kind::wwiv4;
  bbs_config config{};
  std::vector<network_rec> networks;  // 4.x: at least one once loaded
  // WWIV 5: each network's name and uuid as networks.json has them, by its
  // number; the area tags of the directories name their network by uuid,
  // the sysop by name.
  std::vector<network_id> network_ids;
  std::vector<board_directory> directories;
  // Where the announcement work files wait for /P, as a prefix: decided by
  // work_dir_of (src/run/workdir.cpp) alone, the board's default when
  // loaded and WORKDIR's once the start-up (load_run) has read the
  // settings.
  std::string work_dir;
  // The run's notes of what it logged as being in another case, bound by
  // the run that owns them; without notes every such look logs.
  case_notes* told = nullptr;

  bool wwiv5() const { return kind == board_kind::wwiv5; }
  // The data and temporary directories of the configuration, as prefixes.
  std::string data_dir() const;
  std::string temp_dir() const;

  // The directory record of a WWIV directory number, or nullptr when the
  // number selects none.
  const dir_rec* find_dir(int dirnum) const;
  // The network record of a network number, or nullptr.
  const network_rec* find_network(int netnum) const;
  // The directories whose area tags hold tag, compared without regard to
  // case, each with the uuid of the network it is bound for (a directory
  // bound for two networks comes twice); empty on a 4.x board.
  std::vector<std::pair<int, std::string>> area_tag_bindings(
      std::string_view tag) const;
  // area_tag_bindings of every tag at once, by the tag upcased: for a
  // run that binds hundreds of areas.
  std::unordered_map<std::string, std::vector<std::pair<int, std::string>>>
  area_tag_index() const;
  // The number of the network of that uuid, or of that name (without
  // regard to case); -1 when none has it.
  int network_of_uuid(std::string_view uuid) const;
  int network_named(std::string_view name) const;

  // dos_as_spelled on a WWIV 5 board, else 0: the open mode bit for files
  // that must have exactly the spelling given.
  unsigned spelling() const;
  // A file name as the board opens it: lower case on a WWIV 5 board, as
  // given on a 4.x board.
  std::string file_name(std::string_view name) const;
  // The extension of a directory's database: ".dir" on a WWIV 5 board,
  // ".DIR" on a 4.x board.
  const char* database_extension() const;
  // The name of a network's local inbound packet file: "local.net" on a
  // WWIV 5 board, "LOCAL.NET" on a 4.x board.
  const char* local_net_name() const;
  // Whether a file is at path in the board's spelling. On a WWIV 5 board a
  // file of the same name in another case is not it (WWIV never opens that
  // one), and this notes it: a line told to the run's case notes (told),
  // once per path and run; none when the board has no notes. The
  // board itself is not changed; the notes are the run's.
  bool file_there_noting_case(std::string_view path) const;

  // The paths derived from the board, each built here only; "" when the
  // number selects nothing.
  // A directory's database: <datadir><dbname>.DIR (WWIV 5: .dir).
  std::string database_path(int dirnum) const;
  // A directory's extended descriptions: <datadir><dbname>.EXT (WWIV 5:
  // .ext).
  std::string extended_path(int dirnum) const;
  // WWIV 5's allow list, <datadir>allow.dat; "" on a 4.x board.
  std::string allow_path() const;
  // What WWIV 5's instances are doing, <datadir>instance.dat; "" on 4.x.
  std::string instance_path() const;
  // A network's local inbound packet file, in its data directory.
  std::string local_net_path(int netnum) const;
  // An area's announcement work file: <work_dir><tag>.TMP, or
  // <tag>@<network>.TMP for an area of one network, each made a safe
  // name of one component (work_file_name).
  std::string work_path(std::string_view tag,
                        std::string_view network = {}) const;
};

// The name of an area's work file: the tag, and @network when given, each
// character that the file system or a shell could take for more than a
// name's letter written as %XX (its hex code), then ".TMP".
std::string work_file_name(std::string_view tag, std::string_view network);

// bbs_board::file_name and file_there_noting_case for code that knows only the
// kind (and the run's notes, told).
std::string board_file_name(board_kind kind, std::string_view name);
bool board_file_there_noting_case(board_kind kind, std::string_view path,
                                  case_notes* told);
// The same, telling a failure apart from absence: whether it is there, or
// the failure (naming path) when that cannot be told.
result<bool> board_file_look_noting_case(board_kind kind,
                                         std::string_view path,
                                         case_notes* told);

// The local date of t as the board writes dates, MM/DD/YY, into out (9
// bytes).
void format_date(char* out, int64_t t);

}  // namespace vantok
