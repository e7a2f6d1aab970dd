// A WWIV 5 board's JSON files from arbitrary bytes: config.json,
// data/networks.json, data/dirs.json and data/subs.json loaded as at
// start-up. Each load either fills the tables, with every text ending
// inside its field and every directory a prefix, or gives a message that
// names its file; the tables keep the sizes the files give.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "hooks/test_hooks.h"
#include "vantok/globals.h"
#include "vantok/kit.h"
#include "vantok/run.h"

using namespace vantok;

namespace {

// Empty, or a directory prefix ending in its separator.
template <size_t N>
bool prefix(const char (&f)[N]) {
  size_t n = strnlen(f, N);
  return n == 0 || f[n - 1] == '/' || f[n - 1] == '\\';
}

// A failure's message names the file and ends its line.
bool names(const std::string& why, const std::string& path) {
  return why.find(path) != std::string::npos && !why.empty() &&
         why.back() == '\n';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  od_reset_for_tests();
  ::mkdir((fuzz::scratch_dir() + "/data").c_str(), 0755);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string dir = fuzz::scratch_dir();
  const std::string config = in.ConsumeRandomLengthString(4000);
  const std::string networks = in.ConsumeRandomLengthString(8000);
  const std::string dirs = in.ConsumeRandomLengthString(8000);
  const std::string subs = in.ConsumeRemainingBytesAsString();
  fuzz::put_file(dir + "/config.json", config);
  fuzz::put_file(dir + "/data/networks.json", networks);
  fuzz::put_file(dir + "/data/dirs.json", dirs);
  fuzz::put_file(dir + "/data/subs.json", subs);

  std::string why;
  const std::string config_path = dir + "/config.json";
  if (load_wwiv5_config(config_path.c_str(), why)) {
    FUZZ_CHECK(std::strlen(syscfg.data_dir) <= bbs_text_max);
    FUZZ_CHECK(std::strlen(syscfg.temp_dir) <= bbs_text_max);
    FUZZ_CHECK(std::strlen(syscfg.system_name) <= bbs_text_max);
    FUZZ_CHECK(prefix(syscfg.data_dir) && prefix(syscfg.temp_dir));
  } else {
    FUZZ_CHECK(names(why, config_path));
  }

  // The data directory the bytes name is not the fuzzer's to read.
  set_field(syscfg.data_dir, dir + "/data/");
  why.clear();
  if (load_wwiv5_networks(why)) {
    FUZZ_CHECK(net_num_max >= 0);
    FUZZ_CHECK((net_num_max == 0) == (net_networks == nullptr));
    for (int i = 0; i < net_num_max; ++i) {
      const network_rec& n = net_networks[i];
      FUZZ_CHECK(fuzz::ends_inside(n.name) && fuzz::ends_inside(n.data_dir));
      FUZZ_CHECK(prefix(n.data_dir));
      FUZZ_CHECK(find_network(i) == &n);
    }
    FUZZ_CHECK(find_network(net_num_max) == nullptr);
  } else {
    FUZZ_CHECK(names(why, "networks.json") && net_num_max == 0);
  }

  why.clear();
  if (load_wwiv5_dirs(why)) {
    FUZZ_CHECK(dir_maxfiles.size() == num_dirs);
    for (int i = 0; i < num_dirs; ++i) {
      FUZZ_CHECK(fuzz::ends_inside(directories[i].dbname));
      FUZZ_CHECK(fuzz::ends_inside(directories[i].path));
      FUZZ_CHECK(prefix(directories[i].path));
      FUZZ_CHECK(find_dir(i) == &directories[i]);
    }
    FUZZ_CHECK(find_dir(num_dirs) == nullptr);
    for (const char* tag : {"A", "FSX_GEN", ""})
      for (int d : dirs_with_area_tag(tag)) FUZZ_CHECK(d >= 0 && d < num_dirs);
  } else {
    FUZZ_CHECK(names(why, "dirs.json") && num_dirs == 0);
  }

  why.clear();
  std::vector<std::string> stypes;
  if (!load_wwiv5_sub_types(0, stypes, why))
    FUZZ_CHECK(names(why, "subs.json"));
  return 0;
}
