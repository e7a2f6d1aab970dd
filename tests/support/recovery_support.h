// What the recovery, tick-directory and quieter-fault cases share: a run of the
// test build traced, the call to strike found in that trace by what it names, a
// strike at it on a fresh copy of the same board, small decoders of the files a
// run leaves; file systems mounted for a case come from mounted.h.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bbs_fixture.h"
#include "faults/images.h"
#include "hooks/test_hooks.h"
#include "mounted.h"
#include "tempdir.h"
#include "trace.h"
#include "wwiv5_board.h"

namespace vantok::test::recovery {

using faults::announcement;
using faults::database;
using faults::file_record;
using faults::get16;
using faults::get32;
using faults::put16;
using faults::put32;
using faults::upper;
using test::mounted;

// The companion tool, which is built beside the program.
inline std::string vantokutil_bin() {
#ifdef VANTOKUTIL_BIN
  return VANTOKUTIL_BIN;
#else
  return (std::filesystem::path(VANTOK_BIN).parent_path() / "src" / "util" /
          "vantokutil")
      .string();
#endif
}

// A board made by setup, run once with the trace on: every counted call of
// that run, in order.
inline std::vector<call> trace_of(
    board_kind kind, const std::function<void(bbs_fixture&)>& setup,
    const std::vector<std::string>& args) {
  bbs_fixture bbs(kind);
  setup(bbs);
  TempDir out;
  run_result r = bbs.run(args, {{"VANTOK_TEST_TRACE", out.file("trace")}});
  EXPECT_EQ(r.status, 0) << "the traced run failed: " << r.output;
  return read_trace(out.file("trace"));
}

inline bool ends_with_nocase(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() &&
         upper(s.substr(s.size() - tail.size())) == upper(tail);
}

// The index of the first call from index from on that is of that kind (0:
// any) and names a path for which match holds; nullopt when there is none.
inline std::optional<size_t> find_call(
    const std::vector<call>& calls, unsigned kind,
    const std::function<bool(const std::string&)>& match, size_t from = 0) {
  for (size_t i = from; i < calls.size(); ++i)
    if ((kind == 0 || calls[i].kind == kind) && match(calls[i].path)) return i;
  return std::nullopt;
}
// ... whose path ends with tail (any case).
inline std::optional<size_t> find_call(const std::vector<call>& calls,
                                       unsigned kind, const std::string& tail,
                                       size_t from = 0) {
  return find_call(
      calls, kind,
      [&](const std::string& p) { return ends_with_nocase(p, tail); }, from);
}

// The environment value that strikes the call at index i: "k:kind", the
// k-th call of its own kind, as the injector counts them.
inline std::string strike_at(const std::vector<call>& calls, size_t i) {
  long k = 0;
  for (size_t j = 0; j <= i; ++j)
    if (calls[j].kind == calls[i].kind) ++k;
  return std::to_string(k) + ":" + std::to_string(calls[i].kind);
}

// Sets a key of [MAIN] in VANTOK.INI to value as written (empty allowed).
inline void set_main(const bbs_fixture& bbs, const std::string& key,
                     const std::string& value) {
  std::string ini = bbs.read("VANTOK.INI");
  const std::string lead = key + " = ";
  size_t at = ini.find(lead);
  if (at == std::string::npos) {
    ini.insert(ini.find("[MAIN]\n") + 7, lead + value + "\n");
  } else {
    size_t eol = ini.find('\n', at);
    ini.replace(at, eol - at, lead + value);
  }
  bbs.write("VANTOK.INI", ini);
}

inline size_t occurrences(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos;
       at = hay.find(needle, at + needle.size()))
    ++n;
  return n;
}

// How many records of a database image hold that 8.3 name.
inline int records_of(const std::string& image, const std::string& name) {
  int n = 0;
  const std::string want = aligned(name);
  for (size_t at = 144; at + 144 <= image.size(); at += 144)
    if (upper(image.substr(at, 12)) == want) ++n;
  return n;
}

// The announcement entry of a file, as a work file and LOCAL.NET hold it.
inline std::string entry_of(const std::string& file) {
  return "\0037FILENAME   : \0031" + file + "\r\n";
}

// A LOCAL.NET record of another program: e-mail between two other
// systems.
inline std::string foreign_record(const std::string& text) {
  std::string h(24, '\0');
  put16(h, 0, 77);
  put16(h, 4, 88);
  put16(h, 8, 2);
  put32(h, 14, 1041770000u);
  put32(h, 18, static_cast<uint32_t>(text.size()));
  return h + text;
}

// Whether LOCAL.NET is whole records and nothing else.
inline bool whole_records(const std::string& net) {
  size_t at = 0;
  while (net.size() - at >= 24) {
    const uint64_t len = 24 + 2ull * get16(net, at + 12) + get32(net, at + 18);
    if (len > net.size() - at) return false;
    at += static_cast<size_t>(len);
  }
  return at == net.size();
}

// A keyword ticket for bytes that are (or will be) the file: its Size and
// Crc those of the bytes.
inline std::string keyword_ticket(const std::string& area,
                                  const std::string& file,
                                  const std::string& desc,
                                  const std::string& bytes) {
  ticket_lines t;
  t.area = area;
  t.file = file;
  t.desc = desc;
  t.size = bytes.size();
  t.crc = crc_of_bytes(bytes);
  return keyword_ticket_text(t);
}

// A duplicate waiting: area ONE holds D.ZIP (held) with its record, and
// the tick directory a keyword ticket D.TIC delivering the same bytes.
inline void held_duplicate(bbs_fixture& bbs, const std::string& held) {
  bbs.write("FILES/ONE/D.ZIP", held);
  bbs.write("DATA/ONE.DIR",
            database({file_record("D       .ZIP", "Held",
                                  static_cast<uint32_t>(held.size()))},
                     999u));
  bbs.main_extra = "TICKETS = KEYWORDS\n";
  bbs.write_ini();
  bbs.write("TICK/D.TIC", keyword_ticket("ONE", "D.ZIP", "a duplicate", held));
  bbs.write("TICK/D.ZIP", held);
}

inline bool log_has(const bbs_fixture& bbs, const std::string& text) {
  return bbs.read("VANTOK.LOG").find(text) != std::string::npos;
}

inline unsigned mode_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

}  // namespace vantok::test::recovery
