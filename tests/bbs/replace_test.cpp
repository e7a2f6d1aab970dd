// Removing replaced files with their records: the result byte for byte, and
// what a failure or a sudden death at any file call leaves.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hooks/test_hooks.h"
#include "support/recorder.h"
#include "support/tempdir.h"
#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/dos_seam.h"

namespace fs = std::filesystem;

namespace vantok {
namespace {

using test::read_file;
using test::write_file;

// A record naming an aligned file, its other bytes telling which it is.
std::string named_record(const std::string& aligned, int k) {
  std::string r(144, '\0');
  for (size_t i = 13; i < 144; ++i) r[i] = static_cast<char>(k * 11 + i);
  std::memcpy(r.data(), aligned.data(), aligned.size());
  r[12] = '\0';
  return r;
}

std::string header(uint32_t count) {
  std::string h(144, '\x5c');
  for (int i = 0; i < 4; ++i) h[140 + i] = static_cast<char>(count >> (8 * i));
  return h;
}

// One file directory (0) with its database.
class Replace : public ::testing::Test {
 protected:
  // The database before: header, these records, a tail of odd bytes.
  const std::vector<std::string> names = {"NODEDIFF.A03", "OTHER   .ZIP",
                                          "NODEDIFF.A02", "GONE    .ZIP",
                                          "NODEDIFF.A01"};
  const std::string tail = "tail!";

  void SetUp() override {
    root_ = dir_.path();
    fs::create_directories(root_ + "/DATA");
    fs::create_directories(root_ + "/FILES");
  }
  // The faults must not outlive the fixture.
  void TearDown() override {
    dos_fault_kill(false);
    dos_inject_fault(0);
  }

  std::string db_path() const { return root_ + "/DATA/ONE.DIR"; }
  std::string dir_path() const { return root_ + "/FILES/"; }
  database_place place() const {
    database_place p;
    p.path = db_path();
    return p;
  }
  // The files removed, or -1 when the removal failed.
  int removed(const char* pattern, const char* keep) const {
    result<int> r =
        remove_files(dir_path(), place(), pattern, keep, "AREA1", told_.sink());
    return r ? *r : -1;
  }
  std::string image(const std::vector<int>& kept) const {
    std::string img = header(static_cast<uint32_t>(kept.size()));
    for (int k : kept) img += named_record(names[k], k);
    return img + tail;
  }
  // The tree before: every record but GONE has its file (in any case).
  void plant() const {
    write_file(db_path(), image({0, 1, 2, 3, 4}));
    for (const char* f :
         {"NODEDIFF.A03", "other.zip", "nodediff.a02", "NODEDIFF.A01"})
      write_file(root_ + "/FILES/" + f, f);
  }
  std::vector<std::string> files(bool drop_hidden) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root_ + "/FILES")) {
      std::string n = e.path().filename().string();
      if (n[0] == '.' && drop_hidden) {
        fs::remove(e.path());
        continue;
      }
      out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> data_temps(bool drop) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root_ + "/DATA")) {
      std::string n = e.path().filename().string();
      if (n == "ONE.DIR") continue;
      if (drop) fs::remove(e.path());
      out.push_back(n);
    }
    return out;
  }

  test::TempDir dir_;
  std::string root_;
  test::event_recorder told_;  // what the removals tell the run
};

TEST_F(Replace, RemovesTheMatchesAndTheirRecordsOnly) {
  plant();
  EXPECT_EQ(removed("nodediff.a*", "NODEDIFF.A03"), 2);
  EXPECT_EQ(read_file(db_path()), image({0, 1, 3}));
  EXPECT_EQ(files(false),
            (std::vector<std::string>{"NODEDIFF.A03", "other.zip"}));
  // Each file removed is told once, naming what replaced it.
  std::vector<std::string> lines = told_.logged();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "NODEDIFF.A03 replaced in the area AREA1: "
                       "NODEDIFF.A01 removed",
                       "NODEDIFF.A03 replaced in the area AREA1: "
                       "nodediff.a02 removed"}));
  // Nothing matches any more: nothing changes, and nothing is told.
  EXPECT_EQ(removed("NODEDIFF.A*", "NODEDIFF.A03"), 0);
  EXPECT_EQ(read_file(db_path()), image({0, 1, 3}));
  EXPECT_EQ(told_.logged().size(), 2u);
}

TEST_F(Replace, PatternsThatLeaveTheDirectoryAreIgnored) {
  plant();
  fs::create_directories(root_ + "/FILES/SUB");
  write_file(root_ + "/FILES/SUB/X", "x");
  write_file(root_ + "/OUT.ZIP", "out");
  for (const char* p :
       {"..\\*", "../*", "SUB\\*", "/etc/*", "C:*", ".", "..", ".*", ""}) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(safe_replaces_pattern(p));
    EXPECT_EQ(removed(p, "NONE"), 0);
  }
  EXPECT_EQ(read_file(db_path()), image({0, 1, 2, 3, 4}));
  EXPECT_EQ(read_file(root_ + "/OUT.ZIP"), "out");
  EXPECT_EQ(read_file(root_ + "/FILES/SUB/X"), "x");
  EXPECT_TRUE(safe_replaces_pattern("NODEDIFF.A*"));
}

// The removal in a child with the k-th file call failing or killing it.
// faulted tells whether the k-th call came.
void remove_in_child(const std::string& dir, const database_place& place,
                     long k, bool kill, bool& faulted) {
  pid_t pid = fork();
  if (pid == 0) {
    dos_fault_kill(kill);
    dos_inject_fault(k, dos_fault_all);
    const events unheard(nullptr);
    (void)remove_files(dir, place, "NODEDIFF.A*", "NODEDIFF.A03", "AREA1",
                       unheard);
    _exit(dos_fault_count() >= k ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  faulted = WIFSIGNALED(status) || WEXITSTATUS(status) == 1;
}

// Whatever call fails or kills the process, the database is the old image
// or the new one; while it is the old one every file is still there; and
// one more removal finishes the job exactly.
TEST_F(Replace, SurvivesFailureOrDeathAtEveryFileCall) {
  const std::string old = image({0, 1, 2, 3, 4}), fresh = image({0, 1, 3});
  const std::vector<std::string> all = {"NODEDIFF.A01", "NODEDIFF.A03",
                                        "nodediff.a02", "other.zip"};
  const std::vector<std::string> done = {"NODEDIFF.A03", "other.zip"};
  for (bool kill : {true, false}) {
    SCOPED_TRACE(kill ? "killed" : "failed");
    int olds = 0, news = 0;
    for (long k = 1;; ++k) {
      SCOPED_TRACE(k);
      for (const std::string& f : files(false))
        fs::remove(root_ + "/FILES/" + f);
      plant();
      bool faulted = false;
      remove_in_child(dir_path(), place(), k, kill, faulted);
      const std::string img = read_file(db_path());
      ASSERT_TRUE(img == old || img == fresh);
      std::vector<std::string> left = files(kill);
      if (img == old) {
        ++olds;
        EXPECT_EQ(left, all);
      } else {
        ++news;
      }
      std::vector<std::string> temps = data_temps(kill);
      if (!kill) {
        EXPECT_TRUE(temps.empty()) << temps.front();
      }
      dos_inject_fault(0);
      removed("NODEDIFF.A*", "NODEDIFF.A03");
      EXPECT_EQ(read_file(db_path()), fresh);
      EXPECT_EQ(files(false), done);
      if (!faulted) break;
      ASSERT_LT(k, 1000) << "the removal never finished";
    }
    EXPECT_GT(olds, 3);
    EXPECT_GT(news, 1);
  }
}

}  // namespace
}  // namespace vantok
