// The board's directories a run writes into, as the run takes them at
// start-up: a link in a directory's place counts only when this user or
// root made it, wherever the directory lies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "bbs_fixture.h"
#include "test_text.h"

namespace fs = std::filesystem;

namespace vantok::test {
namespace {

// An area's directory replaced by a link, its parent writable by this
// user alone or by every user: another user's link is refused before a
// ticket is read, one's own followed.
TEST(BoardDirs, ALinkCountsOnlyWhenThisUserOrRootMadeIt) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give a link another user's ownership "
                    "(lchown); the link's owner goes untested.";
  struct row {
    const char* what;
    uid_t link_owner;  // 0: root's, as the test runs
    mode_t parent_mode;
    bool refused;
  };
  const row rows[] = {
      {"another user's link, the parent this user's alone", 54321, 0755,
       true},
      {"another user's link, the parent every user's", 54321, 0777, true},
      {"root's link, the parent this user's alone", 0, 0755, false},
      {"root's link, the parent every user's", 0, 0777, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    bbs_fixture bbs;
    bbs.ticket("A.TIC", "TWO", "A.ZIP", "a file");
    fs::rename(bbs.path("FILES/TWO"), bbs.path("ELSEWHERE"));
    fs::create_directory_symlink("../ELSEWHERE", bbs.path("FILES/TWO"));
    ASSERT_EQ(lchown(bbs.path("FILES/TWO").c_str(), r.link_owner, 0), 0);
    fs::permissions(bbs.path("FILES"), static_cast<fs::perms>(r.parent_mode));
    run_result run = bbs.run();
    if (r.refused) {
      EXPECT_NE(run.status, 0);
      EXPECT_TRUE(has(run.output,
                      "FILES\\TWO\\, the directory of area TWO, is a "
                      "symbolic link that neither this user nor root made"))
          << run.output;
      EXPECT_TRUE(bbs.exists("TICK/A.TIC"));
      EXPECT_FALSE(bbs.exists("ELSEWHERE/A.ZIP"));
    } else {
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_TRUE(bbs.exists("ELSEWHERE/A.ZIP")) << run.output;
    }
  }
}

}  // namespace
}  // namespace vantok::test
