/*
 * Searches a mapped drive T: with DOS patterns and checks which entries come back, in what order
 * and with what size and attributes. The fixture fills the drive anew for each test, and its
 * helper reduces a search to a list of names that can be compared whole. The search in parts is
 * held against the same search made in one go. Wanted lists are in byte order, so a leading dot
 * comes before capitals, and capitals before small letters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "drive.h"
#include "support/tempdir.h"
#include "vantok/dos.h"

namespace vantok {
namespace {

using test::mapped_drive;
using test::write_file;

// A tick directory with every kind of entry a search must sort out.
class DosFind : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(t.host("b.tic"), "12345");
    write_file(t.host("A.TIC"), "");
    write_file(t.host("c.Tic"), "ro");
    // Write permission goes only after the content is written, since a plain user could not fill a
    // read-only file.
    ASSERT_EQ(chmod(t.host("c.Tic").c_str(), 0444), 0);
    write_file(t.host(".h.tic"), "hidden");
    write_file(t.host("x.txt"), "");
    write_file(t.host("noext"), "");
    ASSERT_EQ(mkdir(t.host("sub.tic").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(t.host(".hd.tic").c_str(), 0777), 0);
    ASSERT_EQ(mkfifo(t.host("f.tic").c_str(), 0666), 0);
    // A relative link target is looked up from the link's own directory, so l.tic leads to b.tic
    // beside it.
    ASSERT_EQ(symlink("b.tic", t.host("l.tic").c_str()), 0);
    ASSERT_EQ(symlink("missing", t.host("d.tic").c_str()), 0);
  }

  // A search that finds nothing still succeeds and gives an empty list. A failed one is reported
  // with its pattern, and the test goes on.
  std::vector<std::string> names(const std::string& pattern, unsigned mask) {
    std::vector<dos_found> found;
    EXPECT_TRUE(dos_find(pattern, mask, found)) << pattern;
    std::vector<std::string> r;
    for (const auto& f : found) r.push_back(f.name);
    return r;
  }

  mapped_drive t{'T'};
};

using list = std::vector<std::string>;

TEST_F(DosFind, WildcardsAndAttributeMaskInByteOrder) {
  const unsigned hid = dos_attr_hidden, dir = dos_attr_directory;
  struct {
    const char* pattern;
    unsigned mask;
    list want;
  } cases[] = {
      {"T:\\*.TIC", 0, {"A.TIC", "b.tic", "c.Tic", "l.tic"}},
      {"t:/*.tic",
       dos_attr_readonly | dos_attr_archive,
       {"A.TIC", "b.tic", "c.Tic", "l.tic"}},
      {"T:\\*.TIC", hid, {".h.tic", "A.TIC", "b.tic", "c.Tic", "l.tic"}},
      {"T:\\*.TIC", dir, {"A.TIC", "b.tic", "c.Tic", "l.tic", "sub.tic"}},
      {"T:\\*.TIC",
       hid | dir,
       {".h.tic", ".hd.tic", "A.TIC", "b.tic", "c.Tic", "l.tic", "sub.tic"}},
      {"T:\\?.tIc", 0, {"A.TIC", "b.tic", "c.Tic", "l.tic"}},
      {"T:\\*.*", 0, {"A.TIC", "b.tic", "c.Tic", "l.tic", "noext", "x.txt"}},
      {"T:\\*",
       hid,
       {".h.tic", "A.TIC", "b.tic", "c.Tic", "l.tic", "noext", "x.txt"}},
      {"T:\\B.TIC", 0, {"b.tic"}},
      {"T:\\NOEXT", 0, {"noext"}},
      {"T:\\*.T", 0, {}},
      {"T:\\f.tic", hid | dir, {}},  // a fifo
      {"T:\\d.tic", hid | dir, {}},  // a dangling link
      {"T:\\.", hid | dir, {}},
      {"T:\\..", hid | dir, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " mask " + std::to_string(c.mask));
    EXPECT_EQ(names(c.pattern, c.mask), c.want);
    // Names alone: the same entries, though regular files go unexamined.
    EXPECT_EQ(names(c.pattern, c.mask | dos_find_names), c.want);
  }
}

// In parts: each part the next names in byte order after the one given,
// whatever limit; walked part after part, every match comes once, none
// left out, and the last part says there are no more.
TEST_F(DosFind, InPartsEachMatchOnceInByteOrder) {
  // With the fixture's four plain matches these make eleven, so limit 11 ends exactly on the last
  // name and 50 lies beyond it.
  for (int n = 0; n < 7; ++n)
    write_file(t.host("p" + std::to_string(n) + ".tic"), "");
  const list all = names("T:\\*.TIC", dos_find_names);
  ASSERT_EQ(all.size(), 11u);
  for (size_t limit : {1u, 2u, 3u, 4u, 11u, 50u}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    list walked;
    // An empty name starts the walk before the first match.
    std::string after;
    std::vector<dos_found> found;
    for (bool more = true; more;) {
      ASSERT_TRUE(dos_find_after("T:\\*.TIC", dos_find_names, after, limit,
                                 found, more));
      ASSERT_LE(found.size(), limit);
      // The names of this part are not yet in walked, hence the sum. With limit 4 the parts hold
      // 4, 4 and 3 names and more is true, true, false; with limit 11 the first part must already
      // say false.
      EXPECT_EQ(more, walked.size() + found.size() < all.size());
      if (found.empty()) break;
      for (const dos_found& f : found) walked.push_back(f.name);
      after = found.back().name;
    }
    EXPECT_EQ(walked, all);
  }
  // A plain name comes only when it lies after the one given.
  std::vector<dos_found> found;
  // Starts true, so that the false expected below has to come from the call.
  bool more = true;
  ASSERT_TRUE(dos_find_after("T:\\b.tic", 0, "b.tic", 5, found, more));
  EXPECT_TRUE(found.empty());
  EXPECT_FALSE(more);
  ASSERT_TRUE(dos_find_after("T:\\b.tic", 0, "A.TIC", 5, found, more));
  EXPECT_EQ(found.size(), 1u);
}

TEST_F(DosFind, ReportsSizeAndAttributes) {
  std::vector<dos_found> found;
  ASSERT_TRUE(
      dos_find("T:\\*.tic", dos_attr_hidden | dos_attr_directory, found));
  auto get = [&](const std::string& name) -> const dos_found* {
    for (const auto& f : found)
      if (f.name == name) return &f;
    ADD_FAILURE() << name << " not found";
    static const dos_found none{};
    return &none;
  };
  EXPECT_EQ(get("b.tic")->size, 5u);
  EXPECT_EQ(get("b.tic")->attrib, unsigned{dos_attr_archive});
  EXPECT_EQ(get("l.tic")->size, 5u);
  EXPECT_EQ(get("c.Tic")->attrib,
            unsigned{dos_attr_archive | dos_attr_readonly});
  EXPECT_EQ(get(".h.tic")->attrib,
            unsigned{dos_attr_archive | dos_attr_hidden});
  // A directory carries no archive bit, unlike the regular files above.
  EXPECT_EQ(get("sub.tic")->attrib, unsigned{dos_attr_directory});
  EXPECT_EQ(get(".hd.tic")->attrib,
            unsigned{dos_attr_directory | dos_attr_hidden});
}

TEST_F(DosFind, SizeSaturatesAt32Bits) {
  // 5 GiB is 5368709120 bytes, over the largest 32-bit value of 4294967295. Cut to its low 32 bits
  // it would read as 1 GiB.
  std::filesystem::resize_file(t.host("b.tic"), 5ull << 30);  // sparse
  std::vector<dos_found> found;
  ASSERT_TRUE(dos_find("T:\\B.TIC", 0, found));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].size, 0xFFFFFFFFu);
}

TEST_F(DosFind, DirectoryPartResolvesWithoutRegardToCase) {
  write_file(t.host("Tick/In/X.TIC"), "");
  EXPECT_EQ(names("T:\\TICK\\in\\*.tic", 0), list{"X.TIC"});
  // A pattern ending in a separator finds the directory itself, in its spelling on disk, and not
  // what it holds.
  EXPECT_EQ(names("T:\\tick\\IN\\", dos_attr_directory), list{"In"});
}

TEST_F(DosFind, MissingDirectoryFindsNothingUnreadableOneFails) {
  // A stale entry shows that a search empties the list even when there is nothing to look through.
  std::vector<dos_found> found{{"stale", 1, 0}};
  EXPECT_TRUE(dos_find("T:\\NOPE\\*.TIC", 0, found));
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(dos_find("T:\\b.tic\\*.TIC", 0, found));  // not a directory
  EXPECT_TRUE(found.empty());

  if (geteuid() == 0)
    GTEST_SKIP() << "root reads every directory; the unreadable one needs a "
                    "plain user";
  write_file(t.host("locked/X.TIC"), "");
  // Mode 0300 leaves write and search permission but no read, so the directory cannot be listed.
  // The file has to be made before this.
  ASSERT_EQ(chmod(t.host("locked").c_str(), 0300), 0);
  EXPECT_FALSE(dos_find("T:\\LOCKED\\*.TIC", 0, found));
  EXPECT_EQ(dos_last_error(), EACCES);
}

// The result is 1 or 0, not a count: *.TIC matches five files here and still gives 1.
TEST_F(DosFind, ExistAdmitsNormalAndHiddenFilesOnly) {
  struct {
    const char* path;
    int want;
  } cases[] = {
      {"T:\\B.TIC", 1},       {"T:\\c.tic", 1}, {"T:\\.H.TIC", 1},
      {"T:\\*.TIC", 1},       {"T:\\.*", 1},    {"T:\\SUB.TIC", 0},
      {"T:\\.hd.tic", 0},     {"T:\\F.TIC", 0}, {"T:\\zz*", 0},
      {"T:\\NOPE\\B.TIC", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(exist(c.path), c.want);
  }
}

}  // namespace
}  // namespace vantok
