#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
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
#include "vantok/kit.h"

namespace fs = std::filesystem;

namespace vantok {
namespace {

// 5 January 2003, 14:05:07 UTC.
constexpr int64_t fixed_time = 1041775507;
constexpr size_t rec = 144;

using test::read_file;
using test::write_file;

uint32_t le32(const std::string& img, size_t off) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<uint8_t>(img.at(off + i));
  return v;
}

void put_le32(std::string& img, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) img[off + i] = static_cast<char>(v >> (8 * i));
}

// A record whose every byte tells which record it is, so that a record that
// lands in the wrong place shows.
std::string pattern_record(int k) {
  std::string r(rec, '\0');
  for (size_t i = 0; i < rec; ++i) r[i] = static_cast<char>(k * 7 + i);
  return r;
}

// A header with non-zero bytes everywhere, counting count records.
std::string pattern_header(uint32_t count) {
  std::string h(rec, '\0');
  for (size_t i = 0; i < rec; ++i) h[i] = static_cast<char>(0xA0 + i);
  put_le32(h, 140, count);
  return h;
}

// A database image: header counting count, then records 1..held, then
// extra further bytes.
std::string database(uint32_t count, int held, size_t extra = 0) {
  std::string img = pattern_header(count);
  for (int k = 1; k <= held; ++k) img += pattern_record(k);
  for (size_t i = 0; i < extra; ++i) img += static_cast<char>(0x5A ^ i);
  return img;
}

// What moving the records up in place, one at a time, leaves: the
// reference the rewritten database must equal byte for byte.
std::string in_place_insert(std::string img, const std::string& record,
                            uint32_t time) {
  auto write_at = [&](size_t off, const std::string& bytes) {
    if (img.size() < off + bytes.size()) img.resize(off + bytes.size(), '\0');
    img.replace(off, bytes.size(), bytes);
  };
  int16_t n = static_cast<int16_t>(le32(img, 140) & 0xFFFF);
  for (int k = n; k >= 1; --k) {
    std::string buf(rec, '\0');
    if (k * rec < img.size())
      buf.replace(0, std::min(rec, img.size() - k * rec),
                  img.substr(k * rec, rec));
    write_at((k + 1) * rec, buf);
  }
  write_at(rec, record);
  std::string head = img.substr(0, rec);
  put_le32(head, 136, time);
  put_le32(head, 140, static_cast<uint32_t>(n + 1));
  write_at(0, head);
  return img;
}

// The record an upload writes for a file, built from the raw offsets.
std::string expected_record(const std::string& aligned,
                            const std::string& description, uint32_t size) {
  std::string r(rec, '\0');
  r.replace(0, 12, aligned);
  r.replace(13, description.size(), description);
  r.replace(72, 8, "01/05/03");
  r.replace(81, 8, "Sysop #1");
  r[132] = 1;  // owner_user
  put_le32(r, 136, static_cast<uint32_t>(fixed_time));
  put_le32(r, 140, size);
  return r;
}

// One file entered as a batch enters its files: its record at the head of
// the database at place (made when missing), then the database's directory
// flushed. 1 when entered, 0 when not (the log says why).
int16_t upload_file(const char* file_name, const database_place& place,
                    const char* description, uint32_t size) {
  result<file_database> db = file_database::open(place);
  if (!db) {
    od_log_write(db.error().text.c_str());
    return 0;
  }
  const int64_t now = dos_time();
  if (result<void> r = db->enter({new_file_record(file_name, description, size,
                                                  now, now, place.kind)});
      !r) {
    od_log_write(r.error().text.c_str());
    return 0;
  }
  // The record is in place; only its durability is in doubt.
  (void)dos_sync_dir_of(place.path);
  return 1;
}

// A data directory in a fresh temporary directory, and the log in it.
class Database : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path();
    fs::create_directories(root_ + "/DATA");

    setenv("TZ", "UTC", 1);
    tzset();
    dos_set_fixed_time(fixed_time);

    od_reset_for_tests();
    od_control().od_logfile_enabled = true;
    copy_text(od_control().od_logfile_name, 80, root_ + "/VANTOK.LOG");
  }

  void TearDown() override {
    od_reset_for_tests();
    dos_inject_fault(0);
    dos_fault_kill(false);
  }

  std::string db_path() const { return root_ + "/DATA/ONE.DIR"; }
  // The database ONE.DIR of the data directory.
  database_place place() const {
    database_place p;
    p.path = db_path();
    return p;
  }
  std::string db() const { return read_file(db_path()); }
  std::string log() const { return read_file(root_ + "/VANTOK.LOG"); }
  std::vector<std::string> names(const std::string& dir) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root_ + "/" + dir))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  test::TempDir dir_;
  std::string root_;
};

TEST_F(Database, MissingOrShortDatabaseGetsZeroHeader) {
  // Counting does not make it.
  result<int> counted = file_database::count_at(place());
  ASSERT_TRUE(counted);
  EXPECT_EQ(*counted, 0);
  EXPECT_TRUE(names("DATA").empty());
  {
    result<file_database> opened = file_database::open(place());
    ASSERT_TRUE(opened) << opened.error().text;
    EXPECT_EQ(opened->path(), db_path());
    EXPECT_EQ(opened->count(), 0);
  }
  EXPECT_EQ(db(), std::string(rec, '\0'));

  write_file(db_path(), std::string(143, '\x77'));
  EXPECT_EQ(file_database::open(place())->count(), 0);
  EXPECT_EQ(db(), std::string(rec, '\0'));
}

// On a 4.x board the count is the header's low 16 bits, and a header
// that disagrees with the file's length is left as it is: the open fails,
// naming the database. On WWIV 5 the length counts.
TEST_F(Database, OpeningReadsTheCountsLow16Bits) {
  for (int held : {3, 1, 5}) {
    SCOPED_TRACE(held);
    const std::string img = database(0x00010003, held);
    write_file(db_path(), img);
    result<file_database> opened = file_database::open(place());
    if (held == 3) {
      ASSERT_TRUE(opened) << opened.error().text;
      EXPECT_EQ(opened->count(), 3);
      EXPECT_EQ(*file_database::count_at(place()), 3);
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().err, database_count_disagrees);
      EXPECT_NE(opened.error().text.find(db_path()), std::string::npos);
      EXPECT_FALSE(file_database::count_at(place()));
    }
    EXPECT_EQ(db(), img);
    database_place wwiv5 = place();
    wwiv5.kind = board_kind::wwiv5;
    EXPECT_EQ(file_database::open(wwiv5)->count(), held);
    EXPECT_EQ(db(), img);
  }
}

// Only the counted records are looked at, newest first; an entered record
// is held at once.
TEST_F(Database, HoldsTheCountedRecords) {
  // Bytes beyond the last whole record count for none.
  const std::string img = database(2, 2, 100);
  write_file(db_path(), img);
  auto as_rec = [](const std::string& bytes) {
    file_rec r;
    std::memcpy(&r, bytes.data(), sizeof r);
    return r;
  };
  result<file_database> opened = file_database::open(place());
  ASSERT_TRUE(opened);
  EXPECT_TRUE(*opened->holds(as_rec(pattern_record(2))));
  EXPECT_FALSE(*opened->holds(as_rec(pattern_record(3))));
  const file_rec fresh =
      new_file_record("NEW.ZIP", "New", 1, fixed_time, 0, board_kind::wwiv4);
  EXPECT_FALSE(*opened->holds(fresh));
  ASSERT_TRUE(opened->enter({fresh}));
  EXPECT_EQ(opened->count(), 3);
  EXPECT_TRUE(*opened->holds(fresh));
  EXPECT_TRUE(*opened->holds(as_rec(pattern_record(2))));
}

TEST_F(Database, FirstUploadIntoMissingDatabase) {
  EXPECT_EQ(upload_file("foo.zip", place(), "A fine file", 1234), 1);

  std::string img = db();
  ASSERT_EQ(img.size(), 2 * rec);
  std::string head(rec, '\0');
  put_le32(head, 136, static_cast<uint32_t>(fixed_time));
  put_le32(head, 140, 1);
  EXPECT_EQ(img.substr(0, rec), head);
  EXPECT_EQ(img.substr(rec),
            expected_record("FOO     .ZIP", "A fine file", 1234));
  EXPECT_FALSE(fs::exists(root_ + "/VANTOK.LOG"));
}

TEST_F(Database, UploadMovesEveryRecordUpByOne) {
  for (int n : {1, 3, 1000}) {
    SCOPED_TRACE(n);
    const std::string old = database(n, n);
    write_file(db_path(), old);
    fs::permissions(db_path(), fs::perms::owner_read | fs::perms::owner_write |
                                   fs::perms::group_read);
    ASSERT_EQ(upload_file("NEW.ARJ", place(), "New", 77), 1);

    std::string img = db();
    ASSERT_EQ(img.size(), (n + 2) * rec);
    EXPECT_EQ(img.substr(0, 136), old.substr(0, 136));
    EXPECT_EQ(le32(img, 136), static_cast<uint32_t>(fixed_time));
    EXPECT_EQ(le32(img, 140), static_cast<uint32_t>(n + 1));
    EXPECT_EQ(img.substr(rec, rec), expected_record("NEW     .ARJ", "New", 77));
    for (int k = 1; k <= n; ++k)
      ASSERT_EQ(img.substr((k + 1) * rec, rec), pattern_record(k)) << k;
    EXPECT_EQ(
        fs::status(db_path()).permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(names("DATA"), std::vector<std::string>{"ONE.DIR"});
  }
}

// Bytes beyond the counted records, and headers counting more records than
// the file holds, end up as moving the records in place leaves them.
TEST_F(Database, ImageMatchesInPlaceMove) {
  struct Case {
    uint32_t count;
    int held;
    size_t extra;
  };
  const Case cases[] = {
      {0, 0, 0},      {0, 2, 10},    {2, 2, 0},     {2, 3, 100},
      {2, 5, 50},     {5, 2, 0},     {5, 5, 70},    {3, 0, 0},
      {600, 400, 33}, {400, 600, 1}, {455, 455, 0},
  };
  const std::string record = expected_record("NEW     .ARJ", "New", 77);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " counted, " << c.held
                                    << " held, " << c.extra << " extra");
    const std::string old = database(c.count, c.held, c.extra);
    write_file(db_path(), old);
    // A header that disagrees with the length is never written over.
    const bool agrees = c.count == static_cast<uint32_t>(c.held);
    ASSERT_EQ(upload_file("NEW.ARJ", place(), "New", 77), agrees ? 1 : 0);
    std::string img = db();
    std::string want =
        agrees ? in_place_insert(old, record, fixed_time) : old;
    ASSERT_EQ(img.size(), want.size());
    EXPECT_TRUE(img == want);
    if (!agrees) {
      EXPECT_NE(log().find("File database " + db_path() + " counts " +
                           std::to_string(c.count) + " files in its header " +
                           "but holds " + std::to_string(c.held)),
                std::string::npos)
          << log();
    }
  }
  // Spelled out for one case: two records and 50 more bytes, which the
  // moved record covers.
  const std::string old = database(2, 2, 50);
  write_file(db_path(), old);
  ASSERT_EQ(upload_file("NEW.ARJ", place(), "New", 77), 1);
  std::string img = db();
  EXPECT_EQ(img.size(), 4 * rec);
  EXPECT_EQ(img.substr(2 * rec, rec), pattern_record(1));
  EXPECT_EQ(img.substr(3 * rec, rec), pattern_record(2));
}

// A batch's records entered in one rewrite leave, byte for byte, what
// entering them one at a time leaves, header included: the last record
// newest, its time the header's, the count raised by the batch.
TEST_F(Database, BatchEqualsOneByOne) {
  struct Case {
    uint32_t count;
    int held;
    size_t extra;
    int batch;
  };
  const Case cases[] = {
      {0, 0, 0, 1},     {0, 0, 0, 2},         {2, 2, 0, 2},  {2, 2, 100, 3},
      {5, 5, 70, 2},    {0, 0, 0, 4},         {3, 3, 50, 2}, {400, 400, 1, 7},
      {455, 455, 0, 1}, {32765, 32765, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.count << " counted, " << c.held << " held, " << c.extra
                 << " extra, " << c.batch << " new");
    const std::string old = database(c.count, c.held, c.extra);
    write_file(db_path(), old);
    std::vector<file_rec> recs;
    std::string want = old;
    for (int i = 0; i < c.batch; ++i) {
      const uint32_t t = static_cast<uint32_t>(fixed_time) + 10 * i;
      file_rec r = new_file_record("F" + std::to_string(i) + ".ZIP",
                                   "File " + std::to_string(i), 100 + i, t, 0,
                                   board_kind::wwiv4);
      recs.push_back(r);
      want = in_place_insert(
          want, std::string(reinterpret_cast<const char*>(&r), rec), t);
    }
    result<file_database> opened = file_database::open(place());
    ASSERT_TRUE(opened);
    const result<void> entered = opened->enter(recs);
    ASSERT_TRUE(entered) << entered.error().text;
    EXPECT_EQ(opened->count(), static_cast<int>(c.count) + c.batch);
    const std::string img = db();
    ASSERT_EQ(img.size(), want.size());
    EXPECT_TRUE(img == want);
  }
  // More than the database can count: nothing changes.
  const std::string old = database(32766, 32766);
  write_file(db_path(), old);
  std::vector<file_rec> two(
      2, new_file_record("A.ZIP", "a", 1, fixed_time, 0, board_kind::wwiv4));
  const result<void> entered = file_database::open(place())->enter(two);
  ASSERT_FALSE(entered);
  EXPECT_EQ(entered.error().err, EOVERFLOW);
  EXPECT_TRUE(db() == old);
}

TEST_F(Database, DescriptionIsCutTo58Characters) {
  std::string text70;
  for (int i = 0; i < 70; ++i) text70 += static_cast<char>('A' + i % 26);
  ASSERT_EQ(upload_file("LONG.TXT", place(), text70.c_str(), 1), 1);
  std::string r = db().substr(rec, rec);
  EXPECT_EQ(r.substr(13, 58), text70.substr(0, 58));
  EXPECT_EQ(r[71], '\0');
  EXPECT_EQ(r.substr(72, 9), std::string("01/05/03", 9));
}

// The record names the file by its aligned name, in capitals.
TEST_F(Database, RecordNamesTheFileAligned) {
  struct Case {
    const char* name;
    const char* aligned;
  };
  const Case cases[] = {
      {"foo.zip", "FOO     .ZIP"},
      {"README", "README  .   "},
      {"a.b", "A       .B  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(db_path());
    ASSERT_EQ(upload_file(c.name, place(), "Text", 321), 1);
    EXPECT_EQ(db().substr(rec), expected_record(c.aligned, "Text", 321));
  }
}

// On a WWIV 5 board a database in another case is not the one WWIV opens:
// each run tells it once however often it looks, and the next run again.
TEST_F(Database, AnotherCasesDatabaseIsToldOncePerRun) {
  write_file(root_ + "/DATA/ONE.DIR", std::string(rec, '\0'));
  const std::string line = root_ + "/DATA/ONE.DIR is in another case than " +
                           root_ + "/DATA/one.dir";
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    test::event_recorder heard;
    case_notes told(&heard.sink());
    database_place p;
    p.path = root_ + "/DATA/one.dir";
    p.kind = board_kind::wwiv5;
    p.told = &told;
    for (int look = 0; look < 2; ++look)
      EXPECT_EQ(file_database::count_at(p).value(), 0);
    const std::vector<std::string> lines = heard.logged();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(line)) << lines[0];
  }
}

TEST_F(Database, FullDatabaseIsLeftAlone) {
  for (uint32_t count : {32767u, 32768u, 65535u}) {
    SCOPED_TRACE(count);
    // Past 32767 no length agrees with a 4.x header.
    const std::string old = database(count, count == 32767u ? 32767 : 2);
    write_file(db_path(), old);
    EXPECT_EQ(upload_file("FOO.ZIP", place(), "Text", 1), 0);
    EXPECT_EQ(db(), old);
    EXPECT_NE(log().find("File database " + db_path() +
                         (count == 32767u ? " is full" : " counts")),
              std::string::npos);
  }
  // The last record that fits.
  write_file(db_path(), database(32766, 32766));
  EXPECT_EQ(upload_file("FOO.ZIP", place(), "Text", 1), 1);
  EXPECT_EQ(le32(db(), 140), 32767u);
  EXPECT_EQ(db().size(), 32768 * rec);
}

TEST_F(Database, FailuresAreLoggedAndLeaveTheDatabase) {
  const std::string old = database(3, 3, 5);
  write_file(db_path(), old);
  dos_inject_fault(1, dos_fault_write);  // the first write: the new image
  EXPECT_EQ(upload_file("FOO.ZIP", place(), "Text", 1), 0);
  dos_inject_fault(0);
  EXPECT_EQ(db(), old);
  EXPECT_EQ(names("DATA"), std::vector<std::string>{"ONE.DIR"});
  EXPECT_NE(
      log().find("Could not update " + db_path() + ": " + dos_strerror(ENOSPC)),
      std::string::npos)
      << log();

  // A data directory that is not there: nothing can be opened.
  database_place nowhere = place();
  nowhere.path = root_ + "/NODATA/ONE.DIR";
  EXPECT_EQ(upload_file("FOO.ZIP", nowhere, "Text", 1), 0);
  EXPECT_NE(log().find("Could not update " + root_ + "/NODATA/ONE.DIR: "),
            std::string::npos)
      << log();
}

// Runs one upload in a child process with the k-th file call of the kinds
// failing (or killing the child). The child's exit status is the result of
// upload_file; -1 when killed. faulted tells whether the k-th call came.
int upload_in_child(const database_place& place, long k, unsigned kinds,
                    bool kill, bool& faulted) {
  pid_t pid = fork();
  if (pid == 0) {
    dos_fault_kill(kill);
    dos_inject_fault(k, kinds);
    int16_t r = upload_file("FOO.ZIP", place, "Text", 9);
    bool reached = dos_fault_count() >= k;
    _exit(r + (reached ? 10 : 0));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) {
    faulted = true;
    return -1;
  }
  int code = WEXITSTATUS(status);
  faulted = code >= 10;
  return code % 10;
}

// Whatever instant a failure or the death of the process strikes, the
// database is the old image or the new one, never a mixture. A killed
// process may leave its temporary file behind: the DOS layer names those
// with a leading "." (hidden), and the check ignores them; after a plain
// failure no temporary file may remain.
TEST_F(Database, SurvivesFailureOrDeathAtEveryFileCall) {
  const std::string old = database(700, 700, 20);  // two blocks and a tail
  write_file(db_path(), old);
  ASSERT_EQ(upload_file("FOO.ZIP", place(), "Text", 9), 1);
  const std::string fresh = db();
  ASSERT_NE(fresh, old);

  for (bool kill : {true, false}) {
    SCOPED_TRACE(kill ? "killed" : "failed");
    int olds = 0, news = 0;
    for (long k = 1;; ++k) {
      SCOPED_TRACE(k);
      write_file(db_path(), old);
      bool faulted = false;
      int result = upload_in_child(place(), k, dos_fault_all, kill, faulted);
      std::string img = db();
      ASSERT_TRUE(img == old || img == fresh);
      (img == old ? olds : news)++;
      std::vector<std::string> left;
      for (const std::string& name : names("DATA")) {
        if (name == "ONE.DIR") continue;
        if (kill && name[0] == '.') {
          fs::remove(root_ + "/DATA/" + name);
          continue;
        }
        left.push_back(name);
      }
      EXPECT_TRUE(left.empty()) << left.front();
      if (!kill) {
        EXPECT_EQ(result, img == fresh ? 1 : 0);
      }
      if (!faulted) {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(img, fresh);
        break;
      }
      ASSERT_LT(k, 1000) << "the upload never finished";
    }
    // The faults struck both before and after the rename.
    EXPECT_GT(olds, 3);
    EXPECT_GT(news, 0);
  }
}

}  // namespace
}  // namespace vantok
