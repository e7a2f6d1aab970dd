// VANTOK.TIM in the main directory: the time of VANTOK's last post into
// each network, so that no post shares its time with an earlier one. A
// network's software deletes LOCAL.NET once it has posted it, so the file
// itself cannot tell; and a post with the time, title and sender of one
// already in the sub is dropped as a duplicate.
//
// One line per network, "<seconds since 1970> <its LOCAL.NET>", written
// beside the old file and renamed over it, on the disk before the post it
// allows is appended: a crash between the two only makes the next post a
// second later.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/kit.h"
#include "vantok/text.h"

namespace vantok {

namespace {

constexpr const char* times_file = "VANTOK.TIM";

// 1990-01-01 00:00:00 UTC: no post of VANTOK's is older.
constexpr int64_t earliest_post = 631152000;
constexpr int64_t one_day = 86400;

}  // namespace

post_times decode_post_times(std::string_view text, int64_t clock,
                             std::vector<std::string>* ignored) {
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
    // A time no post of VANTOK's can have (a clock that was set wrong, a
    // file edited by hand) would date every later post after it, or past
    // what a post's 32-bit time holds.
    const char* wrong = when > clock + one_day ? "later than a day from now"
                        : when < earliest_post ? "before 1990"
                                               : nullptr;
    if (wrong != nullptr) {
      if (ignored != nullptr)
        ignored->push_back(
            strf("%s gives %s as the time of the last post into %s, %s: it is "
                 "ignored, and the next post there writes it anew",
                 times_file, line.substr(0, blank).c_str(),
                 line.c_str() + blank + 1, wrong));
      continue;
    }
    times[line.substr(blank + 1)] = when;
  }
  return times;
}

std::string encode_post_times(const post_times& times) {
  std::string text;
  for (const auto& [local_net, when] : times)
    text += strf("%lld %s\r\n", static_cast<long long>(when), local_net.c_str());
  return text;
}

int64_t next_post_time(const post_times& times, const std::string& local_net,
                       int64_t clock) {
  const auto last = times.find(local_net);
  return last != times.end() && last->second >= clock ? last->second + 1
                                                      : clock;
}

post_times read_post_times(int64_t clock) {
  // A run killed while it rewrote the file may have left its temporary.
  std::vector<dos_found> found;
  if (dos_find("*", dos_attr_hidden, found))
    for (const dos_found& f : found)
      if (dos_temp_target(f.name) == times_file) dos_delete(f.name);
  dos_file f = dos_open(times_file, dos_read | dos_regular);
  std::string text;
  if (!f || !dos_read_rest(f, text)) return {};
  std::vector<std::string> ignored;
  post_times times = decode_post_times(text, clock, &ignored);
  for (const std::string& line : ignored) od_log_write(line.c_str());
  return times;
}

result<void> note_post_time(post_times& times, const std::string& local_net,
                            int64_t when) {
  post_times next = times;
  next[local_net] = when;
  const std::string text = encode_post_times(next);
  dos_rewrite out(times_file);
  if (!out || !write_all(out.file(), text.data(), text.size()) ||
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
