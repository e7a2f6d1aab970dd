// A directory's extended descriptions (.EXT) and WWIV 5's allow list
// (allow.dat): the bytes of each update, written here from the formats, and
// what a failure or a sudden death at any file call leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hooks/test_hooks.h"
#include "support/tempdir.h"
#include "vantok/bbs.h"
#include "vantok/dos.h"

namespace fs = std::filesystem;

namespace vantok {
namespace {

using test::read_file;
using test::write_file;

// An entry as WWIV reads one: the aligned name, NUL, the text's length
// (16 bits, little-endian), the text.
std::string ext(const std::string& aligned, const std::string& text) {
  std::string e = aligned;
  e.resize(13, '\0');
  e += static_cast<char>(text.size() & 0xFF);
  e += static_cast<char>(text.size() >> 8);
  return e + text;
}

// A name of allow.dat: 13 bytes, NUL-terminated.
std::string allowed(const std::string& aligned) {
  std::string e = aligned;
  e.resize(13, '\0');
  return e;
}

uint64_t inode_of(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class Stores : public ::testing::Test {
 protected:
  void TearDown() override {
    dos_fault_kill(false);
    dos_inject_fault(0);
  }
  std::string path(const char* name) const { return dir_.file(name); }
  // Names in the directory but those given.
  std::vector<std::string> others(const std::string& keep) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.path()))
      if (e.path().filename() != keep) out.push_back(e.path().filename());
    return out;
  }
  test::TempDir dir_;
};

TEST_F(Stores, ExtendedEntriesAreReplacedRemovedAndAddedInOneRewrite) {
  const std::string at = path("MISC.EXT");
  const std::string torn = ext("TORN    .ZIP", "cut short").substr(0, 20);
  write_file(at, ext("GONE    .ZIP", "old\r\n") + ext("KEPT    .ZIP", "k\r\n") +
                     ext("again   .zip", "stale\r\n") + torn);
  ASSERT_TRUE(update_extended(at, 0,
                              {{"AGAIN   .ZIP", "new\r\n"},
                               {"NEW     .ZIP", std::string(300, 'x')}},
                              {"gone    .zip", "NONE    .ZIP"}));
  // What stays keeps its place, the new entries follow, a torn entry stays
  // last; names are compared without regard to case.
  EXPECT_EQ(read_file(at), ext("KEPT    .ZIP", "k\r\n") +
                               ext("AGAIN   .ZIP", "new\r\n") +
                               ext("NEW     .ZIP", std::string(300, 'x')) +
                               torn);
  EXPECT_EQ(others("MISC.EXT"), std::vector<std::string>{});

  // Asked for what it holds, it is not written again.
  const uint64_t before = inode_of(at);
  ASSERT_TRUE(update_extended(at, 0, {{"KEPT    .ZIP", "k\r\n"}}, {"NONE"}));
  EXPECT_EQ(inode_of(at), before);

  // A missing file is made only for an entry to add.
  const std::string fresh = path("NEW.EXT");
  ASSERT_TRUE(update_extended(fresh, 0, {}, {"KEPT    .ZIP"}));
  EXPECT_FALSE(fs::exists(fresh));
  ASSERT_TRUE(update_extended(fresh, 0, {{"ONE     .ZIP", "1\r\n"}}, {}));
  EXPECT_EQ(read_file(fresh), ext("ONE     .ZIP", "1\r\n"));

  EXPECT_EQ(encode_extended({"LONG    .ZIP", std::string(70000, 'y')}),
            ext("LONG    .ZIP", std::string(9997, 'y') + "\r\n"));
}

// What WWIV keeps of an entry: fewer than 10,000 bytes, cut after the last
// whole line that fits.
TEST(ExtendedCut, KeepsWholeLinesBelowTenThousandBytes) {
  auto lines = [](size_t n, size_t length) {
    std::string text;
    for (size_t i = 0; i < n; ++i)
      text += std::string(length - 2, 'l') + "\r\n";
    return text;
  };
  struct {
    const char* name;
    std::string text, want;
  } cases[] = {
      {"short", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"9,999 bytes stay", std::string(9997, 'a') + "\r\n",
       std::string(9997, 'a') + "\r\n"},
      {"10,000 bytes of lines", lines(125, 80), lines(124, 80)},
      {"a line ending at the limit", lines(99, 101) + "x\r\n", lines(99, 101)},
      {"one line too long", std::string(20000, 'x') + "\r\n",
       std::string(9997, 'x') + "\r\n"},
      {"a long line after a short one", "short\r\n" + std::string(20000, 'x'),
       "short\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extended_cut(c.text), c.want);
    EXPECT_LT(extended_cut(c.text).size(), 10000u);
  }
}

// WWIV's lookup of an upload's name in allow.dat, as it makes the name:
// the aligned name's blanks removed, a trailing dot dropped, lower case;
// then byte for byte against each entry.
std::string wwiv_key(const std::string& aligned) {
  std::string k;
  for (char c : aligned)
    if (c != ' ') k += static_cast<char>(std::tolower(c));
  if (!k.empty() && k.back() == '.') k.pop_back();
  return k;
}
bool wwiv_refuses(const std::string& list, const std::string& upload) {
  const std::string want = allowed(wwiv_key(aligned_name(upload)));
  for (size_t at = 0; at + 13 <= list.size(); at += 13)
    if (list.compare(at, 13, want) == 0) return true;
  return false;
}

TEST_F(Stores, FiledNamesAreThoseWwivLooksUp) {
  struct row {
    const char* filed;   // the name a file is filed under
    const char* stored;  // its entry
  } rows[] = {
      {"NEWUTIL.ZIP", "newutil.zip"},  // 8.3 with a short base
      {"GOODNAME.ZIP", "goodname.zip"},
      {"A.B", "a.b"},
      {"noext", "noext"},  // no extension
      {"ENIGMA~1.ZIP", "enigma~1.zip"},  // a long name's alias
      {"MixedCase.Txt", "mixedcas.txt"},
      {"v1.2.z", "v1.2.z"},  // further dots belong to the extension
  };
  const std::string at = path("allow.dat");
  std::vector<std::string> names;
  for (const row& r : rows) names.push_back(aligned_name(r.filed));
  ASSERT_TRUE(update_allow_list(at, dos_as_spelled, names, {}));
  const std::string list = read_file(at);
  for (const row& r : rows) {
    SCOPED_TRACE(r.filed);
    EXPECT_EQ(allow_name(aligned_name(r.filed)), r.stored);
    EXPECT_NE(list.find(allowed(r.stored)), std::string::npos);
    // Whatever the case of a user's upload of the name.
    EXPECT_TRUE(wwiv_refuses(list, r.filed));
    EXPECT_TRUE(wwiv_refuses(list, downcase(r.filed)));
  }
  EXPECT_FALSE(wwiv_refuses(list, "newutil.arj"));
  EXPECT_EQ(list.size(), 13 * std::size(rows));
  EXPECT_EQ(allow_misfits(at, dos_as_spelled).value(),
            std::vector<std::string>{});
}

TEST_F(Stores, TheAllowListStaysSortedWithoutRegardToCase) {
  const std::string at = path("allow.dat");
  // WWIV's own entries, and bytes that are no whole entry.
  write_file(at, allowed("bbb.zip") + allowed("zzz.zip") + "odd");
  ASSERT_TRUE(update_allow_list(
      at, dos_as_spelled,
      {"AAA     .ZIP", "A_B     .ZIP", "ZZZ     .ZIP", "CCC     .ZIP",
       "ccc.zip", "NEW     .ZIP"},
      {"BBB     .ZIP", "NEW     .ZIP"}));
  // As strcasecmp orders them: '_' before the letters.
  EXPECT_EQ(read_file(at), allowed("a_b.zip") + allowed("aaa.zip") +
                               allowed("ccc.zip") + allowed("zzz.zip") +
                               "odd");
  EXPECT_TRUE(allow_before("A_B", "AAA"));
  EXPECT_TRUE(allow_before("abc", "ABD"));
  EXPECT_FALSE(allow_before("ABC", "abc"));

  const uint64_t before = inode_of(at);
  ASSERT_TRUE(update_allow_list(at, dos_as_spelled, {"AAA     .ZIP"},
                                {"MISSING .ZIP"}));
  EXPECT_EQ(inode_of(at), before) << "nothing to change";

  const std::string fresh = path("new/allow.dat");
  fs::create_directories(path("new"));
  ASSERT_TRUE(update_allow_list(fresh, dos_as_spelled, {}, {"AAA     .ZIP"}));
  EXPECT_FALSE(fs::exists(fresh));
  ASSERT_TRUE(update_allow_list(fresh, dos_as_spelled, {"ONE     .ZIP"}, {}));
  EXPECT_EQ(read_file(fresh), allowed("one.zip"));
}

// A list the previous version wrote: its aligned names, which WWIV never
// matches, are named by the check and written in WWIV's form, in WWIV's
// order, by the next update; one that duplicates WWIV's own entry, or that
// the update removes, leaves no entry.
TEST_F(Stores, APreviousVersionsAlignedEntriesAreMended) {
  const std::string at = path("allow.dat");
  write_file(at, allowed("NEWUTIL .ZIP") + allowed("NOEXT   .   ") +
                     allowed("OLD     .ZIP") + allowed("GOODNAME.ZIP") +
                     allowed("bbb.zip") + allowed("noext") + allowed("zed"));
  EXPECT_EQ(allow_misfits(at, dos_as_spelled).value(),
            (std::vector<std::string>{"NEWUTIL .ZIP", "NOEXT   .   ",
                                      "OLD     .ZIP", "GOODNAME.ZIP"}));
  EXPECT_FALSE(wwiv_refuses(read_file(at), "newutil.zip"));
  ASSERT_TRUE(update_allow_list(at, dos_as_spelled, {"CCC     .ZIP"},
                                {"OLD     .ZIP"}));
  EXPECT_EQ(read_file(at), allowed("bbb.zip") + allowed("ccc.zip") +
                               allowed("goodname.zip") + allowed("newutil.zip") +
                               allowed("noext") + allowed("zed"));
  EXPECT_TRUE(wwiv_refuses(read_file(at), "newutil.zip"));
  EXPECT_EQ(allow_misfits(at, dos_as_spelled).value(),
            std::vector<std::string>{});
  EXPECT_EQ(allow_misfits(path("none.dat"), dos_as_spelled).value(),
            std::vector<std::string>{});
}

// An update in a child with the k-th file call failing or killing it;
// whether the k-th call came.
bool faulted_in_child(const std::function<void()>& update, long k, bool kill) {
  pid_t pid = fork();
  if (pid == 0) {
    dos_fault_kill(kill);
    dos_inject_fault(k, dos_fault_all);
    update();
    _exit(dos_fault_count() >= k ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) || WEXITSTATUS(status) == 1;
}

// Whatever call fails or kills the update, each file is its old image or
// its new one, and a failed update leaves no temporary file: renamed into
// place (a 4.x board's spelling) at once; written in place (WWIV 5's) once
// a failure has put it back, or the next run's start-up has, from the
// before-image VANTOK.BIM in the main directory.
TEST_F(Stores, EachFileIsOldOrNewWhateverCallFails) {
  const std::string ext_at = path("MISC.EXT"), allow_at = path("allow.dat");
  const std::string old_ext = ext("A       .ZIP", "a\r\n") +
                              ext("B       .ZIP", "b\r\n"),
                    new_ext = ext("B       .ZIP", "b\r\n") +
                              ext("C       .ZIP", "c\r\n");
  const std::string old_allow = allowed("a.zip") + allowed("b.zip"),
                    new_allow = allowed("b.zip") + allowed("c.zip");
  struct row {
    const char* what;
    std::string at, old_image, new_image;
    std::function<void(unsigned)> update;
  } rows[] = {
      {"extended descriptions", ext_at, old_ext, new_ext,
       [&](unsigned spelling) {
         (void)update_extended(ext_at, spelling, {{"C       .ZIP", "c\r\n"}},
                               {"A       .ZIP"});
       }},
      {"allow list", allow_at, old_allow, new_allow,
       [&](unsigned spelling) {
         (void)update_allow_list(allow_at, spelling, {"C       .ZIP"},
                                 {"A       .ZIP"});
       }},
  };
  // The main directory, where the before-image is kept.
  const fs::path was = fs::current_path();
  fs::current_path(dir_.path());
  for (const row& w : rows)
    for (unsigned spelling : {0u, unsigned{dos_as_spelled}})
      for (bool kill : {true, false}) {
        SCOPED_TRACE(std::string(w.what) + (kill ? ", killed" : ", failed") +
                     (spelling ? ", in place" : ""));
        int olds = 0;
        for (long k = 1;; ++k) {
          SCOPED_TRACE(k);
          for (const auto& e : fs::directory_iterator(dir_.path()))
            fs::remove(e.path());
          write_file(w.at, w.old_image);
          const bool faulted =
              faulted_in_child([&] { w.update(spelling); }, k, kill);
          if (spelling != 0) restore_before_image(events(nullptr));
          const std::string img = read_file(w.at);
          ASSERT_TRUE(img == w.old_image || img == w.new_image) << img;
          if (img == w.old_image) ++olds;
          // Written in place, the image is removed after the write: a
          // failure of that removal leaves it, as a kill does.
          if (!kill && spelling == 0) {
            EXPECT_EQ(others(fs::path(w.at).filename()),
                      std::vector<std::string>{});
          }
          EXPECT_FALSE(fs::exists(dir_.file("VANTOK.BIM")));
          if (!faulted) {
            EXPECT_EQ(img, w.new_image);
            break;
          }
          ASSERT_LT(k, 100) << "the update never finished";
        }
        EXPECT_GT(olds, 2);
      }
  fs::current_path(was);
}

}  // namespace
}  // namespace vantok
