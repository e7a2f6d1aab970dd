// The decoders of .DIR databases and LOCAL.NET, on small known byte images.
#include "vantok/listing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "packets.h"
#include "vantok/records.h"

namespace vantok {
namespace {

// Feeds byte images built in memory to the listing decoders and compares the text they return.
// File records are filled in, copied out as raw bytes and joined behind a header that counts them,
// while announcement records come from packets.h. Expected listings are given as exact text or
// searched for one message, and dir_has_warning or the complete flag must agree with them. The
// last test drops the expected text and feeds cut or random bytes instead.
template <typename Rec>
std::string image(const Rec& r) {
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

file_rec file_entry(const char* name, uint32_t size, const char* description) {
  file_rec r;
  // Zeroed first, so that a field not set here, such as upload_time or spare, gives zero bytes in
  // the image and not leftovers from the stack.
  std::memset(&r, 0, sizeof r);
  set_field(r.file_name, name);
  set_field(r.description, description);
  set_field(r.upload_date, "01/05/03");
  set_field(r.uploader, "Sysop #1");
  put_u32(r.file_size, size);
  return r;
}

// A database header counting count files.
std::string dir_header(uint32_t count, uint32_t newest = 1041775507) {
  // The header is itself a file_rec, with the number of files in file_size and the newest upload
  // in upload_time. A header and two records make 3 * 144 = 432 bytes.
  file_rec h;
  std::memset(&h, 0, sizeof h);
  put_u32(h.file_size, count);
  put_u32(h.upload_time, newest);
  return image(h);
}

std::string two_files() {
  return image(file_entry("SMP00004.ZIP", 1024, "Fourth")) +
         image(file_entry("README  .TXT", 12, "Read me"));
}

TEST(DirListing, ListsHeaderAndRecords) {
  EXPECT_EQ(dir_listing(dir_header(2) + two_files()),
            "Header: 2 files, newest upload 2003-01-05 14:05:07 UTC\n"
            "    #  Name                Size  Date      Uploader              "
            "Description\n"
            "    1  SMP00004.ZIP        1024  01/05/03  Sysop #1              "
            "Fourth\n"
            "    2  README  .TXT          12  01/05/03  Sysop #1              "
            "Read me\n");
  EXPECT_FALSE(dir_has_warning(dir_header(2) + two_files()));
  // A newest time of 0 prints as none, and without records the column headings are left out too.
  EXPECT_EQ(dir_listing(dir_header(0, 0)),
            "Header: 0 files, newest upload none\n");
}

// The number of files present follows from the length: 432 bytes less the header's 144 leave 288,
// or two records, whatever the header claims. The last two rows are too short to hold a header, so
// no count can be compared there.
TEST(DirListing, WarnsWhereCountAndLengthDisagree) {
  struct row {
    const char* what;
    std::string bytes;
    const char* warning;
  };
  const row rows[] = {
      {"count above the records", dir_header(5) + two_files(),
       "Warning: the header counts 5 files, but the file's 432 bytes hold 2 "
       "after the header.\n"},
      {"count below the records", dir_header(1) + two_files(),
       "Warning: the header counts 1 files, but the file's 432 bytes hold 2 "
       "after the header.\n"},
      {"a partial record at the end",
       dir_header(2) + two_files() + std::string(10, 'x'),
       "Warning: the last 10 bytes are not a whole 144-byte record and "
       "belong to no file.\n"},
      {"shorter than a header", std::string(100, '\0'),
       "Warning: the file is 100 bytes long, shorter than its 144-byte "
       "header; it holds no database.\n"},
      {"empty", "", "Warning: the file is empty; it has no header.\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string out = dir_listing(r.bytes);
    EXPECT_NE(out.find(r.warning), std::string::npos) << out;
    EXPECT_TRUE(dir_has_warning(r.bytes));
    // The records the file holds are listed all the same.
    if (r.bytes.size() >= 432) {
      // Record 2 must show up even where the header counts 1, so the listing follows the length of
      // the file and not the count.
      EXPECT_NE(out.find("    2  README  .TXT"), std::string::npos) << out;
    }
  }
}

TEST(DirListing, TextFieldsEndAtTheirFieldsEvenWithoutNul) {
  file_rec r = file_entry("", 1, "Described");
  // Filling the whole field leaves nothing but its width to stop the decoder; reading on to the
  // next NUL would run the name into the bytes behind it.
  std::memset(r.file_name, 'A', sizeof r.file_name);  // no NUL
  std::string out = dir_listing(dir_header(1) + image(r));
  EXPECT_NE(out.find("  AAAAAAAAAAAAA  "), std::string::npos) << out;
  EXPECT_NE(out.find("Sysop #1              Described\n"), std::string::npos)
      << out;
}

// One announcement record as vantok writes it.
std::string packet(uint16_t node, uint16_t sub, const std::string& body,
                   uint16_t list_length = 0) {
  // What is not set here comes from packets.h. With an empty body and no list a record is 24
  // header bytes and 93 of text, 117 in all.
  test::announcement a;
  a.node = node;
  a.sub = sub;
  a.body = body;
  a.list_length = list_length;
  return test::announcement_record(a);
}

TEST(NetListing, ListsEveryField) {
  // An octal escape takes at most three digits, so \0037 is byte 3 followed by the digit 7. Ten
  // bytes of body and 93 of fixed text make the 103 asserted next.
  std::string bytes = packet(1, 7, "\0037Hi you\r\n");  // 10 bytes
  ASSERT_EQ(bytes.size(), 24u + 103u);
  bool complete = false;
  EXPECT_EQ(net_listing(bytes, &complete),
            "Record 1 at offset 0: 127 bytes\n"
            "  to system   : 1       to user  : 0\n"
            "  from system : 1       from user: 0\n"
            "  main type   : 5       minor type: 7\n"
            "  time sent   : 2003-01-05 14:05:07 UTC\n"
            "  text length : 103   method: 0\n"
            "  title       : New Files From ABC. 01/05/03\n"
            "  sender      : VANTOK v1.0 \n"
            "  date line   : 01/05/03\n"
            "  text        :\n"
            "    <c7>Hi you\n"
            "\n"
            "    --- \n"
            "    <c1>VANTOK <c7>v1.0 <c2>(<c1>Test BBS<c2>)\n"
            "1 record in 127 bytes.\n");
  EXPECT_TRUE(complete);
}

TEST(Listings, ShowWhatAWwiv5BoardAdds) {
  // A "new post" leads its text with the sub type.
  test::announcement a;
  // The sub type turns the main type from 5 to 26 and adds eight bytes of text, its seven letters
  // and one more: 93 + 1 + 8 = 102.
  a.stype = "NEWFILE";
  a.body = "b";
  std::string net = net_listing(test::announcement_record(a));
  EXPECT_TRUE(net.find("  main type   : 26      minor type: 0\n"
                       "  time sent   : 2003-01-05 14:05:07 UTC\n"
                       "  text length : 102   method: 0\n"
                       "  sub type    : NEWFILE\n"
                       "  title       : New Files From ABC. 01/05/03\n"
                       "  sender      : VANTOK v1.0 \n") != std::string::npos)
      << net;
  // The marker header and the file's own date.
  file_rec head;
  std::memset(&head, 0, sizeof head);
  set_field(head.file_name, "|MARKER|");
  put_u32(head.file_size, 1);
  file_rec one = file_entry("SMP00004.ZIP", 1024, "Fourth");
  set_field(one.spare, "12/31/02");
  EXPECT_EQ(dir_listing(image(head) + image(one)),
            "Header: 1 files, newest upload none, marker |MARKER|\n"
            "    #  Name                Size  Date      File date  Uploader"
            "              Description\n"
            "    1  SMP00004.ZIP        1024  01/05/03  12/31/02   Sysop #1"
            "              Fourth\n");
}

TEST(NetListing, SaysWhereTheFileEndsEarly) {
  std::string one = packet(1, 7, "");
  std::string two = packet(2, 8, "body");
  struct row {
    const char* what;
    std::string bytes;
    const char* message;
  };
  // Record 2 starts at 117, the length of the first. It has 97 bytes of text, so a cut of 5 leaves
  // 92. In the third row 40 systems take 80 bytes, making 197 in all; of the 30 kept, 24 are
  // header and 6 belong to the list, so no text is present and 167 bytes are missing.
  const row rows[] = {
      {"inside the second header", one + two.substr(0, 10),
       "Record 2 at offset 117: the file ends inside its header (10 of 24 "
       "bytes).\n"},
      {"inside the second text", one + two.substr(0, two.size() - 5),
       "Record 2 at offset 117: its length runs 5 bytes past the end of the "
       "file; the 92 bytes of text present follow.\n"},
      {"inside the list of systems", packet(1, 7, "", 40).substr(0, 30),
       "Record 1 at offset 0: its length runs 167 bytes past the end of the "
       "file; the 0 bytes of text present follow.\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Starts as the opposite of the expected answer, so a decoder that left it alone would fail.
    bool complete = true;
    std::string out = net_listing(r.bytes, &complete);
    EXPECT_NE(out.find(r.message), std::string::npos) << out;
    EXPECT_FALSE(complete);
    EXPECT_EQ(out.find(" records in "), std::string::npos) << out;
  }
  bool complete = false;
  EXPECT_NE(net_listing(one + two, &complete).find("2 records in 238 bytes."),
            std::string::npos);
  EXPECT_TRUE(complete);
}

TEST(ReadableText, ShowsColourCodesAndControlBytes) {
  // Byte 3 with a 1 or 7 behind it is a colour code; before x or at the end of the text it prints
  // as a control byte. The explicit length 3 is needed in the row that starts with NUL, where a
  // plain literal would give an empty string.
  const std::pair<std::string, std::string> rows[] = {
      {"\0031Hi\0037", "<c1>Hi<c7>"},
      {"\003x", "<x03>x"},
      {"\003", "<x03>"},
      {"a\r\nb\nc", "a\nb\nc"},
      {"a\rb", "a<x0D>b"},
      {std::string("\0\x1b\x7f", 3), "<x00><x1B><x7F>"},
      {"tab\there", "tab\there"},
      {"\xb3\x82", "\xe2\x94\x82\xc3\xa9"},  // box line, e acute
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(readable_text(in), out) << in;
}

TEST(UtcTimeText, Dates) {
  EXPECT_EQ(utc_time_text(0), "1970-01-01 00:00:00 UTC");
  EXPECT_EQ(utc_time_text(1041775507), "2003-01-05 14:05:07 UTC");
  EXPECT_EQ(utc_time_text(951782400), "2000-02-29 00:00:00 UTC");
  // The largest 32-bit value; read as signed it would be -1, one second before 1970.
  EXPECT_EQ(utc_time_text(4294967295u), "2106-02-07 06:28:15 UTC");
}

// Every prefix of valid files, and random bytes: the decoders stay inside
// what they are given (the sanitizer build checks the reads), and a cut
// LOCAL.NET is complete only at a record's end.
TEST(Decoders, AcceptAnyBytes) {
  std::string net = packet(1, 7, "one") + packet(2, 8, "two", 3);
  size_t first = packet(1, 7, "one").size();
  for (size_t n = 0; n <= net.size(); ++n) {
    bool complete = true;
    net_listing(std::string_view(net).substr(0, n), &complete);
    // The records are 120 and 126 bytes long, so just the cuts at 0, 120 and 246 fall between
    // records.
    EXPECT_EQ(complete, n == 0 || n == first || n == net.size()) << n;
  }
  std::string db = dir_header(2) + two_files();
  for (size_t n = 0; n <= db.size(); ++n) {
    std::string_view cut = std::string_view(db).substr(0, n);
    dir_listing(cut);
    // Cuts at 144 and 288 bytes hold whole records but fewer than the two counted, and a cut at 0
    // has no header, so the full 432 bytes alone pass without a warning.
    EXPECT_EQ(dir_has_warning(cut), n != db.size()) << n;
  }
  // The fixed seed gives the same 300 inputs in each run, so a failure can be repeated. Lengths
  // run from 0 to 699 bytes, on both sides of the 24-byte and 144-byte headers.
  std::mt19937 gen(9);
  for (int i = 0; i < 300; ++i) {
    std::string bytes(gen() % 700, '\0');
    for (char& c : bytes) c = static_cast<char>(gen());
    net_listing(bytes);
    dir_listing(bytes);
    readable_text(bytes);
  }
}

}  // namespace
}  // namespace vantok
