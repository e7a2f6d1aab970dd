// A network's file-echo list on a WWIV 5 board as WWIV 5.9's own tools lay
// it out (tests/data/wwiv5-board, through wwiv5_board): vantokutil areas,
// its --add and --add-all, and AUTOADD. Judged by the files WWIV reads:
// dirs.json parsed, dirs.dat by its record layout, and the project's own
// loader for what vantok makes of them.
//
// What the sysop adds unless a case says otherwise: the FTN network fsxnet
// (network 1, dir fsx/) with its list fsx/FSXFILE.NA named in
// [FILEECHOS]; FSX_GEN bound to Miscellaneous (directory 1) for fsxnet.
//
// Choices these tests fix:
// - [FILEECHOS] names each network's list as "network = file", the file
//   relative to the network's dir.
// - A new directory's database is named from the tag in lower case, 8
//   characters at most; a name taken (by an entry, a database or a
//   directory on the disk) gets a number in place of its tail.
// - Nothing is changed when the adding is refused; the old dirs.json and
//   dirs.dat are kept as .bak once it is not.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "test_text.h"
#include "vantok/bytes.h"
#include "vantok/dos.h"
#include "vantok/records.h"
#include "vantok/run.h"
#include "wwiv5_board.h"

namespace vantok::test {
namespace {

constexpr const char* fsx_uuid = "0f5c9d2e-1a2b-4c3d-8e4f-5a6b7c8d9e0f";

// A list as hubs send them: comments of each kind, blank lines (one only
// blanks), CR LF, a tag without a description.
constexpr const char* fsx_list =
    "; fsxNet file echoes\r\n"
    "\r\n"
    "% kept by the hub\r\n"
    "FSX_GEN    General files\r\n"
    "# FSX_GONE retired\r\n"
    "FSX_UTIL   Utilities\r\n"
    "   \r\n"
    "FSX_ART\r\n";

void fsx_board(wwiv5_board& b) {
  b.add_network("fido", "fsxnet", "fsx/", 2, fsx_uuid);
  b.write("fsx/FSXFILE.NA", fsx_list);
  b.bind_tag(misc_dir, "FSX_GEN", fsx_uuid);
  b.areas_extra = "[FILEECHOS]\nfsxnet = FSXFILE.NA\n";
  b.write_ini();
}

// The line of the report that lists tag.
std::string line_of(const std::string& out, const std::string& tag) {
  const size_t at = out.find("  " + tag + " ");
  if (at == std::string::npos) return "(no line for " + tag + ")";
  return out.substr(at, out.find('\n', at) - at);
}

bool is_dir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string text_at(const std::string& image, size_t at) {
  return std::string(image.c_str() + at);
}

TEST(Wwiv5EchoList, AreasShowsTheListBesideTheBindings) {
  wwiv5_board b;
  fsx_board(b);
  b.bind_tag(sysop_dir, "FSX_OLD", fsx_uuid);
  b.bind_tag(sysop_dir, "VTK_FILES");  // vantoknet is no FTN network
  const run_result r = util(b.root(), {"areas"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "fsxnet (network 1): file-echo list "
                            "fsx/FSXFILE.NA, 3 tags"))
      << r.output;
  EXPECT_TRUE(has(line_of(r.output, "FSX_GEN"),
                  "directory 1 (dloads/misc/): filed into directory 1"))
      << r.output;
  for (const char* tag : {"FSX_UTIL", "FSX_ART"}) {
    const std::string line = line_of(r.output, tag);
    EXPECT_TRUE(has(line, "no directory: refused")) << line;
    EXPECT_TRUE(has(line, std::string("--add ") + tag)) << line;
  }
  const size_t lacks = r.output.find("Bound in dirs.json, not in the list:");
  ASSERT_NE(lacks, std::string::npos) << r.output;
  EXPECT_GT(r.output.find("  FSX_OLD "), lacks) << r.output;
  EXPECT_TRUE(has(line_of(r.output, "FSX_OLD"), "directory 0 (dloads/sysop/)"))
      << r.output;
  // Comments and blank lines are no tags; a wwivnet binding is not shown.
  for (const char* part : {"fsxNet", "FSX_GONE", "hub", "VTK_FILES", "  \n"})
    EXPECT_FALSE(has(r.output, part)) << part << "\n" << r.output;
  // Reading changes nothing.
  EXPECT_FALSE(b.exists("VANTOK.LCK"));
  EXPECT_FALSE(b.exists("data/dirs.json.bak"));

  // A list that cannot be used is named, with the fix.
  b.remove("fsx/FSXFILE.NA");
  const run_result gone = util(b.root(), {"areas"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_TRUE(has(gone.output, "fsx/FSXFILE.NA, the file-echo list of fsxnet"))
      << gone.output;
}

TEST(Wwiv5EchoList, AddAppendsADirectoryKeepingEveryOtherEntry) {
  wwiv5_board b;
  fsx_board(b);
  // A field VANTOK does not read stays as it is.
  nlohmann::json dirs = b.json("data/dirs.json");
  dirs["dirs"][0]["later_field"] = {{"kept", {1, 2, 3}}};
  b.write_json("data/dirs.json", dirs);
  b.areas = {{"FSX_GEN", "General files", -1}, {"FSX_UTIL", "Utilities", -1}};
  b.write_ini();
  const std::string old_json = b.read("data/dirs.json");
  const std::string old_dat = b.read("data/dirs.dat");
  const nlohmann::json before = b.json("data/dirs.json");

  const run_result r = util(b.root(), {"areas", "--add", "FSX_UTIL"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "Added directory 2 (dloads/fsx_util/, database "
                            "fsx_util) for the file echo FSX_UTIL of fsxnet"))
      << r.output;
  EXPECT_TRUE(has(line_of(r.output, "FSX_UTIL"), "filed into directory 2"))
      << r.output;

  const nlohmann::json after = b.json("data/dirs.json");
  EXPECT_EQ(after["version"], before["version"]);
  ASSERT_EQ(after["dirs"].size(), 3u) << after.dump(2);
  for (size_t i = 0; i < 2; ++i)
    EXPECT_EQ(after["dirs"][i], before["dirs"][i]) << i;
  const nlohmann::json added = after["dirs"][2];
  EXPECT_EQ(added["name"], "Utilities");
  EXPECT_EQ(added["filename"], "fsx_util");
  EXPECT_EQ(added["path"], "dloads/fsx_util/");
  EXPECT_EQ(added["acs"], "user.dsl >= 10");
  EXPECT_EQ(added["maxfiles"], 50);
  EXPECT_EQ(added["mask"], 0);
  EXPECT_EQ(added["conf"], "");
  EXPECT_EQ(added["area_tags"],
            nlohmann::json::parse(std::string(R"([{"area_tag": "FSX_UTIL",
                                  "net_uuid": ")") + fsx_uuid + "\"}]"));
  EXPECT_TRUE(is_dir(b.path("dloads/fsx_util")));
  EXPECT_EQ(b.read("data/dirs.json.bak"), old_json);
  EXPECT_EQ(b.read("data/dirs.dat.bak"), old_dat);

  // dirs.dat, record by record, as dirs.json has each directory.
  const std::string dat = b.read("data/dirs.dat");
  ASSERT_EQ(dat.size(), 3 * sizeof(dir_rec));
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const nlohmann::json& d = after["dirs"][i];
    const size_t at = i * sizeof(dir_rec);
    EXPECT_EQ(text_at(dat, at), d["name"].get<std::string>());
    EXPECT_EQ(text_at(dat, at + 41), d["filename"].get<std::string>());
    EXPECT_EQ(text_at(dat, at + 50), d["path"].get<std::string>());
    EXPECT_EQ(static_cast<uint8_t>(dat[at + 135]) |
                  static_cast<uint8_t>(dat[at + 136]) << 8,
              d["maxfiles"].get<int>());
  }

  // The project's own loader reads what was written, entry by entry.
  bbs_config config{};
  set_field(config.data_dir, b.path("data") + "/");
  result<std::vector<board_directory>> loaded = load_wwiv5_dirs(config);
  ASSERT_TRUE(loaded) << loaded.error().text;
  ASSERT_EQ(loaded->size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const nlohmann::json& d = after["dirs"][i];
    const board_directory& l = (*loaded)[i];
    EXPECT_EQ(field_text(l.rec.dbname), d["filename"].get<std::string>());
    EXPECT_EQ(field_text(l.rec.path), d["path"].get<std::string>());
    EXPECT_EQ(get_u16(l.rec.mask), d["mask"].get<int>());
    EXPECT_EQ(l.maxfiles, d["maxfiles"].get<uint32_t>());
    ASSERT_EQ(l.area_tags.size(), d["area_tags"].size());
    for (size_t k = 0; k < l.area_tags.size(); ++k) {
      EXPECT_EQ(l.area_tags[k].tag, d["area_tags"][k]["area_tag"]);
      EXPECT_EQ(l.area_tags[k].net_uuid, d["area_tags"][k]["net_uuid"]);
    }
  }

  // The next ticket of the tag is filed into the new directory.
  b.ticket("A.TIC", wwiv5_ticket("UTIL.ZIP", "A tool").with_area("FSX_UTIL"));
  ASSERT_EQ(b.run().status, 0) << b.read("VANTOK.LOG");
  EXPECT_EQ(b.read("dloads/fsx_util/util.zip"), "data") << b.read("VANTOK.LOG");
  EXPECT_TRUE(record(b.read("data/fsx_util.dir"), aligned("UTIL.ZIP")));

  // Once more adds nothing; --add-all adds the one listed tag left, under
  // another name where a directory of its name is on the disk already.
  const run_result again = util(b.root(), {"areas", "--add", "FSX_UTIL"});
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_TRUE(has(again.output, "FSX_UTIL of fsxnet has a directory already"))
      << again.output;
  EXPECT_EQ(b.json("data/dirs.json")["dirs"].size(), 3u);
  ASSERT_EQ(mkdir(b.path("dloads/fsx_art").c_str(), 0755), 0);
  const run_result all = util(b.root(), {"areas", "--add-all"});
  ASSERT_EQ(all.status, 0) << all.output;
  const nlohmann::json last = b.json("data/dirs.json");
  ASSERT_EQ(last["dirs"].size(), 4u) << all.output;
  EXPECT_EQ(last["dirs"][3]["filename"], "fsx_art1");
  EXPECT_EQ(last["dirs"][3]["path"], "dloads/fsx_art1/");
  EXPECT_EQ(last["dirs"][3]["name"], "FSX_ART");  // the list gives no name
}

TEST(Wwiv5EchoList, AddIsRefusedWithNothingChanged) {
  struct row {
    const char* what;
    std::function<void(wwiv5_board&)> setup;
    std::vector<std::string> args;
    int status;
    const char* says;  // on standard error
  } rows[] = {
      {"past max_dirs",
       [](wwiv5_board& b) {
         nlohmann::json c = b.json("config.json");
         c["config"]["max_dirs"] = 3;
         b.write_json("config.json", c);
       },
       {"--add", "FSX_UTIL", "FSX_ART"}, 1, "max_dirs"},
      {"an instance of the BBS up",
       [](wwiv5_board& b) {
         std::string image(3 * 100, '\0');
         image[200] = 2;  // instance 2
         image[206] = 4;  // in the transfer area
         b.write("data/instance.dat", image);
       },
       {"--add", "FSX_UTIL"}, 1, "instance 2 of the BBS is up"},
      {"a tag no list holds", [](wwiv5_board&) {}, {"--add", "FSX_NOPE"}, 1,
       "FSX_NOPE is in no file-echo list"},
      {"a network WWIV has given no uuid yet",
       [](wwiv5_board& b) {
         nlohmann::json n = b.json("data/networks.json");
         n["networks"][1]["uuid"] = "00000000-0000-0000-0000-000000000000";
         b.write_json("data/networks.json", n);
       },
       {"--add", "FSX_UTIL"}, 1, "no uuid yet"},
      {"a dirs.json WWIV would not load",
       [](wwiv5_board& b) {
         nlohmann::json d = b.json("data/dirs.json");
         d["version"] = 2;
         b.write_json("data/dirs.json", d);
       },
       {"--add", "FSX_UTIL"}, 1, "not a dirs.json WWIV loads"},
      {"a run holding the lock", [](wwiv5_board&) {}, {"--add", "FSX_UTIL"}, 4,
       "VANTOK.LCK is held by a run"},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.what);
    wwiv5_board b;
    fsx_board(b);
    w.setup(b);
    const std::string json = b.read("data/dirs.json");
    const std::string dat = b.read("data/dirs.dat");
    dos_lock held;
    if (w.status == 4) held = dos_try_lock(b.path("VANTOK.LCK"));
    std::vector<std::string> args = {"areas"};
    args.insert(args.end(), w.args.begin(), w.args.end());
    const run_result r = util(b.root(), args);
    EXPECT_EQ(r.status, w.status) << r.output;
    EXPECT_TRUE(has(r.errors, w.says)) << r.output;
    EXPECT_EQ(b.read("data/dirs.json"), json);
    EXPECT_EQ(b.read("data/dirs.dat"), dat);
    EXPECT_FALSE(b.exists("data/dirs.json.bak"));
    EXPECT_EQ(b.list("dloads"), (std::vector<std::string>{"misc", "sysop"}));
  }
  // Up to max_dirs is room: two directories and one more make three.
  wwiv5_board b;
  fsx_board(b);
  nlohmann::json c = b.json("config.json");
  c["config"]["max_dirs"] = 3;
  b.write_json("config.json", c);
  const run_result fits = util(b.root(), {"areas", "--add", "FSX_UTIL"});
  EXPECT_EQ(fits.status, 0) << fits.output;
  EXPECT_EQ(b.json("data/dirs.json")["dirs"].size(), 3u);
}

TEST(Wwiv5EchoList, AutoaddMakesADirectoryOnlyForAListedTag) {
  for (const bool autoadd : {true, false}) {
    SCOPED_TRACE(autoadd ? "AUTOADD = YES" : "no AUTOADD");
    wwiv5_board b;
    fsx_board(b);
    if (autoadd) b.main_extra = "AUTOADD = YES\n";
    b.areas = {{"FSX_GEN", "General files", -1},
               {"FSX_ART", "Art", -1},
               {"FSX_NOPE", "Not listed", -1}};
    b.write_ini();
    b.ticket("A.TIC", wwiv5_ticket("ART.ZIP", "A picture").with_area("FSX_ART"));
    b.ticket("B.TIC", wwiv5_ticket("NOPE.ZIP", "Stray").with_area("FSX_NOPE"));
    const std::string json = b.read("data/dirs.json");

    // A dry run says what a run would add, and adds nothing.
    const run_result dry = b.run({"--dry-run"});
    EXPECT_EQ(has(dry.output, "a run adds a directory for the file echo "
                              "FSX_ART of fsxnet"),
              autoadd)
        << dry.output;
    EXPECT_EQ(b.read("data/dirs.json"), json);

    ASSERT_EQ(b.run().status, 0) << b.read("VANTOK.LOG");
    const std::string log = b.read("VANTOK.LOG");
    const nlohmann::json dirs = b.json("data/dirs.json");
    EXPECT_EQ(dirs["dirs"].size(), autoadd ? 3u : 2u) << log;
    EXPECT_EQ(b.read("dloads/fsx_art/art.zip"), autoadd ? "data" : "") << log;
    EXPECT_EQ(has(log, "Added directory 2 (dloads/fsx_art/, database "
                       "fsx_art) for the file echo FSX_ART of fsxnet "
                       "(AUTOADD, listed in fsx/FSXFILE.NA)"),
              autoadd)
        << log;
    EXPECT_EQ(b.exists("tick/A.BAD"), !autoadd);
    // The tag the list lacks never gets one.
    EXPECT_TRUE(b.exists("tick/B.BAD")) << log;
    EXPECT_FALSE(has(dirs.dump(), "FSX_NOPE"));
    EXPECT_FALSE(b.exists("dloads/fsx_nope"));
  }
}

// A tag in the lists of two networks gets the directory of the network its
// ticket came by: the one its To names, else the one of its From's zone.
TEST(Wwiv5EchoList, AutoaddTakesTheListOfTheNetworkTheTicketCameBy) {
  constexpr const char* agora_uuid = "7a1e2b3c-4d5e-4f60-8172-839405a6b7c8";
  wwiv5_board b;
  fsx_board(b);
  b.add_network("fido", "agoranet", "agora/", 3, agora_uuid,
                "46:1/2@agoranet");
  nlohmann::json n = b.json("data/networks.json");
  n["networks"][1]["fido"]["fido_address"] = "21:4/123@fsxnet";
  b.write_json("data/networks.json", n);
  b.write("fsx/FSXFILE.NA", std::string(fsx_list) + "BOTH_ECH Both\r\n");
  b.write("agora/AGORA.NA",
          "FSX_ART Art, as agoranet has it\r\nFSX_UTIL Agora tools\r\n"
          "BOTH_ECH\r\n");
  b.main_extra = "AUTOADD = YES\n";
  b.areas_section = false;
  b.areas_extra = "[FILEECHOS]\nfsxnet = FSXFILE.NA\nagoranet = AGORA.NA\n";
  b.write_ini();

  const run_result shown = util(b.root(), {"areas"});
  const std::string both = line_of(shown.output, "BOTH_ECH");
  EXPECT_TRUE(has(both, "AUTOADD) for a ticket whose To names fsxnet's "
                        "address or whose From is in its zone"))
      << shown.output;

  b.ticket("A.TIC", wwiv5_ticket("ART.ZIP", "A picture")
                        .with_area("FSX_ART")
                        .with_to("46:1/2@agoranet"));
  b.ticket("U.TIC", wwiv5_ticket("UTIL.ZIP", "A tool")
                        .with_area("FSX_UTIL")
                        .with_from("46:9/9"));
  // Zone 1 is no network's, and there is no To.
  b.ticket("B.TIC", wwiv5_ticket("BOTH.ZIP", "Either").with_area("BOTH_ECH"));
  ASSERT_EQ(b.run().status, 0) << b.read("VANTOK.LOG");
  const std::string log = b.read("VANTOK.LOG");
  const nlohmann::json dirs = b.json("data/dirs.json");
  ASSERT_EQ(dirs["dirs"].size(), 4u) << log;
  for (const auto& [tag, name] :
       {std::pair{"FSX_ART", "Art, as agoranet has it"},
        std::pair{"FSX_UTIL", "Agora tools"}}) {
    SCOPED_TRACE(tag);
    const auto d = std::find_if(
        dirs["dirs"].begin(), dirs["dirs"].end(), [&](const auto& x) {
          return x["area_tags"].size() == 1 &&
                 x["area_tags"][0]["area_tag"] == tag;
        });
    ASSERT_NE(d, dirs["dirs"].end()) << dirs.dump(1);
    EXPECT_EQ((*d)["name"], name);
    EXPECT_EQ((*d)["area_tags"][0]["net_uuid"], agora_uuid);
  }
  EXPECT_EQ(b.read("dloads/fsx_art/art.zip"), "data") << log;
  EXPECT_EQ(b.read("dloads/fsx_util/util.zip"), "data") << log;
  EXPECT_TRUE(has(log, "the tag BOTH_ECH is in the file-echo lists of fsxnet "
                       "and agoranet"))
      << log;
  EXPECT_FALSE(has(dirs.dump(), "BOTH_ECH"));
  EXPECT_TRUE(b.exists("tick/B.BAD")) << log;
}

}  // namespace
}  // namespace vantok::test
