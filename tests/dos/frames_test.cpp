// The records of VANTOK's own files: their bytes, what ends a read, and
// which versions are read.
#include "vantok/frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantok {
namespace {

// Collects payloads until next() gives none. end receives the offset just past the last whole
// record, and max is the longest payload accepted, 1 MiB unless given.
std::vector<std::string> payloads(std::string_view bytes,
                                  std::string_view magic, size_t& end,
                                  size_t max = size_t{1} << 20) {
  frame_reader r(bytes, magic, max);
  std::vector<std::string> out;
  while (auto p = r.next()) out.emplace_back(*p);
  end = r.end();
  EXPECT_FALSE(r.next());  // a read that ended stays ended
  return out;
}

// Twelve bytes precede the payload: magic, length and CRC, four each, the numbers low byte first.
// For "ab" the CRC 0x9E83486D is stored as 6d 48 83 9e.
TEST(Frames, ARecordIsItsMagicLengthCrcAndPayload) {
  // The literal is split before "ab" because a and b are hex digits and would be taken into the
  // \x9e escape. The explicit 14 keeps the zero bytes from ending the string.
  EXPECT_EQ(framed("VTX1", "ab"),
            std::string("VTX1\x02\0\0\0\x6d\x48\x83\x9e" "ab", 14));
  EXPECT_EQ(framed("VTX1", ""), std::string("VTX1\0\0\0\0\0\0\0\0", 12));

  // An empty payload in the middle must not pass for the end, 300 bytes need a second length byte,
  // and the last payload holds a zero byte. The records take 17, 12, 312 and 14 bytes, so end is
  // 355.
  const std::vector<std::string> sent = {"first", "", std::string(300, 'x'),
                                         std::string("\0\xff", 2)};
  std::string bytes;
  for (const std::string& p : sent) bytes += framed("VTX1", p);
  size_t end = 0;
  EXPECT_EQ(payloads(bytes, "VTX1", end), sent);
  EXPECT_EQ(end, bytes.size());
}

// Whatever follows the whole records (a write cut short, a damaged byte,
// a record of another kind or version) ends the read there, and a good
// record after it is not read either.
TEST(Frames, ATornOrDamagedRecordEndsTheRead) {
  const std::string first = framed("VTX2", "first");
  const std::string second = framed("VTX2", "second record");
  const std::string after = framed("VTX2", "after");
  std::vector<std::pair<std::string, std::string>> tails;
  // The second record is 12 + 13 = 25 bytes long, so the cuts run from nothing at all to one byte
  // short.
  for (size_t n = 0; n < second.size(); ++n)
    tails.emplace_back("cut at " + std::to_string(n), second.substr(0, n));
  // These places fall in the magic, the length, the CRC and both ends of the payload. At 4 the
  // length 13 becomes 29, and 12 + 29 = 41 still fits in the 42 bytes left, so the CRC has to
  // catch it.
  for (size_t at : {size_t{0}, size_t{3}, size_t{4}, size_t{8}, size_t{12},
                    second.size() - 1}) {
    std::string bad = second;
    bad[at] = static_cast<char>(bad[at] ^ 0x10);
    tails.emplace_back("byte " + std::to_string(at) + " changed", bad + after);
  }
  tails.emplace_back("another version", framed("VTX1", "second") + after);
  tails.emplace_back("another kind", framed("VTY2", "second") + after);
  for (const auto& [what, tail] : tails) {
    SCOPED_TRACE(what);
    size_t end = 0;
    EXPECT_EQ(payloads(first + tail, "VTX2", end),
              std::vector<std::string>{"first"});
    EXPECT_EQ(end, first.size());
  }
  // A length past the kind's limit is damage too, whatever follows.
  size_t end = 0;
  // The first payload's 5 bytes are within the limit of 8. The second's 13 are not, though that
  // record is whole and its CRC right.
  EXPECT_EQ(payloads(first + second, "VTX2", end, 8),
            std::vector<std::string>{"first"});
}

TEST(Frames, FieldsAreLittleEndianAndReadBackInTheirOrder) {
  std::string p;
  put_le(p, 0x0102030405060708u, 8);
  put_le(p, 0xABCD, 2);
  put_text16(p, "LOCAL.NET");
  // Eight bytes of number, two of number, two of text length (9) and the first letter make 13.
  EXPECT_EQ(p.substr(0, 13),
            std::string("\x08\x07\x06\x05\x04\x03\x02\x01\xcd\xab\x09\0L", 13));
  file_id id;
  id.device = 0xfe00;
  id.inode = 77;
  id.size = 1234;
  id.mtime = -5;  // before 1970: a negative time survives
  id.mtime_ns = 999999999;
  id.timed = true;
  put_file_id(p, id);
  char raw[3] = {'a', 'b', 'c'};
  p.append(raw, 3);

  // The payload carries no field names or types, so the reads must follow the order and widths of
  // the writes.
  field_reader r{p};
  EXPECT_EQ(r.number(8), 0x0102030405060708u);
  EXPECT_EQ(r.number(2), 0xABCDu);
  EXPECT_EQ(r.text(), "LOCAL.NET");
  const file_id back = r.id();
  EXPECT_EQ(back.device, id.device);
  EXPECT_EQ(back.inode, id.inode);
  EXPECT_EQ(back.size, id.size);
  EXPECT_EQ(back.mtime, id.mtime);
  EXPECT_EQ(back.mtime_ns, id.mtime_ns);
  EXPECT_TRUE(back.timed);
  char got[3] = {};
  r.bytes(got, 3);
  EXPECT_EQ(std::string(got, 3), "abc");
  EXPECT_TRUE(r.done());

  // Every cut of the payload is found: a field runs past the end.
  for (size_t n = 0; n < p.size(); ++n) {
    field_reader cut{std::string_view(p).substr(0, n)};
    cut.number(8);
    cut.number(2);
    cut.text();
    cut.id();
    cut.bytes(got, 3);
    // One look at ok after all the reads is enough, whichever field ran past the end.
    EXPECT_FALSE(cut.ok) << n;
    EXPECT_FALSE(cut.done()) << n;
  }
  // Fields left over are not a whole payload either.
  const std::string more = p + "x";
  field_reader longer{more};
  longer.number(8);
  EXPECT_FALSE(longer.done());

  std::string t;
  // A text longer than its 16-bit length can count is cut to 65535 bytes. A length that merely
  // wrapped would say 70000 - 65536 = 4464.
  put_text16(t, std::string(70000, 'y'));
  EXPECT_EQ(t.size(), 2u + 0xFFFF);
  EXPECT_EQ(field_reader{t}.text(), std::string(0xFFFF, 'y'));
}

// Only the first four bytes count: three must match the kind, and the digit is compared with the
// current one. With VTP4, 3 is previous, 2 and 0 are older, 5 and 9 newer; a non-digit or a
// shorter text is none.
TEST(Frames, TheVersionBeforeIsReadAndAnyOtherRefused) {
  struct Case {
    std::string bytes;
    file_version want;
  } cases[] = {
      {"VTP4rest", file_version::current},
      {"VTP3", file_version::previous},
      {"VTP2", file_version::older},
      {"VTP0", file_version::older},
      {"VTP5", file_version::newer},
      {"VTP9", file_version::newer},
      {"VTQ4", file_version::none},
      {"VTPx", file_version::none},
      {"VTP", file_version::none},
      {"1041775507 DATA\\LOCAL.NET\r\n", file_version::none},
      {"", file_version::none},
  };
  for (const Case& c : cases)
    EXPECT_EQ(version_of(c.bytes, "VTP4"), c.want) << c.bytes;

  // The message quotes four characters of the file, so the \x01 after them does not show. The
  // digits decide between "earlier" (2 against 4) and "later" (7 against 2).
  EXPECT_EQ(version_refusal("VANTOK.PST", "VTP2\x01", "VTP4",
                            "no announcements posted"),
            "VANTOK.PST was left by an earlier version of VANTOK (VTP2), "
            "whose form this one does not read: finish it with that "
            "version, or remove it; no announcements posted");
  EXPECT_EQ(version_refusal("VANTOK.TIM", "VTT7", "VTT2", "nothing waits"),
            "VANTOK.TIM was left by a later version of VANTOK (VTT7), whose "
            "form this one does not read: finish it with that version, or "
            "remove it; nothing waits");
}

}  // namespace
}  // namespace vantok
