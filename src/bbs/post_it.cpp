// New-file announcements: one message per area appended to LOCAL.NET.
#include <cstring>
#include <optional>
#include <string>

#include "vantok/bbs.h"
#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/events.h"
#include "vantok/text.h"

namespace vantok {

namespace {

constexpr size_t copy_block = 162;
constexpr size_t system_name_max = 49;  // the tag line has room for 81
// WWIV 5 garbles the title of a post of 80 characters or more.
constexpr size_t title_max = 79;
constexpr uint16_t main_type_post = 5;       // 4.x: post on sub minor_type
constexpr uint16_t main_type_new_post = 26;  // WWIV 5: post on sub SUBTYPE

void append(std::string& record, const void* bytes, size_t n) {
  record.append(static_cast<const char*>(bytes), n);
}

// Writes the record at start in one write. A write that stores only part
// of it is cut back off, so LOCAL.NET never holds bytes that no header
// counts. False on failure, which is logged.
bool write_record(dos_file& lnet, long start, const std::string& record,
                  const std::string& path, const events& ev) {
  if (lnet.write(record.data(), record.size()) ==
      static_cast<long>(record.size()))
    return true;
  int err = dos_last_error();
  lnet.truncate(start);
  ev.logf("Error writing %s: %s", path.c_str(), dos_strerror(err).c_str());
  return false;
}

// Opens LOCAL.NET at the place for a new record, its end. A file that
// ends inside a record (what a crash in the middle of a write leaves) is
// not appended to: the network software would take the new record's bytes
// for the old one's missing text. It is left as it is, for the sysop, and
// the announcements wait in their work files.
// damaged tells that case from a failure to open.
dos_file open_local_net(const std::string& path, unsigned spelling,
                        case_notes* told, bool& damaged) {
  damaged = false;
  // Opened in one step whether it is there or not: a failed look for it
  // must never make the existing file be written from its start.
  board_file_there_noting_case(
      spelling == dos_as_spelled ? board_kind::wwiv5 : board_kind::wwiv4, path,
      told);  // logs another case's file beside it
  dos_file f = dos_open(path, dos_readwrite | dos_create | spelling);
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

// Where and in which form this run's announcements go: found once per run.
struct posting {
  std::string local_net;    // LOCAL.NET of the network NETNUM selects
  std::string system_name;  // for the tag line, cut to fit it
  uint16_t system = 0;      // to_system and from_system
  uint16_t main_type = main_type_post;
  uint16_t minor_type = 0;
  std::string sub_type;   // WWIV 5: the sub type text that leads the text
  unsigned spelling = 0;  // WWIV 5: LOCAL.NET opened as spelled
  case_notes* told = nullptr;  // the run's notes (bbs_board::told)
  run_files files;             // the note and the post times among them
};

posting posting_of(const post_request& r) {
  posting p;
  p.local_net = r.local_net;
  p.system_name = r.system_name;
  p.told = r.told;
  p.files = r.files;
  if (p.system_name.size() > system_name_max)
    p.system_name.resize(system_name_max);
  if (r.kind == board_kind::wwiv5) {
    // WWIV 5 posts only "new post" packets, addressed to this board's
    // own number in the network.
    p.system = r.network_system;
    p.main_type = main_type_new_post;
    p.sub_type = r.sub_type;
    p.spelling = dos_as_spelled;
  } else {
    p.system = r.node;
    p.minor_type = static_cast<uint16_t>(text_number(r.sub_type.c_str()));
  }
  return p;
}

// Sets the header's text_length to what follows the header in record.
void seal(std::string& record, packet_header& header) {
  put_u32(header.text_length,
          static_cast<uint32_t>(record.size() - sizeof header));
  std::memcpy(record.data(), &header, sizeof header);
}

// The head of an area's announcement: header, title, sender and date
// line, sealed, so that it is a whole record by itself. The header is
// left in header for the record's final seal.
std::string begin_announcement(const posting& p, const std::string& tag,
                               const char* date, int64_t now,
                               packet_header& header) {
  char title[title_max + 1];
  copy_text(title, title_max, strf("New Files From %s. %s", tag.c_str(), date));
  std::memset(&header, 0, sizeof header);
  put_u16(header.to_system, p.system);
  put_u16(header.from_system, p.system);
  put_u16(header.main_type, p.main_type);
  put_u16(header.minor_type, p.minor_type);
  put_u32(header.time_sent, static_cast<uint32_t>(now));

  std::string record;
  append(record, &header, sizeof header);
  if (p.main_type == main_type_new_post) {
    record += p.sub_type;
    record += '\0';
  }
  record += title;
  record += '\0';
  record += "VANTOK v1.0 \r\n";
  record += date;
  record += "\r\n";
  seal(record, header);
  return record;
}

// Appends the whole work file to record; body counts its bytes. False
// when it cannot be read (the cause is logged).
bool append_body(std::string& record, dos_file& wf, const std::string& work,
                 long& body, const events& ev) {
  char block[copy_block];
  body = 0;
  for (;;) {
    long got = wf.read(block, sizeof block);
    if (got < 0) {
      ev.logf("Error reading %s: %s", work.c_str(),
              dos_strerror(dos_last_error()).c_str());
      return false;
    }
    if (got == 0) return true;
    append(record, block, static_cast<size_t>(got));
    body += got;
  }
}

// What became of one area's announcement.
enum class area_posting {
  no_work_file,  // nothing to post
  posted,        // its record is in LOCAL.NET
  failed,        // not posted (logged); the next area is tried
  unnoted,       // in LOCAL.NET, perhaps in part, and not noted as whole
                 // (logged): its note stays, the next run cuts it off and
                 // posts it again, so no later area may be posted now
  stopped,       // not posted, and no later area can be (logged)
  unusable,      // its work file cannot be opened (logged): the run ends
};

// Writes the whole record at start and puts it on the disk. False when it
// is not known to be there (logged).
bool finish_record(dos_file& lnet, long start, const std::string& record,
                   const std::string& path, const events& ev) {
  bool written = write_record(lnet, start, record, path, ev);
  // A work file goes only when its record is on the disk: until then it
  // is the announcement's only copy. And the next record is noted only
  // once this one is whole on the disk.
  if (written && !lnet.sync()) {
    ev.logf("Error writing %s: %s", path.c_str(),
            dos_strerror(dos_last_error()).c_str());
    written = false;
  }
  return written;
}

// Closes LOCAL.NET; false when that fails (logged).
bool close_local_net(dos_file& lnet, const std::string& path,
                     const events& ev) {
  if (lnet.close()) return true;
  ev.logf("Error writing %s: %s", path.c_str(),
          dos_strerror(dos_last_error()).c_str());
  return false;
}

// Notes the record with that header about to be appended at start, and
// the time of the run's posts when it is not noted yet. False when either
// cannot be (logged): nothing may be appended then.
bool note(const posting& p, dos_file& lnet, long start,
          const packet_header& header, int64_t now, post_times& times,
          const events& ev, const posted_work* work = nullptr) {
  if (result<void> noted = note_posting(p.files.posting_note.name, lnet, start,
                                        header, false, work);
      !noted) {
    ev.log(noted.error().text);
    return false;
  }
  if (const auto last = times.find(p.local_net);
      last == times.end() || last->second != now) {
    if (result<void> noted = note_post_time(p.files.post_times.name, times,
                                            p.local_net, now);
        !noted) {
      ev.log(noted.error().text);
      return false;
    }
  }
  return true;
}

// Posts the announcement of area a; body gets the bytes of its work file.
// Ends the run when the work file is there but cannot be opened.
// Its time is now, later than any post before this run's into the network:
// noted in times before the run's first record.
// With remove, the notes name the work file as read, in remove, for its
// removal once posted.
area_posting post_area(const posting& p, const post_request::area& a,
                       int64_t now, post_times& times, long& body,
                       posted_work* remove, const events& ev) {
  const std::string& work = a.work_file;
  if (!exist(work)) return area_posting::no_work_file;

  char date[9];
  format_date(date, now);

  bool damaged = false;
  dos_file lnet = open_local_net(p.local_net, p.spelling, p.told, damaged);
  if (damaged) {
    ev.logf("%s ends inside a record; no announcements posted",
            p.local_net.c_str());
    return area_posting::stopped;
  }
  if (!lnet) {
    const int err = dos_last_error();
    ev.log_mendable(strf("Could not open %s: %s", p.local_net.c_str(),
                         dos_strerror(err).c_str()),
                    mend_kind::write, p.local_net, err);
    return area_posting::failed;
  }
  const long start = lnet.tell();
  if (start < 0) return area_posting::failed;

  // The record is put together in memory and written once, with its
  // final header, which the note names before it is written.
  packet_header header;
  std::string record = begin_announcement(p, a.tag, date, now, header);
  dos_file wf = dos_open(work, dos_readwrite);
  if (!wf) {
    const int err = dos_last_error();
    ev.log_mendable(
        strf("Could not open %s: %s", work.c_str(), dos_strerror(err).c_str()),
        mend_kind::write, work, err);
    // Leaves the record in its first form, whose header counts exactly
    // the pieces written.
    if (note(p, lnet, start, header, now, times, ev))
      write_record(lnet, start, record, p.local_net, ev);
    lnet.close();
    ev.log("Error Opening Temporary work file");
    return area_posting::unusable;
  }
  const bool read = append_body(record, wf, work, body, ev);
  dos_status read_status{};
  const bool known = !remove || wf.status(read_status);
  wf.close();
  if (!read) return area_posting::failed;
  if (!known) {
    ev.logf("Could not examine %s: %s", work.c_str(),
            dos_strerror(dos_last_error()).c_str());
    return area_posting::failed;
  }
  if (remove) *remove = {work, id_of(read_status, true)};
  record += strf("\r\n--- \r\n\0031VANTOK \0037v1.0 \0032(\0031%s\0032)",
                 p.system_name.c_str());
  seal(record, header);
  if (!note(p, lnet, start, header, now, times, ev, remove))
    return area_posting::failed;
  if (!finish_record(lnet, start, record, p.local_net, ev)) {
    // Its bytes may be on the disk in part: the note must stay, so that
    // the next run cuts them off, and no later area may write a note over
    // it.
    close_local_net(lnet, p.local_net, ev);
    return area_posting::unnoted;
  }
  // Whole on the disk: said so before the work file may go, so that no
  // later run cuts it off.
  const result<void> noted = note_posting(p.files.posting_note.name, lnet, start,
                                           header, true, remove);
  // The record is on the disk already: a failed close (logged) takes
  // nothing from it.
  close_local_net(lnet, p.local_net, ev);
  if (!noted) {
    ev.log(noted.error().text);
    return area_posting::unnoted;
  }
  return area_posting::posted;
}

}  // namespace

std::optional<std::string> local_net_of(const bbs_board& board, int number,
                                        const events& ev) {
  const network_rec* network = board.find_network(number);
  if (network == nullptr) {
    ev.logf("Network %d does not exist; no announcements posted", number);
    return std::nullopt;
  }
  // A directory is a prefix ending in its separator; anything else (a
  // text cut off where its field ended, say) would put LOCAL.NET beside
  // the directory under another name.
  const std::string data_dir(field_text(network->data_dir));
  std::string_view data_dir_dir, data_dir_name;
  dos_split_last(data_dir, data_dir_dir, data_dir_name);
  if (!data_dir_name.empty()) {
    ev.logf(
        "The data directory %s of network %d does not end with a "
        "backslash; no announcements posted",
        data_dir.c_str(), number);
    return std::nullopt;
  }
  return board.local_net_path(number);
}

bool post_it(const post_request& request, const events& ev) {
  const posting p = posting_of(request);
  if (!cut_own_torn_record(p.files.posting_note.name, p.local_net, p.system,
                           p.spelling, ev))
    return true;
  // One time for the run's posts (their titles differ by area), later
  // than the last run's there.
  const int64_t clock = dos_time();
  result<post_times> read = read_post_times(p.files.post_times.name, clock, ev);
  if (!read) {
    ev.log(read.error().text);
    return true;
  }
  post_times& times = *read;
  const int64_t now = next_post_time(times, p.local_net, clock);
  int posted = 0;
  long posted_bytes = 0;
  bool keep_note = false;
  for (const post_request::area& a : request.areas) {
    long body = 0;
    posted_work work;
    const area_posting result = post_area(
        p, a, now, times, body, request.remove_posted ? &work : nullptr, ev);
    // Left as it stands, the note included, as when the run was killed
    // here: the record written is whole.
    if (result == area_posting::unusable) return false;
    if (result == area_posting::unnoted) keep_note = true;
    if (result == area_posting::stopped || result == area_posting::unnoted)
      break;
    if (result != area_posting::posted) continue;
    ev.logf("Posted %s: %ld bytes of %s to %s", a.tag.c_str(), body,
            a.work_file.c_str(), p.local_net.c_str());
    ++posted;
    posted_bytes += body;
    // Its removal is on the disk before the next area's note takes the
    // place of this one's, which names it; else the note stays, and the
    // next run removes it.
    if (request.remove_posted &&
        (!dos_delete(a.work_file) || !dos_sync_dir_of(a.work_file))) {
      ev.logf("Could not remove %s: %s; it is removed by the next run",
              a.work_file.c_str(), dos_strerror(dos_last_error()).c_str());
      keep_note = true;
      break;
    }
  }
  // A record not known to be whole keeps its note for the next run.
  if (result<void> ended = keep_note ? result<void>{}
                                     : end_posting(p.files.posting_note.name);
      !ended)
    ev.log(ended.error().text);
  if (posted > 0)
    ev.summary("Posted %d announcement%s, %ld bytes, to %s", posted,
               posted == 1 ? "" : "s", posted_bytes, p.local_net.c_str());
  return true;
}

}  // namespace vantok
