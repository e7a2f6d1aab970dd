// The settings file library: one sectioned text file of "key = value" lines
// held in memory as a single NUL-terminated buffer. Positions in the text
// are offsets from its start, never pointers, so they survive a buffer that
// moves as it grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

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

// Loads the file (creating it, empty, when missing). The buffer, or null:
// the file can be neither read nor created, is 60000 bytes or more, cannot
// be read whole, or no memory is left; a path longer than 150 characters
// is refused. After a failure info->text is null.
char* open_ini_file(const char* path, ini_info* info);
// Releases the buffer. No field changes.
void free_ini_info(ini_info* info);
// Writes the text to the file in text mode (CR LF line ends). 1 when
// written (a failing write is not reported); 0 when the file cannot be
// opened for writing or the record holds no text.
int16_t write_ini_file(ini_info* info);
// Grows the buffer by 2000 bytes, at most to 65535. The buffer, possibly
// moved; null (the record unchanged) on failure.
char* increase_ini_allocation(ini_info* info);
// Reads the line at *pos (at most max characters into line, which holds
// max + 1), advancing *pos, and cuts it at its first ';'. Null at the end.
char* get_ini_line(char* line, int max, int32_t* pos, const char* text);
// Splits a line at its first '=' into key and value (128 bytes each), all
// trimmed; line is changed in place.
void break_up_ini(char* line, char* key, char* value);
// Position of the first line of the section, or the end of the text.
int32_t find_ini_area(const char* text, const char* name);
// Reads a key; value holds the default on entry and max + 1 bytes.
// 1 found, 2 section missing (header and key appended), 3 key missing from
// its section (inserted), 0 no room.
int16_t read_ini_string(ini_info* info, const char* section, const char* key,
                        char* value, int max);
// Writes a key line; its length (line feed included), or 0 on failure.
int16_t set_ini_string(ini_info* info, const char* section, const char* key,
                       const char* value);

// Writes "key = value" with a signed decimal number, exactly as
// set_ini_string; the line's length, or 0 on failure.
int16_t set_ini_number(ini_info* info, const char* section, const char* key,
                       int32_t value);
// The number a key holds (an empty or digit-less value reads as 0,
// saturated at the 32-bit limits); a missing key is inserted with def and
// def returned; -1 when no room could be made for a missing section.
int32_t read_ini_number(ini_info* info, const char* section, const char* key,
                        int32_t def);
// Reads one key of the named file as read_ini_string does, writing the file
// back only when the default was inserted. 1; -1 when the file cannot be
// loaded (value keeps the default).
int16_t get_ini_value(const char* path, const char* section, const char* key,
                      char* value, int max);
// Sets one key of the named file and always writes the file back. 1; -1
// when the file cannot be loaded.
int16_t put_ini_value(const char* path, const char* section, const char* key,
                      const char* value);
// The key's value (or def, cut to 51 characters, when the key is missing,
// empty or unreadable) in capitals: 1 for YES, TRUE, 1; 0 for NO, FALSE, 0;
// -1 for anything else.
int16_t read_ini_boolean(ini_info* info, const char* section, const char* key,
                         const char* def);
// The same through get_ini_value on the named file.
int16_t get_ini_boolean(const char* path, const char* section, const char* key,
                        const char* def);

// Where the settings library takes its memory (malloca, and the growth of
// the text): the C heap, unless a caller stands in an allocator of its own.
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
// n + 1 bytes from the heap (release with std::free), or null after
// "Ran out of memory, needed %ld bytes!" on the console.
char* malloca(int32_t n);
// dos_file::length() held to the settings' 32-bit sizes (-1 on failure).
int32_t filesize(dos_file& f);

struct malloca_free {
  void operator()(char* p) const { std::free(p); }
};
using malloca_ptr = std::unique_ptr<char, malloca_free>;

}  // namespace vantok
