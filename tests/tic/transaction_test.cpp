// Every ticket one transaction: what may never be filed, files that are not
// what they seem, files still arriving, tickets that wait, and two runs at
// once. Each run is the test build on a fixture tree, checked file by file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bbs_fixture.h"
#include "vantok/dos.h"
#include "vantok/sample.h"

namespace fs = std::filesystem;

namespace vantok::test {
namespace {

bool logged(const bbs_fixture& bbs, const std::string& text) {
  return bbs.read("VANTOK.LOG").find(log_entry(text)) != std::string::npos;
}

// Names the database cannot hold or the BBS cannot serve, and the files of
// the BBS and of VANTOK: the ticket goes to .BAD, its file stays as it was,
// nothing reaches the area.
TEST(Refused, NamesThatMayNeverBeFiled) {
  struct name_case {
    const char* name;
    const char* why;
  } cases[] = {
      {"MY FILE.ZIP", "is not a DOS 8.3 file name"},
      {"VERYLONGNAME.ZIP", "is not a DOS 8.3 file name"},
      {"FOO.", "is not a DOS 8.3 file name"},
      {".HIDDEN", "is not a DOS 8.3 file name"},
      {"A<B.ZIP", "is not a DOS 8.3 file name"},
      {"FOO.ZIP.EXE", "is not a DOS 8.3 file name"},
      {"README.TXT.EXE", "is not a DOS 8.3 file name"},
      {"A.LONG", "is not a DOS 8.3 file name"},
      {"A+B.ZIP", "is not a DOS 8.3 file name"},
      {"con", "is a DOS device name"},
      {"NUL.TXT", "is a DOS device name"},
      {"COM1.ZIP", "is a DOS device name"},
      {"lpt9", "is a DOS device name"},
      {"AUX.DOC", "is a DOS device name"},
      {"PRN.ZIP", "is a DOS device name"},
      {"B.TIC", "names a file of the BBS or of VANTOK"},
      {"OLD.BAD", "names a file of the BBS or of VANTOK"},
      {"vantok.ini", "names a file of the BBS or of VANTOK"},
      {"VANTOK.LCK", "names a file of the BBS or of VANTOK"},
      {"LOCAL.NET", "names a file of the BBS or of VANTOK"},
      {"DIRS.DAT", "names a file of the BBS or of VANTOK"},
  };
  bbs_fixture bbs;
  bbs.write("FILES/ONE/README.TXT", "the sysop's own");
  int n = 0;
  for (const name_case& c : cases) {
    const std::string ticket = "T" + std::to_string(n++) + ".TIC";
    bbs.write("TICK/" + ticket, ticket_text("ONE", c.name, "d"));
    bbs.write(std::string("TICK/") + c.name, c.name);
  }
  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_EQ(bbs.list("FILES/ONE"), std::vector<std::string>{"README.TXT"});
  EXPECT_EQ(bbs.read("FILES/ONE/README.TXT"), "the sysop's own");
  EXPECT_FALSE(bbs.exists("DATA/ONE.DIR"));
  n = 0;
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string t = "TICK\\T" + std::to_string(n++);
    // A ticket named by a ticket is met as a ticket itself.
    if (!std::string(c.name).ends_with(".TIC")) {
      EXPECT_EQ(bbs.read(std::string("TICK/") + c.name), c.name);
    }
    EXPECT_TRUE(logged(bbs, std::string(c.name) + " in " + t + ".TIC " + c.why +
                                ". Renamed to " + t + ".BAD."));
  }
}

// With the main directory as the tick directory, a ticket could name the
// BBS's own files and other tickets: the run refuses to start, and every
// ticket and file stays as it was.
TEST(Refused, EmptyTickDirectoryNeverFilesTheBbsFiles) {
  bbs_fixture bbs;
  std::string ini = bbs.read("VANTOK.INI");
  ini.replace(ini.find("TICKDIR = TICK\\"), 15, "TICKDIR =");
  bbs.write("VANTOK.INI", ini);
  bbs.write("A.TIC", ticket_text("ONE", "CONFIG.DAT", "the config"));
  bbs.write("B.TIC", ticket_text("ONE", "vantok.ini", "the settings"));
  bbs.write("C.TIC", ticket_text("ONE", "D.TIC", "another ticket"));
  bbs.write("D.TIC", ticket_text("NOPE", "X.ZIP", "x"));
  bbs.write("E.TIC", ticket_text("ONE", "BBS.EXE", "the BBS"));
  bbs.write("BBS.EXE", "the BBS itself");
  auto before = bbs.snapshot();
  run_result r = bbs.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("give the mailer's inbound a directory of its own"),
            std::string::npos)
      << r.errors;
  auto after = bbs.snapshot();
  for (auto* files : {&before, &after})
    for (const char* own : {"VANTOK.LOG", "VANTOK.LCK"}) files->erase(own);
  EXPECT_EQ(after, before);
}

// Only a regular file is filed: a symbolic link (here to a private file
// elsewhere) and a FIFO are refused without being followed or waited on.
TEST(Refused, LinksAndFifosAreNotReceivedFiles) {
  bbs_fixture bbs;
  bbs.write("SECRET", "private");
  ::chmod(bbs.path("SECRET").c_str(), 0600);
  ASSERT_EQ(
      ::symlink(bbs.path("SECRET").c_str(), bbs.path("TICK/LEAK.ZIP").c_str()),
      0);
  ASSERT_EQ(::mkfifo(bbs.path("TICK/PIPE.ZIP").c_str(), 0644), 0);
  bbs.ticket("A.TIC", "ONE", "LEAK.ZIP", "a link", nullptr);
  bbs.ticket("B.TIC", "ONE", "PIPE.ZIP", "a fifo", nullptr);
  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_EQ(bbs.list("FILES/ONE"), std::vector<std::string>{});
  EXPECT_FALSE(bbs.exists("DATA/ONE.DIR"));
  EXPECT_TRUE(fs::is_symlink(bbs.path("TICK/LEAK.ZIP")));
  EXPECT_TRUE(fs::is_fifo(bbs.path("TICK/PIPE.ZIP")));
  EXPECT_TRUE(logged(bbs,
                     "TICK\\LEAK.ZIP named in TICK\\A.TIC is a symbolic "
                     "link, not a received file. Renamed to TICK\\A.BAD."));
  EXPECT_TRUE(logged(bbs,
                     "TICK\\PIPE.ZIP named in TICK\\B.TIC is not a "
                     "regular file. Renamed to TICK\\B.BAD."));
}

// A file changed less than SETTLE seconds ago may still be arriving: kept,
// whole, until it has settled.
TEST(Kept, FileStillArrivingWaitsUntilItSettles) {
  bbs_fixture bbs;
  std::string ini = bbs.read("VANTOK.INI");
  ini.replace(ini.find("SETTLE = 0"), 10, "SETTLE = 30");
  bbs.write("VANTOK.INI", ini);
  bbs.ticket("A.TIC", "ONE", "BIG.ZIP", "growing", "the first part");
  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_EQ(bbs.list("TICK"), (std::vector<std::string>{"A.TIC", "BIG.ZIP"}));
  EXPECT_EQ(bbs.list("FILES/ONE"), std::vector<std::string>{});
  // Ticket and file were written together: the ticket is the first found
  // arriving.
  EXPECT_NE(bbs.read("VANTOK.LOG").find("TICK\\A.TIC is still arriving"),
            std::string::npos);
  // A minute later it has settled.
  ASSERT_EQ(bbs.run({}, {{"VANTOK_TEST_REAL_SHIFT", "60"}}).status, 0);
  EXPECT_EQ(bbs.read("FILES/ONE/BIG.ZIP"), "the first part");
  EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{});
}

// A ticket waits for its file KEEPDAYS days (14 by default), then it is
// refused with its cause.
TEST(Kept, TicketWaitsForItsFileAsLongAsKeepDays) {
  bbs_fixture bbs;
  bbs.ticket("A.TIC", "ONE", "LATE.ZIP", "late", nullptr);
  const std::string thirteen_days = std::to_string(13 * 86400);
  ASSERT_EQ(bbs.run({}, {{"VANTOK_TEST_REAL_SHIFT", thirteen_days}}).status, 0);
  EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{"A.TIC"});
  const std::string fifteen_days = std::to_string(15 * 86400);
  ASSERT_EQ(bbs.run({}, {{"VANTOK_TEST_REAL_SHIFT", fifteen_days}}).status, 0);
  EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{"A.BAD"});
  EXPECT_TRUE(logged(bbs,
                     "LATE.ZIP was not received with TICK\\A.TIC in 14 "
                     "days. Renamed to TICK\\A.BAD."));
}

// Two spellings of one name in the tick directory, for two areas: each
// area gets the bytes of the file its ticket named, and each received file
// is the one removed.
TEST(Filed, TheFileMovedIsTheFileNamed) {
  bbs_fixture bbs;
  bbs.write("TICK/A.TIC", ticket_text("ONE", "foo.zip", "lower"));
  bbs.write("TICK/B.TIC", ticket_text("TWO", "FOO.ZIP", "upper"));
  bbs.write("TICK/foo.zip", "the lower-case one");
  bbs.write("TICK/FOO.ZIP", "the upper-case one");
  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_EQ(bbs.read("FILES/ONE/FOO.ZIP"), "the lower-case one");
  EXPECT_EQ(bbs.read("FILES/TWO/FOO.ZIP"), "the upper-case one");
  EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{});
}

// A database that cannot be written: the file that went into the area
// comes back, ticket and file stay for a later run, nothing is announced.
TEST(Kept, FailedInsertTakesTheFileBack) {
  bbs_fixture bbs;
  bbs.write("DATA/ONE.DIR", std::string(144, '\0'));
  bbs.ticket("A.TIC", "ONE", "A.ZIP", "d", "the bytes");
  run_result r = bbs.run({}, {{"VANTOK_TEST_DENY", "ONE.DIR"}});
  // Kept because something failed: the run does not end as a success.
  ASSERT_EQ(r.status, 5) << r.output;
  EXPECT_EQ(bbs.list("TICK"), (std::vector<std::string>{"A.TIC", "A.ZIP"}));
  EXPECT_EQ(bbs.read("TICK/A.ZIP"), "the bytes");
  EXPECT_EQ(bbs.list("FILES/ONE"), std::vector<std::string>{});
  EXPECT_FALSE(bbs.exists("TEMP/ONE.TMP"));
  EXPECT_NE(bbs.read("VANTOK.LOG").find("Kept for a later run."),
            std::string::npos);
  EXPECT_NE(bbs.read("VANTOK.LOG").find("Filed 0, kept 1, refused 0"),
            std::string::npos);
}

// The tickets of one run in batches of any size leave the same tree, and
// each database is what entering its files one by one gives; a batch
// whose rewrite of one database fails keeps that area's tickets and files
// the rest.
TEST(Batches, AnySizeLeavesWhatOneByOneLeaves) {
  auto feed = [](const bbs_fixture& bbs) {
    bbs.ticket("A.TIC", "ONE", "a.zip", "first", "aaa");
    bbs.ticket("B.TIC", "ONE", "b.zip", "second", "bbbb");
    bbs.ticket("C.TIC", "TWO", "c.zip", "third", "cc");
    bbs.ticket("D.TIC", "NOPE", "d.zip", "unknown", "d");
  };
  auto record = [](const std::string& aligned, const std::string& desc,
                   uint32_t size) {
    std::string r(144, '\0');
    r.replace(0, 12, aligned);
    r.replace(13, desc.size(), desc);
    r.replace(72, 8, "01/05/03");
    r.replace(81, 8, "Sysop #1");
    r[132] = 1;
    for (int i = 0; i < 4; ++i) {
      r[136 + i] = static_cast<char>(uint32_t(fixture_time) >> (8 * i));
      r[140 + i] = static_cast<char>(size >> (8 * i));
    }
    return r;
  };
  auto header = [](uint32_t count) {
    std::string h(144, '\0');
    for (int i = 0; i < 4; ++i) {
      h[136 + i] = static_cast<char>(uint32_t(fixture_time) >> (8 * i));
      h[140 + i] = static_cast<char>(count >> (8 * i));
    }
    return h;
  };
  const std::string one_dir = header(2) + record("B       .ZIP", "second", 4) +
                              record("A       .ZIP", "first", 3);
  const std::string two_dir = header(1) + record("C       .ZIP", "third", 2);

  std::map<std::string, std::string> first;
  for (const char* size : {"1", "2", "3", "1000"}) {
    SCOPED_TRACE(size);
    bbs_fixture bbs;
    feed(bbs);
    ASSERT_EQ(bbs.run({}, {{"VANTOK_TEST_BATCH", size}}).status, 0);
    EXPECT_TRUE(bbs.read("DATA/ONE.DIR") == one_dir);
    EXPECT_TRUE(bbs.read("DATA/TWO.DIR") == two_dir);
    auto tree = bbs.snapshot();
    tree.erase("VANTOK.LOG");
    tree.erase("VANTOK.REN");  // names the files' inodes
    if (first.empty()) first = tree;
    EXPECT_TRUE(tree == first);
  }

  bbs_fixture bbs;
  bbs.write("DATA/ONE.DIR", std::string(144, '\0'));
  feed(bbs);
  // Kept because the database cannot be written: errorlevel 5.
  ASSERT_EQ(bbs.run({}, {{"VANTOK_TEST_DENY", "ONE.DIR"}}).status, 5);
  EXPECT_EQ(bbs.list("TICK"),
            (std::vector<std::string>{"A.TIC", "B.TIC", "D.BAD", "a.zip",
                                      "b.zip", "d.zip"}));
  EXPECT_EQ(bbs.list("FILES/ONE"), std::vector<std::string>{});
  EXPECT_TRUE(bbs.read("DATA/TWO.DIR") == two_dir);
  EXPECT_NE(bbs.read("VANTOK.LOG").find("Filed 1, kept 2, refused 1"),
            std::string::npos);
}

// Whether some process holds a flock on the file at path.
bool flock_held(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  char id[64];
  std::snprintf(id, sizeof id, " %02x:%02x:%llu ", major(st.st_dev),
                minor(st.st_dev), static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line))
    if (line.find("FLOCK") != std::string::npos &&
        line.find(id) != std::string::npos)
      return true;
  return false;
}

// Two runs started together: the second touches nothing and says so, and
// the tree is exactly what one run leaves.
TEST(Lock, SecondRunExitsAndTouchesNothing) {
  sample_options options;
  options.tickets = 3000;
  options.file_size = 64;
  options.faults = false;
  TempDir one, two;
  std::string why;
  ASSERT_TRUE(write_sample_bbs(one.path(), options, why)) << why;
  ASSERT_TRUE(write_sample_bbs(two.path(), options, why)) << why;
  const std::vector<std::pair<std::string, std::string>> env = {
      {"TZ", "UTC"}, {"VANTOK_TEST_TIME", std::to_string(fixture_time)}};

  run_result first, second;
  std::thread a(
      [&] { first = run_program(VANTOK_TESTBIN, {"/P"}, two.path(), env); });
  // The second starts once the first holds the lock, seen in the kernel's
  // list of locks: a probe that took the lock to find out could make the
  // first run find it taken.
  for (int i = 0; i < 5000 && !flock_held(two.file("VANTOK.LCK")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  second = run_program(VANTOK_TESTBIN, {"/P"}, two.path(), env);
  a.join();
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(second.status, 4);
  EXPECT_EQ(second.errors,
            "vantok: VANTOK.LCK is held by another run of VANTOK; nothing "
            "done.\n");

  ASSERT_EQ(run_program(VANTOK_TESTBIN, {"/P"}, one.path(), env).status, 0);
  auto tree_of = [](const TempDir& d) {
    std::map<std::string, std::string> t;
    for (const auto& e : fs::recursive_directory_iterator(d.path()))
      if (e.is_regular_file())
        t[fs::relative(e.path(), d.path()).string()] = read_file(e.path());
    t.erase("VANTOK.REN");  // names the files' inodes
    return t;
  };
  EXPECT_TRUE(tree_of(one) == tree_of(two));
}

}  // namespace
}  // namespace vantok::test
