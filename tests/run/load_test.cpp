// Loading the BBS's record files and the settings into the global tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "bbs_fixture.h"
#include "vantok/globals.h"
#include "vantok/kit.h"
#include "vantok/records.h"
#include "vantok/run.h"
#include "vantok/test_hooks.h"

namespace vantok::test {
namespace {

// Runs the loaders with the fixture as the current directory.
class Load : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(getcwd(old_, sizeof old_), old_);
    ASSERT_EQ(chdir(bbs.root().c_str()), 0);
    od_reset_for_tests();
    std::string why;
    ASSERT_TRUE(load_config("CONFIG.DAT", why)) << why;
  }
  void TearDown() override {
    od_reset_for_tests();
    EXPECT_EQ(chdir(old_), 0);
  }
  bbs_fixture bbs;
  char old_[4096];
  std::string why;
};

TEST_F(Load, ConfigFieldsAndTextsWithoutTheirNul) {
  EXPECT_STREQ(syscfg.data_dir, "DATA\\");
  EXPECT_STREQ(syscfg.temp_dir, "TEMP\\");
  EXPECT_STREQ(syscfg.system_name, "Test BBS");
  EXPECT_EQ(get_u16(syscfg.system_number), 1);

  std::string image(5660, 'x');
  bbs.write("CONFIG.DAT", image);
  ASSERT_TRUE(load_config("CONFIG.DAT", why));
  EXPECT_EQ(std::strlen(syscfg.data_dir), 80u);
  EXPECT_EQ(std::strlen(syscfg.temp_dir), 80u);
  EXPECT_EQ(std::strlen(syscfg.system_name), 80u);

  bbs.write("CONFIG.DAT", std::string(10, 'y'));  // short: the rest is zero
  ASSERT_TRUE(load_config("CONFIG.DAT", why));
  EXPECT_STREQ(syscfg.data_dir, "");
}

TEST_F(Load, NetworkTableBySize) {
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
    ASSERT_TRUE(load_networks(why)) << why;
    EXPECT_EQ(net_num_max, c.count);
    EXPECT_STREQ(net_networks[0].name, c.first_name);
    EXPECT_STREQ(net_networks[0].data_dir, c.first_dir);
  }
  // The default network carries the BBS's own system number.
  bbs.write("DATA/NETWORKS.DAT", "");
  ASSERT_TRUE(load_networks(why));
  EXPECT_EQ(get_u16(net_networks[0].system_number), 1);
  // Texts without their NUL end at their field's end.
  bbs.write("DATA/NETWORKS.DAT", std::string(100, 'n'));
  ASSERT_TRUE(load_networks(why));
  EXPECT_EQ(std::strlen(net_networks[0].name), 15u);
  EXPECT_EQ(std::strlen(net_networks[0].data_dir), 68u);
}

TEST_F(Load, DirectoryTableBySize) {
  std::string two = dirs_image({{"ONE", "F1\\", 0}, {"TWO", "F2\\", 0x40}});
  for (size_t size : {size_t{0}, size_t{140}, size_t{282}, size_t{300}}) {
    SCOPED_TRACE(size);
    std::string bytes = two + std::string(141, '\0');
    bbs.write("DATA/DIRS.DAT", bytes.substr(0, size));
    ASSERT_TRUE(load_dirs(why)) << why;
    EXPECT_EQ(num_dirs, size / 141);
  }
  EXPECT_STREQ(directories[1].path, "F2\\");
  EXPECT_EQ(get_u16(directories[1].mask), 0x40);
  bbs.write("DATA/DIRS.DAT", std::string(141, 'd'));
  ASSERT_TRUE(load_dirs(why));
  EXPECT_EQ(std::strlen(directories[0].dbname), 8u);
  EXPECT_EQ(std::strlen(directories[0].path), 86u);
}

TEST_F(Load, SettingsKeysAndKeptCharacters) {
  bbs.write("VANTOK.INI",
            "[main]\nSUBTYPE = 123456789\nnetnum = 123\nNODENUM = 1234567\n"
            "TICKDIR = C:\\TICK\\\n[AREAS]\n#OFAREAS = 3 areas\n"
            "AREA1 = ABCDEFGHIJK\nAREA1DESC = First\nAREA1DIR = 7\n"
            "AREA2 = B\nAREA2DIR =\n"
            "AREA3 = C\nAREA3DIR = -5x\n");
  ASSERT_TRUE(load_settings("VANTOK.INI", false));
  EXPECT_STREQ(sub, "12345678");
  EXPECT_STREQ(net, "12");
  EXPECT_EQ(net_num, 12);
  EXPECT_STREQ(node, "12345");
  EXPECT_STREQ(tickdir, "C:\\TICK\\");
  EXPECT_EQ(num_areas, 3);
  EXPECT_STREQ(areas[0], "ABCDEFGH");
  EXPECT_STREQ(desc[0], "First");
  EXPECT_EQ(areadir[0], 7);
  EXPECT_EQ(areadir[1], 0) << "an empty key must not inherit area 1's number";
  EXPECT_EQ(areadir[2], -5);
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    bbs.write("VANTOK.INI", std::string("[AREAS]\n") + c.line);
    ASSERT_TRUE(load_settings("VANTOK.INI", false));
    EXPECT_EQ(num_areas, c.areas);
  }
}

TEST_F(Load, MoreThanTwentyFiveAreasAreCutAndLogged) {
  std::vector<sample_area> many;
  for (int i = 0; i < 30; ++i)
    many.push_back({"T" + std::to_string(i), "d", 0});
  bbs.write("VANTOK.INI", ini_text("", "0", "1", "1", many));
  std::strcpy(od_control.od_logfile_name, "VANTOK.LOG");
  ASSERT_TRUE(load_settings("VANTOK.INI", false));
  EXPECT_EQ(num_areas, 25);
  EXPECT_STREQ(areas[24], "T24");
  EXPECT_NE(bbs.read("VANTOK.LOG")
                .find("VANTOK.INI names 30 areas; only the first 25 are used."),
            std::string::npos);
}

}  // namespace
}  // namespace vantok::test
