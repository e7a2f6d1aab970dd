// Ticket processing, end to end: the program run on fixture BBS trees and
// the resulting files checked byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "bbs_fixture.h"
#include "vantok/records.h"
#include "vantok/run.h"

namespace vantok::test {
namespace {

// Record k of a database, 144 bytes each, with the header as record 0. A database too short for it
// gives a record of zeros instead of a read past the end, so the caller's comparison fails
// cleanly: record 1 needs at least 288 bytes.
file_rec record(const std::string& db, int k) {
  file_rec r;
  std::memset(&r, 0, sizeof r);
  if (db.size() >= 144u * (k + 1)) std::memcpy(&r, db.data() + 144 * k, 144);
  return r;
}

// What a work file starts with, before its first entry. An octal escape ends after three digits,
// so "\0037[" is byte 3, then the characters 7 and [. The date is the one the fixture's fixed
// clock gives.
std::string heading(const std::string& tag, const std::string& desc) {
  return "\0032The following files arrived at 01/05/03.\r\n\r\n"
         "\0037[ AREA: \0031" +
         tag + " \0037- \0031" + desc + " \0037]\r\n\r\n";
}

// One work-file entry. The result is compared byte for byte, so the labels, their spelling and
// their blanks must match what the program writes.
std::string file_lines(const std::string& name, const std::string& desc) {
  return "\0037FILENAME   : \0031" + name + "\r\n\0037DESCRITION : \0031" +
         desc + "\r\n";
}

// The log line of a filed ticket. Each width is also a precision, so a short value is padded and a
// long one cut: a description of 40 characters keeps its first 32. The text is therefore 59
// characters whatever the arguments, well within buf.
std::string entry_line(const char* tag, const char* file, const char* desc) {
  char buf[100];
  std::snprintf(buf, sizeof buf, " %-8.8s | %-12.12s | %-32.32s", tag, file,
                desc);
  return log_entry(buf);
}

// The end of the ticket processing: the count, then the outcomes.
std::string closing(int processed, int filed, int kept, int refused,
                    int duplicates) {
  return log_entry("Processed " + std::to_string(processed) + " files") +
         log_entry("Filed " + std::to_string(filed) + ", kept " +
                   std::to_string(kept) + ", refused " +
                   std::to_string(refused) + ", duplicates " +
                   std::to_string(duplicates)) +
         log_entry("VANTOK Shutting Down");
}

// Follows one ticket through everything a filing touches: the tick directory, the area's
// directory, its database, the log and the work file.
TEST(Tickets, TheRoadOfOneFile) {
  bbs_fixture bbs;
  bbs.ticket("X.TIC", "ONE", "FOO.ZIP", "A fine file", "zipdata");
  run_result r = bbs.run();
  ASSERT_EQ(r.status, 0) << r.output;

  EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{});
  EXPECT_EQ(bbs.read("FILES/ONE/FOO.ZIP"), "zipdata");

  std::string db = bbs.read("DATA/ONE.DIR");
  // 288 bytes are the header and one record of 144 bytes each.
  ASSERT_EQ(db.size(), 288u);
  file_rec head = record(db, 0), rec = record(db, 1);
  // In the header the size field holds the number of records after it and the time field that of
  // the newest upload; in the record itself the size is the file's, 7 for "zipdata".
  EXPECT_EQ(get_u32(head.file_size), 1u);
  EXPECT_EQ(get_u32(head.upload_time), fixture_time);
  EXPECT_STREQ(rec.file_name, "FOO     .ZIP");
  EXPECT_STREQ(rec.description, "A fine file");
  EXPECT_STREQ(rec.upload_date, "01/05/03");
  EXPECT_STREQ(rec.uploader, "Sysop #1");
  EXPECT_EQ(get_u32(rec.file_size), 7u);

  EXPECT_EQ(bbs.read("VANTOK.LOG"),
            log_opening() + entry_line("ONE", "FOO.ZIP", "A fine file") +
                closing(1, 1, 0, 0, 0));
  EXPECT_EQ(bbs.read("TEMP/ONE.TMP"), heading("ONE", "First area") +
                                          file_lines("FOO.ZIP", "A fine file"));
}

// README.TXT is no ticket, so the run has nothing to process and does not even write the opening
// lines of a log.
TEST(Tickets, EmptyTickDirectoryWritesNoLog) {
  bbs_fixture bbs;
  bbs.write("TICK/README.TXT", "not a ticket");
  run_result r = bbs.run();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(bbs.exists("VANTOK.LOG"));
}

TEST(Tickets, UnknownAreaIsRenamedToBad) {
  bbs_fixture bbs;
  bbs.ticket("Y.TIC", "one", "FOO.ZIP", "wrong case tag");
  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_EQ(bbs.list("TICK"), (std::vector<std::string>{"FOO.ZIP", "Y.BAD"}));
  EXPECT_EQ(
      bbs.read("VANTOK.LOG"),
      log_opening() +
          // The sysop's fix follows, as the check words it.
          log_entry("Unknown Area in TICK\\Y.TIC. Renamed to TICK\\Y.BAD. "
                    "Add the area to [AREAS] in VANTOK.INI, or bind its tag "
                    "to a directory, then run vantokutil retry.") +
          closing(1, 0, 0, 1, 0));
}

// With no areas every tag is unknown. The name b.tic shows that a lower-case extension is
// recognised as a ticket too, and that the rename replaces the extension alone: b.BAD, not B.BAD.
TEST(Tickets, NoAreasConfiguredRenamesEveryTicket) {
  bbs_fixture bbs;
  bbs.areas.clear();
  bbs.write_ini();
  bbs.ticket("A.TIC", "ONE", "A.ZIP", "a");
  bbs.ticket("b.tic", "TWO", "B.ZIP", "b");
  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_EQ(bbs.list("TICK"),
            (std::vector<std::string>{"A.BAD", "A.ZIP", "B.ZIP", "b.BAD"}));
  EXPECT_NE(bbs.read("VANTOK.LOG").find(closing(2, 0, 0, 2, 0)),
            std::string::npos);
}

// Both areas have the tag SAME but different directories, 0 for FILES/ONE and 1 for FILES/TWO, so
// the place of A.ZIP tells which of them was used.
TEST(Tickets, TheLastOfTwoEqualTagsWins) {
  bbs_fixture bbs;
  bbs.areas = {{"SAME", "first", 0}, {"SAME", "second", 1}};
  bbs.write_ini();
  bbs.ticket("A.TIC", "SAME", "A.ZIP", "a");
  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_TRUE(bbs.exists("FILES/TWO/A.ZIP"));
  EXPECT_FALSE(bbs.exists("FILES/ONE/A.ZIP"));
}

// A file not received yet keeps its ticket (mailers deliver in either
// order); a file whose name is taken in the area is refused, and the
// area's file stays as it was.
TEST(Tickets, MissingFileAndExistingDestination) {
  bbs_fixture bbs;
  bbs.ticket("A.TIC", "ONE", "GONE.ZIP", "never came", nullptr);
  bbs.ticket("B.TIC", "ONE", "OLD.ZIP", "again", "new bytes");
  // Stored in lower case while the ticket says OLD.ZIP: names that differ only in case count as
  // the same file, so this is a collision even where the host could hold both.
  bbs.write("FILES/ONE/old.zip", "old bytes");
  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_EQ(bbs.list("TICK"),
            (std::vector<std::string>{"A.TIC", "B.BAD", "OLD.ZIP"}));
  EXPECT_EQ(bbs.read("TICK/OLD.ZIP"), "new bytes");
  EXPECT_EQ(bbs.read("FILES/ONE/old.zip"), "old bytes");
  EXPECT_EQ(bbs.list("FILES/ONE"), std::vector<std::string>{"old.zip"});
  // Neither ticket was filed, so the area gets no database and no work file, not even ones holding
  // just a header or a heading.
  EXPECT_FALSE(bbs.exists("DATA/ONE.DIR"));
  EXPECT_FALSE(bbs.exists("TEMP/ONE.TMP"));
  EXPECT_EQ(bbs.read("VANTOK.LOG"),
            log_opening() +
                log_entry("GONE.ZIP was not received with TICK\\A.TIC. Kept "
                          "for a later run.") +
                log_entry("OLD.ZIP already exists in specified directory. "
                          "Renamed to TICK\\B.BAD.") +
                closing(2, 0, 1, 1, 0));
}

TEST(Tickets, WorkFileGrowsAcrossFilesAndRuns) {
  bbs_fixture bbs;
  bbs.ticket("A.TIC", "ONE", "A.ZIP", "first");
  bbs.ticket("B.TIC", "ONE", "B.ZIP", "second");
  ASSERT_EQ(bbs.run().status, 0);
  bbs.ticket("C.TIC", "ONE", "C.ZIP", "third");
  ASSERT_EQ(bbs.run().status, 0);
  // The heading is written once, when the work file is new. Later entries are appended in filing
  // order, in the same run or the next.
  EXPECT_EQ(bbs.read("TEMP/ONE.TMP"),
            heading("ONE", "First area") + file_lines("A.ZIP", "first") +
                file_lines("B.ZIP", "second") + file_lines("C.ZIP", "third"));
  std::string db = bbs.read("DATA/ONE.DIR");
  ASSERT_EQ(db.size(), 4u * 144);
  // The database runs the other way from the work file, newest first after the header: C.ZIP is
  // record 1, B.ZIP record 2 and A.ZIP record 3.
  EXPECT_STREQ(record(db, 1).file_name, "C       .ZIP");
  EXPECT_STREQ(record(db, 3).file_name, "A       .ZIP");
}

TEST(Tickets, OddlyShapedTickets) {
  bbs_fixture bbs;
  // Fewer than five lines: no description, and a record without one would
  // be listed blank: refused.
  bbs.write("TICK/A.TIC", "Area ONE\r\nx\r\ny\r\nFile SHORT.ZIP\r\n");
  bbs.write("TICK/SHORT.ZIP", "s");
  // A second line of 120 characters counts as two: line 3 is read as the
  // file line and line 4 as the description.
  bbs.write("TICK/B.TIC",
            "Area ONE\r\nOrig " + std::string(115, 'o') +
                "\r\nFile LONG.ZIP\r\nDesc shifted\r\nDesc lost\r\n");
  bbs.write("TICK/LONG.ZIP", "l");
  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_EQ(bbs.list("TICK"), (std::vector<std::string>{"A.BAD", "SHORT.ZIP"}));
  EXPECT_TRUE(bbs.exists("FILES/ONE/LONG.ZIP"));
  std::string db = bbs.read("DATA/ONE.DIR");
  ASSERT_EQ(db.size(), 288u);
  EXPECT_STREQ(record(db, 1).description, "shifted");
  std::string log = bbs.read("VANTOK.LOG");
  EXPECT_NE(log.find(log_entry("SHORT.ZIP in TICK\\A.TIC has no description. "
                               "Renamed to TICK\\A.BAD.")),
            std::string::npos);
  EXPECT_NE(log.find(entry_line("ONE", "LONG.ZIP", "shifted")),
            std::string::npos);
}

// The expected text is written out instead of being built by entry_line, so the padding is checked
// against a literal: ONE is filled to 8 characters and A.ZIP to 12, and the description ends after
// 32 of its 40.
TEST(Tickets, LongDescriptionIsCutInTheLog) {
  bbs_fixture bbs;
  std::string desc40 = "0123456789012345678901234567890123456789";
  bbs.ticket("A.TIC", "ONE", "A.ZIP", desc40);
  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_NE(bbs.read("VANTOK.LOG")
                .find("> 14:05:07   ONE      | A.ZIP        | " +
                      desc40.substr(0, 32) + "\r\n"),
            std::string::npos);
}

TEST(Tickets, NamesDifferingInCaseFromTheTicket) {
  bbs_fixture bbs;
  bbs.write("TICK/lower.tic", ticket_text("ONE", "Mixed.Zip", "one"));
  bbs.write("TICK/mixed.zip", "m");
  bbs.write("TICK/B.TIC", ticket_text("TWO", "upper.zip", "two"));
  bbs.write("TICK/UPPER.ZIP", "u");
  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{});
  EXPECT_EQ(bbs.read("FILES/ONE/MIXED.ZIP"), "m");
  EXPECT_EQ(bbs.read("FILES/TWO/UPPER.ZIP"), "u");
  EXPECT_STREQ(record(bbs.read("DATA/ONE.DIR"), 1).file_name, "MIXED   .ZIP");
  EXPECT_STREQ(record(bbs.read("DATA/TWO.DIR"), 1).file_name, "UPPER   .ZIP");
  // Announced as filed, in the board's case.
  EXPECT_NE(bbs.read("TEMP/ONE.TMP").find(file_lines("MIXED.ZIP", "one")),
            std::string::npos);
}

TEST(Tickets, UnsafeFileNamesAreRefused) {
  bbs_fixture bbs;
  // These two files are what some of the names below would reach if followed, so their contents
  // show whether anything was written through such a name.
  bbs.write("FILES/evil.txt", "keep");
  bbs.write("AUTOEXEC.BAT", "keep");
  const char* names[] = {"..\\FILES\\evil.txt",
                         "..\\..\\evil.txt",
                         "/etc/passwd",
                         "C:AUTOEXEC.BAT",
                         "sub/x.zip",
                         "*.ZIP",
                         "..",
                         "."};
  // Numbers the tickets T0 to T7 in the order of names and ends as their count, so that names[i]
  // belongs to ticket i in the checks below.
  int n = 0;
  for (const char* name : names)
    bbs.write("TICK/T" + std::to_string(n++) + ".TIC",
              ticket_text("ONE", name, "d"));
  // A file that *.ZIP would match if the name were taken as a pattern; nothing may arrive in
  // FILES/ONE on its account.
  bbs.write("TICK/BAIT.ZIP", "bait");
  // With drive C set to the tree's root, C:AUTOEXEC.BAT names a file that exists, so the refusal
  // cannot come from a missing drive or file.
  run_result r = bbs.run({}, {{"VANTOK_DRIVE_C", bbs.root()}});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(bbs.list("FILES/ONE"), std::vector<std::string>{});
  EXPECT_EQ(bbs.read("FILES/evil.txt"), "keep");
  EXPECT_EQ(bbs.read("AUTOEXEC.BAT"), "keep");
  EXPECT_FALSE(bbs.exists("DATA/ONE.DIR"));
  std::string log = bbs.read("VANTOK.LOG");
  for (int i = 0; i < n; ++i) {
    std::string t = "TICK\\T" + std::to_string(i);
    EXPECT_TRUE(bbs.exists("TICK/T" + std::to_string(i) + ".BAD"));
    EXPECT_NE(
        log.find(log_entry(std::string("Unsafe file name ") + names[i] +
                           " in " + t + ".TIC. Renamed to " + t + ".BAD.")),
        std::string::npos)
        << names[i];
  }
}

TEST(Tickets, RenameNeverReplacesAnEarlierBad) {
  bbs_fixture bbs;
  bbs.ticket("Y.TIC", "NOPE", "A.ZIP", "d");
  bbs.write("TICK/Y.BAD", "evidence");
  // Kept because the rename failed: errorlevel 5.
  ASSERT_EQ(bbs.run().status, 5);
  EXPECT_EQ(bbs.read("TICK/Y.BAD"), "evidence");
  EXPECT_TRUE(bbs.exists("TICK/Y.TIC"));
  EXPECT_NE(bbs.read("VANTOK.LOG")
                .find(log_entry("Unknown Area in TICK\\Y.TIC. Could not rename "
                                "TICK\\Y.TIC to TICK\\Y.BAD: File exists. "
                                "Kept for a later run. " +
                                mend_sentence(mend_kind::unknown_area, "", 0))),
            std::string::npos);
}

// The area is configured, but its directory number 9 does not exist. This is handled as a refusal
// of the one ticket, not as an error of the run: the status is 0, and A.ZIP stays in TICK beside
// A.BAD.
TEST(Tickets, AreaWithoutItsDirectoryKeepsTheTicket) {
  bbs_fixture bbs;
  bbs.areas = {{"FAR", "nowhere", 9}};
  bbs.write_ini();
  bbs.ticket("A.TIC", "FAR", "A.ZIP", "d");
  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_EQ(bbs.list("TICK"), (std::vector<std::string>{"A.BAD", "A.ZIP"}));
  EXPECT_NE(bbs.read("VANTOK.LOG")
                .find(log_entry("Directory 9 for the area FAR does not exist. "
                                "Renamed to TICK\\A.BAD.")),
            std::string::npos);
}

// Nothing is copied into a directory the BBS cannot list files of.
TEST(Tickets, CdRomDirectoryIsRefusedBeforeAnyCopy) {
  bbs_fixture bbs;
  bbs.ticket("A.TIC", "CD", "A.ZIP", "d");
  ASSERT_EQ(bbs.run().status, 0);
  // An empty CDROM directory shows that the check comes before the copy; a check made later would
  // leave a file there without a database record.
  EXPECT_EQ(bbs.list("CDROM"), std::vector<std::string>{});
  EXPECT_FALSE(bbs.exists("DATA/CD.DIR"));
  EXPECT_EQ(bbs.list("TICK"), (std::vector<std::string>{"A.BAD", "A.ZIP"}));
  EXPECT_NE(bbs.read("VANTOK.LOG")
                .find(log_entry("Directory specified for the area CD is a "
                                "CD-ROM Drive. Renamed to TICK\\A.BAD.")),
            std::string::npos);
}

// The batch is filed whole before its work-file lines are written; when
// they cannot be, the run ends and the next one writes them.
TEST(Tickets, WorkFileThatCannotBeCreatedEndsTheRun) {
  bbs_fixture bbs;
  std::filesystem::remove_all(bbs.path("TEMP"));
  bbs.ticket("A.TIC", "ONE", "A.ZIP", "d");
  bbs.ticket("B.TIC", "ONE", "B.ZIP", "d");
  run_result r = bbs.run();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(bbs.list("FILES/ONE"),
            (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
  EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{});
  EXPECT_EQ(bbs.read("VANTOK.LOG"),
            log_opening() + entry_line("ONE", "A.ZIP", "d") +
                entry_line("ONE", "B.ZIP", "d") +
                log_entry("Could not open TEMP\\ONE.TMP: No such file or "
                          "directory. Create the directory that holds "
                          "TEMP\\ONE.TMP, or correct the path that names it.") +
                log_entry("Error Opening Temporary work file") +
                log_entry("Exiting VANTOK with errorlevel 2"));
  EXPECT_TRUE(bbs.exists("VANTOK.JNL"));

  std::filesystem::create_directory(bbs.path("TEMP"));
  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_FALSE(bbs.exists("VANTOK.JNL"));
  EXPECT_EQ(bbs.read("TEMP/ONE.TMP"), heading("ONE", "First area") +
                                          file_lines("A.ZIP", "d") +
                                          file_lines("B.ZIP", "d"));
  EXPECT_EQ(bbs.read("DATA/ONE.DIR").size(), 3u * 144);
}

TEST(Tickets, EntryCutOffByACrashIsNotRunOn) {
  bbs_fixture bbs;
  // A work file whose last entry breaks off inside the file name, with no line end after HA.
  const std::string before = heading("ONE", "First area") +
                             file_lines("OLD.ZIP", "old") +
                             "\0037FILENAME   : \0031HA";
  bbs.write("TEMP/ONE.TMP", before);
  bbs.ticket("A.TIC", "ONE", "A.ZIP", "new");
  ASSERT_EQ(bbs.run().status, 0);
  // The old bytes stay as they are, the broken entry included. A line end is put after them so
  // that the new entry does not continue the line of HA, and no second heading is written because
  // the file already existed.
  EXPECT_EQ(bbs.read("TEMP/ONE.TMP"),
            before + "\r\n" + file_lines("A.ZIP", "new"));
  EXPECT_NE(bbs.read("VANTOK.LOG")
                .find(log_entry("TEMP\\ONE.TMP ended inside an entry; the new "
                                "entry starts on a line of its own")),
            std::string::npos);
}

}  // namespace
}  // namespace vantok::test
