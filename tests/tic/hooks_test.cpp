// The sysop's commands ACCEPT and FILED, run by the program on fixture
// boards: what they are given, what a refusal, a hang and a kill make of a
// ticket, and that nothing of a ticket is ever run.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bbs_fixture.h"
#include "vantok/tic.h"
#include "wwiv5_board.h"

namespace vantok::test {
namespace {

// A board reading tickets by keyword from one link with a password, with
// a shell script hook.sh in its root for the commands to run.
struct hook_bbs : bbs_fixture {
  hook_bbs(const std::string& main, const std::string& script,
           const std::string& areas_more = "") {
    main_extra = "TICKETS = KEYWORDS\n" + main;
    areas_extra = areas_more + "\n[LINKS]\n1:2/3 = SECRETPW\n";
    write_ini();
    write("hook.sh", script);
  }
  void put(const std::string& ticket, const std::string& file,
           const std::string& desc, const std::string& bytes = "zipdata") {
    write("TICK/" + ticket, "Area ONE\r\nFile " + file + "\r\nDesc " + desc +
                                "\r\nFrom 1:2/3\r\nOrigin 1:2/3\r\n"
                                "Pw SECRETPW\r\n");
    write("TICK/" + file, bytes);
  }
  std::string sh() const { return "/bin/sh " + path("hook.sh"); }
};

TEST(Hooks, AcceptDecidesEachTicket) {
  // The script sees the received file on its standard input and refuses
  // the file whose bytes say so, with a line of its own.
  const std::string script =
      "cat > \"$VANTOK_FILE.seen\"\n"
      "if grep -q virus \"$VANTOK_FILE.seen\"; then echo \"found EICAR in "
      "$VANTOK_FILE\"; exit 3; fi\n";
  struct case_t {
    const char* name;
    std::string area_keys;
    std::string bytes;
    bool filed;
    const char* logged;  // the refusal's log text, or null
  };
  const case_t cases[] = {
      {"clean", "", "clean bytes", true, nullptr},
      {"infected", "", "a virus here", false,
       "The ACCEPT command refused TICK\\FOO.ZIP: it ended with exit status "
       "3: found EICAR in FOO.ZIP; once it accepts the file, vantokutil "
       "retry puts the ticket back. Renamed to TICK\\A.BAD."},
      {"area turns it off", "AREA1ACCEPT = NONE\n", "a virus here", true,
       nullptr},
      {"area's own command", "AREA1ACCEPT = /bin/false\n", "clean bytes", false,
       "The ACCEPT command refused TICK\\FOO.ZIP: it ended with exit "
       "status 1;"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    hook_bbs bbs("", script);
    bbs.areas_extra = c.area_keys + bbs.areas_extra;
    bbs.main_extra += "ACCEPT = /bin/sh \"" + bbs.path("hook.sh") + "\"\n";
    bbs.write_ini();
    bbs.put("A.TIC", "FOO.ZIP", "A file", c.bytes);
    bbs.run();
    const std::string log = bbs.read("VANTOK.LOG");
    EXPECT_EQ(bbs.exists("FILES/ONE/FOO.ZIP"), c.filed) << log;
    EXPECT_EQ(bbs.exists("TICK/A.BAD"), !c.filed) << log;
    if (c.logged) {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
    // The script saw the very bytes that were to be filed.
    if (c.area_keys.empty()) {
      EXPECT_EQ(bbs.read("FOO.ZIP.seen"), c.bytes);
    }
  }
}

TEST(Hooks, AWwiv5AreaHasItsCommandsByNumberOrByTag) {
  // FSX_GEN is AREA1 of [AREAS] and bound in dirs.json; the longer tag is
  // bound there only, so no number can give it a command of its own. Each
  // command writes which one ran for which area.
  const std::string area_tag = "FSX_UTILITIES_LONG";
  const auto hook = [](const std::string& word) {
    return "/bin/sh hook.sh " + word + "\n";
  };
  struct case_t {
    const char* name;
    std::string areas_more;  // [AREAS] keys and the sections after them
    const char* area;
    std::string ran;
    const char* finding;  // a start-up line about the settings, or null
  };
  const case_t cases[] = {
      {"[MAIN]'s alone", "", "FSX_GEN", "accept-main FSX_GEN\nfiled-main FSX_GEN\n",
       nullptr},
      {"by number",
       "AREA1ACCEPT = " + hook("accept-n") + "AREA1FILED = " + hook("filed-n"),
       "FSX_GEN", "accept-n FSX_GEN\nfiled-n FSX_GEN\n", nullptr},
      {"by tag",
       "[ACCEPT]\nfsx_gen = " + hook("accept-tag") + "[FILED]\nFSX_GEN = " +
           hook("filed-tag"),
       "FSX_GEN", "accept-tag FSX_GEN\nfiled-tag FSX_GEN\n", nullptr},
      {"by a long tag",
       "[ACCEPT]\n" + area_tag + " = " + hook("accept-tag") + "[FILED]\n" +
           area_tag + "@vantoknet = NONE\n",
       area_tag.c_str(), "accept-tag " + area_tag + "\n", nullptr},
      {"the number before the tag",
       "AREA1ACCEPT = " + hook("accept-n") + "[ACCEPT]\nFSX_GEN = " +
           hook("accept-tag"),
       "FSX_GEN", "accept-n FSX_GEN\nfiled-main FSX_GEN\n", nullptr},
      {"a tag of no area",
       "[FILED]\nFSX_GENERAL = " + hook("filed-tag"), "FSX_GEN",
       "accept-main FSX_GEN\nfiled-main FSX_GEN\n",
       "VANTOK.INI: FSX_GENERAL in [FILED] is the tag of no area, so its "
       "command runs for no file;"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    wwiv5_board b;
    b.bind_tag(misc_dir, "FSX_GEN");
    b.bind_tag(sysop_dir, area_tag);
    b.main_extra = "ACCEPT = " + hook("accept-main") + "FILED = " +
                   hook("filed-main");
    b.areas_extra = c.areas_more;
    b.write_ini();
    b.write("hook.sh", "echo \"$1 $VANTOK_AREA\" >> ran.log\n");
    b.ticket("A.TIC", wwiv5_ticket("FOO.ZIP", "A file").with_area(c.area));
    ASSERT_EQ(b.run().status, 0);
    const std::string log = b.read("VANTOK.LOG");
    EXPECT_EQ(b.read("ran.log"), c.ran) << log;
    EXPECT_TRUE(b.list("tick").empty()) << log;
    const run_result check = util(b.root(), {"check"});
    if (c.finding) {
      EXPECT_NE(log.find(c.finding), std::string::npos) << log;
      EXPECT_NE(check.output.find(c.finding), std::string::npos)
          << check.output;
    } else {
      EXPECT_EQ(check.output.find("VANTOK.INI:"), std::string::npos)
          << check.output;
    }
  }
}

// Whether the process runs: there, and not a zombie no one reaped yet.
bool alive(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() &&
         text[paren + 2] != 'Z' && text[paren + 2] != 'X';
}

TEST(Hooks, AHangingAcceptIsKilledWithItsGroup) {
  // A child of its own keeps running after the command's end unless the
  // whole group is killed.
  hook_bbs bbs("ACCEPT = /bin/sh hook.sh\nHOOKTIME = 1\n",
               "sleep 1000 &\necho $! > child.pid\nsleep 1000\n");
  bbs.put("A.TIC", "FOO.ZIP", "A file");
  bbs.run();
  const std::string log = bbs.read("VANTOK.LOG");
  EXPECT_FALSE(bbs.exists("FILES/ONE/FOO.ZIP"));
  EXPECT_TRUE(bbs.exists("TICK/A.BAD")) << log;
  EXPECT_NE(log.find("ran past HOOKTIME (1 seconds) and was killed"),
            std::string::npos)
      << log;
  const int child = std::stoi(bbs.read("child.pid"));
  background_process::pause(0.2);
  EXPECT_FALSE(alive(child)) << "the command's child still runs";
}

TEST(Hooks, FiledRunsAgainAfterAKillAndItsFailureKeepsTheFile) {
  // The first FILED run kills the program mid-batch, after the records are
  // on the disk; the next run finishes the batch and runs it again, and a
  // failing command (exit 1 on every call after) leaves the files filed.
  hook_bbs bbs("FILED = /bin/sh hook.sh\n",
               "echo \"$VANTOK_FILE $VANTOK_PATH\" >> filed.log\n"
               "if [ ! -e killed ]; then touch killed; kill -9 $PPID; "
               "sleep 5; fi\n"
               "echo cannot update the listing; exit 1\n");
  bbs.put("A.TIC", "FOO.ZIP", "A file");
  bbs.put("B.TIC", "BAR.ZIP", "Another");
  const run_result first = bbs.run();
  EXPECT_EQ(first.status, 128 + SIGKILL) << first.output;
  const run_result second = bbs.run();
  EXPECT_EQ(second.status, 0) << second.output;
  const std::string log = bbs.read("VANTOK.LOG");
  const std::string ran = bbs.read("filed.log");
  for (const char* name : {"FOO.ZIP", "BAR.ZIP"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(bbs.read(std::string("FILES/ONE/") + name), "zipdata");
    // After the kill, in the run that finished the batch.
    EXPECT_NE(ran.find(name, ran.find('\n') + 1), std::string::npos) << ran;
    EXPECT_NE(
        log.find(std::string("The FILED command for ") + "FILES/ONE/" + name +
                 " ended with exit status 1: cannot update the "
                 "listing; the file stays filed."),
        std::string::npos)
        << log;
  }
  EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{});
  EXPECT_FALSE(bbs.exists(journal_file));
}

TEST(Hooks, TicketTextReachesTheCommandAsTextOnly) {
  // Quotes group the command's words; the ticket's texts, full of what a
  // shell would run, arrive as they are, and its password never does.
  const std::string evil = "$(touch pwned); `touch pwned` | touch pwned & \"x";
  hook_bbs bbs("ACCEPT = /bin/sh hook.sh \"two words\" plain\n",
               "printf '%s\\n' \"$@\" > args\n"
               "printenv VANTOK_DESC > desc\n"
               "env > env.txt\n");
  bbs.put("A.TIC", "FOO.ZIP", evil);
  bbs.run();
  EXPECT_TRUE(bbs.exists("FILES/ONE/FOO.ZIP")) << bbs.read("VANTOK.LOG");
  EXPECT_EQ(bbs.read("args"), "two words\nplain\n");
  EXPECT_EQ(bbs.read("desc"), evil + "\n");
  EXPECT_FALSE(bbs.exists("pwned"));
  const std::string env = bbs.read("env.txt");
  EXPECT_NE(env.find("VANTOK_AREA=ONE\n"), std::string::npos) << env;
  EXPECT_NE(env.find("VANTOK_FROM=1:2/3\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("SECRETPW"), std::string::npos) << env;
}

TEST(Hooks, ADryRunRunsNone) {
  hook_bbs bbs("ACCEPT = /bin/sh hook.sh\nFILED = /bin/sh hook.sh\n",
               "touch ran\n");
  bbs.put("A.TIC", "FOO.ZIP", "A file");
  bbs.run({"--dry-run"});
  EXPECT_FALSE(bbs.exists("ran"));
}

}  // namespace
}  // namespace vantok::test
