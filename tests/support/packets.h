// Announcement records of LOCAL.NET as the program writes them, built here
// byte by byte for comparison.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "vantok/records.h"

namespace vantok::test {

struct announcement {
  std::string tag = "ABC";
  std::string date = "01/05/03";
  std::string body;
  uint16_t node = 1;
  uint16_t sub = 7;
  std::string system = "Test BBS";
  uint32_t time = 1041775507;  // 5 January 2003, 14:05:07 UTC
  uint16_t list_length = 0;    // systems listed after the header (0x0101 each)
  // Not empty: a WWIV 5 "new post" (main_type 26, minor_type 0) on the sub
  // of this type, which leads the text, with node as this board's number.
  std::string stype;
};

inline std::string announcement_record(const announcement& a) {
  std::string text =
      (a.stype.empty() ? std::string() : a.stype + std::string(1, '\0')) +
      "New Files From " + a.tag + ". " + a.date + std::string(1, '\0') +
      "VANTOK v1.0 \r\n" + a.date + "\r\n" + a.body +
      "\r\n--- \r\n\0031VANTOK \0037v1.0 \0032(\0031" + a.system + "\0032)";
  packet_header h;
  std::memset(&h, 0, sizeof h);
  put_u16(h.to_system, a.node);
  put_u16(h.from_system, a.node);
  put_u16(h.main_type, a.stype.empty() ? 5 : 26);
  put_u16(h.minor_type, a.stype.empty() ? a.sub : 0);
  put_u16(h.list_length, a.list_length);
  put_u32(h.time_sent, a.time);
  put_u32(h.text_length, static_cast<uint32_t>(text.size()));
  return std::string(reinterpret_cast<const char*>(&h), sizeof h) +
         std::string(2u * a.list_length, '\001') + text;
}

}  // namespace vantok::test
