// The BBS's record files, as byte images: CONFIG.DAT (bbs_config),
// NETWORKS.DAT (network_rec), DIRS.DAT (dir_rec), the .DIR file databases
// (file_rec), the heads of their extended descriptions (extended_head),
// WWIV 5's allow list (allow_rec) and the LOCAL.NET packet header
// (packet_header). Every field is a byte array, so a record is its own
// on-disk image; numbers go through get_u16/get_u32/put_u16/put_u32.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vantok/bytes.h"

namespace vantok {

struct bbs_config {
  uint8_t unused0[204];
  char data_dir[163];        // 204: ends with a backslash
  char temp_dir[405];        // 367: ends with a backslash
  char system_name[182];     // 772
  uint8_t system_number[2];  // 954
  uint8_t unused956[5660 - 956];
};
static_assert(sizeof(bbs_config) == 5660);
static_assert(offsetof(bbs_config, data_dir) == 204);
static_assert(offsetof(bbs_config, temp_dir) == 367);
static_assert(offsetof(bbs_config, system_name) == 772);
static_assert(offsetof(bbs_config, system_number) == 954);
// The BBS's own text fields are 81 bytes: a text without its NUL ends at 80.
constexpr size_t bbs_text_max = 80;

struct network_rec {
  uint8_t unused0[1];
  char name[16];             // 1: cut at its first blank when loaded
  char data_dir[69];         // 17: ends with a backslash; LOCAL.NET is here
  uint8_t system_number[2];  // 86
  uint8_t unused88[12];
};
static_assert(sizeof(network_rec) == 100);
static_assert(offsetof(network_rec, name) == 1);
static_assert(offsetof(network_rec, data_dir) == 17);
static_assert(offsetof(network_rec, system_number) == 86);

struct dir_rec {
  uint8_t unused0[41];
  char dbname[9];   // 41: database name without ".DIR"
  char path[87];    // 50: ends with a backslash; text and NUL end before 137
  uint8_t mask[2];  // 137: 0x40 marks a CD-ROM directory
  uint8_t unused139[2];
};
static_assert(sizeof(dir_rec) == 141);
static_assert(offsetof(dir_rec, dbname) == 41);
static_assert(offsetof(dir_rec, path) == 50);
static_assert(offsetof(dir_rec, mask) == 137);
constexpr uint16_t dir_mask_cdrom = 0x40;

struct file_rec {
  char file_name[13];         // 0: aligned NNNNNNNN.EEE
  char description[59];       // 13
  char upload_date[9];        // 72: MM/DD/YY
  char uploader[37];          // 81
  char spare[9];              // 118: WWIV 5: the file's own date, MM/DD/YY
  uint8_t file_type;          // 127
  uint8_t download_count[2];  // 128
  uint8_t owner_system[2];    // 130
  uint8_t owner_user[2];      // 132
  uint8_t file_mask[2];       // 134
  uint8_t upload_time[4];     // 136: in the header, the newest upload
  uint8_t file_size[4];       // 140: in the header, the record count
};
static_assert(sizeof(file_rec) == 144);
// The uploader a record names unless the settings say otherwise.
constexpr const char* default_uploader = "Sysop #1";
static_assert(offsetof(file_rec, file_name) == 0);
static_assert(offsetof(file_rec, description) == 13);
static_assert(offsetof(file_rec, upload_date) == 72);
static_assert(offsetof(file_rec, uploader) == 81);
static_assert(offsetof(file_rec, spare) == 118);
static_assert(offsetof(file_rec, file_type) == 127);
static_assert(offsetof(file_rec, download_count) == 128);
static_assert(offsetof(file_rec, owner_system) == 130);
static_assert(offsetof(file_rec, owner_user) == 132);
static_assert(offsetof(file_rec, file_mask) == 134);
static_assert(offsetof(file_rec, upload_time) == 136);
static_assert(offsetof(file_rec, file_size) == 140);

// The head of an entry of a directory's extended descriptions (.EXT); the
// entry's text follows it.
struct extended_head {
  char file_name[13];  // 0: aligned NNNNNNNN.EEE, as in the file's record
  uint8_t length[2];   // 13: the text's length in bytes
};
static_assert(sizeof(extended_head) == 15);
static_assert(offsetof(extended_head, file_name) == 0);
static_assert(offsetof(extended_head, length) == 13);

// What one instance of a WWIV 5 BBS is doing: a record of instance.dat
// (record n for instance n; record 0 unused).
struct instance_rec {
  uint8_t number[2];        // 0
  uint8_t user[2];          // 2
  uint8_t flags[2];         // 4: 0x0001 a user is online
  uint8_t loc[2];           // 6: where in the BBS
  uint8_t subloc[2];        // 8: the directory, for a file-area loc
  uint8_t last_update[4];   // 10
  uint8_t modem_speed[2];   // 14
  uint8_t inst_started[4];  // 16
  uint8_t extra[80];        // 20
};
static_assert(sizeof(instance_rec) == 100);

// An entry of WWIV 5's allow list (allow.dat).
struct allow_rec {
  char file_name[13];  // 0: the name in WWIV's form (allow_name)
};
static_assert(sizeof(allow_rec) == 13);

struct packet_header {
  uint8_t to_system[2];    // 0
  uint8_t to_user[2];      // 2
  uint8_t from_system[2];  // 4
  uint8_t from_user[2];    // 6
  uint8_t main_type[2];    // 8: 5 post on sub minor_type; 26 new post
  uint8_t minor_type[2];   // 10
  uint8_t list_length[2];  // 12
  uint8_t time_sent[4];    // 14
  uint8_t text_length[4];  // 18
  uint8_t method[2];       // 22
};
static_assert(sizeof(packet_header) == 24);
static_assert(offsetof(packet_header, to_system) == 0);
static_assert(offsetof(packet_header, to_user) == 2);
static_assert(offsetof(packet_header, from_system) == 4);
static_assert(offsetof(packet_header, from_user) == 6);
static_assert(offsetof(packet_header, main_type) == 8);
static_assert(offsetof(packet_header, minor_type) == 10);
static_assert(offsetof(packet_header, list_length) == 12);
static_assert(offsetof(packet_header, time_sent) == 14);
static_assert(offsetof(packet_header, text_length) == 18);
static_assert(offsetof(packet_header, method) == 22);

}  // namespace vantok
