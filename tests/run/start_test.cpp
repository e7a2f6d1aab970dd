// Start-up: the command line, the BBS's record files, the settings, and the
// exit codes, observed on the running program.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "bbs_fixture.h"
#include "test_text.h"

namespace vantok::test {
namespace {

// An octal escape takes three digits at most, so "\0032The" is byte 3, the character 2 and then
// the text. The digit after byte 3 is data of its own and not part of the escape.
std::string work_file() {
  return "\0032The following files arrived at 01/01/03.\r\n\r\n"
         "\0037FILENAME   : \0031X.ZIP\r\n";
}

// With CONFIG.DAT gone the fixture has neither file that marks a board. The screen text is checked
// by its parts, the line on standard error as a whole, so a change in that line's wording must be
// made here too.
TEST(StartUp, OutsideABbsDirectoryEndsWithErrorlevelOne) {
  bbs_fixture bbs;
  bbs.remove("CONFIG.DAT");
  run_result r = bbs.run_release();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("CONFIG.DAT NOT FOUND.\n"), std::string::npos);
  EXPECT_NE(r.output.find("Run in your main BBS directory only!"),
            std::string::npos);
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos)
      << "escape codes in a pipe";
  EXPECT_EQ(r.errors,
            "vantok: neither config.json (WWIV 5) nor CONFIG.DAT (WWIV 4.x) "
            "found in the current directory (No such "
            "file or directory): vantok runs in the BBS's main directory; "
            "start it there, or name that directory with --bbs DIR (vantok "
            "--help shows the usage).\n");
  // The refusal has to come before the log is made, or a directory that is no board's would be
  // left with a VANTOK.LOG.
  EXPECT_FALSE(bbs.exists("VANTOK.LOG"));
}

TEST(StartUp, MissingRecordFilesNameThePathAndTheFix) {
  for (const char* missing : {"DATA/NETWORKS.DAT", "DATA/DIRS.DAT"}) {
    SCOPED_TRACE(missing);
    // A fresh fixture for each name, so that the second round cannot stop at the file the first
    // one took away.
    bbs_fixture bbs;
    bbs.remove(missing);
    run_result r = bbs.run();
    EXPECT_EQ(r.status, 1);
    // The fixture names files by their Linux path, the program by their DOS path: "DATA/DIRS.DAT"
    // loses its first five characters and becomes "DATA\DIRS.DAT".
    std::string name = "DATA\\" + std::string(missing).substr(5);
    EXPECT_NE(r.output.find(name + " NOT FOUND."), std::string::npos)
        << r.output;
    EXPECT_EQ(r.errors, "vantok: " + name +
                            " cannot be opened (No such file or directory): "
                            "the data directory comes from CONFIG.DAT; "
                            "correct it in the BBS's set-up program, or "
                            "restore the file.\n");
    EXPECT_FALSE(bbs.exists("VANTOK.LOG"));
  }
  // A data directory on a drive that nothing maps names the variable.
  bbs_fixture bbs;
  // CONFIG.DAT itself is found and read here; only the data directory it names lies on an unmapped
  // drive. The run therefore gets as far as NETWORKS.DAT, and the message must give the variable
  // to set instead of a plain "No such file".
  bbs.write("CONFIG.DAT", config_image("Q:\\BBS\\DATA\\", "TEMP\\", "B", 1));
  run_result r = bbs.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Q:\\BBS\\DATA\\NETWORKS.DAT NOT FOUND."),
            std::string::npos);
  EXPECT_EQ(r.errors,
            "vantok: Q:\\BBS\\DATA\\NETWORKS.DAT not found: drive Q: is not "
            "mapped; set VANTOK_DRIVE_Q to the Linux directory that holds "
            "drive Q:.\n");
  // A mapped drive shows the Linux path it gives; --bbs names the variable.
  r = bbs.run({}, {{"VANTOK_DRIVE_Q", bbs.path("q")}});
  EXPECT_EQ(r.status, 1);
  // Now the drive is mapped but the file is still missing, so the message shows both forms of the
  // path: Q:\BBS\DATA\NETWORKS.DAT and the same path below the mapped directory. Only the start of
  // the line is compared; the advice after it is left open.
  EXPECT_TRUE(r.errors.starts_with(
      "vantok: Q:\\BBS\\DATA\\NETWORKS.DAT (on drive Q: that is " +
      bbs.path("q") + "/BBS/DATA/NETWORKS.DAT (VANTOK_DRIVE_Q)) cannot be "
      "opened (No such file or directory)"))
      << r.errors;
  r = bbs.run({"--bbs", "C:\\BBS"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors,
            "vantok: cannot change to the BBS directory C:\\BBS: No such "
            "file or directory; drive C: is not mapped; set VANTOK_DRIVE_C "
            "to the Linux directory that holds drive C:.\n");
}

TEST(StartUp, OversizedDirsDatIsRefused) {
  bbs_fixture bbs;
  // Only this size is tried, so the test holds that 65536 bytes are refused, not where the limit
  // lies.
  bbs.write("DATA/DIRS.DAT", std::string(65536, '\0'));
  run_result r = bbs.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("DIRS.DAT is too large"), std::string::npos)
      << r.output;
}

// What a command line does to a tree with one ticket and one work file.
enum class effect {
  files,    // the ticket handled, nothing posted
  posts,    // the ticket handled and the announcement posted
  nothing,  // the tree as it was (help, version, a dry run)
  usage,    // exit 2, a "vantok:" line and the usage on standard error,
            // the tree as it was
  invalid,  // exit 2: the log's entry, a "vantok:" line on standard error
};

// A slash or a dash followed by P in either case posts, and so does /Post; other single switches
// such as /X, a lone dash or -h file without posting. A word with no slash or dash before it is
// invalid, which is a different end from the usage errors: both give status 2, but only the
// invalid one is logged.
TEST(StartUp, CommandLines) {
  struct Case {
    std::vector<std::string> args;
    effect does;
    const char* says = "";  // in the output
  } cases[] = {
      {{}, effect::files},
      {{"/P"}, effect::posts},
      {{"/p"}, effect::posts},
      {{"-P"}, effect::posts},
      {{"-p"}, effect::posts},
      {{"/Post"}, effect::posts},
      {{"/X"}, effect::files},
      {{"-"}, effect::files},
      {{"/"}, effect::files},
      {{"-h"}, effect::files},
      {{"--quiet", "/P"}, effect::posts},
      {{"/P", "--bbs", "."}, effect::posts},
      {{"--bbs=.", "--quiet"}, effect::files},
      {{"--help"}, effect::nothing, "Usage: vantok [/P] [--dry-run [--json]]"},
      {{"--version"}, effect::nothing, "VANTOK v1.0\n"},
      {{"--dry-run", "/P"}, effect::nothing, "ONE      A.ZIP        filed"},
      {{"/P", "X"}, effect::usage, "vantok: one switch at most, not /P and X."},
      {{"--bogus"}, effect::usage, "vantok: unknown option --bogus."},
      {{"--"}, effect::usage, "vantok: unknown option --."},
      {{"/P", "--bbs"}, effect::usage, "vantok: --bbs needs"},
      {{"P"}, effect::invalid, "vantok: invalid argument \"P\""},
      {{"X"}, effect::invalid, "vantok: invalid argument \"X\""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    bbs_fixture bbs;
    bbs.ticket("A.TIC", "ONE", "A.ZIP", "A file");
    bbs.write("TEMP/TWO.TMP", work_file());
    // Taken after the ticket and the work file are in place, so that an equal snapshot later means
    // the run neither used them up nor added a file.
    const auto before = bbs.snapshot();
    run_result r = bbs.run(c.args);
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    switch (c.does) {
      case effect::files:
      case effect::posts:
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(bbs.exists("FILES/ONE/A.ZIP"));
        // One comparison serves both cases: LOCAL.NET has to be there for a run that posts and has
        // to be absent for one that only files.
        EXPECT_EQ(bbs.exists("DATA/LOCAL.NET"), c.does == effect::posts);
        EXPECT_EQ(r.errors, "");
        break;
      case effect::nothing:
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(bbs.snapshot(), before);
        EXPECT_EQ(r.errors, "");
        break;
      case effect::usage:
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(bbs.snapshot(), before);
        // The output holds what went to either stream, so it equals the errors only when nothing
        // was written to standard output.
        EXPECT_EQ(r.errors, r.output) << "all of it on standard error";
        EXPECT_TRUE(r.errors.starts_with("vantok: ")) << r.errors;
        EXPECT_NE(r.errors.find("\nUsage: vantok"), std::string::npos);
        break;
      case effect::invalid:
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.errors.starts_with("vantok: ")) << r.errors;
        EXPECT_TRUE(bbs.exists("TICK/A.TIC"));
        // The tree is not compared here because this end writes the log. The log is compared
        // whole: the opening, the complaint and the exit entry, with no entry about the ticket
        // that is waiting.
        EXPECT_EQ(
            bbs.read("VANTOK.LOG"),
            log_opening() +
                log_entry("Invalid Command line. VANTOK or VANTOK /P only.") +
                log_entry("Exiting VANTOK with errorlevel 2"));
        break;
    }
  }
}

TEST(StartUp, BbsOptionRunsThereFromAnywhere) {
  bbs_fixture bbs;
  bbs.ticket("A.TIC", "ONE", "A.ZIP", "A file");
  TempDir elsewhere;
  // The program is started in an unrelated directory, so each relative path it uses must be
  // resolved after the change to the directory given by --bbs.
  run_result r =
      run_program(VANTOK_BIN, {"--bbs", bbs.root(), "/P"}, elsewhere.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(bbs.exists("FILES/ONE/A.ZIP"));
  EXPECT_TRUE(bbs.exists("VANTOK.LOG"));
  // A log, a lock or a temporary file made before the change of directory would show up here.
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));

  // The directory is given as a Linux path, so the message ends after the cause; the hint about
  // drive variables belongs to paths such as C:\BBS.
  r = run_program(VANTOK_BIN, {"--bbs", bbs.path("NONE")}, elsewhere.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, "vantok: cannot change to the BBS directory " +
                          bbs.path("NONE") + ": No such file or directory.\n");
}

TEST(StartUp, MissingOrEmptySettingsAreRefusedBeforeAnyTicket) {
  struct row {
    const char* what;
    board_kind kind;
    const char* ini;  // nullptr: no VANTOK.INI
  } rows[] = {
      {"4.x, missing", board_kind::wwiv4, nullptr},
      {"4.x, empty", board_kind::wwiv4, ""},
      {"WWIV 5, missing", board_kind::wwiv5, nullptr},
      {"WWIV 5, blank lines only", board_kind::wwiv5, "\r\n  \r\n"},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.what);
    bbs_fixture bbs(w.kind);
    if (w.ini)
      bbs.write("VANTOK.INI", w.ini);
    else
      bbs.remove("VANTOK.INI");
    // A ticket in the main directory, which would be the tick directory.
    bbs.write("A.TIC", ticket_text("ONE", "A.ZIP", "x"));
    bbs.write("A.ZIP", "data");
    std::map<std::string, std::string> before = bbs.snapshot();
    // /P is given so that a run which went on in spite of the settings would post as well as file,
    // and either would change the tree.
    run_result r = bbs.run({"/P"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.errors.find("TICKDIR"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("vantokutil sample"), std::string::npos)
        << r.errors;
    // Nothing but the log's line of it.
    std::map<std::string, std::string> after = bbs.snapshot();
    // The run may leave its log and its lock file, so both are taken out before the comparison.
    // Erasing a name that is not in the map does nothing, so neither file has to exist.
    after.erase("VANTOK.LOG");
    after.erase("VANTOK.LCK");
    EXPECT_EQ(after, before);
  }
}

TEST(StartUp, UnreadableSettingsFileEndsTheRun) {
  bbs_fixture bbs;
  bbs.ticket("A.TIC", "ONE", "A.ZIP", "x");
  // The variable names the file whose access is to fail with "Permission denied". Taking the read
  // permission away would not do when the tests run as root, whom file modes do not stop.
  run_result r = bbs.run({}, {{"VANTOK_TEST_DENY", "VANTOK.INI"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Error reading VANTOK.INI."), std::string::npos);
  EXPECT_TRUE(r.errors.starts_with(
      "vantok: VANTOK.INI can be neither read nor created (Permission "
      "denied)"))
      << r.errors;
  EXPECT_TRUE(bbs.exists("TICK/A.TIC")) << "the tick directory is not touched";
  // The settings are read before the log is begun, so this failure is told on the screen and on
  // standard error alone.
  EXPECT_FALSE(bbs.exists("VANTOK.LOG"));
}

// A board file that another user can write is logged with its fix, right
// after the start entry, by the first run of a day only; the runs go on.
TEST(StartUp, WhatAnotherUserCanWriteIsLoggedOnceADay) {
  bbs_fixture bbs;
  // Mode 0646 gives the owner 6 (read and write), the group 4 (read) and the others 6. Only the
  // others' write bit is out of place, which is why the expected advice is o-w and says nothing of
  // the group.
  ASSERT_EQ(chmod(bbs.path("VANTOK.INI").c_str(), 0646), 0);
  struct stat st;
  ASSERT_EQ(stat(bbs.path("VANTOK.INI").c_str(), &st), 0);
  // The message names the file's owner and group, which depend on who runs the tests, so they are
  // looked up from the file. The name is copied at once because getpwuid returns storage that a
  // later call may overwrite.
  const std::string user = getpwuid(st.st_uid)->pw_name;
  const std::string line = log_entry(
      "VANTOK.INI: every user, not only " + user +
      ", can write the settings (its mode lets every user write it; owner " +
      user + ", group " + getgrgid(st.st_gid)->gr_name +
      ", mode 0646); mend it with: sudo chmod o-w " + bbs.path("VANTOK.INI"));
  bbs.ticket("A.TIC", "ONE", "A.ZIP", "First file");
  EXPECT_EQ(bbs.run().status, 0);
  EXPECT_TRUE(bbs.read("VANTOK.LOG").starts_with(log_opening() + line))
      << bbs.read("VANTOK.LOG");
  // The same day: filed, and not told again.
  bbs.ticket("B.TIC", "ONE", "B.ZIP", "Second file");
  EXPECT_EQ(bbs.run().status, 0);
  const std::string log = bbs.read("VANTOK.LOG");
  // The first and the last place of the line are the same when the log holds it once.
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
  EXPECT_TRUE(bbs.exists("FILES/ONE/B.ZIP"));
  // A log whose runs were on another day: told again.
  bbs.write("VANTOK.LOG", replace_all(log, "Sun 05 Jan 103", "Sat 04 Jan 103"));
  // The entries now bear the day before the fixture's date, so this run finds no earlier run of
  // its own day in the log and counts as the first.
  EXPECT_EQ(bbs.run().status, 0);
  const std::string later = bbs.read("VANTOK.LOG");
  // The old line is still in the log, so a second telling puts the last place after the first.
  EXPECT_NE(later.find(line), later.rfind(line)) << later;
}

TEST(StartUp, AFourXBoardFilesIntoThreeHundredAreas) {
  bbs_fixture bbs;
  bbs.areas.clear();
  // Area n goes to directory n % 2: odd numbers to directory 1, which is FILES/TWO, even ones to
  // directory 0, FILES/ONE. Neighbours thus never share a directory, and an area taken for the
  // next one shows as a file in the wrong place.
  for (int n = 1; n <= 300; ++n)
    bbs.areas.push_back({"A" + std::to_string(n), "Area " + std::to_string(n),
                         n % 2});
  bbs.write_ini();
  // The first and the last area and two neighbours between them. Area 25 makes T25.TIC, which
  // carries F25.ZIP for A25.
  for (int n : {1, 25, 26, 300})
    bbs.ticket("T" + std::to_string(n) + ".TIC", "A" + std::to_string(n),
               "F" + std::to_string(n) + ".ZIP", "file");
  ASSERT_EQ(bbs.run({"/P"}).status, 0);
  const std::string log = bbs.read("VANTOK.LOG");
  for (int n : {1, 25, 26, 300}) {
    SCOPED_TRACE(n);
    const std::string dir = n % 2 ? "FILES/TWO/" : "FILES/ONE/";
    EXPECT_TRUE(bbs.exists(dir + "F" + std::to_string(n) + ".ZIP")) << log;
    // The full stop ends the number, so that A1 cannot be matched by the start of a longer name
    // such as A10.
    EXPECT_NE(bbs.read("DATA/LOCAL.NET")
                  .find("New Files From A" + std::to_string(n) + "."),
              std::string::npos);
  }
  // A refused ticket would stay here under another name, so an empty directory means all four were
  // filed.
  EXPECT_TRUE(bbs.list("TICK").empty()) << log;
}


}  // namespace
}  // namespace vantok::test
