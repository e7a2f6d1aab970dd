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
#include "vantok/globals.h"
#include "vantok/kit.h"
#include "vantok/run.h"
#include "vantok/test_hooks.h"

using namespace vantok;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  od_reset_for_tests();
  ::mkdir((fuzz::scratch_dir() + "/DATA").c_str(), 0755);
  return 0;
}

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

  std::string why;
  FUZZ_CHECK(load_config((dir + "/CONFIG.DAT").c_str(), why));
  FUZZ_CHECK(std::strlen(syscfg.data_dir) <= bbs_text_max);
  FUZZ_CHECK(std::strlen(syscfg.temp_dir) <= bbs_text_max);
  FUZZ_CHECK(std::strlen(syscfg.system_name) <= bbs_text_max);
  FUZZ_CHECK(std::memcmp(&syscfg, config.data(),
                         std::min(config.size(), size_t{204})) == 0);

  // The data directory the bytes name is not the fuzzer's to read.
  set_field(syscfg.data_dir, dir + "/DATA/");
  FUZZ_CHECK(load_networks(why));
  size_t whole = networks.size() / sizeof(network_rec);
  FUZZ_CHECK(net_num_max == (whole == 0 ? 1 : static_cast<int16_t>(whole)));
  for (int i = 0; i < net_num_max; ++i) {
    const network_rec& n = net_networks[i];
    FUZZ_CHECK(fuzz::ends_inside(n.name) && fuzz::ends_inside(n.data_dir));
    FUZZ_CHECK(std::strchr(n.name, ' ') == nullptr);
    FUZZ_CHECK(find_network(i) == &n);
  }
  FUZZ_CHECK(find_network(-1) == nullptr);
  FUZZ_CHECK(find_network(net_num_max) == nullptr);

  FUZZ_CHECK(load_dirs(why));
  FUZZ_CHECK(num_dirs == dirs.size() / sizeof(dir_rec));
  for (int i = 0; i < num_dirs; ++i) {
    FUZZ_CHECK(fuzz::ends_inside(directories[i].dbname));
    FUZZ_CHECK(fuzz::ends_inside(directories[i].path));
    FUZZ_CHECK(find_dir(i) == &directories[i]);
  }
  FUZZ_CHECK(find_dir(-1) == nullptr && find_dir(num_dirs) == nullptr);

  result<settings> loaded = load_settings((dir + "/VANTOK.INI").c_str(),
                                          board_kind::wwiv4, false);
  FUZZ_CHECK(loaded.ok() == (ini.size() < static_cast<size_t>(60000)));
  if (!loaded) return 0;
  const settings& s = *loaded;
  FUZZ_CHECK(s.area_count() >= 0 && s.area_count() <= max_areas);
  for (const area_setting& a : s.areas)
    FUZZ_CHECK(a.tag.size() <= (s.reading == ticket_reading::keywords
                                    ? static_cast<size_t>(tag_max)
                                    : 8u) &&
               a.description.size() <= 56);
  FUZZ_CHECK(s.area(s.area_count()).tag.empty() &&
             s.area(s.area_count()).directory == 0);
  FUZZ_CHECK(s.tick_dir.size() <= 70 && s.sub_type.size() <= 8 &&
             s.netnum_text.size() <= 2);
  return 0;
}
