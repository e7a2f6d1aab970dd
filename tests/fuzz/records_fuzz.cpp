// The BBS's record files and VANTOK.INI from arbitrary bytes: CONFIG.DAT,
// NETWORKS.DAT, DIRS.DAT and the settings loaded as at start-up. Every
// text of the tables must end inside its field, the tables must have the
// sizes the files give, the lookups must refuse numbers outside them, and
// the settings must fit the area table.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "hooks/test_hooks.h"
#include "vantok/board.h"
#include "vantok/ini.h"
#include "vantok/kit.h"
#include "vantok/run.h"

using namespace vantok;

// Runs once, before the first input. The DATA directory has to exist before the record files are
// put into it, and mkdir's result is ignored, so a directory that is already there does no harm.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  od_reset_for_tests();
  ::mkdir((fuzz::scratch_dir() + "/DATA").c_str(), 0755);
  return 0;
}

// One input is cut into four files in a fixed order: three strings of bounded random length, then
// whatever is left as the settings. Changing the order or the limits changes what a saved corpus
// input means.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string dir = fuzz::scratch_dir();
  std::string config = in.ConsumeRandomLengthString(6000);
  std::string networks = in.ConsumeRandomLengthString(3000);
  std::string dirs = in.ConsumeRandomLengthString(3000);
  std::string ini = in.ConsumeRemainingBytesAsString();
  fuzz::put_file(dir + "/CONFIG.DAT", config);
  fuzz::put_file(dir + "/DATA/NETWORKS.DAT", networks);
  fuzz::put_file(dir + "/DATA/DIRS.DAT", dirs);
  fuzz::put_file(dir + "/VANTOK.INI", ini);

  // Loading must succeed for whatever bytes the file holds, an empty or short one included.
  result<bbs_config> read = load_config((dir + "/CONFIG.DAT").c_str());
  FUZZ_CHECK(read.ok());
  bbs_board board;
  board.config = *read;
  const bbs_config& c = board.config;
  FUZZ_CHECK(std::strlen(c.data_dir) <= bbs_text_max);
  FUZZ_CHECK(std::strlen(c.temp_dir) <= bbs_text_max);
  FUZZ_CHECK(std::strlen(c.system_name) <= bbs_text_max);
  // Only bytes the file really had are compared: 50 for a 50-byte file, 204 at most. This has to
  // precede the change of data_dir below, since c refers to board.config itself.
  FUZZ_CHECK(std::memcmp(&c, config.data(),
                         std::min(config.size(), size_t{204})) == 0);

  // The data directory the bytes name is not the fuzzer's to read.
  set_field(board.config.data_dir, dir + "/DATA/");
  result<std::vector<network_rec>> nets = load_networks(board.config);
  FUZZ_CHECK(nets.ok());
  board.networks = *nets;
  // A partial record at the end is dropped by the division, and the count is capped at INT16_MAX.
  // A file without one whole record must still give one network, hence the 1 below.
  size_t whole = networks.size() / sizeof(network_rec);
  if (whole > INT16_MAX) whole = INT16_MAX;
  FUZZ_CHECK(board.networks.size() == (whole == 0 ? 1 : whole));
  const int net_count = static_cast<int>(board.networks.size());
  for (int i = 0; i < net_count; ++i) {
    const network_rec& n = board.networks[i];
    FUZZ_CHECK(fuzz::ends_inside(n.name) && fuzz::ends_inside(n.data_dir));
    FUZZ_CHECK(std::strchr(n.name, ' ') == nullptr);
    // Compares addresses, so the lookup must return the table's own element and not a copy.
    FUZZ_CHECK(board.find_network(i) == &n);
  }
  FUZZ_CHECK(board.find_network(-1) == nullptr);
  FUZZ_CHECK(board.find_network(net_count) == nullptr);

  result<std::vector<board_directory>> loaded_dirs = load_dirs(board.config);
  FUZZ_CHECK(loaded_dirs.ok());
  board.directories = *loaded_dirs;
  const int dir_count = static_cast<int>(board.directories.size());
  // Unlike the networks, no entry is made up here: an empty file gives no directories, and
  // find_dir(0) must then return null.
  FUZZ_CHECK(board.directories.size() == dirs.size() / sizeof(dir_rec));
  for (int i = 0; i < dir_count; ++i) {
    const dir_rec& r = board.directories[i].rec;
    FUZZ_CHECK(fuzz::ends_inside(r.dbname));
    FUZZ_CHECK(fuzz::ends_inside(r.path));
    FUZZ_CHECK(board.find_dir(i) == &r);
  }
  FUZZ_CHECK(board.find_dir(-1) == nullptr &&
             board.find_dir(dir_count) == nullptr);

  result<settings> loaded =
      load_settings((dir + "/VANTOK.INI").c_str(), board_kind::wwiv4);
  // Size alone decides: a text of exactly settings_load_limit bytes is already refused, and
  // malformed content never is.
  FUZZ_CHECK(loaded.ok() ==
             (ini.size() < static_cast<size_t>(settings_load_limit)));
  if (!loaded) return 0;
  const settings& s = *loaded;
  FUZZ_CHECK(s.area_count() >= 0 && s.area_count() <= max_areas);
  // The tag's limit depends on how tickets are read: tag_max for keywords, otherwise 8 characters.
  for (const area_setting& a : s.areas)
    FUZZ_CHECK(a.tag.size() <= (s.reading == ticket_reading::keywords
                                    ? static_cast<size_t>(tag_max)
                                    : 8u) &&
               a.description.size() <= 56);
  // One past the last area must read as an empty area with directory 0.
  FUZZ_CHECK(s.area(s.area_count()).tag.empty() &&
             s.area(s.area_count()).directory == 0);
  FUZZ_CHECK(s.tick_dir.size() <= 70 && s.sub_type.size() <= 8 &&
             s.netnum_text.size() <= 2);
  return 0;
}
