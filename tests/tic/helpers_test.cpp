// The copy of a received file and the ticket line helpers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "hooks/test_hooks.h"
#include "tempdir.h"
#include "vantok/dos.h"
#include "vantok/dos_seam.h"
#include "vantok/tic.h"

namespace vantok::test {
namespace {

class Copy : public ::testing::Test {
 protected:
  void TearDown() override {
    dos_inject_fault(0);
    dos_set_syscalls(nullptr);
  }
  // The names in the directory, hidden ones too.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  TempDir dir;
};

// The ways a copy can go: by the kernel; by read and write where the
// kernel cannot copy (no such call, or it refuses after the first block,
// as it may between two file systems).
enum class copy_way { kernel, by_hand, refused_later };

long kernel_copies = 0;
const dos_syscalls& table_for(copy_way way) {
  static dos_syscalls t;
  t = dos_real_syscalls();
  kernel_copies = 0;
  if (way == copy_way::by_hand) t.copy_range = nullptr;
  if (way == copy_way::refused_later)
    t.copy_range = [](int in, int out, size_t n) -> long {
      if (kernel_copies++ == 0) return dos_real_syscalls().copy_range(in, out, n);
      errno = EXDEV;
      return -1;
    };
  return t;
}

// A batch's copy of a received file: beside its destination (which it
// leaves to the caller), with the received file's modification time and
// the CRC-32 of what it filed, whichever way the bytes went; by hand in
// 128 KiB writes.
TEST_F(Copy, CopiesBesideTheDestinationByTheKernelOrByHand) {
  constexpr size_t block = 128 * 1024;
  struct Case {
    copy_way way;
    size_t size;
    long writes;  // by hand: the write calls made
  } cases[] = {
      {copy_way::by_hand, 0, 0},         {copy_way::by_hand, 1, 1},
      {copy_way::by_hand, block, 1},     {copy_way::by_hand, block + 1, 2},
      {copy_way::kernel, 0, -1},         {copy_way::kernel, 1, -1},
      {copy_way::kernel, 3 * block + 5, -1},
      {copy_way::refused_later, 3 * block + 5, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.way) << " " << c.size);
    std::string bytes(c.size, '\0');
    for (size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>(i * 7);
    const std::string name = std::to_string(static_cast<int>(c.way)) + "_" +
                             std::to_string(c.size);
    const std::string src = dir.file("src" + name);
    const std::string dst = dir.file("DST" + name);
    write_file(src, bytes);
    dos_file in = dos_open(src, dos_read | dos_regular);
    dos_status from{};
    ASSERT_TRUE(in && in.status(from));
    uint32_t crc = 0;
    dos_set_syscalls(&table_for(c.way));
    dos_inject_fault(1 << 30, dos_fault_write);  // count the writes
    result<file_copy> made = copy_beside(in, from, dst, &crc);
    ASSERT_TRUE(made) << made.error().text;
    const file_copy& copy = *made;
    if (c.writes >= 0) {
      EXPECT_EQ(dos_fault_count(), c.writes);
    }
    dos_inject_fault(0);
    dos_set_syscalls(nullptr);
    if (c.way == copy_way::refused_later) {
      EXPECT_GT(kernel_copies, 1);
    }
    EXPECT_EQ(read_file(copy.temp), bytes);
    EXPECT_EQ(crc, crc32_of(bytes));
    EXPECT_EQ(crc, crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()),
                         static_cast<uInt>(bytes.size())));
    EXPECT_EQ(copy.status.mtime, from.mtime);
    EXPECT_EQ(copy.status.size, static_cast<int64_t>(c.size));
    EXPECT_EQ(std::filesystem::path(copy.temp).parent_path(),
              std::filesystem::path(dst).parent_path());
    EXPECT_FALSE(file_exists(dst));
  }
}

// Whichever file call of the copy fails, by the kernel or by hand, it says
// why and leaves nothing beside the destination; the received file stays as
// it was.
TEST_F(Copy, AFailedCopyLeavesNothing) {
  const std::string big(300000, 'b');
  write_file(dir.file("big"), big);
  for (copy_way way : {copy_way::kernel, copy_way::by_hand}) {
    for (long k = 1;; ++k) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(way) << " " << k);
      dos_file in = dos_open(dir.file("big"), dos_read | dos_regular);
      dos_status from{};
      ASSERT_TRUE(in && in.status(from));
      dos_set_syscalls(&table_for(way));
      dos_inject_fault(k, dos_fault_all);
      result<file_copy> made = copy_beside(in, from, dir.file("OUT"));
      const int err = made ? 0 : made.error().err;
      const file_copy copy = made ? *made : file_copy{};
      const bool struck = dos_fault_count() >= k;
      dos_inject_fault(0);
      dos_set_syscalls(nullptr);
      EXPECT_EQ(read_file(dir.file("big")), big);
      if (!struck) {
        ASSERT_EQ(err, 0);
        EXPECT_EQ(read_file(copy.temp), big);
        EXPECT_GT(k, 5) << "the copy made too few file calls to be tried";
        std::filesystem::remove(copy.temp);
        break;
      }
      EXPECT_NE(err, 0);
      EXPECT_TRUE(copy.temp.empty());
      EXPECT_EQ(names(), std::vector<std::string>{"big"});
      ASSERT_LT(k, 100) << "the copy never finished";
    }
  }
}

class Lines : public ::testing::Test {
 protected:
  std::string line(const std::string& content, uint16_t n) {
    write_file(dir.file("t.tic"), content);
    dos_file f = dos_open(dir.file("t.tic"), dos_read | dos_text);
    EXPECT_TRUE(f.is_open());
    char buf[100] = "junk";
    (void)ticket_line(n, buf, &f);
    return buf;
  }
  // The same line taken from the stream's whole text, read once.
  std::string line_of_text(const std::string& content, uint16_t n) {
    write_file(dir.file("t.tic"), content);
    dos_file f = dos_open(dir.file("t.tic"), dos_read | dos_text);
    EXPECT_TRUE(f.is_open());
    std::string text(content.size(), '\0');
    const long got = f.read(text.data(), text.size());
    EXPECT_GE(got, 0);
    text.resize(static_cast<size_t>(got));
    char buf[100] = "junk";
    text_line(n, buf, text);
    return buf;
  }
  TempDir dir;
};

TEST_F(Lines, NumberedLines) {
  std::string long_line(150, 'x');
  struct Case {
    std::string content;
    uint16_t n;
    std::string line;
  } cases[] = {
      {"Area FOO\r\nFile A\r\n", 1, "Area FOO\n"},
      {"Area FOO\r\nFile A\r\n", 2, "File A\n"},
      {"Area FOO\r\nFile A\r\n", 3, ""},
      {"Area FOO\r\nFile A", 2, ""},  // the last line has no line feed
      {long_line + "\r\nnext\r\n", 1, std::string(99, 'x')},
      {long_line + "\r\nnext\r\n", 2, std::string(51, 'x') + "\n"},
      {long_line + "\r\nnext\r\n", 3, "next\n"},
      {"a\rb\n", 1, "ab\n"},        // text mode drops a lone CR
      {"one\n\x1astill\n", 2, ""},  // Ctrl-Z ends the ticket
      {std::string("ab\0cd\nnext\n", 12), 1, "ab"},  // a NUL ends the text
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 20) + " line " + std::to_string(c.n));
    EXPECT_EQ(line(c.content, c.n), c.line);
    EXPECT_EQ(line_of_text(c.content, c.n), c.line);
  }
}

TEST_F(Lines, NoStreamIsReportedToTheCaller) {
  char buf[100] = "junk";
  EXPECT_FALSE(ticket_line(1, buf, nullptr));
  EXPECT_STREQ(buf, "");
  dos_file closed;
  EXPECT_FALSE(ticket_line(1, buf, &closed));
}

// The number is how many leading characters to drop, 5 for "Area ". "Tag" with its line feed has
// only 4, so the cut must stop at the end of the text; -1 drops nothing.
TEST(Ssl, DropsTheKeywordAndTrims) {
  struct Case {
    const char* in;
    int16_t n;
    const char* out;
  } cases[] = {
      {"Area FOO\n", 5, "FOO"},
      {"  x  ", 0, "x"},
      {"", 5, ""},
      {"Tag\n", 5, ""},
      {"Desc \t a b \n", 5, "a b"},
      {"abc", -1, "abc"},
  };
  for (const Case& c : cases) {
    char buf[100];
    std::snprintf(buf, sizeof buf, "%s", c.in);
    EXPECT_STREQ(after_keyword(buf, c.n), c.out) << c.in;
  }
}

TEST(UnsafeNames, PathsDrivesAndWildcards) {
  for (const char* bad : {"..\\..\\evil.txt", "/etc/passwd", "C:AUTOEXEC.BAT",
                          "sub/x.zip", "a*.zip", "a?.zip", ".", ".."})
    EXPECT_TRUE(unsafe_file_name(bad)) << bad;
  // Dots are refused only as the whole name "." or "..", and an empty name passes this check.
  for (const char* good : {"FOO.ZIP", "foo", "..hidden", "a.b.c", ""})
    EXPECT_FALSE(unsafe_file_name(good)) << good;
}

// The names binkd gives a file whose name is taken, and names that only
// look alike.
TEST(MailerRenamed, PostfixExtensionAndCase) {
  struct {
    const char* name;
    const char* wanted;
    bool renamed;
  } cases[] = {
      {"foo.zip", "FOO.ZIP", true},     {"FOO.ZIP.1", "FOO.ZIP", true},
      {"foo.zip.12", "FOO.ZIP", true},  {"FOO.ZI0", "FOO.ZIP", true},
      {"FOO.Z10", "FOO.ZIP", true},     {"FOO.100", "FOO.ZIP", true},
      {"NODELIST.Z46", "NODELIST.Z45", true}, {"README.2", "README", true},
      {"FOO.ZIP.", "FOO.ZIP", false},   {"FOO.ZIP.1A", "FOO.ZIP", false},
      {"FOO.ZIPX", "FOO.ZIP", false},   {"FOO.ZI", "FOO.ZIP", false},
      {"FOO.ZX0", "FOO.ZIP", false},    {"FOO.ZIP1", "FOO.ZIP", false},
      {"BAR.ZI0", "FOO.ZIP", false},    {"FOO1.ZIP", "FOO.ZIP", false},
      {"README1", "README", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mailer_renamed(c.name, c.wanted), c.renamed)
        << c.name << " for " << c.wanted;
}

}  // namespace
}  // namespace vantok::test
