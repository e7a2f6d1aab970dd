// The injector's power cut: what was not made durable is undone when the
// process dies, and only that.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "drive.h"
#include "hooks/test_hooks.h"
#include "support/tempdir.h"
#include "vantok/dos.h"
#include "vantok/dos_seam.h"

namespace vantok {
namespace {

namespace fs = std::filesystem;
using test::mapped_drive;
using test::write_file;

// Every entry under root: files with their bytes and permission bits,
// directories as "name/".
std::map<std::string, std::string> tree_of(const std::string& root) {
  // Keys are relative to root, so trees taken at different times can be compared directly.
  std::map<std::string, std::string> t;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    if (e.is_directory()) {
      t[rel + "/"] = "";
      continue;
    }
    struct stat st {};
    stat(e.path().c_str(), &st);
    // The mode is printed in decimal: 0644 is 6*64 + 4*8 + 4, hence the "mode 420" in the tests.
    // An empty file gives " mode 420".
    t[rel] = test::read_file(e.path()) + " mode " +
             std::to_string(st.st_mode & 0777);
  }
  return t;
}

class PowerCut : public testing::Test {
 protected:
  // Tests call this again between rounds to restore the starting files, so each step has to work
  // on a tree that already exists. It does not remove entries that a round added; the tests do
  // that themselves.
  void SetUp() override {
    write_file(t.host("OLD.DAT"), "old");
    chmod(t.host("OLD.DAT").c_str(), 0644);
    write_file(t.host("A/F.ZIP"), "moved");
    fs::create_directories(t.host("B"));
    write_file(t.host("LOCK/X.LCK"), "");
  }

  // Runs changes in a child with the power cut armed, then cuts it at the
  // lock taken after them; the tree that is left.
  std::map<std::string, std::string> cut_after(
      const std::function<void()>& changes, uint64_t seed = 0) {
    // The cut kills the process it happens in, so the changes run in a child and the parent lives
    // on to read the tree.
    pid_t pid = fork();
    if (pid == 0) {
      // Seed 0 is expected to undo everything not made durable; the other seeds used here let some
      // of it survive.
      dos_fault_power(true, seed);
      // The first lock call triggers the cut, so changes must not take a lock or the cut would
      // come before they are done.
      dos_inject_fault(1, dos_fault_lock);
      changes();
      dos_try_lock("T:\\LOCK\\X.LCK");
      // Leaving with _exit keeps the child from running the rest of the tests, and the normal exit
      // fails the signal check in the parent.
      _exit(0);  // the cut did not come
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
    return tree_of(t.root());
  }

  // "(none)" keeps a missing file apart from an empty one, which still has its mode text.
  std::string file(const std::map<std::string, std::string>& tree,
                   const std::string& rel) {
    auto it = tree.find(rel);
    return it == tree.end() ? "(none)" : it->second;
  }

  mapped_drive t{'T'};
};

void write_to(const char* path, unsigned mode, const std::string& bytes,
              bool flush) {
  dos_file f = dos_open(path, mode);
  ASSERT_TRUE(f) << path;
  ASSERT_EQ(f.write(bytes.data(), bytes.size()),
            static_cast<long>(bytes.size()));
  // This covers the file's bytes but not the directory entry of a new file, which needs a
  // directory flush of its own.
  if (flush) {
    ASSERT_TRUE(f.sync());
  }
}

TEST_F(PowerCut, UndoesWhatWasNotMadeDurable) {
  const unsigned rw = dos_readwrite, create = dos_readwrite | dos_create;
  struct {
    const char* name;
    std::function<void()> changes;
    const char* rel;
    const char* after;
  } cases[] = {
      {"write without a flush",
       [&] { write_to("T:\\OLD.DAT", rw, "new!", false); }, "OLD.DAT",
       "old mode 420"},
      {"write flushed", [&] { write_to("T:\\OLD.DAT", rw, "new!", true); },
       "OLD.DAT", "new! mode 420"},
      {"rewrite from empty without a flush",
       [&] { write_to("T:\\OLD.DAT", rw | dos_truncate, "x", false); },
       "OLD.DAT", "old mode 420"},
      {"permission bits without a flush",
       [&] {
         dos_file f = dos_open("T:\\OLD.DAT", rw);
         // New permission bits count as a change like any other: without a flush the mode returns
         // from 0600 to 0644.
         f.set_permissions(0600);
       },
       "OLD.DAT", "old mode 420"},
      {"new file flushed, its directory not",
       [&] { write_to("T:\\NEW.DAT", create, "data", true); }, "NEW.DAT",
       "(none)"},
      {"new file and its directory flushed",
       [&] {
         write_to("T:\\NEW.DAT", create, "data", true);
         dos_sync_dir_of("T:\\NEW.DAT");
       },
       "NEW.DAT", "data mode 420"},
      {"new file's directory flushed, its data not",
       [&] {
         write_to("T:\\NEW.DAT", create, "data", false);
         // The name is durable but the bytes are not, so the file is left empty.
         dos_sync_dir("T:\\");
       },
       "NEW.DAT", " mode 420"},
      {"delete without a directory flush", [&] { dos_delete("T:\\OLD.DAT"); },
       "OLD.DAT", "old mode 420"},
      {"delete flushed",
       [&] {
         dos_delete("T:\\OLD.DAT");
         dos_sync_dir("T:\\");
       },
       "OLD.DAT", "(none)"},
      {"move, its target directory flushed",
       [&] {
         dos_rename("T:\\A\\F.ZIP", "T:\\B\\F.ZIP");
         // Flushing the directory that received the file is enough to keep the move.
         dos_sync_dir("T:\\B");
       },
       "B/F.ZIP", "moved mode 420"},
      {"move, only its source directory flushed",
       [&] {
         dos_rename("T:\\A\\F.ZIP", "T:\\B\\F.ZIP");
         // Flushing only the source must not lose the file: it is back under its old name instead
         // of being gone from both directories.
         dos_sync_dir("T:\\A");
       },
       "A/F.ZIP", "moved mode 420"},
      {"directory made, its parent not flushed",
       [&] { dos_make_dir("T:\\NEWDIR"); }, "NEWDIR/", "(none)"},
      {"new file, the file system flushed from another directory",
       [&] {
         write_to("T:\\NEW.DAT", create, "data", false);
         // Unlike a directory flush, this reaches the whole file system, so it covers the data and
         // name of a file in the root although B is named.
         dos_sync_file_system("T:\\B");
       },
       "NEW.DAT", "data mode 420"},
      {"a file received and never flushed",
       [&] { dos_fault_fresh(t.host("A/F.ZIP").c_str()); }, "A/F.ZIP",
       " mode 420"},
      {"a file received, moved, the file system flushed",
       [&] {
         dos_fault_fresh(t.host("A/F.ZIP").c_str());
         dos_rename("T:\\A\\F.ZIP", "T:\\B\\F.ZIP");
         dos_sync_file_system("T:\\A");
       },
       "B/F.ZIP", "moved mode 420"},
  };
  // With a fixed umask the expected modes do not depend on the settings of whoever runs the tests.
  test::scoped_umask mask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto before = tree_of(t.root());
    auto after = cut_after(c.changes);
    EXPECT_EQ(file(after, c.rel), c.after);
    // Nothing else changed, and no temporary is left.
    for (auto& [rel, bytes] : after)
      if (rel != c.rel && rel != "B/F.ZIP" && rel != "A/F.ZIP") {
        // An entry that was not there before looks up as "(none)" and fails, which is how a
        // leftover temporary shows. F.ZIP is left out in both places because a move changes the
        // one that rel does not name.
        EXPECT_EQ(file(before, rel), bytes) << rel;
      }
    // SetUp would leave these in place, and the next case must start without them. remove_all
    // accepts missing names and directories alike.
    fs::remove_all(t.host("NEW.DAT"));
    fs::remove_all(t.host("NEWDIR"));
    fs::remove_all(t.host("B/F.ZIP"));
  }
}

TEST_F(PowerCut, AReplaceIsUndoneWholeUntilFlushed) {
  auto replace = [](bool flush) {
    std::string temp;
    dos_file f = dos_create_temp("T:\\OLD.DAT", temp);
    f.write("new image", 9);
    // The data is flushed before the replace and the directory after it, so the durable name never
    // leads to bytes that could still be lost.
    if (flush) f.sync();
    f.close();
    dos_replace(temp, "T:\\OLD.DAT");
    if (flush) dos_sync_dir("T:\\");
  };
  auto before = tree_of(t.root());
  // Comparing whole trees checks the old content, its mode and the absence of the temporary at
  // once. The second run below starts from this restored tree.
  EXPECT_EQ(cut_after([&] { replace(false); }), before);
  auto after = cut_after([&] { replace(true); });
  EXPECT_EQ(file(after, "OLD.DAT"), "new image mode 420");
  EXPECT_EQ(after.size(), before.size());  // the temporary is gone
}

// Some changes not made durable survive, some not: always a piece that a
// disk could hold, and the same pieces for the same seed.
TEST_F(PowerCut, InPiecesChosenBySeed) {
  const std::string old_bytes = test::read_file(t.host("OLD.DAT"));
  std::string appended(3000, 'n');
  auto changes = [&] {
    // Appending 3000 bytes to the 3 of "old" gives 3003, so the change spans several sectors and
    // also moves the end of the file.
    dos_file f = dos_open("T:\\OLD.DAT", dos_readwrite | dos_append);
    f.write(appended.data(), appended.size());
    f.close();
    for (const char* name : {"T:\\B\\1", "T:\\B\\2", "T:\\B\\3", "T:\\B\\4"})
      dos_open(name, dos_readwrite | dos_create).close();
  };
  std::set<size_t> lengths, made;
  for (uint64_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    SetUp();
    for (const char* n : {"1", "2", "3", "4"}) fs::remove(t.host("B/") + n);
    auto first = cut_after(changes, seed);
    // Read before SetUp writes "old" back, since the second run is compared only through its tree.
    std::string data = test::read_file(t.host("OLD.DAT"));
    SetUp();
    for (const char* n : {"1", "2", "3", "4"}) fs::remove(t.host("B/") + n);
    EXPECT_EQ(cut_after(changes, seed), first);

    // The old length or the new; each sector old (zeros past the old end)
    // or new.
    const std::string now = old_bytes + appended;
    ASSERT_TRUE(data.size() == old_bytes.size() || data.size() == now.size());
    // A file of 3003 bytes is checked in six pieces, the last one 443 bytes long.
    for (size_t at = 0; at < data.size(); at += 512) {
      std::string got = data.substr(at, 512);
      std::string was = old_bytes.size() > at ? old_bytes.substr(at, 512) : "";
      // The first sector was "old" followed by zeros, and those after it were all zeros. Sizing to
      // got also fits the shorter last piece.
      was.resize(got.size(), '\0');
      EXPECT_TRUE(got == now.substr(at, got.size()) || got == was) << at;
    }
    lengths.insert(data.size());
    // The files made in one directory: the oldest up to a point.
    size_t n = 0;
    while (n < 4 && first.count("B/" + std::to_string(n + 1))) ++n;
    // Files 1 and 2 without 3 and 4 are a valid result; 1 and 3 without 2 are not, since a later
    // name may not outlive an earlier one.
    for (size_t k = n + 1; k <= 4; ++k)
      EXPECT_FALSE(first.count("B/" + std::to_string(k)));
    made.insert(n);
  }
  // Over the 24 seeds both lengths, 3 and 3003, must turn up, so the cut is shown to go either
  // way.
  EXPECT_EQ(lengths.size(), 2u);
  // Of the five possible counts, 0 to 4, at least three must occur, which rules out a cut that
  // only keeps all files or none.
  EXPECT_GT(made.size(), 2u);
}

}  // namespace
}  // namespace vantok
