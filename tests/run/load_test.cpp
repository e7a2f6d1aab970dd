// Loading the BBS's record files into the board value, and the settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "bbs_fixture.h"
#include "hooks/test_hooks.h"
#include "vantok/board.h"
#include "vantok/kit.h"
#include "vantok/records.h"
#include "vantok/run.h"

namespace vantok::test {
namespace {

// Runs the loaders with the fixture as the current directory.
class Load : public ::testing::Test {
 protected:
  // The old directory is saved before the change, or TearDown could not go back to it. The loaders
  // are given relative names, so they find their files only once the fixture is the current
  // directory. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    ASSERT_EQ(getcwd(old_, sizeof old_), old_);
    ASSERT_EQ(chdir(bbs.root().c_str()), 0);
    od_reset_for_tests();
    result<bbs_config> loaded = load_config("CONFIG.DAT");
    ASSERT_TRUE(loaded) << loaded.error().text;
    config = *loaded;
  }
  // The current directory belongs to the whole process, so it is put back for the tests that
  // follow.
  void TearDown() override {
    od_reset_for_tests();
    EXPECT_EQ(chdir(old_), 0);
  }
  // Built before SetUp and destroyed after TearDown, so the process has left this directory by
  // then.
  bbs_fixture bbs;
  char old_[4096];
  bbs_config config;
};

TEST_F(Load, ConfigFieldsAndTextsWithoutTheirNul) {
  EXPECT_STREQ(config.data_dir, "DATA\\");
  EXPECT_STREQ(config.temp_dir, "TEMP\\");
  EXPECT_STREQ(config.system_name, "Test BBS");
  EXPECT_EQ(get_u16(config.system_number), 1);

  // No byte of this image is NUL, so each text fills its field; a length of 80 shows that the
  // loader ends it there and does not run on into the next field.
  std::string image(5660, 'x');
  bbs.write("CONFIG.DAT", image);
  result<bbs_config> full = load_config("CONFIG.DAT");
  ASSERT_TRUE(full);
  EXPECT_EQ(std::strlen(full->data_dir), 80u);
  EXPECT_EQ(std::strlen(full->temp_dir), 80u);
  EXPECT_EQ(std::strlen(full->system_name), 80u);

  bbs.write("CONFIG.DAT", std::string(10, 'y'));  // short: the rest is zero
  result<bbs_config> short_one = load_config("CONFIG.DAT");
  ASSERT_TRUE(short_one);
  // data_dir lies beyond the ten bytes written, so it must come out empty and not hold the x's of
  // the load before.
  EXPECT_STREQ(short_one->data_dir, "");
}

TEST_F(Load, NetworkTableBySize) {
  // A record takes 100 bytes. An empty file gives one default network, 100 bytes give one record,
  // and 200 with 50 more give 250 / 100 = 2, the remainder ignored. "Net One" is expected as
  // "Net": the name ends at its blank.
  std::string two = networks_image({{"Net One", "N1\\", 3}, {"B", "N2\\", 4}});
  struct Case {
    std::string bytes;
    int count;
    const char* first_name;
    const char* first_dir;
  } cases[] = {
      {"", 1, "WWIVnet", "DATA\\"},
      {two.substr(0, 100), 1, "Net", "N1\\"},
      {two + std::string(50, '\0'), 2, "Net", "N1\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    bbs.write("DATA/NETWORKS.DAT", c.bytes);
    result<std::vector<network_rec>> nets = load_networks(config);
    ASSERT_TRUE(nets) << nets.error().text;
    // Fatal on a wrong count, since the first element is read next.
    ASSERT_EQ(nets->size(), static_cast<size_t>(c.count));
    EXPECT_STREQ((*nets)[0].name, c.first_name);
    EXPECT_STREQ((*nets)[0].data_dir, c.first_dir);
  }
  // The default network carries the BBS's own system number.
  bbs.write("DATA/NETWORKS.DAT", "");
  result<std::vector<network_rec>> own = load_networks(config);
  ASSERT_TRUE(own);
  EXPECT_EQ(get_u16((*own)[0].system_number), 1);
  // Texts without their NUL end at their field's end.
  bbs.write("DATA/NETWORKS.DAT", std::string(100, 'n'));
  result<std::vector<network_rec>> cut = load_networks(config);
  ASSERT_TRUE(cut);
  EXPECT_EQ(std::strlen((*cut)[0].name), 15u);
  EXPECT_EQ(std::strlen((*cut)[0].data_dir), 68u);
}

TEST_F(Load, DirectoryTableBySize) {
  std::string two = dirs_image({{"ONE", "F1\\", 0}, {"TWO", "F2\\", 0x40}});
  // With records of 141 bytes, 0 and 140 give none, 282 gives two, and 300 gives two with 18 bytes
  // left over.
  for (size_t size : {size_t{0}, size_t{140}, size_t{282}, size_t{300}}) {
    SCOPED_TRACE(size);
    // The spare zero record makes 423 bytes, enough for the cut at 300 to be a full 300.
    std::string bytes = two + std::string(141, '\0');
    bbs.write("DATA/DIRS.DAT", bytes.substr(0, size));
    result<std::vector<board_directory>> dirs = load_dirs(config);
    ASSERT_TRUE(dirs) << dirs.error().text;
    EXPECT_EQ(dirs->size(), size / 141);
    // Only 282 and 300 reach this; the smaller sizes have no second element to read.
    if (size / 141 == 2) {
      EXPECT_STREQ((*dirs)[1].rec.path, "F2\\");
      EXPECT_EQ(get_u16((*dirs)[1].rec.mask), 0x40);
      EXPECT_FALSE((*dirs)[1].maxfiles) << "a 4.x directory has no limit";
    }
  }
  bbs.write("DATA/DIRS.DAT", std::string(141, 'd'));
  result<std::vector<board_directory>> cut = load_dirs(config);
  ASSERT_TRUE(cut);
  EXPECT_EQ(std::strlen((*cut)[0].rec.dbname), 8u);
  EXPECT_EQ(std::strlen((*cut)[0].rec.path), 86u);
}

TEST_F(Load, SettingsKeysAndKeptCharacters) {
  bbs.write("VANTOK.INI",
            "[main]\nSUBTYPE = 123456789\nnetnum = 123\nNODENUM = 1234567\n"
            "TICKDIR = C:\\TICK\\\n[AREAS]\n#OFAREAS = 3 areas\n"
            "AREA1 = ABCDEFGHIJK\nAREA1DESC = First\nAREA1DIR = 7\n"
            "AREA2 = B\nAREA2DIR =\n"
            "AREA3 = C\nAREA3DIR = -5x\n");
  result<settings> loaded =
      load_settings("VANTOK.INI", board_kind::wwiv4);
  ASSERT_TRUE(loaded);
  const settings& s = *loaded;
  // Each value is cut to its kept length before it is used: the subtype to 8 characters, the node
  // to 5 digits, and netnum 123 to "12", so the number is 12. The lower-case section and key are
  // found all the same.
  EXPECT_EQ(s.sub_type, "12345678");
  EXPECT_EQ(s.netnum_text, "12");
  EXPECT_EQ(s.net_num, 12);
  EXPECT_EQ(s.node, 12345);
  EXPECT_EQ(s.tick_dir, "C:\\TICK\\");
  // "3 areas" counts as 3: the words after the number are ignored.
  ASSERT_EQ(s.area_count(), 3);
  EXPECT_EQ(s.areas[0].tag, "ABCDEFGH");
  EXPECT_EQ(s.areas[0].description, "First");
  EXPECT_EQ(s.areas[0].directory, 7);
  EXPECT_EQ(s.areas[1].directory, 0)
      << "an empty key must not inherit area 1's number";
  // directory is 0 for an empty key, so this flag is what tells it from a 0 that was written.
  EXPECT_FALSE(s.areas[1].directory_given);
  // The sign is kept and reading stops at the x.
  EXPECT_EQ(s.areas[2].directory, -5);
  // Reading never writes the settings file back.
  EXPECT_EQ(bbs.read("VANTOK.INI").find("AREA2DESC"), std::string::npos);
}

TEST_F(Load, AreaCount) {
  struct Case {
    const char* line;
    int areas;
  } cases[] = {{"", 0},
               {"#OFAREAS =\n", 0},
               {"#OFAREAS = many\n", 0},
               {"#OFAREAS = -3\n", 0},
               {"#OFAREAS = 2\n", 2}};
  // A missing, empty, wordy or negative count gives no areas. The last row has no AREA1 or AREA2
  // keys, so the count alone sets the size.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    bbs.write("VANTOK.INI", std::string("[AREAS]\n") + c.line);
    result<settings> loaded =
        load_settings("VANTOK.INI", board_kind::wwiv4);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->area_count(), c.areas);
  }
}

TEST_F(Load, EveryAreaOfThreeDigitsIsRead) {
  // 999 areas with every key of theirs make a file far past 60,000 bytes.
  std::vector<sample_area> many;
  for (int i = 0; i < max_areas; ++i)
    many.push_back({"T" + std::to_string(i), std::string(56, 'd'), i % 7});
  std::string ini = ini_text("", "0", "1", "1", many);
  // n counts from 1 as the keys do, while the vector counts from 0. The lines go at the end of the
  // text, so they belong to the section ini_text leaves open.
  for (int n = 1; n <= max_areas; ++n)
    ini += "AREA" + std::to_string(n) + "REPLACES = " +
           (n % 2 ? "YES" : "NO") + "\n";
  // Should the sample ever shrink, this fails before the test stops covering a large file.
  ASSERT_GT(ini.size(), 60000u);
  bbs.write("VANTOK.INI", ini);
  result<settings> loaded =
      load_settings("VANTOK.INI", board_kind::wwiv4);
  ASSERT_TRUE(loaded) << loaded.error().text;
  ASSERT_EQ(loaded->area_count(), max_areas);
  // The first and last areas, with some between; index 998 is area 999.
  for (int i : {0, 24, 25, 299, 998}) {
    SCOPED_TRACE(i);
    const area_setting& a = loaded->areas[static_cast<size_t>(i)];
    EXPECT_EQ(a.tag, "T" + std::to_string(i));
    EXPECT_EQ(a.directory, i % 7);
    // Odd area numbers were given YES, and an odd number has an even index: index 24 is area 25,
    // which replaces.
    EXPECT_EQ(a.replaces, i % 2 == 0);
    EXPECT_EQ(a.number, i + 1);
  }
  // Four digits are cut to three, as every kept text is.
  bbs.write("VANTOK.INI", "[AREAS]\n#OFAREAS = 1200\n");
  loaded = load_settings("VANTOK.INI", board_kind::wwiv4);
  ASSERT_TRUE(loaded);
  // "1200" keeps its first three digits and becomes 120; it is not lowered to max_areas.
  EXPECT_EQ(loaded->area_count(), 120);
}

}  // namespace
}  // namespace vantok::test
