// Extended descriptions and the allow list on a WWIV 5 board as WWIV 5.9's
// own tools lay it out (tests/data/wwiv5-board, through wwiv5_board), and
// the extended descriptions of a 4.x board; judged by the files WWIV reads
// with the fixture's own decoders (support/wwiv5_board.h), never the
// program's.
//
// What the sysop adds in every case unless it says otherwise: the area tag
// FSX_GEN bound to directory 1 (Miscellaneous, dloads/misc/, data/misc.dir)
// for vantoknet, and a VANTOK.INI with the one area FSX_GEN filed by its tag,
// SUBTYPE VANTOK (the board's own announcement sub), NETNUM 0, tick/,
// TICKETS = KEYWORDS, SETTLE = 0; and the first instance's temporary
// directory e/1/temp, as a started instance leaves it.
//
// Choices these tests fix:
// - An extended description's text is its lines, each ending CR LF: the
//   Ldesc lines (with a Desc beside them), the FILE_ID.DIZ lines after the
//   first, or a long name (File or Lfile) alone on its line, before the
//   lines. Ldesc lines without a Desc are joined into the record; only when
//   the record's 58 characters cut them do they all go there too.
// - data/allow.dat is made when missing; its names are in WWIV's form (the
//   unaligned lower-case name) and stay sorted without regard to case; a
//   name in another form is written in WWIV's by the next update.
// - Text from a ticket is shown, never acted on. In records, extended
//   descriptions and posts (descriptions, Ldesc and DIZ lines, long names):
//     * a tab becomes a blank;
//     * every other control character (bytes 0 to 31, Ctrl-C and Ctrl-O
//       among them, and 127) becomes '?', so Ctrl-C 5 shows as "?5";
//     * a '|' that WWIV could take for the start of a code, that is one
//       followed by a digit, '#', '@', '{' or '[', becomes '!' ("|10" shows
//       as "!10", "|@N" as "!@N"); any other '|' stays;
//     * nothing else changes (code page 437 characters stay), one byte for
//       one, so a cut to the record's 58 characters falls where it did.
//   Before that, a ticket whose whole text is well-formed UTF-8 with
//   characters beyond ASCII has its texts put into code page 437 (as
//   LC_ALL=C.UTF-8 iconv -t CP437//TRANSLIT does, '?' where it gives no
//   form), the record's 58 characters counted after it; any other ticket
//   is code page 437 already. CHARSET = UTF-8 or CP437 forces either. A
//   FILE_ID.DIZ is decided on its own.
//   VANTOK's own colour codes (Ctrl-C and a digit) in the announcement's
//   heading, file lines and tag line stay as they are.
#include "wwiv5_board.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bbs_fixture.h"
#include "test_text.h"
#include "archive_file.h"

namespace fs = std::filesystem;

namespace vantok::test {
namespace {

// The standard board with the first instance's temporary directory there.
void started(wwiv5_board& b) {
  standard(b);
  fs::create_directories(b.path("e/1/temp"));
}

// The extended-description texts by aligned name; a name with two entries
// fails the test.
std::map<std::string, std::string> ext_map(const std::string& bytes) {
  std::map<std::string, std::string> m;
  for (const auto& [name, text] : decode_ext(bytes))
    EXPECT_TRUE(m.emplace(name, text).second) << "two entries for " << name;
  return m;
}

// ---------------------------------------------------------------------------
// Extended descriptions.

TEST(Wwiv5Board, MoreThanTheRecordsLineGoesToTheExtendedDescription) {
  wwiv5_board b;
  b.main_extra = "DIZ = YES\n";
  started(b);
  const std::string diz =
      zip_of({{"FILE_ID.DIZ", "Diz first line\r\nDiz second\r\nDiz third\r\n"},
              {"README.TXT", "read me"}});
  struct row {
    const char* what;
    wwiv5_ticket t;
    std::string bytes;
    const char* name;  // aligned, as recorded
    const char* desc;  // the record's description
    const char* ext;   // nullptr: no entry
  } rows[] = {
      {"Ldesc lines",
       wwiv5_ticket("LDESC.ZIP", "Short").with_ldesc({"Line one", "Line two"}),
       "l", "LDESC   .ZIP", "Short", "Line one\r\nLine two\r\n"},
      {"FILE_ID.DIZ after its first line",
       {"DIZ.ZIP"},
       diz,
       "DIZ     .ZIP",
       "Diz first line",
       "Diz second\r\nDiz third\r\n"},
      {"a long name",
       {"enigma-bbs-0.3.zip", "Enigma"},
       "e",
       "ENIGMA~1.ZIP",
       "Enigma",
       "enigma-bbs-0.3.zip\r\n"},
      {"nothing more to say",
       {"PLAIN.ZIP", "Just this"},
       "p",
       "PLAIN   .ZIP",
       "Just this",
       nullptr},
  };
  int n = 0;
  for (const row& w : rows)
    b.ticket("T" + std::to_string(++n) + ".TIC", w.t, w.bytes);
  run_result r = b.run();
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string db = b.read("data/misc.dir");
  const auto ext = ext_map(b.read("data/misc.ext"));
  for (const row& w : rows) {
    SCOPED_TRACE(w.what);
    const auto rec = record(db, w.name);
    ASSERT_TRUE(rec) << b.read("VANTOK.LOG");
    EXPECT_EQ(rec->description, w.desc);
    EXPECT_EQ((rec->mask & 0x0800) != 0, w.ext != nullptr);
    if (w.ext) {
      EXPECT_EQ(ext.contains(w.name) ? ext.at(w.name) : "(none)", w.ext);
    } else {
      EXPECT_FALSE(ext.contains(w.name));
    }
  }
  EXPECT_EQ(ext.size(), 3u);

  // vantokutil dir shows them.
  r = util(b.root(), {"dir", "data/misc.dir"});
  for (const char* part : {"Line two", "Diz third", "enigma-bbs-0.3.zip"})
    EXPECT_TRUE(has(r.output, part)) << part << "\n" << r.output;
}

TEST(Wwiv5Board, ReplacedFilesLoseTheirExtendedDescription) {
  wwiv5_board b;
  b.areas_extra = "AREA1REPLACES = YES\n";
  started(b);
  auto ext = [&] { return ext_map(b.read("data/misc.ext")); };

  b.ticket("A.TIC",
           wwiv5_ticket("OLDUTIL.ZIP", "Old").with_ldesc({"Old extra"}), "old");
  ASSERT_EQ(b.run().status, 0);
  EXPECT_EQ(ext()["OLDUTIL .ZIP"], "Old extra\r\n");

  // Replaces removes the entry with the file and its record.
  b.ticket("B.TIC",
           wwiv5_ticket("NEWUTIL.ZIP", "New")
               .with_ldesc({"New extra"})
               .with_replaces("OLDUTIL.ZIP"),
           "new");
  ASSERT_EQ(b.run().status, 0);
  EXPECT_EQ(b.list("dloads/misc"), std::vector<std::string>{"newutil.zip"});
  EXPECT_FALSE(ext().contains("OLDUTIL .ZIP")) << "Fixing ext desc mask";

  // A later file of the old name shows nothing of the old one.
  b.ticket("C.TIC", {"OLDUTIL.ZIP", "Old again"}, "again");
  ASSERT_EQ(b.run().status, 0);
  const auto rec = record(b.read("data/misc.dir"), "OLDUTIL .ZIP");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->mask & 0x0800, 0);
  EXPECT_FALSE(ext().contains("OLDUTIL .ZIP"));

  // A same-name replacement leaves the new file's entry alone.
  b.ticket("D.TIC",
           wwiv5_ticket("NEWUTIL.ZIP", "Newer")
               .with_ldesc({"Newest extra"})
               .with_replaces("NEWUTIL.ZIP"),
           "newer");
  ASSERT_EQ(b.run().status, 0);
  EXPECT_EQ(b.read("dloads/misc/newutil.zip"), "newer");
  EXPECT_EQ(ext()["NEWUTIL .ZIP"], "Newest extra\r\n");
}

TEST(Wwiv4Board, ExtendedDescriptionsGoToTheDirectorysExtFile) {
  bbs_fixture bbs;  // a 4.x board: DATA\ONE.DIR, and ONE.EXT beside it
  bbs.main_extra = "TICKETS = KEYWORDS\n";
  bbs.areas_extra = "AREA1REPLACES = YES\n";
  bbs.write_ini();
  auto put = [&](const std::string& name, const std::string& file,
                 const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    bbs.write("TICK/" + name, text);
    bbs.write("TICK/" + file, name);
  };
  put("A.TIC", "OLD.ZIP",
      {"Area ONE", "File OLD.ZIP", "Desc Old", "Ldesc Old |10extra"});
  put("B.TIC", "PLAIN.ZIP", {"Area ONE", "File PLAIN.ZIP", "Desc Plain"});
  ASSERT_EQ(bbs.run().status, 0) << bbs.read("VANTOK.LOG");
  EXPECT_EQ(ext_map(bbs.read("DATA/ONE.EXT")),
            (std::map<std::string, std::string>{
                {"OLD     .ZIP", "Old !10extra\r\n"}}));
  EXPECT_EQ(record(bbs.read("DATA/ONE.DIR"), "OLD     .ZIP")->mask, 0x0800);
  EXPECT_EQ(record(bbs.read("DATA/ONE.DIR"), "PLAIN   .ZIP")->mask, 0);
  EXPECT_FALSE(bbs.exists("DATA/allow.dat")) << "WWIV 5's only";

  // Replaces takes the entry with the file.
  put("C.TIC", "NEW.ZIP",
      {"Area ONE", "File NEW.ZIP", "Desc New", "Ldesc New extra",
       "Replaces OLD.ZIP"});
  ASSERT_EQ(bbs.run().status, 0) << bbs.read("VANTOK.LOG");
  EXPECT_EQ(ext_map(bbs.read("DATA/ONE.EXT")),
            (std::map<std::string, std::string>{
                {"NEW     .ZIP", "New extra\r\n"}}));
  const run_result r = util(bbs.root(), {"dir", "DATA/ONE.DIR"});
  EXPECT_TRUE(has(r.output, "New extra")) << r.output;
}

// A description longer than WWIV keeps (it reads an entry's length as a
// signed 16-bit number, and keeps only entries shorter than 10,000 bytes
// when it deletes a file of the directory) is cut at the end of a line,
// and the log says so; on both kinds of board.
TEST(ExtendedDescriptions, CutBelowTenThousandBytesAtALinesEnd) {
  for (const board_kind kind : {board_kind::wwiv4, board_kind::wwiv5}) {
    SCOPED_TRACE(kind == board_kind::wwiv4 ? "4.x" : "WWIV 5");
    bbs_fixture bbs(kind);
    bbs.main_extra = "TICKETS = KEYWORDS\n";
    bbs.write_ini();
    // A 44 KB ticket: 560 Ldesc lines of 76 characters.
    std::string ticket = "Area ONE\r\nFile BIG.ZIP\r\nDesc Big\r\n";
    std::string whole;
    for (int i = 0; i < 560; ++i) {
      char line[80];
      std::snprintf(line, sizeof line, "%04d %s", i,
                    std::string(71, 'x').c_str());
      ticket += std::string("Ldesc ") + line + "\r\n";
      whole += std::string(line) + "\r\n";
    }
    ASSERT_GT(ticket.size(), 44000u);
    bbs.write(bbs.tick + "/BIG.TIC", ticket);
    bbs.write(bbs.tick + "/BIG.ZIP", "big");
    ASSERT_EQ(bbs.run().status, 0) << bbs.read("VANTOK.LOG");
    const bool v5 = kind == board_kind::wwiv5;
    const auto ext = ext_map(bbs.read(v5 ? "data/one.ext" : "DATA/ONE.EXT"));
    ASSERT_TRUE(ext.contains("BIG     .ZIP"));
    const std::string& kept = ext.at("BIG     .ZIP");
    EXPECT_EQ(kept.size(), 9984u);  // 128 whole lines of 78 bytes
    EXPECT_EQ(kept, whole.substr(0, kept.size()));
    EXPECT_EQ(
        record(bbs.read(v5 ? "data/one.dir" : "DATA/ONE.DIR"), "BIG     .ZIP")
            ->mask,
        0x0800);
    EXPECT_TRUE(has(bbs.read("VANTOK.LOG"),
                    std::string("The extended description of ") +
                        (v5 ? "big.zip" : "BIG.ZIP") +
                        " is cut to 9984 of its 43680 bytes, at the end of a "
                        "line: WWIV keeps none of 10,000 bytes or more"))
        << bbs.read("VANTOK.LOG");
  }
}

// ---------------------------------------------------------------------------
// The allow list.

TEST(Wwiv5Board, AllowDatGainsFiledNamesAndLosesReplacedOnes) {
  wwiv5_board b;
  b.areas_extra = "AREA1REPLACES = YES\n";
  started(b);
  // A user's upload WWIV listed before, and a name the previous VANTOK
  // wrote aligned, which WWIV never matched.
  b.write("dloads/misc/bbb.zip", "bbb");
  b.write("data/allow.dat", std::string("bbb.zip") + std::string(6, '\0') +
                                "OLDVTK  .ZIP" + '\0');
  const run_result before = util(b.root(), {"check"});
  EXPECT_TRUE(has(before.output, "data/allow.dat: WWIV never matches "
                                 "'OLDVTK  .ZIP'"))
      << before.output;
  b.ticket("A.TIC", {"ZZZ.ZIP", "Zzz"});
  b.ticket("B.TIC", {"AAA.ZIP", "Aaa"});
  b.ticket("C.TIC", {"enigma-bbs-0.3.zip", "Long"});
  ASSERT_EQ(b.run().status, 0);
  EXPECT_EQ(decode_allow(b.read("data/allow.dat")),
            (std::vector<std::string>{"aaa.zip", "bbb.zip", "enigma~1.zip",
                                      "oldvtk.zip", "zzz.zip"}));
  EXPECT_FALSE(has(util(b.root(), {"check"}).output, "allow.dat"));

  // Replacing the name WWIV entered takes its entry, as WWIV's deletion
  // would.
  b.ticket("D.TIC", wwiv5_ticket("NEW.ZIP", "New").with_replaces("BBB.ZIP"));
  ASSERT_EQ(b.run().status, 0);
  EXPECT_EQ(decode_allow(b.read("data/allow.dat")),
            (std::vector<std::string>{"aaa.zip", "enigma~1.zip", "new.zip",
                                      "oldvtk.zip", "zzz.zip"}));
  EXPECT_TRUE(has(b.read("VANTOK.LOG"), "bbb.zip removed"))
      << b.read("VANTOK.LOG");
}

// ---------------------------------------------------------------------------
// Text from tickets is shown, never acted on.

TEST(Wwiv5Board, TicketTextIsNeutralisedWhereWwivShowsIt) {
  struct row {
    std::string raw, shown;
  } rows[] = {
      {"\0035Red alert", "?5Red alert"},
      {"|10Green |15white", "!10Green !15white"},
      {"|#7Bright", "!#7Bright"},
      {"Hello |@N, welcome", "Hello !@N, welcome"},
      {"|{5up and |[2J clear", "!{5up and ![2J clear"},
      {"Stop\017here", "Stop?here"},
      {"Bell\007 and \033[2J ANSI", "Bell? and ?[2J ANSI"},
      {"Tab\there\177", "Tab here?"},
      {"a | b, pipes|alone, end |", "a | b, pipes|alone, end |"},
      {"CP437 \xb0\xb1\xb2 stays", "CP437 \xb0\xb1\xb2 stays"},
  };
  wwiv5_board b;
  b.main_extra = "DIZ = YES\n";
  started(b);
  int n = 0;
  for (const row& w : rows) {
    ++n;
    b.ticket("T" + std::to_string(n) + ".TIC",
             wwiv5_ticket("T" + std::to_string(n) + ".ZIP", w.raw)
                 .with_ldesc({"More " + w.raw}));
  }
  // A long name and FILE_ID.DIZ lines with codes in them.
  b.ticket(
      "L.TIC",
      wwiv5_ticket("LONG.ZIP", "Named").with_lfile("long|10-name-of-it.zip"));
  b.ticket("D.TIC", wwiv5_ticket("DIZ.ZIP"),
           zip_of({{"FILE_ID.DIZ", "First |10line\r\nSecond \0034line\r\n"}}));
  ASSERT_EQ(b.run({"/P"}).status, 0);
  const std::string db = b.read("data/misc.dir");
  const auto ext = ext_map(b.read("data/misc.ext"));
  const std::vector<net_packet> posts = decode_net(b.read("net/local.net"));
  ASSERT_EQ(posts.size(), 1u) << b.read("VANTOK.LOG");
  const std::string& post = posts[0].text;
  n = 0;
  for (const row& w : rows) {
    ++n;
    SCOPED_TRACE(w.shown);
    const std::string name = aligned("T" + std::to_string(n) + ".ZIP");
    const auto rec = record(db, name);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->description, w.shown);
    EXPECT_EQ(ext.contains(name) ? ext.at(name) : "(none)",
              "More " + w.shown + "\r\n");
    EXPECT_TRUE(has(post, "DESCRITION : \0031" + w.shown)) << post;
    EXPECT_TRUE(has(post, "More " + w.shown + "\r\n")) << post;
    if (w.raw != w.shown) {
      EXPECT_FALSE(has(post, w.raw));
    }
  }
  EXPECT_TRUE(has(ext.contains("LONG    .ZIP") ? ext.at("LONG    .ZIP") : "",
                  "long!10-name-of-it.zip\r\n"));
  EXPECT_TRUE(has(post, "long!10-name-of-it.zip")) << post;
  const auto diz = record(db, "DIZ     .ZIP");
  ASSERT_TRUE(diz);
  EXPECT_EQ(diz->description, "First !10line");
  EXPECT_EQ(ext.contains("DIZ     .ZIP") ? ext.at("DIZ     .ZIP") : "(none)",
            "Second ?4line\r\n");
  EXPECT_TRUE(has(post, "Second ?4line\r\n")) << post;
  EXPECT_FALSE(has(post, "long|10"));
  // VANTOK's own colour codes stay.
  EXPECT_TRUE(has(post, "\0037FILENAME   : \0031")) << post;
  EXPECT_TRUE(
      post.ends_with("\r\n--- \r\n\0031VANTOK \0037v1.0 \0032(\0031My "
                     "WWIV BBS\0032)"));
}

// text as LC_ALL=C.UTF-8 iconv -t CP437//TRANSLIT gives it ('?' for a
// character without a form), through a file of the board.
std::string iconv_cp437(const wwiv5_board& b, const std::string& text) {
  b.write("iconv.in", text);
  const std::string command =
      "LC_ALL=C.UTF-8 iconv -t CP437//TRANSLIT '" + b.path("iconv.in") +
      "' 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  if (p == nullptr) return out;
  char buf[256];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(Wwiv5Board, TicketTextInTheBoardsCodePage) {
  wwiv5_board b;
  b.main_extra = "DIZ = YES\n";
  started(b);
  std::string many;
  for (int i = 0; i < 50; ++i) many += "\u00e9";
  struct row {
    std::string raw, shown;
  } rows[] = {
      {"Plain ASCII, nothing to convert", "Plain ASCII, nothing to convert"},
      {"CP437 \xb0\xb1\xb2 f\x81r alle", "CP437 \xb0\xb1\xb2 f\x81r alle"},
      {"J\u00fcrgen's \u00dcbersicht f\u00fcr Anf\u00e4nger, \u00bd "
       "Preis \u00b15\u00b0",
       ""},
      {"\u0141\u017a\u017c \u2013 \u201cquoted\u201d \u20ac5 \u2026 "
       "\u2122 \u0416",
       ""},
      {"Cut \xE2\x80 short, \xFF end", "Cut \xE2\x80 short, \xFF end"},
      {"Overlong \xC0\xAF and \xE0\x80\xAF", "Overlong \xC0\xAF and \xE0\x80\xAF"},
      {many + " done!", ""},  // 106 bytes, 56 characters: all in the record
      {"\u00a610 broken bar", "!10 broken bar"},
  };
  for (row& w : rows)
    if (w.shown.empty()) w.shown = iconv_cp437(b, w.raw);
  ASSERT_EQ(rows[2].shown.substr(0, 6), "J\x81rgen");
  int n = 0;
  for (const row& w : rows) {
    ++n;
    b.ticket("T" + std::to_string(n) + ".TIC",
             wwiv5_ticket("T" + std::to_string(n) + ".ZIP", w.raw)
                 .with_ldesc({"More " + w.raw}));
  }
  // One choice for the whole ticket: a CP437 Ldesc keeps a Desc that
  // would be UTF-8 as it is; a long name and a FILE_ID.DIZ are converted.
  b.ticket("P.TIC",
           wwiv5_ticket("PAIR.ZIP", "caf\xC3\xA9").with_ldesc({"\xB0 bytes"}));
  b.ticket("U.TIC", wwiv5_ticket("UTF.ZIP", "caf\xC3\xA9")
                        .with_ldesc({"plain"})
                        .with_lfile("J\u00fcrgen-\u00dcbersicht.zip"));
  b.ticket("D.TIC", wwiv5_ticket("DIZ.ZIP"),
           zip_of({{"FILE_ID.DIZ",
                    "Erste Zeile f\u00fcr alle\r\nZweite \u2013 Zeile\r\n"}}));
  ASSERT_EQ(b.run({"/P"}).status, 0);
  const std::string db = b.read("data/misc.dir");
  const auto ext = ext_map(b.read("data/misc.ext"));
  const std::string log = b.read("VANTOK.LOG");
  const std::vector<net_packet> posts = decode_net(b.read("net/local.net"));
  ASSERT_EQ(posts.size(), 1u) << log;
  const std::string& post = posts[0].text;
  auto ext_of = [&](const std::string& name) {
    return ext.contains(name) ? ext.at(name) : "(none)";
  };
  n = 0;
  for (const row& w : rows) {
    ++n;
    SCOPED_TRACE(w.raw);
    const std::string name = aligned("T" + std::to_string(n) + ".ZIP");
    const auto rec = record(db, name);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->description, w.shown.substr(0, 58));
    EXPECT_EQ(ext_of(name), "More " + w.shown + "\r\n");
    EXPECT_TRUE(has(post, "DESCRITION : \0031" + w.shown + "\r\n")) << post;
    EXPECT_TRUE(has(post, "More " + w.shown + "\r\n")) << post;
    EXPECT_TRUE(has(log, "| " + w.shown.substr(0, 32))) << log;
  }
  EXPECT_EQ(record(db, "PAIR    .ZIP")->description, "caf\xC3\xA9");
  EXPECT_EQ(ext_of("PAIR    .ZIP"), "\xB0 bytes\r\n");
  EXPECT_EQ(record(db, "UTF     .ZIP")->description, "caf\x82");
  EXPECT_EQ(ext_of("UTF     .ZIP"),
            "J\x81rgen-\x9a" "bersicht.zip\r\nplain\r\n");
  EXPECT_TRUE(has(post, "J\x81rgen-\x9a" "bersicht.zip")) << post;
  EXPECT_EQ(record(db, "DIZ     .ZIP")->description, "Erste Zeile f\x81r alle");
  EXPECT_EQ(ext_of("DIZ     .ZIP"), "Zweite - Zeile\r\n");
}

// CHARSET forces one reading on every ticket: CP437 keeps UTF-8 bytes as
// they are, UTF-8 makes each malformed byte a '?'.
TEST(Wwiv5Board, CharsetForcesEitherCodePage) {
  struct row {
    const char* charset;
    std::string raw, shown;
  } rows[] = {
      {"CP437", "J\u00fcrgen", "J\xC3\xBCrgen"},
      {"CP437", "f\x81r", "f\x81r"},
      {"UTF-8", "J\u00fcrgen", "J\x81rgen"},
      {"UTF-8", "f\x81r \xC0\xAF", "f?r ??"},
      {"UTF-8", "plain", "plain"},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(std::string(w.charset) + ": " + w.raw);
    wwiv5_board b;
    b.main_extra = std::string("CHARSET = ") + w.charset + "\n";
    started(b);
    b.ticket("A.TIC", wwiv5_ticket("A.ZIP", w.raw).with_ldesc({"x " + w.raw}));
    ASSERT_EQ(b.run().status, 0);
    const auto rec = record(b.read("data/misc.dir"), "A       .ZIP");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->description, w.shown);
    EXPECT_EQ(ext_map(b.read("data/misc.ext"))["A       .ZIP"],
              "x " + w.shown + "\r\n");
    EXPECT_FALSE(has(b.read("VANTOK.LOG"), "CHARSET"));
  }
}

// ---------------------------------------------------------------------------
// The kill walk over a batch that writes extended descriptions and
// replaces: killed at any file call and run again, the board ends as one
// uninterrupted run leaves it.

TEST(Wwiv5Board, AKilledBatchWithExtendedDescriptionsIsFinishedWhole) {
  auto prepare = [](wwiv5_board& b) {
    b.areas_extra = "AREA1REPLACES = YES\n";
    started(b);
    b.ticket("A.TIC",
             wwiv5_ticket("OLDUTIL.ZIP", "Old").with_ldesc({"Old extra"}),
             "old");
    EXPECT_EQ(b.run().status, 0);
    b.ticket("B.TIC",
             wwiv5_ticket("NEWUTIL.ZIP", "New")
                 .with_ldesc({"New extra"})
                 .with_replaces("OLDUTIL.ZIP"),
             "new");
    b.ticket("C.TIC", {"enigma-bbs-0.3.zip", "Long"}, "long");
  };
  auto check = [](const wwiv5_board& b) {
    EXPECT_EQ(b.list("dloads/misc"),
              (std::vector<std::string>{"enigma~1.zip", "newutil.zip"}));
    const std::vector<dir_entry> recs = decode_dir(b.read("data/misc.dir"));
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].size, 2u);
    std::map<std::string, std::string> want = {
        {"NEWUTIL .ZIP", "New extra\r\n"},
        {"ENIGMA~1.ZIP", "enigma-bbs-0.3.zip\r\n"}};
    for (size_t i = 1; i < recs.size(); ++i)
      EXPECT_TRUE(recs[i].mask & 0x0800) << recs[i].name;
    EXPECT_EQ(ext_map(b.read("data/misc.ext")), want);
    EXPECT_EQ(decode_allow(b.read("data/allow.dat")),
              (std::vector<std::string>{"enigma~1.zip", "newutil.zip"}));
  };
  {
    SCOPED_TRACE("uninterrupted");
    wwiv5_board b;
    prepare(b);
    ASSERT_EQ(b.run().status, 0);
    check(b);
    if (testing::Test::HasFailure()) return;  // no walk over a wrong end
  }
  long k = 1;
  for (; k < 2000; ++k) {
    SCOPED_TRACE("killed at call " + std::to_string(k));
    wwiv5_board b;
    prepare(b);
    run_result r = b.run({}, {{"VANTOK_TEST_KILL_AT", std::to_string(k)}});
    if (r.status != 128 + 9) break;
    ASSERT_EQ(b.run().status, 0);
    check(b);
    if (testing::Test::HasFailure()) return;
  }
  EXPECT_GT(k, 10);
}

}  // namespace
}  // namespace vantok::test
