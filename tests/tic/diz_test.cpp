// The FILE_ID.DIZ of each kind of archive that file echoes carry: found at
// the archive's top in any case, and bounded against archives made to cost
// a reader its time or its memory.
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "archive_file.h"
#include "hooks/test_hooks.h"
#include "tempdir.h"
#include "vantok/dos_seam.h"
#include "vantok/kit.h"
#include "vantok/tic.h"

namespace vantok::test {
namespace {

using lines = std::vector<std::string>;

const char* const kinds[] = {"zip",    "7z",  "tar", "tar.gz", "tar.bz2",
                             "tar.xz", "iso", "lha", "cab"};

const std::string diz_text = "  A tool of note  \r\nby someone\r\n\r\n";
const lines diz_lines_of_text = {"  A tool of note", "by someone"};

class DizOf : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { od_reset_for_tests(); }
  void TearDown() override { dos_set_syscalls(nullptr); }

  // The archive of this kind at a path of its own; empty when the tool that
  // writes it is missing (the test is then skipped).
  std::string put(const archive_entries& in) {
    archive_made made = archive_of(GetParam(), in);
    if (!made.need.empty()) {
      need = made.need;
      return "";
    }
    const std::string path = dir.file("A" + std::to_string(++made_count));
    write_file(path, made.bytes);
    return path;
  }
  lines read(const std::string& path) {
    result<lines> got = diz_lines(path, events(nullptr));
    EXPECT_TRUE(got) << "reading " << path << " failed";
    return got ? *got : lines{"(failed)"};
  }

  TempDir dir;
  std::string need;
  int made_count = 0;
};

#define SKIP_WITHOUT_TOOL()                                              \
  if (!need.empty())                                                     \
  GTEST_SKIP() << "needs the package " << need << " to write a "         \
               << GetParam() << " archive; its FILE_ID.DIZ goes untested"

TEST_P(DizOf, OnlyTheOneAtTheTopInAnyCase) {
  struct named {
    const char* what;
    archive_entries in;
    lines want;
  };
  const named cases[] = {
      {"after another file",
       {{"README.TXT", "read me"}, {"FILE_ID.DIZ", diz_text}},
       diz_lines_of_text},
      {"in lower case", {{"file_id.diz", diz_text}}, diz_lines_of_text},
      {"in mixed case, first", {{"File_Id.Diz", diz_text}, {"B.TXT", "b"}},
       diz_lines_of_text},
      {"one in a folder before it",
       {{"SUB/FILE_ID.DIZ", "not this one\r\n"}, {"FILE_ID.DIZ", diz_text}},
       diz_lines_of_text},
      {"only in a folder", {{"SUB/FILE_ID.DIZ", diz_text}}, {}},
      {"none", {{"README.TXT", "read me"}}, {}},
      {"a longer name", {{"FILE_ID.DIZ.TXT", diz_text}}, {}},
  };
  for (const named& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = put(c.in);
    SKIP_WITHOUT_TOOL();
    EXPECT_EQ(read(path), c.want);
  }
}

// A huge FILE_ID.DIZ gives its first 64 KiB; an archive with many entries
// is walked through its first 4096 only; a damaged one counts as one
// without a description, never as a file that could not be read.
TEST_P(DizOf, BombsAndDamageCostLittle) {
  std::string huge;
  while (huge.size() < 1024 * 1024) huge += "A line of a huge description\r\n";
  const std::string huge_path = put({{"FILE_ID.DIZ", huge}});
  SKIP_WITHOUT_TOOL();
  const lines got = read(huge_path);
  size_t bytes = 0;
  for (const std::string& l : got) bytes += l.size() + 2;
  EXPECT_LE(bytes, 64u * 1024 + 2);
  EXPECT_GT(bytes, 60u * 1024);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), "A line of a huge description");

  // An ISO 9660 image lists its entries in an order of its own.
  for (int before : {4095, 4096}) {
    if (std::string_view(GetParam()) == "iso") break;
    SCOPED_TRACE(before);
    archive_entries many;
    for (int i = 0; i < before; ++i)
      many.emplace_back("F" + std::to_string(i) + ".TXT", "f");
    many.emplace_back("FILE_ID.DIZ", diz_text);
    EXPECT_EQ(read(put(many)), before < 4096 ? diz_lines_of_text : lines{});
  }

  // Text that packs badly, so that a cut falls inside the description.
  std::string noise;
  for (unsigned x = 1; noise.size() < 20000; x = x * 1103515245u + 12345u)
    noise += static_cast<char>('!' + (x >> 16) % 90);
  const std::string sound = put({{"FILE_ID.DIZ", noise}});
  std::string bytes_of = read_file(sound);
  // Inside the description where it is stored as it is, else at half.
  const size_t stored = bytes_of.find(noise.substr(0, 64));
  const size_t inside =
      stored == std::string::npos ? bytes_of.size() / 2 : stored + 1000;
  for (size_t keep : {inside, size_t{100}, size_t{0}}) {
    SCOPED_TRACE(keep);
    write_file(sound, bytes_of.substr(0, keep));
    EXPECT_TRUE(read(sound).empty());
  }
}

// An archive that takes too long to walk is left, whatever it holds: with
// a clock that leaps on at every look, even a small one is.
TEST_P(DizOf, ReadingStopsInTime) {
  const std::string path =
      put({{"README.TXT", "read me"}, {"FILE_ID.DIZ", diz_text}});
  SKIP_WITHOUT_TOOL();
  ASSERT_EQ(read(path), diz_lines_of_text);
  static dos_syscalls leaping;
  leaping = dos_real_syscalls();
  leaping.clock_ns = [](int clock_id) {
    static long long leaps = 0;
    return dos_real_syscalls().clock_ns(clock_id) +
           (clock_id == CLOCK_MONOTONIC ? ++leaps * 6000000000ll : 0);
  };
  dos_set_syscalls(&leaping);
  EXPECT_EQ(read(path), lines{});
}

INSTANTIATE_TEST_SUITE_P(Kinds, DizOf, testing::ValuesIn(kinds),
                         [](const testing::TestParamInfo<const char*>& p) {
                           std::string n = p.param;
                           for (char& c : n)
                             if (c == '.') c = '_';
                           return n == "7z" ? std::string("sevenzip") : n;
                         });

// Neither ARJ, which the library does not read, nor a file that is no
// archive at all, has a description; neither is a failure.
TEST(Diz, UnreadKindsHaveNone) {
  od_reset_for_tests();
  TempDir dir;
  const archive_made arj = archive_of("arj", {{"FILE_ID.DIZ", diz_text}});
  for (const auto& [name, bytes] :
       {std::pair<std::string, std::string>{"TEXT.TXT", diz_text},
        {"EMPTY", ""},
        {"ARJ", arj.bytes}}) {
    SCOPED_TRACE(name);
    if (name == "ARJ" && !arj.need.empty()) continue;
    write_file(dir.file(name), bytes);
    const result<lines> got = diz_lines(dir.file(name), events(nullptr));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, lines{});
  }
  if (!arj.need.empty())
    GTEST_SKIP() << "needs the package " << arj.need
                 << " to write an ARJ archive";
}

}  // namespace
}  // namespace vantok::test
