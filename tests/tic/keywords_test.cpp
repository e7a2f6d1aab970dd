// Tickets read by keyword (TICKETS = KEYWORDS), as today's networks write
// them, end to end: what each files where, under which name and with which
// description, or why it is refused; the link check, duplicates,
// replacements and FILE_ID.DIZ.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "bbs_fixture.h"
#include "test_text.h"
#include "vantok/dos.h"
#include "vantok/records.h"
#include "vantok/run.h"
#include "vantok/sample.h"
#include "vantok/text.h"
#include "archive_file.h"

namespace fs = std::filesystem;

namespace vantok::test {
namespace {

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Eight upper-case hex digits padded with zeros, the form in which the log prints a CRC. Tests
// that want a ticket to carry it in lower case pass the result through lower().
std::string crc_hex(const std::string& bytes) {
  return strf("%08X", crc_of_bytes(bytes));
}

// The record of a database holding the aligned name, or an empty one.
file_rec record_of(const std::string& db, const std::string& aligned) {
  file_rec r;
  // The zeroed record is also the answer for a name that is not found, so a test can show that a
  // record is gone by expecting an empty file_name.
  std::memset(&r, 0, sizeof r);
  // Records are 144 bytes each and the first one is the header, so the walk starts at the second.
  // The bound leaves out a cut-off record at the end. The comparison reads the name up to its NUL
  // from the start of the record, so the aligned name must be given with its padding, as in "A
  // .ZIP".
  for (size_t off = 144; off + 144 <= db.size(); off += 144)
    if (std::string_view(db.data() + off) == aligned) {
      std::memcpy(&r, db.data() + off, 144);
      break;
    }
  return r;
}

uint32_t count_of(const std::string& db) {
  file_rec head;
  std::memset(&head, 0, sizeof head);
  // The header keeps the number of records in the field where the other records keep their file's
  // size. A database that is missing or shorter than one record counts as 0.
  if (db.size() >= 144) std::memcpy(&head, db.data(), 144);
  return get_u32(head.file_size);
}

// A fixture BBS reading tickets by keyword; area ONE also as a long tag.
struct keyword_bbs : bbs_fixture {
  keyword_bbs() {
    // The last value picks the directory, counted from 0, so files for this tag land beside those
    // of area TWO: the first test looks for D.ZIP in FILES/TWO and its record in DATA/TWO.DIR.
    areas.push_back({"RETRO_GAMES_AND_MORE", "Long tag", 1});
    main_extra = "TICKETS = KEYWORDS\n";
    // The settings reach the program only through the file written here. A test that changes
    // main_extra or areas_extra afterwards has to call write_ini again before it runs the program.
    write_ini();
  }
  // A file and its ticket, the ticket's lines joined with CR LF.
  void put(const std::string& ticket, const std::string& file,
           const std::string& bytes, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    write("TICK/" + ticket, text);
    // With an empty file name only the ticket is written, for tests that lay out the tick
    // directory themselves.
    if (!file.empty()) write("TICK/" + file, bytes);
  }
  // A file filed by an earlier run: in FILES/ONE with its record.
  void filed(const std::string& name, const std::string& aligned,
             const std::string& bytes) {
    write("FILES/ONE/" + name, bytes);
    std::string db = read("DATA/ONE.DIR");
    // A database that does not exist yet starts as one zeroed header, so that the insertion point
    // and the count below are there.
    if (db.empty()) db.assign(144, '\0');
    file_rec r;
    std::memset(&r, 0, sizeof r);
    set_field(r.file_name, aligned);
    set_field(r.description, "earlier");
    put_u32(r.file_size, static_cast<uint32_t>(bytes.size()));
    // The new record goes right behind the header, ahead of those filed before it, so later calls
    // put their records first.
    db.insert(144, std::string(reinterpret_cast<char*>(&r), 144));
    // Byte 140 is the low byte of the header's count, the one count_of reads through file_size.
    // Nothing is carried into the next byte, which does for up to 255 filed files.
    db[140] = static_cast<char>(db[140] + 1);
    write("DATA/ONE.DIR", db);
  }
  // The log's line of a refused ticket, with the fix when the sysop can
  // mend the cause.
  std::string refusal(const std::string& ticket, const std::string& cause,
                      mend_kind mend = mend_kind::none) {
    // The base name ends at the first dot, so A.TIC is expected to become A.BAD. The whole log
    // entry is built here, so a test gives only the cause and, where the sysop can act, the kind
    // of mending whose sentence follows.
    std::string base = ticket.substr(0, ticket.find('.'));
    const std::string fix = mend_sentence(mend, "", 0);
    return log_entry("TICK\\" + ticket + " refused: " + cause +
                     ". Renamed to TICK\\" + base + ".BAD." +
                     (fix.empty() ? "" : " " + fix));
  }
};

TEST(KeywordTickets, FieldOrdersOfTodaysWriters) {
  keyword_bbs bbs;
  // The contents differ from one another, so a file stored under the wrong name or in the wrong
  // area fails the comparison of bytes below.
  const std::string a = "first file", b = "second", c = "third file!",
                    d = "fourth", e = "fifth", f = "sixth";
  // At 130 characters this is longer than both a 99 character line and the 58 characters a
  // record's description keeps. The record must hold the first 58 and the announcement all 130.
  const std::string long_desc(130, 'L');
  const std::string long_path =
      "Path 2:5020/1 1041775507 " + std::string(120, 'p') + " some processor";
  // Area first, every line a current processor writes.
  bbs.put("A.TIC", "A.ZIP", a,
          {"Area ONE", "Origin 1:2/3", "From 1:2/3", "To 1:2/4", "File A.ZIP",
           "Size " + std::to_string(a.size()), "Date 1041775507",
           "Desc The first", "Crc " + crc_hex(a), "Created by X 1.0", long_path,
           "Seenby 1:2/4", "Pw x"});
  // Created first, To on line 4, keywords in lower case, LF alone, the tag
  // in another case, a description longer than 99 characters.
  bbs.write("TICK/B.TIC",
            "created by Y\nareadesc Things\narea one\nto "
            "Sysop, 1:2/4\nfile b.zip\ndesc " +
                long_desc + "\ncrc " + lower(crc_hex(b)) + "\nsize " +
                std::to_string(b.size()) + "\n");
  // The name is in lower case on disk and in the ticket, yet the file is expected as B.ZIP in the
  // area.
  bbs.write("TICK/b.zip", b);
  // Origin on line 4, Ldesc without Desc, unknown keywords, a Ctrl-Z end.
  bbs.put("C.TIC", "C.ZIP", c,
          {"Area TWO", "Magic CEE", "From 1:2/3", "Origin 1:2/3", "File C.ZIP",
           "Ldesc Line one", "Ldesc   Line two  ", "Frobnicate yes",
           "Crc " + crc_hex(c) + "\x1a" + "Desc after the end"});
  // A tag of 20 characters; no description at all.
  bbs.put("D.TIC", "D.ZIP", d, {"File D.ZIP", "Area retro_games_and_more"});
  // No Area; no File; a Crc that is no number; a size that is not.
  bbs.put("E.TIC", "E.ZIP", e, {"File E.ZIP", "Desc no area"});
  // F.ZIP lies in the tick directory, but nothing in the ticket names it, so it must stay there
  // when the ticket is refused.
  bbs.put("F.TIC", "F.ZIP", f, {"Area ONE", "Desc no file"});
  bbs.put("G.TIC", "G.ZIP", "g", {"Area ONE", "File G.ZIP", "Crc xyz"});
  bbs.put("H.TIC", "H.ZIP", "h", {"Area ONE", "File H.ZIP", "Size -1"});
  // Over 64 KiB.
  bbs.write("TICK/I.TIC", "Area ONE\r\nFile I.ZIP\r\nDesc " +
                              std::string(70000, 'x') + "\r\n");
  bbs.write("TICK/I.ZIP", "i");
  // 64 KiB exactly is read whole; one byte more is too long (line feeds
  // alone, so that bytes and characters read are the same count).
  auto padded = [](const char* head, size_t total) {
    // The result is exactly total bytes long. For L.TIC the head has 38 bytes and "Pad " makes it
    // 42, so 65536 - 42 - 1 = 65493 letters follow and the line feed fills the last byte. The
    // total must exceed the head by at least 5, or the unsigned subtraction wraps round.
    std::string text = head;
    text += "Pad ";
    text += std::string(total - text.size() - 1, 'p');
    return text + "\n";
  };
  bbs.write("TICK/L.TIC",
            padded("Area ONE\nFile L.ZIP\nDesc at the limit\n", 65536));
  bbs.write("TICK/L.ZIP", "l");
  // One byte more than L.TIC. The Area and File lines at its head are in order, so its length is
  // the one reason left to refuse it.
  bbs.write("TICK/M.TIC",
            padded("Area ONE\nFile M.ZIP\nDesc past it\n", 65537));
  bbs.write("TICK/M.ZIP", "m");
  // A NUL ends the value, as it does read by line number.
  bbs.write("TICK/K.TIC", std::string("Area ONE\r\nFile K.ZIP\0..\\..\\x\r\n"
                                      "Desc k\r\n",
                                      38));
  // The length of 38 given with the text above is needed because a plain literal would end at the
  // NUL. It counts 10 bytes for the Area line, 20 for the File line with the NUL and the path
  // after it, and 8 for the Desc line. The file must be filed as K.ZIP, with the path ignored.
  bbs.write("TICK/K.ZIP", "k");
  // An area this BBS does not carry.
  bbs.put("J.TIC", "J.ZIP", "j", {"Desc x", "Area NOPE", "File J.ZIP"});

  run_result r = bbs.run();
  // Refused tickets do not make a real run fail: the status is 0 although seven of these tickets
  // end as .BAD.
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string log = bbs.read("VANTOK.LOG");

  // What each accepted ticket must leave behind. The row for C.ZIP shows three rules at once:
  // Ldesc lines are joined with one blank, the blanks around them are dropped, and the Desc after
  // the Ctrl-Z does not count.
  struct filed {
    const char* dir;
    const char* name;
    const char* aligned;
    std::string bytes, description;
  } filed_rows[] = {
      {"ONE", "A.ZIP", "A       .ZIP", a, "The first"},
      {"ONE", "B.ZIP", "B       .ZIP", b, long_desc.substr(0, 58)},
      {"TWO", "C.ZIP", "C       .ZIP", c, "Line one Line two"},
      {"TWO", "D.ZIP", "D       .ZIP", d, "No description"},
      {"ONE", "K.ZIP", "K       .ZIP", "k", "k"},
      {"ONE", "L.ZIP", "L       .ZIP", "l", "at the limit"},
  };
  for (const filed& x : filed_rows) {
    SCOPED_TRACE(x.name);
    // The file and its record are checked apart, since a run could store one without the other.
    EXPECT_EQ(bbs.read(std::string("FILES/") + x.dir + "/" + x.name), x.bytes);
    EXPECT_STREQ(
        record_of(bbs.read(std::string("DATA/") + x.dir + ".DIR"), x.aligned)
            .description,
        x.description.c_str());
  }
  struct refused {
    const char* ticket;
    std::string cause;
  } refused_rows[] = {
      {"E.TIC", "no Area line"},
      {"F.TIC", "no File line"},
      {"G.TIC", "Crc xyz is not a CRC-32"},
      {"H.TIC", "Size -1 is not a length"},
      {"I.TIC", "longer than 64 KiB"},
      {"M.TIC", "longer than 64 KiB"},
  };
  for (const refused& x : refused_rows) {
    SCOPED_TRACE(x.ticket);
    EXPECT_TRUE(has(log, bbs.refusal(x.ticket, x.cause))) << log;
  }
  // A tag the board does not carry has a log line of its own, so refusal() does not fit here.
  EXPECT_TRUE(has(log, log_entry("Unknown Area in TICK\\J.TIC. Renamed to "
                                 "TICK\\J.BAD. " +
                                 mend_sentence(mend_kind::unknown_area, "", 0))));
  // Accepted tickets and their files are gone. A refused ticket is renamed to .BAD while its file
  // keeps its name, so that the two can be put back together.
  EXPECT_EQ(bbs.list("TICK"),
            (std::vector<std::string>{"E.BAD", "E.ZIP", "F.BAD", "F.ZIP",
                                      "G.BAD", "G.ZIP", "H.BAD", "H.ZIP",
                                      "I.BAD", "I.ZIP", "J.BAD", "J.ZIP",
                                      "M.BAD", "M.ZIP"}));
  // The log line keeps its 8 columns for a long tag.
  EXPECT_TRUE(has(log, " RETRO_GA | D.ZIP        | No description")) << log;
  // The announcement carries the whole description: the long Desc whole,
  // the Ldesc lines each on a line of their own.
  EXPECT_TRUE(has(bbs.read("TEMP/ONE.TMP"), long_desc + "\r\n"));
  // An octal escape takes at most three digits, so \0037 is the byte 3 followed by the character
  // 7. The second Ldesc line starts after 13 blanks, the width of the label before the first one.
  EXPECT_TRUE(has(bbs.read("TEMP/TWO.TMP"),
                  "\0037FILENAME   : \0031C.ZIP\r\n\0037DESCRITION : "
                  "\0031Line one\r\n             Line two\r\n"));
}

TEST(KeywordTickets, SizeAndCrcAreCheckedBeforeFiling) {
  keyword_bbs bbs;
  const std::string bytes(30000, 'z');  // two copy blocks
  std::string bad_crc = crc_hex(bytes);
  // Changing the first digit to one it cannot already be makes the checksum wrong whatever the
  // true value is, and leaves it a well-formed CRC-32.
  bad_crc[0] = bad_crc[0] == '0' ? '1' : '0';
  // One thing is wrong at a time: S.TIC has the right Crc and a wrong Size, C.TIC and L.TIC the
  // reverse. L.TIC writes its Crc in lower case, while the log is expected to give it in upper
  // case.
  struct row {
    const char* ticket;
    std::string size, crc, cause;
  } rows[] = {
      {"S.TIC", "29999", crc_hex(bytes),
       "Size 29999, but TICK\\S.ZIP has 30000 bytes"},
      {"C.TIC", "30000", bad_crc,
       "Crc " + bad_crc + ", but TICK\\C.ZIP has " + crc_hex(bytes)},
      {"L.TIC", "30000", lower(bad_crc),
       "Crc " + bad_crc + ", but TICK\\L.ZIP has " + crc_hex(bytes)},
      {"OK.TIC", "30000", lower(crc_hex(bytes)), ""},
  };
  auto stem = [](const std::string& ticket) {
    return ticket.substr(0, ticket.find('.'));
  };
  for (const row& x : rows) {
    std::string file = stem(x.ticket) + ".ZIP";
    bbs.put(x.ticket, file, bytes,
            {"Area ONE", "File " + file, "Size " + x.size, "Crc " + x.crc,
             "Desc d"});
  }
  ASSERT_EQ(bbs.run().status, 0);
  const std::string log = bbs.read("VANTOK.LOG");
  for (const row& x : rows) {
    SCOPED_TRACE(x.ticket);
    std::string base = stem(x.ticket);
    if (x.cause.empty()) {
      EXPECT_EQ(bbs.read("FILES/ONE/OK.ZIP"), bytes);
    } else {
      EXPECT_TRUE(has(log, bbs.refusal(x.ticket, x.cause))) << log;
      // A refused file must stay in the tick directory whole, since the sysop may want to look at
      // it or try it again.
      EXPECT_EQ(bbs.read("TICK/" + base + ".ZIP"), bytes);
      EXPECT_FALSE(bbs.exists("FILES/ONE/" + base + ".ZIP"));
    }
  }
  // The listing would also show a partial or temporary copy left behind by one of the three
  // refused tickets.
  EXPECT_EQ(bbs.list("FILES/ONE"), std::vector<std::string>{"OK.ZIP"});
  EXPECT_EQ(count_of(bbs.read("DATA/ONE.DIR")), 1u);
}

// A file whose name was taken in the tick directory arrives under another
// (binkd: FOO.ZIP.1 or FOO.ZI0; a case-keeping file system: foo.zip beside
// FOO.ZIP): only the ticket's Size and Crc pick it, and only a regular file
// of one name is taken.
TEST(KeywordTickets, RenamedFileIsFoundBySizeAndCrc) {
  keyword_bbs bbs;
  const std::string mine = "the ticket's bytes", other = "older bytes, sames";
  // Both texts have 18 bytes, so Size alone cannot tell them apart and only the Crc can rule out
  // the older file. Keep the lengths equal when changing either text.
  ASSERT_EQ(mine.size(), other.size());
  const std::string wrong_size = mine + "!";
  const std::string wrong_crc(mine.size(), 'x');
  // A row has one of three outcomes: a file under another name is filed, the ticket waits as .TIC,
  // or it is refused. A.ZIP and B.ZIP each fail one of the two checks, and C.ZIP needs the search
  // to go on past two wrong candidates.
  struct row {
    const char* name;  // the ticket's File
    // What the tick directory holds beside the ticket: name, bytes ("" is
    // a link to a file of the ticket's bytes elsewhere, "=" a second name
    // of such a file).
    std::vector<std::pair<std::string, std::string>> there;
    // Without these lines nothing proves that D.ZIP.1 belongs to the ticket, so it is not taken
    // although its bytes are right.
    bool size_and_crc;      // the ticket has Size and Crc lines
    std::string arrived;    // the name filed, or "": the ticket waits
    // E.ZIP is there under the very name the ticket gives, with other bytes and no better
    // candidate beside it. That is a damaged file and not a missing one, so the ticket is refused
    // instead of waiting.
    bool refused = false;   // ... or is refused
  } rows[] = {
      {"A.ZIP", {{"A.ZIP.1", wrong_size}}, true, ""},
      {"B.ZIP", {{"B.ZIP.1", wrong_crc}}, true, ""},
      {"C.ZIP", {{"C.ZIP", other}, {"C.ZIP.1", wrong_crc}, {"C.ZIP.2", mine}},
       true, "C.ZIP.2"},
      {"D.ZIP", {{"D.ZIP.1", mine}}, false, ""},
      {"E.ZIP", {{"E.ZIP", other}}, true, "", true},
      {"F.ZIP", {{"F.ZIP", wrong_size}, {"F.ZI0", mine}}, true, "F.ZI0"},
      {"G.ZIP", {{"G.Z10", mine}}, true, "G.Z10"},
      {"Hh.Zip", {{"HH.ZIP", other}, {"hh.zip", mine}}, true, "hh.zip"},
      {"I.ZIP", {{"I.ZIP.1", ""}}, true, ""},
      {"J.ZIP", {{"J.ZIP.1", "="}}, true, ""},
      {"K", {{"k.3", mine}}, true, "k.3"},
  };
  // This lies outside the tick directory and has the bytes that Size and Crc ask for, so the rows
  // that link to it are turned down for being links and not for their contents.
  bbs.write("ELSEWHERE", mine);
  for (const row& x : rows) {
    // The first letter of the name, in upper case, names the ticket, so each row needs a first
    // letter of its own.
    std::string stem = upcase(x.name).substr(0, 1);
    std::vector<std::string> lines = {"Area ONE", std::string("File ") + x.name,
                                      "Desc d"};
    if (x.size_and_crc) {
      lines.push_back("Size " + std::to_string(mine.size()));
      lines.push_back("Crc " + crc_hex(mine));
    }
    bbs.put(stem + ".TIC", "", "", lines);
    for (const auto& [name, bytes] : x.there) {
      if (bytes.empty())
        fs::create_symlink(bbs.path("ELSEWHERE"), bbs.path("TICK/" + name));
      else if (bytes == "=")
        fs::create_hard_link(bbs.path("ELSEWHERE"), bbs.path("TICK/" + name));
      else
        bbs.write("TICK/" + name, bytes);
    }
  }
  ASSERT_EQ(bbs.run().status, 0);
  const std::string log = bbs.read("VANTOK.LOG");
  for (const row& x : rows) {
    SCOPED_TRACE(x.name);
    const std::string stem = upcase(x.name).substr(0, 1);
    // The file is filed under the name in the ticket, in upper case, and not under the one it
    // arrived with: C.ZIP.2 becomes C.ZIP and k.3 becomes K.
    const std::string filed = "FILES/ONE/" + upcase(x.name);
    if (x.arrived.empty()) {
      EXPECT_FALSE(bbs.exists(filed));
      // A waiting ticket keeps its name for a later run, while a refused one has lost it to .BAD.
      EXPECT_EQ(bbs.exists("TICK/" + stem + ".TIC"), !x.refused);
      EXPECT_FALSE(has(log, std::string(x.name) + " named in"));
    } else {
      EXPECT_EQ(bbs.read(filed), mine);
      EXPECT_FALSE(bbs.exists("TICK/" + x.arrived));
      EXPECT_FALSE(bbs.exists("TICK/" + stem + ".TIC"));
      EXPECT_TRUE(has(log, std::string(x.name) + " named in TICK\\" + stem +
                               ".TIC arrived as TICK\\" + x.arrived +
                               "; its Size and Crc match."))
          << log;
    }
    // Whatever else lay there is left as it was.
    for (const auto& [name, bytes] : x.there) {
      // The file that was taken has moved into the area. The rest must still be there, such as the
      // older C.ZIP and the C.ZIP.1 with a wrong checksum.
      if (name == x.arrived) continue;
      // symlink_status looks at the link itself. Following it would report on ELSEWHERE and miss a
      // link that had been removed.
      EXPECT_TRUE(fs::exists(fs::symlink_status(bbs.path("TICK/" + name))))
          << name;
    }
  }
  // The file behind the two links must not be changed through them.
  EXPECT_EQ(bbs.read("ELSEWHERE"), mine);
}

TEST(KeywordTickets, LinksAndPasswords) {
  for (bool keywords : {true, false}) {
    SCOPED_TRACE(keywords ? "by keyword" : "by line number");
    keyword_bbs bbs;
    // Without the TICKETS setting the program reads tickets by line number, and the same six rows
    // must come out the same.
    if (!keywords) bbs.main_extra.clear();
    // The section and the domain in another case than the tickets'.
    bbs.areas_extra = "\n[links]\n1:2/3@FidoNet = Secret\n2:5020/1 = Pass2\n";
    bbs.write_ini();
    // An empty from or pw means that the ticket lacks that line. Passwords match without regard to
    // case, a missing one counts as wrong, and the cause names the link as the settings spell it,
    // with FidoNet, not as the ticket does.
    struct row {
      const char* ticket;
      std::string from, pw, cause;
    } rows[] = {
        {"A.TIC", "1:2/3@fidonet", "SECRET", ""},
        {"B.TIC", "2:5020/1", "pass2", ""},
        {"C.TIC", "1:2/3@fidonet", "wrongpw",
         "wrong password for the link 1:2/3@FidoNet"},
        {"D.TIC", "2:5020/1", "", "wrong password for the link 2:5020/1"},
        {"E.TIC", "9:9/9", "Secret",
         "from 9:9/9, which is not a link in [LINKS]"},
        {"F.TIC", "", "Secret", "no From line, and [LINKS] names the links"},
    };
    for (const row& x : rows) {
      std::string file = std::string(1, x.ticket[0]) + ".ZIP";
      std::vector<std::string> lines = {
          "Area ONE", "Origin 1:2/3", "Created by Z", "File " + file, "Desc d"};
      // From and Pw go last, so that leaving one out does not move the lines before it, which
      // matters when lines are found by number.
      if (!x.from.empty()) lines.push_back("From " + x.from);
      if (!x.pw.empty()) lines.push_back("Pw " + x.pw);
      bbs.put(x.ticket, file, "bytes", lines);
    }
    ASSERT_EQ(bbs.run().status, 0);
    const std::string log = bbs.read("VANTOK.LOG");
    for (const row& x : rows) {
      SCOPED_TRACE(x.ticket);
      std::string file = std::string(1, x.ticket[0]) + ".ZIP";
      if (x.cause.empty())
        EXPECT_TRUE(bbs.exists("FILES/ONE/" + file));
      else
        EXPECT_TRUE(has(log, bbs.refusal(x.ticket, x.cause, mend_kind::link)))
            << log;
    }
    // No password reaches the log, right or wrong.
    for (const char* pw : {"Secret", "SECRET", "Pass2", "pass2", "wrongpw"})
      EXPECT_FALSE(has(log, pw)) << pw;
  }
}

TEST(KeywordTickets, LongNamesAreFiledUnderAliases) {
  // Names that do not fit 8.3 are cut to six characters, a tilde and a number. The two archives
  // share those six characters, so the second one must get the next number instead of replacing
  // the first.
  keyword_bbs bbs;
  bbs.put("A.TIC", "enigma-bbs-0.3.zip", "three",
          {"Area ONE", "File enigma-bbs-0.3.zip", "Desc v3"});
  bbs.put("B.TIC", "enigma-bbs-0.4.zip", "four",
          {"Area ONE", "File enigma-bbs-0.4.zip", "Desc v4"});
  bbs.put(
      "C.TIC", "TOOLS.ZIP", "tools",
      {"Area ONE", "File TOOLS.ZIP", "Lfile Tools for today.zip", "Desc t"});
  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{});
  EXPECT_EQ(bbs.read("FILES/ONE/ENIGMA~1.ZIP"), "three");
  EXPECT_EQ(bbs.read("FILES/ONE/ENIGMA~2.ZIP"), "four");
  EXPECT_EQ(bbs.read("FILES/ONE/TOOLS.ZIP"), "tools");
  const std::string db = bbs.read("DATA/ONE.DIR");
  // The descriptions show that each alias belongs to the right file, which the names alone do not
  // tell.
  EXPECT_STREQ(record_of(db, "ENIGMA~1.ZIP").description, "v3");
  EXPECT_STREQ(record_of(db, "ENIGMA~2.ZIP").description, "v4");
  const std::string log = bbs.read("VANTOK.LOG");
  EXPECT_TRUE(has(log, log_entry("ENIGMA~1.ZIP is enigma-bbs-0.3.zip")));
  EXPECT_TRUE(has(log, log_entry("TOOLS.ZIP is Tools for today.zip")));
  const std::string tmp = bbs.read("TEMP/ONE.TMP");
  // The announcement gives both names, so a reader can match the alias to the file known
  // elsewhere. For TOOLS.ZIP, which fits as it is, the long name comes from the Lfile line.
  EXPECT_TRUE(has(tmp, "\0031ENIGMA~2.ZIP (enigma-bbs-0.4.zip)\r\n"));
  EXPECT_TRUE(has(tmp, "\0031TOOLS.ZIP (Tools for today.zip)\r\n"));

  // The same long file again is a duplicate of its alias.
  bbs.put("D.TIC", "enigma-bbs-0.4.zip", "four",
          {"Area ONE", "File enigma-bbs-0.4.zip", "Desc v4"});
  // The long name must lead back to the alias given in the first run. Otherwise the file would be
  // filed once more as ENIGMA~3.ZIP and the count would rise to 4.
  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{});
  EXPECT_EQ(count_of(bbs.read("DATA/ONE.DIR")), 3u);
}

TEST(KeywordTickets, DuplicatesAndOtherContents) {
  keyword_bbs bbs;
  bbs.filed("FOO.ZIP", "FOO     .ZIP", "same");
  bbs.filed("BAR.ZIP", "BAR     .ZIP", "old bar");
  // Taken before the run and compared byte for byte afterwards, since neither a duplicate nor a
  // refused file may touch the records.
  const std::string db = bbs.read("DATA/ONE.DIR");
  bbs.put("A.TIC", "foo.zip", "same",
          {"Area ONE", "File foo.zip", "Crc " + crc_hex("same"), "Desc d"});
  bbs.put("B.TIC", "BAR.ZIP", "new bar",
          {"Area ONE", "File BAR.ZIP", "Crc " + crc_hex("new bar"), "Desc d"});
  // Claimed the same, but damaged on the way: refused, never dropped.
  bbs.put("C.TIC", "BAZ.ZIP", "fo0",
          {"Area TWO", "File BAZ.ZIP", "Crc " + crc_hex("same"), "Desc d"});
  // The area's copy has the checksum the ticket claims, so a check that relied on the Crc line
  // alone would call this a duplicate and delete the file. The bytes that arrived have to be
  // summed first.
  bbs.write("FILES/TWO/BAZ.ZIP", "same");
  ASSERT_EQ(bbs.run().status, 0);
  const std::string log = bbs.read("VANTOK.LOG");
  EXPECT_TRUE(has(log, log_entry("Duplicate foo.zip for the area ONE (same "
                                 "name and CRC): TICK\\A.TIC and the file "
                                 "removed.")))
      << log;
  EXPECT_TRUE(has(log, bbs.refusal("B.TIC",
                                   "BAR.ZIP is in the area already, "
                                   "with other contents")));
  EXPECT_TRUE(has(log, bbs.refusal("C.TIC", "Crc " + crc_hex("same") +
                                                ", but TICK\\BAZ.ZIP has " +
                                                crc_hex("fo0"))))
      << log;
  EXPECT_EQ(bbs.list("TICK"),
            (std::vector<std::string>{"B.BAD", "BAR.ZIP", "BAZ.ZIP", "C.BAD"}));
  EXPECT_EQ(bbs.read("DATA/ONE.DIR"), db);
  // Without leave to replace, the older file wins over a new one of the same name.
  EXPECT_EQ(bbs.read("FILES/ONE/BAR.ZIP"), "old bar");
  EXPECT_FALSE(bbs.exists("TEMP/ONE.TMP"));  // nothing announced
}

TEST(KeywordTickets, ReplacesOnlyWhereAllowed) {
  for (bool allowed : {true, false}) {
    SCOPED_TRACE(allowed ? "allowed" : "not allowed");
    keyword_bbs bbs;
    if (allowed) {
      bbs.areas_extra = "AREA1REPLACES = YES\n";
      // The constructor has written the settings without this key, so they are written again.
      bbs.write_ini();
    }
    bbs.filed("NODEDIFF.A01", "NODEDIFF.A01", "1");
    bbs.filed("NODEDIFF.A02", "NODEDIFF.A02", "2");
    // This has the extension of a file to be replaced but not its base name, so it shows that the
    // pattern nodediff.a* is matched against the whole name.
    bbs.filed("NODELIST.A02", "NODELIST.A02", "list");
    bbs.filed("WEEKLY.ZIP", "WEEKLY  .ZIP", "old week");
    // The name fits the pattern of A.TIC, but replacing must stay within the ticket's own area.
    bbs.write("FILES/TWO/NODEDIFF.A01", "other area");
    bbs.put(
        "A.TIC", "NODEDIFF.A03", "3",
        {"Area ONE", "File NODEDIFF.A03", "Replaces nodediff.a*", "Desc d"});
    // The ticket replaces the very name it files. Where that is allowed the new contents take
    // over; where it is not, this is a name already in the area with other contents, and the
    // ticket is refused.
    bbs.put("B.TIC", "WEEKLY.ZIP", "new week",
            {"Area ONE", "File WEEKLY.ZIP", "Replaces WEEKLY.ZIP", "Desc w"});
    // A pattern with a path in it removes nothing, and the file itself is still filed, with or
    // without leave to replace.
    bbs.put("C.TIC", "EVIL.ZIP", "e",
            {"Area ONE", "File EVIL.ZIP", "Replaces ..\\TWO\\*", "Desc e"});
    ASSERT_EQ(bbs.run().status, 0);
    const std::string db = bbs.read("DATA/ONE.DIR");
    EXPECT_EQ(bbs.read("FILES/TWO/NODEDIFF.A01"), "other area");
    if (allowed) {
      EXPECT_EQ(bbs.list("FILES/ONE"),
                (std::vector<std::string>{"EVIL.ZIP", "NODEDIFF.A03",
                                          "NODELIST.A02", "WEEKLY.ZIP"}));
      EXPECT_EQ(bbs.read("FILES/ONE/WEEKLY.ZIP"), "new week");
      // The area starts with 4 records. A.TIC removes two and adds one, B.TIC swaps one for
      // another and C.TIC adds one, which makes 4 again.
      EXPECT_EQ(count_of(db), 4u);
      // The header and 4 records: replaced records are taken out of the database, not left in it
      // as blanks.
      EXPECT_EQ(db.size(), 5u * 144);
      EXPECT_STREQ(record_of(db, "NODEDIFF.A01").file_name, "");
      EXPECT_STREQ(record_of(db, "WEEKLY  .ZIP").description, "w");
      EXPECT_TRUE(has(bbs.read("VANTOK.LOG"),
                      log_entry("NODEDIFF.A03 replaced in the area ONE: "
                                "NODEDIFF.A01 removed")));
    } else {
      EXPECT_EQ(bbs.list("FILES/ONE"),
                (std::vector<std::string>{"EVIL.ZIP", "NODEDIFF.A01",
                                          "NODEDIFF.A02", "NODEDIFF.A03",
                                          "NODELIST.A02", "WEEKLY.ZIP"}));
      EXPECT_EQ(bbs.read("FILES/ONE/WEEKLY.ZIP"), "old week");
      // The 4 records from the start, with NODEDIFF.A03 and EVIL.ZIP added. Replaces is ignored
      // there, while B.TIC is refused.
      EXPECT_EQ(count_of(db), 6u);
      EXPECT_EQ(bbs.list("TICK"),
                (std::vector<std::string>{"B.BAD", "WEEKLY.ZIP"}));
    }
  }
}

TEST(KeywordTickets, DescriptionFromFileIdDiz) {
  for (bool diz : {true, false}) {
    SCOPED_TRACE(diz ? "DIZ = YES" : "DIZ = NO");
    keyword_bbs bbs;
    if (diz) bbs.main_extra += "DIZ = yes\n";
    bbs.write_ini();
    // The member's name is in lower case and its text has blanks at both ends and an empty line at
    // the close, so that the checks below can tell which of these are kept.
    const std::string with =
        zip_of({{"README.TXT", "read me"},
                {"file_id.diz", "  A tool of note  \r\nby someone\r\n\r\n"}});
    const std::string without = zip_of({{"README.TXT", "read me"}});
    // Cut short inside the description's own data: the directory at the
    // end is gone too.
    std::string damaged = with;
    // The first place the name occurs is in front of the member's data. The name has 11
    // characters, so adding 15 keeps only 4 bytes beyond it.
    damaged.resize(damaged.find("file_id.diz") + 15);
    bbs.put("A.TIC", "A.ZIP", with, {"Area ONE", "File A.ZIP"});
    bbs.put("B.TIC", "B.ZIP", without, {"Area ONE", "File B.ZIP"});
    bbs.put("C.TIC", "C.ZIP", damaged, {"Area ONE", "File C.ZIP"});
    // The archive has a description too, but the ticket's own Desc goes before it.
    bbs.put("D.TIC", "D.ZIP", with, {"Area ONE", "File D.ZIP", "Desc own"});
    ASSERT_EQ(bbs.run().status, 0);
    const std::string db = bbs.read("DATA/ONE.DIR");
    // The record takes the first line only, with its leading blanks kept and its trailing ones
    // dropped.
    EXPECT_STREQ(record_of(db, "A       .ZIP").description,
                 diz ? "  A tool of note" : "No description");
    EXPECT_STREQ(record_of(db, "B       .ZIP").description, "No description");
    EXPECT_STREQ(record_of(db, "C       .ZIP").description, "No description");
    EXPECT_STREQ(record_of(db, "D       .ZIP").description, "own");
    if (diz) {
      EXPECT_TRUE(has(bbs.read("VANTOK.LOG"),
                      "The FILE_ID.DIZ of TICK\\C.ZIP was not read: "));
      // The label of the next entry follows straight after the second line, which shows that the
      // empty line at the end of the description is not announced.
      EXPECT_TRUE(has(bbs.read("TEMP/ONE.TMP"),
                      "\0031  A tool of note\r\n             by someone\r\n"
                      "\0037FILENAME"));
    }
  }
}

// Other kinds of archive describe their files too; one that is not read
// (ARJ, said once a run, or one too costly to walk) is filed as one without
// a description, the log saying why.
TEST(KeywordTickets, AnyArchiveDescribesItsFile) {
  const archive_made arj = archive_of("arj", {{"FILE_ID.DIZ", "Packed\r\n"}});
  if (!arj.need.empty())
    GTEST_SKIP() << "needs the package " << arj.need
                 << " to write an ARJ archive";
  keyword_bbs bbs;
  bbs.main_extra += "DIZ = yes\n";
  bbs.write_ini();
  archive_entries many;
  // These fill the first 4096 places, so FILE_ID.DIZ comes 4097th, one past the number of entries
  // the program looks at.
  for (int i = 0; i < 4096; ++i) many.emplace_back(strf("F%d", i), "");
  many.emplace_back("FILE_ID.DIZ", "Too far\r\n");
  bbs.put("A.TIC", "A.7Z",
          archive_of("7z", {{"FILE_ID.DIZ", "Seven\r\n"}}).bytes,
          {"Area ONE", "File A.7Z"});
  // The member is stored with a leading ./ and in lower case, and must be found all the same.
  bbs.put("B.TIC", "B.TGZ",
          archive_of("tar.gz", {{"./file_id.diz", "Tarred\r\n"}}).bytes,
          {"Area ONE", "File B.TGZ"});
  bbs.put("C.TIC", "C.ARJ", arj.bytes, {"Area ONE", "File C.ARJ"});
  // A second ARJ file in the same run, there to show that the reason is logged once and not once
  // for each file.
  bbs.put("D.TIC", "D.ARJ", arj.bytes, {"Area ONE", "File D.ARJ"});
  bbs.put("E.TIC", "E.ZIP", zip_of(many), {"Area ONE", "File E.ZIP"});
  ASSERT_EQ(bbs.run().status, 0);
  const std::string db = bbs.read("DATA/ONE.DIR");
  // Names in a record are padded to 8 characters before the dot and 3 after it, hence the blank
  // behind 7Z.
  for (const auto& [name, want] :
       {std::pair<const char*, const char*>{"A       .7Z ", "Seven"},
        {"B       .TGZ", "Tarred"},
        {"C       .ARJ", "No description"},
        {"D       .ARJ", "No description"},
        {"E       .ZIP", "No description"}})
    EXPECT_STREQ(record_of(db, name).description, want) << name;
  const std::string log = bbs.read("VANTOK.LOG");
  const size_t arj_said = log.find(
      "The FILE_ID.DIZ of TICK\\C.ARJ was not read: it is an ARJ archive");
  EXPECT_NE(arj_said, std::string::npos) << log;
  // Looks for the words again past their first occurrence. Finding none means that D.ARJ was filed
  // without repeating the reason.
  EXPECT_EQ(log.find("ARJ archive", log.find("ARJ archive") + 1),
            std::string::npos)
      << log;
  EXPECT_TRUE(has(log, "The FILE_ID.DIZ of TICK\\E.ZIP was not read: not "
                       "among its first 4096 entries."))
      << log;
}

// On a machine where libarchive cannot be loaded (a damaged install: the
// loader meets a libarchive.so.13 that is no library, as a cut-short file
// left by a full disk would be), a ticket whose description is to come from
// FILE_ID.DIZ waits, the cause said once with the package to install; a
// ticket with its own description is filed.
TEST(KeywordTickets, WithoutLibarchiveADizTicketWaits) {
  keyword_bbs bbs;
  bbs.main_extra += "DIZ = yes\n";
  bbs.write_ini();
  const std::string zip = zip_of({{"file_id.diz", "A tool of note\r\n"}});
  bbs.put("A.TIC", "A.ZIP", zip, {"Area ONE", "File A.ZIP"});
  bbs.put("B.TIC", "B.ZIP", zip, {"Area ONE", "File B.ZIP"});
  // The same archive as the other two, so the Desc line alone decides that this ticket does not
  // need the library.
  bbs.put("C.TIC", "C.ZIP", zip, {"Area ONE", "File C.ZIP", "Desc own"});
  TempDir libs;
  std::ofstream(libs.file(VANTOK_LIBARCHIVE_SONAME));  // empty: no library
  // The loader searches LD_LIBRARY_PATH before the system's directories, so it meets the empty
  // file first. The variable is passed for this run of the program only.
  const run_result r = bbs.run({}, {{"LD_LIBRARY_PATH", libs.path()}});
  EXPECT_EQ(r.status, 5) << r.output << r.errors;
  // A and B keep the name .TIC and are not turned into .BAD: the fault lies with the machine, so a
  // later run can still file them.
  EXPECT_EQ(bbs.list("TICK"),
            (std::vector<std::string>{"A.TIC", "A.ZIP", "B.TIC", "B.ZIP"}));
  EXPECT_STREQ(record_of(bbs.read("DATA/ONE.DIR"), "C       .ZIP").description,
               "own");
  const std::string log = bbs.read("VANTOK.LOG");
  const size_t said = log.find("Could not load libarchive.so");
  ASSERT_NE(said, std::string::npos) << log;
  // Two tickets wait for the same cause, yet it is logged once.
  EXPECT_EQ(log.find("Could not load", said + 1), std::string::npos) << log;
  EXPECT_NE(log.find("Install the package libarchive", said), std::string::npos)
      << log;
  EXPECT_NE(log.find("Could not read TICK\\A.ZIP"), std::string::npos) << log;
}

}  // namespace
}  // namespace vantok::test

namespace vantok::test {
namespace {

TEST(KeywordTickets, DryRunShowsEveryCheckAndChangesNothing) {
  keyword_bbs bbs;
  // With a link listed, the tickets need From and a matching Pw to get as far as the checks that
  // they are meant to fail.
  bbs.areas_extra = "\n[LINKS]\n1:2/3 = pw\n";
  bbs.write_ini();
  bbs.filed("SAME.ZIP", "SAME    .ZIP", "same");
  bbs.filed("OTHER.ZIP", "OTHER   .ZIP", "other");
  // Adds the lines that pass the link check, with the password in another case than in the
  // settings. F.TIC goes through bbs.put instead, because it must lack the Pw line.
  auto put = [&](const char* ticket, const std::string& file,
                 const std::string& bytes, std::vector<std::string> extra) {
    std::vector<std::string> lines = {"Area ONE", "From 1:2/3", "Pw PW",
                                      "File " + file};
    lines.insert(lines.end(), extra.begin(), extra.end());
    bbs.put(ticket, file, bytes, lines);
  };
  put("A.TIC", "long-file-name.zip", "a", {});
  put("B.TIC", "B.ZIP", "b", {"Crc " + crc_hex("not b")});
  // There is no Crc line here, so the duplicate has to be found by comparing the files themselves.
  put("C.TIC", "SAME.ZIP", "same", {});
  put("D.TIC", "OTHER.ZIP", "new", {});
  put("E.TIC", "E.ZIP", "e", {"Size 2"});
  bbs.put("F.TIC", "F.ZIP", "f", {"Area ONE", "From 1:2/3", "File F.ZIP"});
  // One line for each ticket in the order of their names, then the totals: A is filed, C is a
  // duplicate, and B, D, E and F are refused, which makes 1, 1 and 4.
  const std::string shown =
      "A.TIC        ONE      long-file-name.zip filed: into FILES\\ONE\\ "
      "(directory 0)\n"
      "B.TIC        ONE      B.ZIP        refused: Crc " +
      crc_hex("not b") + ", but TICK\\B.ZIP has " + crc_hex("b") +
      "; the ticket goes to TICK\\B.BAD\n"
      "C.TIC        ONE      SAME.ZIP     duplicate: FILES\\ONE\\SAME.ZIP "
      "holds the same file; the ticket and the file are deleted\n"
      "D.TIC        ONE      OTHER.ZIP    refused: OTHER.ZIP is in the area "
      "already, with other contents; the ticket goes to TICK\\D.BAD\n"
      "E.TIC        ONE      E.ZIP        refused: Size 2, but TICK\\E.ZIP has "
      "1 bytes; the ticket goes to TICK\\E.BAD\n"
      "F.TIC        ONE      F.ZIP        refused: wrong password for the "
      "link 1:2/3; the ticket goes to TICK\\F.BAD\n"
      "Dry run: filed 1, kept 0, refused 4, duplicates 1; nothing was "
      "changed.\n";
  // Compared with a second snapshot after the dry run, so that a log line or a renamed ticket
  // would show as a change.
  const auto before = bbs.snapshot();
  run_result r = bbs.run({"--dry-run"});
  // Unlike a real run, which ends with 0 over the same tickets, this dry run with refusals in it
  // ends with 1.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, shown);
  EXPECT_EQ(bbs.snapshot(), before);

  // The real run over the untouched board must reach the totals that the dry run foretold.
  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_TRUE(has(bbs.read("VANTOK.LOG"),
                  log_entry("Filed 1, kept 0, refused 4, duplicates 1")))
      << bbs.read("VANTOK.LOG");
  EXPECT_EQ(bbs.read("FILES/ONE/LONG-F~1.ZIP"), "a");
}

}  // namespace
}  // namespace vantok::test
