// The placing of a batch's files: each received file copied beside its
// destination (across file systems) or moved there, the file it replaces
// set aside first, and each placing given back when the batch cannot keep
// it.
#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "batch.h"
#include "intake.h"
#include "vantok/dos.h"
#include "vantok/events.h"
#include "vantok/text.h"

namespace vantok::intake {
namespace {

// The area's directory an entry is placed in (a host path): what a failed
// copy or move there asks the sysop to mend.
std::string dir_of_entry(const entry& e) {
  const size_t cut = e.destination.rfind('/');
  return cut == std::string::npos ? std::string() : e.destination.substr(0, cut);
}

// Copies the open received file (of status from) beside e's destination
// (copy_beside): the copy's host path and identity go into e.
result<void> copy_for(dos_file& in, const dos_status& from, entry& e,
                      uint32_t* crc = nullptr) {
  result<file_copy> copy = copy_beside(in, from, e.destination, crc);
  if (!copy) return copy.take_error();
  e.how = placing::copied;
  e.temp = std::move(copy->temp);
  e.placed_id = id_of(copy->status, false);
  return {};
}

// The area's file that e replaces, back under its name from where it was
// set aside. False when it stays aside (logged); the journal then tells the
// next run.
bool bring_back_aside(entry& e, const events& ev) {
  if (e.phase != entry_phase::aside) return true;
  if (!dos_rename(e.aside, e.destination)) {
    log_failure(ev, "Could not take back", e.aside);
    return false;
  }
  e.phase = entry_phase::given_back;
  return true;
}

// The received file's new place, given back: moved back, or the copy
// removed, and the file it replaces back in its place. False when one

}  // namespace

// stays (logged); the journal then tells the next run.
bool undo_placement(entry& e, const events& ev) {
  if (e.phase == entry_phase::placed) {
    const bool ok = e.how == placing::moved
                        ? dos_rename(e.destination, e.source)
                        : dos_delete(e.destination);
    if (!ok) {
      log_failure(ev, "Could not take back", e.destination);
      return false;
    }
    e.phase = e.replaces_file ? entry_phase::aside : entry_phase::given_back;
  }
  return bring_back_aside(e, ev);
}

std::map<uint64_t, bool> flush_moved_data(entry_list& entries,
                                          const events& ev, const char* then) {
  auto unflushed = [](const entry& e) {
    return e.in_place() && e.how == placing::moved && !e.data_flushed;
  };
  std::map<uint64_t, std::string> dirs;  // a directory of each file system
  for (const entry& e : entries)
    if (unflushed(e) && !dirs.count(e.placed_id.device))
      dirs[e.placed_id.device] =
          e.destination.substr(0, e.destination.find_last_of('/') + 1);
  std::map<uint64_t, bool> flushed;
  for (const auto& [device, dir] : dirs) {
    flushed[device] = dos_sync_file_system(dir);
    if (!flushed[device])
      log_failure(ev, "Could not flush the file system of", dir, then);
  }
  for (entry& e : entries)
    if (unflushed(e) && flushed.at(e.placed_id.device)) e.data_flushed = true;
  return flushed;
}

verdict batch::take_file(entry& e, const area_dir& dir, ticket_plan& d,
                         std::optional<uint32_t> want_crc) {
  // Within one file system the file is moved, its Crc checked by reading
  // it once; across them it is copied now, from the descriptor that was
  // checked, and its Crc taken on the way. A file another user owns (the
  // mailer's) is copied too: the copy is this user's, so its permission
  // bits are the board's. So is one whose name another user could give to
  // something else between the check and the move.
  uint32_t crc = 0;
  if (dir.device != d.status.device || !d.status.mine || d.copy_only) {
    if (result<void> c = copy_for(d.file, d.status, e, &crc); !c)
      return mendable(kept(strf("Error Copying %s: %s.", e.file.c_str(),
                                dos_strerror(c.error().err).c_str())),
                      mend_kind::write, dir_of_entry(e), c.error().err);
    temp_paths_.push_back(e.temp);
  } else if (want_crc && d.crc) {
    crc = *d.crc;  // the plan read it from this descriptor
  } else if (want_crc) {
    result<uint32_t> sum = crc_of_open_file(d.file);
    if (!sum)
      return kept(strf("Could not read %s: %s.", d.source.c_str(),
                       dos_strerror(sum.error().err).c_str()));
    crc = *sum;
  }
  if (want_crc || e.how == placing::copied) d.crc = crc;
  if (want_crc && crc != *want_crc) {
    if (e.how == placing::copied) drop_temp(e.temp);
    return refused(strf("%s refused: Crc %08X, but %s has %08X.",
                        e.ticket.c_str(), *want_crc, d.source.c_str(), crc));
  }
  // The area's file of the same name that this one replaces is set aside
  // when the batch places this one, and goes once the batch is finished.
  if (d.replace_same) {
    aliases_.forget(e.dirnum);
    e.replace_same = true;
    dos_status st{};
    if (dos_status_of(e.destination, st)) {
      std::string_view dir, name;
      dos_split_last(e.destination, dir, name);
      e.aside = std::string(dir) + "." + std::string(name) + ".old";
      e.aside_id = id_of(st, true);
      e.replaces_file = true;
    } else if (dos_last_error() != ENOENT) {
      const int err = dos_last_error();
      if (e.how == placing::copied) drop_temp(e.temp);
      return kept(strf("%s waits: the file it replaces could not be "
                       "examined: %s.",
                       e.ticket.c_str(), dos_strerror(err).c_str()));
    }
  }
  return taken_into_batch();
}

// Puts e's file in its area's directory under its name, never over a file
// that is there. Refusals and keeps are counted here.
void batch::place(entry& e) {
  const bool copied = e.how == placing::copied;
  // The file it replaces makes way, while it is the one the plan found.
  if (e.replaces_file) {
    const file_look look = look_for(e.destination, e.aside_id);
    if (look != file_look::same || !dos_rename(e.destination, e.aside)) {
      // Changed since the plan looked: its cause is that.
      const int err = look == file_look::same || look == file_look::failed
                          ? dos_last_error()
                          : ESTALE;
      if (copied) drop_temp(e.temp);
      tally_.settle(e.ticket,
                    kept(strf("%s waits: the file it replaces could not be "
                              "set aside as %s: %s.",
                              e.ticket.c_str(), e.aside.c_str(),
                              dos_strerror(err == 0 ? ESTALE : err).c_str())));
      return;
    }
    e.phase = entry_phase::aside;
  }
  if (!dos_rename(copied ? e.temp : e.source, e.destination,
                  board_.spelling())) {
    const int err = dos_last_error();
    if (copied) drop_temp(e.temp);
    if (!bring_back_aside(e, events_)) return;
    if (err == EEXIST) {
      tally_.settle(e.ticket,
                    refused(strf("%s already exists in specified directory.",
                                 e.file.c_str())));
      return;
    }
    if (err == EXDEV && !copied) {
      // One file system after all, as the devices said, yet not one mount.
      dos_file in = dos_open(e.source, dos_read | dos_regular);
      dos_status st{};
      int cerr = 0;
      if (!in || !in.opened_status(st))
        cerr = dos_last_error();
      else if (!is_file(st, e.source_id))
        cerr = ESTALE;
      else if (result<void> c = copy_for(in, st, e); !c)
        cerr = c.error().err;
      if (cerr == 0) {
        temp_paths_.push_back(e.temp);
        const std::string again = encode_entry(settings_, e);
        appended_ = true;
        if (note(again)) {
          place(e);
          return;
        }
        cerr = dos_last_error();
        drop_temp(e.temp);
        e.temp.clear();
        e.how = placing::moved;
      }
      tally_.settle(e.ticket,
                    mendable(kept(strf("Error Copying %s: %s.", e.file.c_str(),
                                       dos_strerror(cerr).c_str())),
                             mend_kind::write, dir_of_entry(e), cerr));
      return;
    }
    tally_.settle(e.ticket,
                  mendable(kept(strf("Could not move %s to %s: %s.",
                                     e.source.c_str(), e.destination.c_str(),
                                     dos_strerror(err).c_str())),
                           mend_kind::write, dir_of_entry(e), err));
    return;
  }
  e.phase = entry_phase::placed;
  if (copied) return;
  // What was moved must be the file that was checked (the name could have
  // been given to another since), and it gets the permission bits a copy
  // would have.
  dos_status st{};
  if (!dos_status_of(e.destination, st) || !is_file(st, e.placed_id)) {
    if (undo_placement(e, events_))
      tally_.settle(e.ticket, kept(strf("%s changed while it was being filed.",
                                        e.source.c_str())));
    return;
  }
  if (permissions_ == 0) permissions_ = dos_create_permissions() | 0x10000;
  const unsigned perm = permissions_ & 07777;
  if ((st.perm & 07777) != perm) {
    // Changed on the descriptor, once it shows the very file moved.
    dos_file f = dos_open(e.destination, dos_read | dos_regular);
    dos_status opened{};
    if (f && f.opened_status(opened) && !is_file(opened, e.placed_id)) {
      f.close();
      if (undo_placement(e, events_))
        tally_.settle(e.ticket, kept(strf("%s changed while it was being "
                                          "filed.",
                                          e.source.c_str())));
      return;
    }
    if (!f || !f.set_permissions(perm)) {
      // Bits that are not the board's (as on a file another user owns)
      // are never left on a filed file: it goes back, its ticket refused.
      const std::string why =
          strf("Could not set the permissions of %s: %s.",
               e.destination.c_str(), dos_strerror(dos_last_error()).c_str());
      if (undo_placement(e, events_))
        tally_.settle(e.ticket, refused(why));
      else
        events_.log(why);
      return;
    }
  }
}

void batch::flush_placed() {
  // The files' data and their new names on the disk before any record
  // names them. A moved file's data may still be only in memory (as the
  // mailer left it): one flush of each file system that received moved
  // files puts all of them there, with their permission bits, for far less
  // than a flush of each file. A copy was flushed when it was made.
  const std::map<uint64_t, bool> flushed = flush_moved_data(entries_, events_);
  for (entry& e : entries_)
    if (e.phase == entry_phase::placed && e.how == placing::moved &&
        !flushed.at(e.placed_id.device) && undo_placement(e, events_))
      tally_.settle(e.ticket,
                    kept(strf("%s waits: its file's data could not be "
                              "flushed.",
                              e.ticket.c_str())));
  // That flush put the new names and permission bits there too; only the
  // directories that received copies (each flushed as it was made) are
  // flushed one by one.
  std::vector<std::string> placed_dirs;
  for (entry& e : entries_) {
    if (e.phase != entry_phase::placed) continue;
    const auto fs = flushed.find(e.placed_id.device);
    if (fs != flushed.end() && fs->second) continue;
    placed_dirs.push_back(e.destination);
  }
  if (appended_ && !journal_.sync())
    log_failure(events_, "Could not flush", journal_file);
  if (!sync_dirs(placed_dirs, events_))
    for (entry& e : entries_) {
      if (e.phase == entry_phase::placed && undo_placement(e, events_))
        tally_.settle(e.ticket,
                      kept(strf("%s waits: its area's directory could not be "
                                "flushed.",
                                e.ticket.c_str())));
    }
}

}  // namespace vantok::intake
