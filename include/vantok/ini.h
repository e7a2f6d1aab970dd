// The settings file library: one sectioned text file of "key = value" lines
// held in memory as a single NUL-terminated buffer, read and never written
// back. Positions in the text
// are offsets from its start, never pointers, so they survive a buffer that
// moves as it grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "vantok/result.h"

namespace vantok {

class dos_file;

struct ini_info {
  char* text;          // the buffer, or null
  int32_t length;      // characters in the text, without the NUL
  int32_t allocated;   // bytes the text may occupy with its terminator
  char filename[151];  // the path given to open_ini_file
  uint16_t changed;    // set by every operation that adds or replaces a line
};

constexpr int32_t ini_load_limit = 60000;    // files this long are not loaded
constexpr int32_t ini_growth_limit = 65535;  // the buffer never grows beyond
constexpr int32_t ini_headroom = 2000;
// VANTOK.INI may be longer: 999 areas with every key of theirs need about
// 300,000 bytes.
constexpr int32_t settings_load_limit = 1 << 20;

// Loads the file (creating it, empty, when missing) into info. Fails, with
// the cause, when the file can be neither read nor created, is 60000 bytes
// or more (load_limit), cannot be read whole, or no memory is left; a path
// longer than 150 characters is refused. After a failure info->text is
// null.
result<void> open_ini_file(const char* path, ini_info* info,
                           int32_t load_limit = ini_load_limit);
// Releases the buffer. No field changes.
void free_ini_info(ini_info* info);
// Grows the buffer by 2000 bytes, at most to 65535. The buffer, possibly
// moved; null (the record unchanged) on failure.
char* increase_ini_allocation(ini_info* info);
// Reads the line at *pos, its first max characters into line (which holds
// max + 1), advancing *pos past its line feed (the rest of a longer line
// is passed over with it), and cuts it at its first ';'. Null at the end.
char* get_ini_line(char* line, int max, int32_t* pos, const char* text);
// Splits a line at its first '=' into key and value (128 bytes each), all
// trimmed; line is changed in place.
void break_up_ini(char* line, char* key, char* value);
// Position of the first line of the section, or the end of the text.
int32_t find_ini_area(const char* text, const char* name);

// What a read of a key found. Only found puts a value in the caller's
// buffer; in every other case it keeps the default, which the text in
// memory (never the file) receives as the key's line.
enum class ini_read {
  found,          // the key stands in its section
  section_added,  // the section is missing, or its name empty: the header
                  // (for a name) and the key line appended at the end
  key_added,      // the section stands, the key does not: its line inserted
                  // into the section (also when no room could be made)
  no_room,        // the section is missing and no room could be made; the
                  // new header may stand in the text alone
};
// Reads a key; value holds the default on entry and max + 1 bytes.
ini_read read_ini_string(ini_info* info, const char* section, const char* key,
                         char* value, int max);
// The key's value (or def, cut to 51 characters, when the key is missing,
// empty or unreadable) in capitals: true for YES, TRUE, 1; false for NO,
// FALSE, 0; nothing for anything else.
std::optional<bool> read_ini_boolean(ini_info* info, const char* section,
                                     const char* key, const char* def);

// Where the settings library takes its memory (allocate_block, and the growth
// of the text): the C heap, unless a caller stands in an allocator of its own.
// Its blocks are released with std::free, so it gives blocks of the C heap,
// or nullptr when none is left.
struct ini_memory {
  void* (*allocate)(size_t bytes);
  void* (*resize)(void* block, size_t bytes);
};
// Installs an allocator (nullptr: the heap again).
void ini_set_memory(const ini_memory* memory);

// Text and memory helpers shared by the program.
// Trims white space at both ends, in place; returns text.
char* strip_string(char* text);
// dos_file::length() held to the settings' 32-bit sizes (-1 on failure).
int32_t filesize(dos_file& f);

// A block of the heap that frees itself.
struct heap_block_free {
  void operator()(char* p) const { std::free(p); }
};
using heap_block = std::unique_ptr<char, heap_block_free>;
// n + 1 bytes from the heap, or null after "Ran out of memory, needed %ld
// bytes!" on the console.
heap_block allocate_block(int32_t n);

}  // namespace vantok
