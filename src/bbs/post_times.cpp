// VANTOK.TIM in the main directory: the time of VANTOK's last post into
// each network, so that no post shares its time with an earlier one. A
// network's software deletes LOCAL.NET once it has posted it, so the file
// itself cannot tell; and a post with the time, title and sender of one
// already in the sub is dropped as a duplicate.
//
// One record ("VTT2", vantok/frames.h) per network: the time in seconds
// since 1970 (64 bits) and its LOCAL.NET (a text). The file is written
// beside the old one and renamed over it, on the disk before the post it
// allows is appended: a crash between the two only makes the next post a
// second later. The version before, lines "<seconds since 1970> <its
// LOCAL.NET>" without a magic, is read and replaced by the next write.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/events.h"
#include "vantok/frames.h"
#include "vantok/text.h"

namespace vantok {

namespace {

constexpr std::string_view times_magic = "VTT2";

// 1990-01-01 00:00:00 UTC: no post of VANTOK's is older.
constexpr int64_t earliest_post = 631152000;
constexpr int64_t one_day = 86400;

// Takes when as the time of the last post into local_net unless no post
// of VANTOK's can have it (then ignored gets why); shown is how the file
// gives it.
void take_time(const char* times_file, post_times& times, int64_t when,
               const std::string& shown, const std::string& local_net,
               int64_t clock, std::vector<std::string>* ignored) {
  // A time no post of VANTOK's can have (a clock that was set wrong, a
  // file edited by hand) would date every later post after it, or past
  // what a post's 32-bit time holds.
  const char* wrong = when > clock + one_day ? "later than a day from now"
                      : when < earliest_post ? "before 1990"
                                             : nullptr;
  if (wrong == nullptr) {
    times[local_net] = when;
    return;
  }
  if (ignored != nullptr)
    ignored->push_back(
        strf("%s gives %s as the time of the last post into %s, %s: it is "
             "ignored, and the next post there writes it anew",
             times_file, shown.c_str(), local_net.c_str(), wrong));
}

// The lines of the version before.
post_times decode_lines(const char* times_file, std::string_view text,
                        int64_t clock, std::vector<std::string>* ignored) {
  post_times times;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view()
                                         : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t blank = line.find(' ');
    if (blank == 0 || blank == std::string::npos || blank + 1 == line.size())
      continue;  // no line VANTOK wrote: ignored
    char* stop = nullptr;
    // Held to the limits of a long long when it is longer.
    const long long when = std::strtoll(line.c_str(), &stop, 10);
    if (stop != line.c_str() + blank) continue;
    take_time(times_file, times, when, line.substr(0, blank),
              line.substr(blank + 1), clock, ignored);
  }
  return times;
}

}  // namespace

result<post_times> decode_post_times(const char* times_file,
                                     std::string_view bytes, int64_t clock,
                                     std::vector<std::string>* ignored) {
  switch (version_of(bytes, times_magic)) {
    case file_version::current:
      break;
    case file_version::previous:  // no file of it has its magic
    case file_version::none:
      return decode_lines(times_file, bytes, clock, ignored);
    case file_version::older:
    case file_version::newer:
      return failure{0, version_refusal(times_file, bytes, times_magic,
                                        "no announcements posted")};
  }
  post_times times;
  frame_reader records(bytes, times_magic);
  while (const auto payload = records.next()) {
    field_reader r{*payload};
    const int64_t when = static_cast<int64_t>(r.number(8));
    const std::string local_net = r.text();
    if (!r.done()) break;  // damaged: the read ends here
    take_time(times_file, times, when, std::to_string(when), local_net, clock,
              ignored);
  }
  return times;
}

std::string encode_post_times(const post_times& times) {
  std::string bytes;
  for (const auto& [local_net, when] : times) {
    std::string payload;
    put_le(payload, static_cast<uint64_t>(when), 8);
    put_text16(payload, local_net);
    bytes += framed(times_magic, payload);
  }
  return bytes;
}

int64_t next_post_time(const post_times& times, const std::string& local_net,
                       int64_t clock) {
  const auto last = times.find(local_net);
  return last != times.end() && last->second >= clock ? last->second + 1
                                                      : clock;
}

result<post_times> read_post_times(const char* times_file, int64_t clock,
                                   const events& ev) {
  // A run killed while it rewrote the file may have left its temporary.
  dos_delete_temporaries_of(times_file);
  dos_file f = dos_open(times_file, dos_read | dos_regular);
  std::string bytes;
  if (!f || !dos_read_rest(f, bytes)) return post_times{};
  std::vector<std::string> ignored;
  result<post_times> times = decode_post_times(times_file, bytes, clock, &ignored);
  for (const std::string& line : ignored) ev.log(line);
  return times;
}

result<void> note_post_time(const char* times_file, post_times& times, const std::string& local_net,
                            int64_t when) {
  post_times next = times;
  next[local_net] = when;
  const std::string bytes = encode_post_times(next);
  dos_rewrite out(times_file);
  if (!out || !write_all(out.file(), bytes.data(), bytes.size()) ||
      !out.put_in_place(dos_rewrite_replace | dos_rewrite_sync_dir)) {
    const int err = dos_last_error();
    return failure{err, strf("Could not update %s: %s; no announcement is "
                             "posted until it can be written (check the "
                             "main directory's space and permissions)",
                             times_file, dos_strerror(err).c_str())};
  }
  times = std::move(next);
  return {};
}

}  // namespace vantok
