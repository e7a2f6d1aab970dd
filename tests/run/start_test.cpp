// Start-up: the command line, the BBS's record files, the settings, and the
// exit codes, observed on the running program.
#include <gtest/gtest.h>

#include "bbs_fixture.h"

namespace vantok::test {
namespace {

std::string work_file() {
  return "\0032The following files arrived at 01/01/03.\r\n\r\n"
         "\0037FILENAME   : \0031X.ZIP\r\n";
}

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
  EXPECT_FALSE(bbs.exists("VANTOK.LOG"));
}

TEST(StartUp, MissingRecordFilesNameThePath) {
  for (const char* missing : {"DATA/NETWORKS.DAT", "DATA/DIRS.DAT"}) {
    SCOPED_TRACE(missing);
    bbs_fixture bbs;
    bbs.remove(missing);
    run_result r = bbs.run();
    EXPECT_EQ(r.status, 1);
    std::string name = std::string(missing).substr(5);
    EXPECT_NE(r.output.find("DATA\\" + name + " NOT FOUND."), std::string::npos)
        << r.output;
    EXPECT_FALSE(bbs.exists("VANTOK.LOG"));
  }
}

TEST(StartUp, OversizedDirsDatIsRefused) {
  bbs_fixture bbs;
  bbs.write("DATA/DIRS.DAT", std::string(65536, '\0'));
  run_result r = bbs.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("DIRS.DAT is too large"), std::string::npos)
      << r.output;
}

TEST(StartUp, CommandLineForms) {
  struct Case {
    std::vector<std::string> args;
    bool posts;
  } cases[] = {
      {{}, false},    {{"/P"}, true},    {{"/p"}, true},      {{"-P"}, true},
      {{"-p"}, true}, {{"/Post"}, true}, {{"/P", "X"}, true}, {{"/X"}, false},
      {{"-"}, false}, {{"/"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
    bbs_fixture bbs;
    bbs.write("TEMP/ONE.TMP", work_file());
    run_result r = bbs.run(c.args);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(bbs.exists("DATA/LOCAL.NET"), c.posts);
    // Without a ticket, a run that does not post writes no log at all.
    if (!c.posts) {
      EXPECT_FALSE(bbs.exists("VANTOK.LOG"));
    }
  }
}

TEST(StartUp, InvalidArgumentEndsWithErrorlevelTwo) {
  for (const char* arg : {"P", "X"}) {
    SCOPED_TRACE(arg);
    bbs_fixture bbs;
    run_result r = bbs.run({arg});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(bbs.read("VANTOK.LOG"),
              log_opening() +
                  log_entry("Invalid Command line. VANTOK or VANTOK /P only.") +
                  log_entry("Exiting VANTOK with errorlevel 2"));
  }
}

TEST(StartUp, HelpAndVersionTouchNothing) {
  bbs_fixture bbs;
  bbs.remove("VANTOK.INI");
  run_result help = bbs.run_release({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("/P"), std::string::npos);
  run_result version = bbs.run_release({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "VANTOK v1.0\n");
  EXPECT_FALSE(bbs.exists("VANTOK.INI"));
  EXPECT_FALSE(bbs.exists("VANTOK.LOG"));
}

TEST(StartUp, MissingSettingsFileIsCreatedEmpty) {
  bbs_fixture bbs;
  bbs.remove("VANTOK.INI");
  run_result r = bbs.run();
  EXPECT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(bbs.exists("VANTOK.INI"));
  EXPECT_EQ(bbs.read("VANTOK.INI"), "");
}

TEST(StartUp, UnreadableSettingsFileEndsTheRun) {
  bbs_fixture bbs;
  bbs.ticket("A.TIC", "ONE", "A.ZIP", "x");
  run_result r = bbs.run({}, {{"VANTOK_TEST_DENY", "VANTOK.INI"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Error reading VANTOK.INI."), std::string::npos);
  EXPECT_TRUE(bbs.exists("TICK/A.TIC")) << "the tick directory is not touched";
  EXPECT_FALSE(bbs.exists("VANTOK.LOG"));
}

}  // namespace
}  // namespace vantok::test
