// What becomes of a ticket, decided without changing anything: filed,
// kept for a later run, or refused.
#include <algorithm>
#include <cerrno>
#include <string>

#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/globals.h"
#include "vantok/text.h"
#include "vantok/tic.h"

namespace vantok {
namespace {

// Judges one ticket in a chain of tests, where the first that fails settles the outcome and its
// reason. make_intake_context runs first and records the identities of the files no ticket may
// claim; decide_ticket then takes that context for a ticket. The tests on the ticket's own text
// come before any path is built from its file name, and those on the received file follow. A
// ticket that passes them all leaves with its received file open in the decision, while refuse and
// keep close it.
constexpr int64_t seconds_per_day = 24 * 60 * 60;

// Changes only a to z, by their distance of 32 from the capitals ('a' 97 becomes 'A' 65); other
// bytes stay, whatever the locale.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// Records device and inode rather than the path, so a hard link or another spelling of the name
// still matches. A path whose status cannot be had adds nothing.
void protect(intake_context& c, const std::string& path) {
  dos_status st;
  if (dos_status_of(path, st))
    c.protected_files.push_back({st.device, st.inode});
}

// Returns true, as keep does, because a refusal is still a decision: decide_ticket can return the
// call directly.
bool refuse(ticket_decision& d, std::string why) {
  d.outcome = ticket_outcome::refuse;
  d.why = std::move(why);
  d.file = dos_file();
  return true;
}

// The reason must end as a full sentence, since another is appended to it.
bool keep(ticket_decision& d, std::string why) {
  d.outcome = ticket_outcome::keep;
  d.why = std::move(why) + " Kept for a later run.";
  d.file = dos_file();
  return true;
}

// A received file that is not there: the mailer may deliver it after its
// ticket, so the ticket waits, for keep_days at most.
bool not_received(ticket_decision& d, const std::string& path,
                  const dos_status& ticket_status, bool have_status) {
  const std::string& name = d.t.file;
  // An unknown ticket age counts as no wait, so a failed status does not by itself use up the
  // ticket's time.
  const int64_t waited =
      have_status ? dos_real_time() - ticket_status.ctime : 0;
  // Were keep_days 7, the ticket would be refused from 604800 seconds on and kept at 604799.
  if (waited >= static_cast<int64_t>(keep_days) * seconds_per_day)
    return refuse(d,
                  strf("%s was not received with %s in %d days.", name.c_str(),
                       path.c_str(), static_cast<int>(keep_days)));
  return keep(d,
              strf("%s was not received with %s.", name.c_str(), path.c_str()));
}

}  // namespace

intake_context make_intake_context() {
  intake_context c;
  for (const char* name :
       {"CONFIG.DAT", "VANTOK.INI", "VANTOK.LOG", "VANTOK.LCK", "VANTOK.JNL"})
    protect(c, name);
  const std::string data(field_text(syscfg.data_dir));
  protect(c, data + "NETWORKS.DAT");
  protect(c, data + "DIRS.DAT");
  for (uint16_t i = 0; i < num_dirs; ++i)
    protect(c, data + std::string(field_text(directories[i].dbname)) + ".DIR");
  for (int16_t n = 0; n < net_num_max; ++n)
    protect(c, std::string(field_text(net_networks[n].data_dir)) + "LOCAL.NET");
  for (int i = 0; i < num_areas; ++i)
    protect(c, strf("%s%s.TMP", syscfg.temp_dir, areas[i]));
  // Compared by identity, as two spellings can name one directory. An empty tickdir means the
  // current directory, and a failed look at either leaves this false.
  dos_status main_dir, tick_dir;
  c.tick_is_main = dos_status_of(".", main_dir) &&
                   dos_status_of(tickdir[0] ? tickdir : ".", tick_dir) &&
                   main_dir.device == tick_dir.device &&
                   main_dir.inode == tick_dir.inode;
  return c;
}

// False only when the ticket cannot be opened. True with a failed read_ticket leaves the outcome
// as the reset below set it.
bool decide_ticket(const std::string& path, const intake_context& context,
                   ticket_decision& d) {
  // Drops what an earlier ticket left in d, its open file included.
  d = ticket_decision();
  dos_file stream = dos_open(path, dos_read | dos_text);
  if (!stream) return false;
  // The cause of a failed read is logged by read_ticket.
  if (!read_ticket(stream, path, d.t)) return true;
  dos_status ticket_status{};
  // Taken before the stream closes; needed only if the received file turns out to be missing.
  const bool have_status = stream.status(ticket_status);
  stream.close();

  // The loop runs on after a match, so the last area of that name wins.
  for (int i = 0; i < num_areas; ++i)
    if (d.t.area == areas[i]) d.area = i;
  if (d.area < 0) return refuse(d, strf("Unknown Area in %s.", path.c_str()));
  const dir_rec* dir = find_dir(areadir[d.area]);
  if (dir == nullptr)
    return refuse(d, strf("Directory %d for the area %s does not exist.",
                          areadir[d.area], areas[d.area]));

  // The ticket comes from the network: its file line must never steer a
  // path out of the tick and area directories, nor name what the BBS needs.
  const std::string& name = d.t.file;
  if (name.empty()) return refuse(d, strf("%s names no file.", path.c_str()));
  if (unsafe_file_name(name.c_str()))
    return refuse(
        d, strf("Unsafe file name %s in %s.", name.c_str(), path.c_str()));
  if (const char* why = file_name_problem(name, context.tick_is_main))
    return refuse(d, strf("%s in %s %s.", name.c_str(), path.c_str(), why));
  if (get_u16(dir->mask) & dir_mask_cdrom)
    return refuse(d, strf("Directory specified for the area %s is a CD-ROM "
                          "Drive.",
                          areas[d.area]));
  if (d.t.desc.empty())
    return refuse(
        d, strf("%s in %s has no description.", name.c_str(), path.c_str()));

  // One resolved name serves the checks, the copy or move and the delete.
  const std::string dos_source = std::string(tickdir) + name;
  std::optional<std::string> host = dos_host_path(dos_source);
  dos_status st{};
  if (!host || !dos_status_of(*host, st)) {
    // Without a host path no call has set an error, so the file counts as missing.
    const int err = host ? dos_last_error() : ENOENT;
    if (err == ENOENT || err == ENOTDIR)
      return not_received(d, path, ticket_status, have_status);
    return keep(d, strf("Could not examine %s: %s.", dos_source.c_str(),
                        dos_strerror(err).c_str()));
  }
  d.source = *host;
  // Tested before the regular-file check so that a link gets its own message.
  if (st.link)
    return refuse(d, strf("%s named in %s is a symbolic link, not a received "
                          "file.",
                          dos_source.c_str(), path.c_str()));
  if (!st.regular)
    return refuse(d, strf("%s named in %s is not a regular file.",
                          dos_source.c_str(), path.c_str()));
  // What is filed is what is checked here: the open descriptor's file.
  d.file = dos_open(d.source, dos_read | dos_regular);
  // Asks the descriptor again, since the path may have changed after the first look.
  if (!d.file || !d.file.status(d.status)) {
    const int err = dos_last_error();
    if (err == ENOENT) return not_received(d, path, ticket_status, have_status);
    // What an open can report when a link, a pipe or a directory now has the name: waiting would
    // not help, so refused.
    if (err == ELOOP || err == ENXIO || err == EISDIR)
      return refuse(d, strf("%s named in %s is not a regular file.",
                            dos_source.c_str(), path.c_str()));
    return keep(d, strf("Could not open %s: %s.", dos_source.c_str(),
                        dos_strerror(err).c_str()));
  }
  const std::pair<uint64_t, uint64_t> id{d.status.device, d.status.inode};
  if (std::find(context.protected_files.begin(), context.protected_files.end(),
                id) != context.protected_files.end())
    return refuse(d, strf("%s named in %s is a file of the BBS or of VANTOK.",
                          dos_source.c_str(), path.c_str()));

  // A file still being written is never filed cut short.
  const int64_t age = dos_real_time() - d.status.ctime;
  // With settle_seconds 30, a file changed 12 seconds ago waits. A change time ahead of the clock
  // gives a negative age, which waits too and is shown as 0.
  if (settle_seconds > 0 && age < settle_seconds)
    return keep(
        d, strf("%s is still arriving (changed %lld seconds ago).",
                dos_source.c_str(), static_cast<long long>(age < 0 ? 0 : age)));

  d.destination = std::string(field_text(dir->path)) + upper(name);
  if (exist(d.destination))
    return refuse(
        d, strf("%s already exists in specified directory.", name.c_str()));
  // The one path that leaves d.file open, for the filing to read.
  d.outcome = ticket_outcome::file;
  return true;
}

}  // namespace vantok
