// New-file announcements: one message per area appended to LOCAL.NET.
#include <cstring>
#include <string>

#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/globals.h"
#include "vantok/kit.h"
#include "vantok/text.h"

namespace vantok {

char title[81];
packet_header header;

namespace {

constexpr size_t copy_block = 162;
constexpr size_t system_name_max = 49;  // the tag line has room for 81

void append(std::string& record, const void* bytes, size_t n) {
  record.append(static_cast<const char*>(bytes), n);
}

// Writes the record at start in one write. A write that stores only part
// of it is cut back off, so LOCAL.NET never holds bytes that no header
// counts. False on failure, which is logged.
bool write_record(dos_file& lnet, long start, const std::string& record,
                  const std::string& path) {
  if (lnet.write(record.data(), record.size()) ==
      static_cast<long>(record.size()))
    return true;
  int err = dos_last_error();
  lnet.truncate(start);
  od_log_printf("Error writing %s: %s", path.c_str(),
                dos_strerror(err).c_str());
  return false;
}

// Where LOCAL.NET's last complete record ends. Records follow one another:
// a header, list_length 16-bit system numbers, text_length bytes of text.
// A header whose record runs past the end is what a write cut off by a
// crash leaves. -1 when the file cannot be read.
long complete_length(dos_file& f) {
  const long len = f.length();
  if (len < 0) return -1;
  long pos = 0;
  while (len - pos >= static_cast<long>(sizeof(packet_header))) {
    packet_header h;
    if (!f.seek(pos, dos_seek_set) ||
        dos_read_full(f, &h, sizeof h) != static_cast<long>(sizeof h))
      return -1;
    long long next = pos + static_cast<long long>(sizeof h) +
                     2LL * get_u16(h.list_length) + get_u32(h.text_length);
    if (next > len) break;
    pos = static_cast<long>(next);
  }
  return pos;
}

// Opens LOCAL.NET at the place for a new record, its end. A file that
// ends inside a record (what a crash in the middle of a write leaves) is
// not appended to: the network software would take the new record's bytes
// for the old one's missing text. It is left as it is, for the sysop, and
// the announcements wait in their work files.
// damaged tells that case from a failure to open.
dos_file open_local_net(const std::string& path, bool& damaged) {
  damaged = false;
  if (!exist(path)) return dos_open(path, dos_readwrite | dos_create);
  dos_file f = dos_open(path, dos_readwrite);
  if (!f) return f;
  long end = complete_length(f);
  long len = f.length();
  if (end < 0 || len < 0) return dos_file();
  if (end < len) {
    damaged = true;
    return dos_file();
  }
  if (!f.seek(0, dos_seek_end)) return dos_file();
  return f;
}

}  // namespace

void post_it() {
  const network_rec* network = find_network(net_num);
  if (network == nullptr) {
    od_log_printf("Network %d does not exist; no announcements posted",
                  net_num);
    return;
  }
  // A directory is a prefix ending in its separator; anything else (a
  // text cut off where its field ended, say) would put LOCAL.NET beside
  // the directory under another name.
  const std::string data_dir(field_text(network->data_dir));
  std::string_view data_dir_dir, data_dir_name;
  dos_split_last(data_dir, data_dir_dir, data_dir_name);
  if (!data_dir_name.empty()) {
    od_log_printf(
        "The data directory %s of network %d does not end with a "
        "backslash; no announcements posted",
        data_dir.c_str(), net_num);
    return;
  }
  const std::string lnet_path = data_dir + "LOCAL.NET";
  std::string system_name(field_text(syscfg.system_name));
  if (system_name.size() > system_name_max) system_name.resize(system_name_max);
  const uint16_t node_number = static_cast<uint16_t>(text_number(node));
  const uint16_t sub_type = static_cast<uint16_t>(text_number(sub));

  int posted = 0;
  long posted_bytes = 0;
  for (int i = 0; i < num_areas; ++i) {
    const int64_t now = dos_time();
    format_date(date, now);

    const std::string work = strf("%s%s.TMP", syscfg.temp_dir, areas[i]);
    if (!exist(work)) continue;

    bool damaged = false;
    dos_file lnet = open_local_net(lnet_path, damaged);
    if (damaged) {
      od_log_printf("%s ends inside a record; no announcements posted",
                    lnet_path.c_str());
      return;
    }
    if (!lnet) {
      od_log_printf("Could not open %s: %s", lnet_path.c_str(),
                    dos_strerror(dos_last_error()).c_str());
      continue;
    }
    const long start = lnet.tell();

    copy_text(title, sizeof title - 1,
              strf("New Files From %s. %s", areas[i], date));
    std::memset(&header, 0, sizeof header);
    put_u16(header.to_system, node_number);
    put_u16(header.from_system, node_number);
    put_u16(header.main_type, 5);
    put_u16(header.minor_type, sub_type);
    put_u32(header.time_sent, static_cast<uint32_t>(now));
    uint32_t text_length =
        static_cast<uint32_t>(std::strlen(title)) + 12 + 8 + 5;
    put_u32(header.text_length, text_length);

    // The record is put together in memory and written once, with its
    // final header.
    std::string record;
    append(record, &header, sizeof header);
    record += title;
    record += '\0';
    record += "VANTOK v1.0 \r\n";
    record += date;
    record += "\r\n";

    dos_file wf = dos_open(work, dos_readwrite);
    if (!wf) {
      od_log_printf("Could not open %s: %s", work.c_str(),
                    dos_strerror(dos_last_error()).c_str());
      // Leaves the record in its first form, whose header counts exactly
      // the pieces written.
      write_record(lnet, start, record, lnet_path);
      lnet.close();
      od_log_write("Error Opening Temporary work file");
      od_exit(2, 0);
    }
    char block[copy_block];
    bool read_failed = false;
    long body = 0;  // bytes of the work file
    for (;;) {
      long got = wf.read(block, sizeof block);
      if (got < 0) {
        read_failed = true;
        break;
      }
      if (got == 0) break;
      append(record, block, static_cast<size_t>(got));
      text_length += static_cast<uint32_t>(got);
      body += got;
    }
    wf.close();
    if (read_failed) {
      od_log_printf("Error reading %s: %s", work.c_str(),
                    dos_strerror(dos_last_error()).c_str());
      continue;
    }
    const std::string tag =
        strf("\r\n--- \r\n\0031VANTOK \0037v1.0 \0032(\0031%s\0032)",
             system_name.c_str());
    record += tag;
    text_length += static_cast<uint32_t>(tag.size());
    put_u32(header.text_length, text_length);
    std::memcpy(record.data(), &header, sizeof header);

    bool written = write_record(lnet, start, record, lnet_path);
    // A work file goes only when its record is on the disk: until then it
    // is the announcement's only copy.
    if (written && remove_posted && !lnet.sync()) {
      od_log_printf("Error writing %s: %s", lnet_path.c_str(),
                    dos_strerror(dos_last_error()).c_str());
      written = false;
    }
    if (!lnet.close()) {
      od_log_printf("Error writing %s: %s", lnet_path.c_str(),
                    dos_strerror(dos_last_error()).c_str());
      written = false;
    }
    if (!written) continue;
    od_log_printf("Posted %s: %ld bytes of %s to %s", areas[i], body,
                  work.c_str(), lnet_path.c_str());
    ++posted;
    posted_bytes += body;
    if (remove_posted && !dos_delete(work))
      od_log_printf("Could not remove %s: %s; it is posted again next time",
                    work.c_str(), dos_strerror(dos_last_error()).c_str());
  }
  if (posted > 0)
    od_log_summary("Posted %d announcement%s, %ld bytes, to %s", posted,
                   posted == 1 ? "" : "s", posted_bytes, lnet_path.c_str());
}

}  // namespace vantok
