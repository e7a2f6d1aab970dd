// Readable listings of the BBS's binary files, for the companion tool. Each
// decoder works on the file's bytes alone and accepts any bytes: it never
// reads outside them, and says where the data ends too early.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantok {

// Bytes of a text as a sysop reads them: a WWIV colour code (byte 3 and a
// digit) as "<c" digit ">", CR LF and LF as a line end, tab kept, every
// other control byte (byte 3 without a digit included) as "<xHH>", and the
// DOS code page's characters above 127 as their UTF-8 equivalents.
std::string readable_text(std::string_view bytes);

// A time of the records (seconds since 1970, UTC) as "2003-01-05 14:05:07
// UTC".
std::string utc_time_text(uint32_t t);

// A .DIR file database: the header's count and newest upload, one line per
// whole record the file holds (number, name, size, date, uploader,
// description), and a warning where the count disagrees with the file's
// length or bytes follow the last whole record. Under a record whose file
// mask has the extended-description bit (0x0800), that bit and its text
// from ext, the bytes of the database's extended descriptions (ext_name,
// its name), or a warning when ext holds no entry for it.
std::string dir_listing(std::string_view bytes, std::string_view ext = {},
                        std::string_view ext_name = {});
// Whether the listing of these bytes has a warning: the header's count is
// not the number of whole records, the length is not a whole number of
// records, or there is no header.
bool dir_has_warning(std::string_view bytes);

// LOCAL.NET: every packet record (to and from system, main and minor type,
// time sent, title, sender, date line and the text, readable), and where a
// record's length runs past the end of the file or the file ends inside a
// header. complete is set to false when the file ends early.
std::string net_listing(std::string_view bytes, bool* complete = nullptr);

}  // namespace vantok
