// Areas, networks and addresses as a WWIV 5 board gives them
// (tests/data/wwiv5-board, through wwiv5_board), with two FTN networks
// beside its wwivnet one: fsxnet (21:1/101@fsxnet) and fidonet (1:234/1).
// Judged by the files WWIV reads.
//
// Choices these tests fix:
// - Every tag dirs.json binds is an area of its network; VANTOK.INI needs
//   no [AREAS] for it, and the announcement's description is the
//   directory's name.
// - A tag bound for two networks goes where the ticket's To names this
//   board; without a To, where its From's zone is; a To naming another
//   system is logged, and refused with STRICTTO = YES.
// - Without TICKETS a WWIV 5 board reads tickets by keyword, so a file
//   its Crc does not match is refused; without POSTED a posted work file
//   goes from data/vantok/.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbs_fixture.h"
#include "test_text.h"
#include "wwiv5_board.h"

namespace vantok::test {
namespace {

constexpr const char* fsx_uuid = "0f5c9d2e-1a2b-4c3d-8e4f-5a6b7c8d9e0f";
constexpr const char* fido_uuid = "7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// The board with its two FTN networks, and no [AREAS] in VANTOK.INI.
void two_ftn_networks(wwiv5_board& b) {
  b.add_network("fido", "fsxnet", "fsx/", 101, fsx_uuid, "21:1/101@fsxnet");
  b.add_network("fido", "fidonet", "fido/", 1, fido_uuid, "1:234/1");
  b.areas_section = false;
  b.write_ini();
}

// A directory appended to dirs.json as WWIV's editor makes one, files in
// dloads/<name>/: its number.
int add_dir(wwiv5_board& b, const std::string& name,
            const std::string& display) {
  nlohmann::json j = b.json("data/dirs.json");
  nlohmann::json d = j["dirs"].at(misc_dir);
  d["name"] = display;
  d["filename"] = name;
  d["path"] = "dloads/" + name + "/";
  d["area_tags"] = nlohmann::json::array();
  j["dirs"].push_back(d);
  b.write_json("data/dirs.json", j);
  std::filesystem::create_directories(b.path("dloads/" + name));
  return static_cast<int>(j["dirs"].size()) - 1;
}

TEST(Wwiv5Areas, AHundredAreasBoundOnlyInDirsJsonAreFiled) {
  wwiv5_board b;
  two_ftn_networks(b);
  for (int i = 0; i < 100; ++i) {
    const std::string name = "a" + std::to_string(i);
    const int dir = add_dir(b, name, "|#2Area |15" + std::to_string(i));
    b.bind_tag(dir, "FSX_A" + std::to_string(i), i % 2 ? fsx_uuid : fido_uuid);
    b.ticket("T" + std::to_string(i) + ".TIC",
             wwiv5_ticket("F" + std::to_string(i) + ".ZIP", "x")
                 .with_area("FSX_A" + std::to_string(i)),
             "file " + std::to_string(i));
  }
  const run_result check = util(b.root(), {"check"});
  EXPECT_TRUE(check.output.starts_with("All is well"))
      << check.output.substr(0, 2000);
  ASSERT_EQ(b.run().status, 0);
  const std::string log = b.read("VANTOK.LOG");
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b.read("dloads/a" + std::to_string(i) + "/f" + std::to_string(i) +
                     ".zip"),
              "file " + std::to_string(i))
        << log.substr(0, 3000);
  }
  EXPECT_TRUE(b.list("tick").empty());
  // The announcement names the directory, its colour codes taken out.
  EXPECT_TRUE(has(b.read("data/vantok/FSX_A7.TMP"),
                  "\x03"
                  "1Area 7 \x03"
                  "7]"))
      << b.read("data/vantok/FSX_A7.TMP");
}

TEST(Wwiv5Areas, ATagOfTwoNetworksGoesByTheTicketsAddresses) {
  struct row {
    const char* what;
    std::string to, from;
    const char* filed;   // where FOO.ZIP lands; nullptr: refused
    const char* logged;  // a part of the log
  } rows[] = {
      {"To this board in fsxnet, 5D", "21:1/101@fsxnet", "21:1/100",
       "dloads/fsx/foo.zip", nullptr},
      {"To this board in fsxnet, 3D, From the other zone", "21:1/101",
       "1:234/5", "dloads/fsx/foo.zip", nullptr},
      {"To this board in fidonet, 4D with .0", "1:234/1.0", "21:1/100",
       "dloads/fido/foo.zip", nullptr},
      {"To as Name, address", "Sysop, 1:234/1", "1:234/5",
       "dloads/fido/foo.zip", nullptr},
      {"no To, From in fsxnet's zone", "", "21:3/7", "dloads/fsx/foo.zip",
       nullptr},
      {"no To, From with fsxnet's domain", "", "21:3/7@FSXNET",
       "dloads/fsx/foo.zip", nullptr},
      {"no To, From in a zone no network has", "", "3:633/280", nullptr,
       "AREAnNET (with AREAn = FSX_GEN)"},
      {"To another system: logged, then decided by From", "1:2/3", "1:234/5",
       "dloads/fido/foo.zip", "is addressed to 1:2/3, not to this system"},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.what);
    wwiv5_board b;
    two_ftn_networks(b);
    b.bind_tag(add_dir(b, "fsx", "fsxNet files"), "FSX_GEN", fsx_uuid);
    b.bind_tag(add_dir(b, "fido", "FidoNet files"), "FSX_GEN", fido_uuid);
    b.ticket("A.TIC",
             wwiv5_ticket("FOO.ZIP", "x").with_to(w.to).with_from(w.from));
    ASSERT_EQ(b.run().status, 0);
    const std::string log = b.read("VANTOK.LOG");
    if (w.filed) {
      EXPECT_EQ(b.read(w.filed), "data") << log;
    } else {
      EXPECT_TRUE(b.exists("tick/A.BAD")) << log;
      EXPECT_TRUE(b.list("dloads/fsx").empty());
      EXPECT_TRUE(b.list("dloads/fido").empty());
    }
    if (w.logged) {
      EXPECT_TRUE(has(log, w.logged)) << log;
    }
  }
  // Tickets of both networks in one run: each area has a work file of its
  // own, and each is posted to its own echo.
  wwiv5_board b;
  two_ftn_networks(b);
  b.bind_tag(add_dir(b, "fsx", "fsxNet files"), "FSX_GEN", fsx_uuid);
  b.bind_tag(add_dir(b, "fido", "FidoNet files"), "FSX_GEN", fido_uuid);
  b.ticket("A.TIC", wwiv5_ticket("FOO.ZIP", "x").with_to("21:1/101"));
  b.ticket("B.TIC", wwiv5_ticket("BAR.ZIP", "y").with_to("1:234/1"));
  ASSERT_EQ(b.run().status, 0);
  EXPECT_EQ(
      b.list("data/vantok"),
      (std::vector<std::string>{"FSX_GEN@fidonet.TMP", "FSX_GEN@fsxnet.TMP"}))
      << b.read("VANTOK.LOG");
  EXPECT_TRUE(has(b.read("data/vantok/FSX_GEN@fsxnet.TMP"), "foo.zip"));
  EXPECT_TRUE(has(b.read("data/vantok/FSX_GEN@fidonet.TMP"), "bar.zip"));
}

TEST(Wwiv5Areas, StrictToRefusesATicketForAnotherSystem) {
  wwiv5_board b;
  two_ftn_networks(b);
  b.bind_tag(misc_dir, "FSX_GEN", fsx_uuid);
  b.main_extra = "STRICTTO = YES\n";
  b.write_ini();
  b.ticket("A.TIC", wwiv5_ticket("FOO.ZIP", "x").with_to("21:1/999@fsxnet"));
  b.ticket("B.TIC", wwiv5_ticket("BAR.ZIP", "y").with_to("21:1/101@fsxnet"));
  ASSERT_EQ(b.run().status, 0);
  const std::string log = b.read("VANTOK.LOG");
  EXPECT_TRUE(b.exists("tick/A.BAD")) << log;
  EXPECT_TRUE(has(log,
                  "tick/A.TIC is addressed to 21:1/999@fsxnet, not to "
                  "this system"))
      << log;
  EXPECT_TRUE(b.exists("tick/FOO.ZIP"));
  EXPECT_EQ(b.read("dloads/misc/bar.zip"), "data") << log;
}

TEST(Wwiv5Areas, LinksMatchTheAddressFormsNetworksWrite) {
  struct row {
    const char* link;  // the [LINKS] key
    const char* from;  // the ticket's From
    bool filed;
  } rows[] = {
      {"21:1/100", "21:1/100", true},
      {"21:1/100@fsxnet", "21:1/100", true},
      {"21:1/100", "21:1/100@fsxnet", true},
      {"21:1/100.0", "21:1/100", true},
      {"21:1/100@FSXNET", "21:1/100@fsxnet", true},
      {"21:1/100.2", "21:1/100.2@fsxnet", true},
      {"21:1/100.2", "21:1/100", false},
      {"21:1/100@fsxnet", "21:1/100@fidonet", false},
      {"21:1/10", "21:1/100", false},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(std::string(w.link) + " / " + w.from);
    wwiv5_board b;
    standard(b);
    b.areas_extra = std::string("\n[LINKS]\n") + w.link + " = SECRET\n";
    b.write_ini();
    wwiv5_ticket t("FOO.ZIP", "x");
    b.ticket("A.TIC", t.with_from(w.from));
    // The ticket carries its password.
    b.write("tick/A.TIC", b.read("tick/A.TIC") + "Pw secret\r\n");
    const run_result check = util(b.root(), {"check"});
    EXPECT_FALSE(has(check.output, "is not an address")) << check.output;
    ASSERT_EQ(b.run().status, 0);
    EXPECT_EQ(b.exists("dloads/misc/foo.zip"), w.filed) << b.read("VANTOK.LOG");
  }
  // A key that is no address is named by check.
  wwiv5_board b;
  standard(b);
  b.areas_extra = "\n[LINKS]\nfsxnet hub = SECRET\n";
  b.write_ini();
  const run_result check = util(b.root(), {"check"});
  EXPECT_TRUE(has(check.output, "[LINKS] fsxnet hub is not an address"))
      << check.output;
}

TEST(Wwiv5Areas, DefaultsCheckTheCrcAndPostOnce) {
  wwiv5_board b;
  b.bind_tag(misc_dir, "FSX_GEN");
  // No TICKETS, no POSTED.
  b.write("VANTOK.INI",
          "[MAIN]\nSUBTYPE = VANTOK\nNETNUM = 0\nNODENUM = 1\nTICKDIR = "
          "tick/\nSETTLE = 0\n");
  b.ticket("A.TIC", {"GOOD.ZIP", "x"}, "good");
  b.ticket("B.TIC", {"BAD.ZIP", "y"}, "good");
  b.write("tick/BAD.ZIP", "gooe");  // its length, another CRC
  const run_result check = util(b.root(), {"check"});
  EXPECT_FALSE(has(check.output, "Warning")) << check.output;
  ASSERT_EQ(b.run({"/P"}).status, 0);
  const std::string log = b.read("VANTOK.LOG");
  EXPECT_EQ(b.read("dloads/misc/good.zip"), "good") << log;
  EXPECT_FALSE(b.exists("dloads/misc/bad.zip")) << log;
  EXPECT_TRUE(b.exists("tick/B.BAD")) << log;
  // The announcement, and the sysop's mail of the refused ticket.
  EXPECT_EQ(decode_net(b.read("net/local.net")).size(), 2u) << log;
  // Three more /P runs without tickets post nothing again.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(b.run({"/P"}).status, 0);
  EXPECT_EQ(decode_net(b.read("net/local.net")).size(), 2u)
      << b.read("VANTOK.LOG");
  EXPECT_TRUE(b.list("data/vantok").empty());

  // What a sysop may still choose is named by check.
  b.write("VANTOK.INI",
          b.read("VANTOK.INI") + "TICKETS = LINES\nPOSTED = KEEP\n");
  const run_result warned = util(b.root(), {"check"});
  EXPECT_TRUE(has(warned.output, "Warning: VANTOK.INI: TICKETS = LINES"))
      << warned.output;
  EXPECT_TRUE(has(warned.output, "Warning: VANTOK.INI: POSTED = KEEP"))
      << warned.output;
}

TEST(Wwiv5Areas, AnAreasEntryGivesItsSettingsByTag) {
  wwiv5_board b;
  two_ftn_networks(b);
  b.bind_tag(misc_dir, "FSX_GEN", fsx_uuid);
  b.bind_tag(sysop_dir, "FSX_UTIL", fsx_uuid);
  b.areas_section = true;
  // The tag in another case, its description and a second entry with a
  // directory of its own for a tag no directory binds.
  b.areas = {{"fsx_gen", "General files of fsxNet", -1},
             {"LOCAL", "Local uploads", sysop_dir}};
  b.write_ini();
  b.ticket("A.TIC", wwiv5_ticket("FOO.ZIP", "x").with_area("FSX_GEN"));
  b.ticket("B.TIC", wwiv5_ticket("BAR.ZIP", "y").with_area("FSX_UTIL"));
  b.ticket("C.TIC", wwiv5_ticket("BAZ.ZIP", "z").with_area("LOCAL"));
  ASSERT_EQ(b.run().status, 0);
  const std::string log = b.read("VANTOK.LOG");
  EXPECT_EQ(b.read("dloads/misc/foo.zip"), "data") << log;
  EXPECT_EQ(b.read("dloads/sysop/bar.zip"), "data") << log;
  EXPECT_EQ(b.read("dloads/sysop/baz.zip"), "data") << log;
  EXPECT_TRUE(has(b.read("data/vantok/fsx_gen.TMP"), "General files of fsxNet"))
      << b.list("data/vantok").size();
  EXPECT_TRUE(has(b.read("data/vantok/FSX_UTIL.TMP"), "Sysop"));
}

// Tickets read by line number matched a tag by its first 8 characters;
// read by keyword, an 8-character [AREAS] tag still takes the longer tags
// it begins, logged once for each.
TEST(Wwiv5Areas, AnEightCharacterTagTakesTheLongerTagsItBegins) {
  wwiv5_board b;
  two_ftn_networks(b);
  b.areas_section = true;
  b.areas = {{"LONGAREA", "Long area", sysop_dir}};
  b.write_ini();
  b.ticket("A.TIC", wwiv5_ticket("FOO.ZIP", "x").with_area("LONGAREA_FILES"));
  b.ticket("B.TIC", wwiv5_ticket("BAR.ZIP", "y").with_area("LONGAREA_FILES"));
  ASSERT_EQ(b.run().status, 0);
  const std::string log = b.read("VANTOK.LOG");
  EXPECT_EQ(b.read("dloads/sysop/foo.zip"), "data") << log;
  EXPECT_EQ(b.read("dloads/sysop/bar.zip"), "data") << log;
  size_t told = 0;
  for (size_t at = log.find("The ticket tag LONGAREA_FILES is taken");
       at != std::string::npos;
       at = log.find("The ticket tag LONGAREA_FILES is taken", at + 1))
    ++told;
  EXPECT_EQ(told, 1u) << log;
}

}  // namespace
}  // namespace vantok::test
