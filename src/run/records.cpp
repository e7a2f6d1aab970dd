// Loading of CONFIG.DAT, NETWORKS.DAT and DIRS.DAT into the board value.
// The files belong to the BBS; they are only read.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/run.h"

namespace vantok {
namespace {

// Call this before any other DOS call, as it words the last error.
std::string read_failure(const std::string& path) {
  return "Error reading " + path + ": " + dos_strerror(dos_last_error()) +
         ".\n";
}

}  // namespace

result<bbs_config> load_config(const char* path) {
  bbs_config config;
  // Only a negative count fails the read below, so a CONFIG.DAT shorter than the record is
  // accepted and the fields it does not reach stay zero.
  std::memset(&config, 0, sizeof config);
  dos_file f = dos_open(path, dos_read);
  if (!f)
    return failure{
        dos_last_error(),
        std::string(path) +
            " NOT FOUND.\nRun in your main BBS directory only!\n\n\n\n"};
  if (dos_read_full(f, &config, sizeof config) < 0)
    return failure{dos_last_error(), read_failure(path)};
  // The BBS's text fields are 81 bytes; a text without its NUL ends there.
  config.data_dir[bbs_text_max] = '\0';
  config.temp_dir[bbs_text_max] = '\0';
  config.system_name[bbs_text_max] = '\0';
  return config;
}

// Gives at least one network when it succeeds: the records of the file, or one made up from the
// configuration when the file holds less than a whole record. A file that cannot be opened is a
// failure, not a reason for the made-up one.
result<std::vector<network_rec>> load_networks(const bbs_config& config) {
  std::string path = std::string(field_text(config.data_dir)) + "NETWORKS.DAT";
  dos_file f = dos_open(path, dos_read);
  if (!f) return failure{dos_last_error(), path + " NOT FOUND.\n"};
  long len = f.length();
  if (len < 0) return failure{dos_last_error(), read_failure(path)};
  // The count is a 16-bit signed number; records beyond it are not used.
  long count = len / static_cast<long>(sizeof(network_rec));
  if (count > INT16_MAX) count = INT16_MAX;
  std::vector<network_rec> networks;
  if (count >= 1) {
    try {
      networks.assign(static_cast<size_t>(count), network_rec{});
    } catch (const std::bad_alloc&) {
      return failure{ENOMEM, "Not enough memory for the " +
                                 std::to_string(count) + " records of " + path +
                                 ".\n"};
    }
    size_t bytes = static_cast<size_t>(count) * sizeof(network_rec);
    long got = dos_read_full(f, networks.data(), bytes);
    if (got < 0) return failure{dos_last_error(), read_failure(path)};
    // The records that were lost stay in the list as zeros, so the count remains the one taken
    // from the length.
    if (static_cast<size_t>(got) < bytes)  // the file shrank under us
      std::memset(reinterpret_cast<char*>(networks.data()) + got, 0,
                  bytes - got);
    for (network_rec& n : networks) {
      // The NULs go in first, because strchr would otherwise run past a name that fills its field.
      // The name then ends at its first blank: "MYNET  " becomes "MYNET".
      n.name[sizeof n.name - 1] = '\0';
      n.data_dir[sizeof n.data_dir - 1] = '\0';
      if (char* blank = std::strchr(n.name, ' ')) *blank = '\0';
    }
    return networks;
  }
  // Without a whole record the BBS's own data directory is the network's.
  network_rec own;
  // Fields not set below must read as zero.
  std::memset(&own, 0, sizeof own);
  set_field(own.name, "WWIVnet");
  set_field(own.data_dir, field_text(config.data_dir));
  std::memcpy(own.system_number, config.system_number, 2);
  networks.push_back(own);
  return networks;
}

// An empty file is no failure here: the board then has no directories. Bytes after the last whole
// record are ignored.
result<std::vector<board_directory>> load_dirs(const bbs_config& config) {
  std::string path = std::string(field_text(config.data_dir)) + "DIRS.DAT";
  dos_file f = dos_open(path, dos_read);
  if (!f) return failure{dos_last_error(), path + " NOT FOUND.\n\n\n\n"};
  long len = f.length();
  if (len < 0) return failure{dos_last_error(), read_failure(path)};
  // No system call failed, so the error number is 0 and the message alone tells the cause.
  if (len >= 65536)
    return failure{0, path + " is too large (" + std::to_string(len) +
                          " bytes); a DIRS.DAT holds less than 65536.\n"};
  long count = len / static_cast<long>(sizeof(dir_rec));
  std::vector<board_directory> dirs;
  if (count == 0) return dirs;
  std::vector<dir_rec> recs;
  try {
    recs.assign(static_cast<size_t>(count), dir_rec{});
    // Reserved inside the try, so the push_back calls at the end need no larger block for the
    // vector, which could fail outside it.
    dirs.reserve(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return failure{ENOMEM, "Not enough memory for the " +
                               std::to_string(count) + " records of " + path +
                               ".\n"};
  }
  size_t bytes = static_cast<size_t>(count) * sizeof(dir_rec);
  long got = dos_read_full(f, recs.data(), bytes);
  if (got < 0) return failure{dos_last_error(), read_failure(path)};
  // Unlike the networks, records that were not read whole are dropped: if three were expected and
  // two and a half arrived, two remain. A zeroed record would otherwise pass for a directory.
  recs.erase(recs.begin() + static_cast<long>(static_cast<size_t>(got) / sizeof(dir_rec)),
             recs.end());
  for (dir_rec& r : recs) {
    // Both texts get their NUL before the record is copied into the result, so later readers of
    // the board can take them as C strings.
    r.dbname[sizeof r.dbname - 1] = '\0';
    r.path[sizeof r.path - 1] = '\0';
    dirs.push_back({r, std::nullopt, {}, {}});
  }
  return dirs;
}

}  // namespace vantok
