// A WWIV 5 board's JSON files from arbitrary bytes: config.json,
// data/networks.json, data/dirs.json and data/subs.json loaded as at
// start-up. Each load either fills the board value, with every text ending
// inside its field and every directory a prefix, or gives a message that
// names its file; the value keeps the sizes the files give.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "hooks/test_hooks.h"
#include "vantok/board.h"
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

  const std::string config_path = dir + "/config.json";
  bbs_board board;
  board.kind = board_kind::wwiv5;
  result<bbs_config> config_read = load_wwiv5_config(config_path.c_str());
  if (config_read) {
    const bbs_config& c = *config_read;
    FUZZ_CHECK(std::strlen(c.data_dir) <= bbs_text_max);
    FUZZ_CHECK(std::strlen(c.temp_dir) <= bbs_text_max);
    FUZZ_CHECK(std::strlen(c.system_name) <= bbs_text_max);
    FUZZ_CHECK(prefix(c.data_dir) && prefix(c.temp_dir));
    board.config = c;
  } else {
    FUZZ_CHECK(names(config_read.error().text, config_path));
  }

  // The data directory the bytes name is not the fuzzer's to read.
  set_field(board.config.data_dir, dir + "/data/");
  result<std::vector<network_rec>> nets = load_wwiv5_networks(board.config);
  if (nets) {
    board.networks = *nets;
    const int count = static_cast<int>(board.networks.size());
    for (int i = 0; i < count; ++i) {
      const network_rec& n = board.networks[i];
      FUZZ_CHECK(fuzz::ends_inside(n.name) && fuzz::ends_inside(n.data_dir));
      FUZZ_CHECK(prefix(n.data_dir));
      FUZZ_CHECK(board.find_network(i) == &n);
    }
    FUZZ_CHECK(board.find_network(count) == nullptr);
  } else {
    FUZZ_CHECK(names(nets.error().text, "networks.json"));
  }

  result<std::vector<board_directory>> loaded = load_wwiv5_dirs(board.config);
  if (loaded) {
    board.directories = *loaded;
    const int count = static_cast<int>(board.directories.size());
    for (int i = 0; i < count; ++i) {
      const dir_rec& r = board.directories[i].rec;
      FUZZ_CHECK(board.directories[i].maxfiles.has_value());
      FUZZ_CHECK(fuzz::ends_inside(r.dbname));
      FUZZ_CHECK(fuzz::ends_inside(r.path));
      FUZZ_CHECK(prefix(r.path));
      FUZZ_CHECK(board.find_dir(i) == &r);
    }
    FUZZ_CHECK(board.find_dir(count) == nullptr);
    for (const char* tag : {"A", "FSX_GEN", ""})
      for (const auto& [d, net] : board.area_tag_bindings(tag))
        FUZZ_CHECK(d >= 0 && d < count);
  } else {
    FUZZ_CHECK(names(loaded.error().text, "dirs.json"));
  }

  std::string why;
  std::vector<std::string> stypes;
  if (!load_wwiv5_sub_types(board, 0, stypes, why))
    FUZZ_CHECK(names(why, "subs.json"));
  return 0;
}
