// Loading of CONFIG.DAT, NETWORKS.DAT and DIRS.DAT into the global tables.
// The files belong to the BBS; they are only read.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "vantok/dos.h"
#include "vantok/globals.h"
#include "vantok/run.h"

namespace vantok {
namespace {

std::string read_failure(const std::string& path) {
  return "Error reading " + path + ": " + dos_strerror(dos_last_error()) +
         ".\n";
}

}  // namespace

bool load_config(const char* path, std::string& why) {
  std::memset(&syscfg, 0, sizeof syscfg);
  dos_file f = dos_open(path, dos_read);
  if (!f) {
    why = std::string(path) +
          " NOT FOUND.\nRun in your main BBS directory only!\n\n\n\n";
    return false;
  }
  if (dos_read_full(f, &syscfg, sizeof syscfg) < 0) {
    why = read_failure(path);
    return false;
  }
  // The BBS's text fields are 81 bytes; a text without its NUL ends there.
  syscfg.data_dir[bbs_text_max] = '\0';
  syscfg.temp_dir[bbs_text_max] = '\0';
  syscfg.system_name[bbs_text_max] = '\0';
  return true;
}

bool load_networks(std::string& why) {
  std::string path = std::string(syscfg.data_dir) + "NETWORKS.DAT";
  dos_file f = dos_open(path, dos_read);
  if (!f) {
    why = path + " NOT FOUND.\n";
    return false;
  }
  long len = f.length();
  if (len < 0) {
    why = read_failure(path);
    return false;
  }
  // The count is a 16-bit signed number; records beyond it are not used.
  long count = len / static_cast<long>(sizeof(network_rec));
  if (count > INT16_MAX) count = INT16_MAX;
  delete[] net_networks;
  net_networks = nullptr;
  net_num_max = 0;
  if (count >= 1) {
    net_networks = new (std::nothrow) network_rec[count];
    if (net_networks == nullptr) {
      why = "Not enough memory for the " + std::to_string(count) +
            " records of " + path + ".\n";
      return false;
    }
    size_t bytes = static_cast<size_t>(count) * sizeof(network_rec);
    long got = dos_read_full(f, net_networks, bytes);
    if (got < 0) {
      why = read_failure(path);
      return false;
    }
    if (static_cast<size_t>(got) < bytes)  // the file shrank under us
      std::memset(reinterpret_cast<char*>(net_networks) + got, 0, bytes - got);
    net_num_max = static_cast<int16_t>(count);
    for (long i = 0; i < count; ++i) {
      network_rec& n = net_networks[i];
      n.name[sizeof n.name - 1] = '\0';
      n.data_dir[sizeof n.data_dir - 1] = '\0';
      if (char* blank = std::strchr(n.name, ' ')) *blank = '\0';
    }
    return true;
  }
  // Without a whole record the BBS's own data directory is the network's.
  net_networks = new network_rec[1]();
  set_field(net_networks[0].name, "WWIVnet");
  set_field(net_networks[0].data_dir, field_text(syscfg.data_dir));
  std::memcpy(net_networks[0].system_number, syscfg.system_number, 2);
  net_num_max = 1;
  return true;
}

bool load_dirs(std::string& why) {
  std::string path = std::string(syscfg.data_dir) + "DIRS.DAT";
  dos_file f = dos_open(path, dos_read);
  if (!f) {
    why = path + " NOT FOUND.\n\n\n\n";
    return false;
  }
  long len = f.length();
  if (len < 0) {
    why = read_failure(path);
    return false;
  }
  if (len >= 65536) {
    why = path + " is too large (" + std::to_string(len) +
          " bytes); a DIRS.DAT holds less than 65536.\n";
    return false;
  }
  delete[] directories;
  directories = nullptr;
  num_dirs = 0;
  long count = len / static_cast<long>(sizeof(dir_rec));
  if (count == 0) return true;
  directories = new (std::nothrow) dir_rec[count];
  if (directories == nullptr) {
    why = "Not enough memory for the " + std::to_string(count) +
          " records of " + path + ".\n";
    return false;
  }
  size_t bytes = static_cast<size_t>(count) * sizeof(dir_rec);
  long got = dos_read_full(f, directories, bytes);
  if (got < 0) {
    why = read_failure(path);
    return false;
  }
  num_dirs = static_cast<uint16_t>(static_cast<size_t>(got) / sizeof(dir_rec));
  for (uint16_t i = 0; i < num_dirs; ++i) {
    directories[i].dbname[sizeof directories[i].dbname - 1] = '\0';
    directories[i].path[sizeof directories[i].path - 1] = '\0';
  }
  return true;
}

}  // namespace vantok
