// Text and memory helpers shared by the program.
#include <cstdlib>
#include <cstring>

#include "vantok/dos.h"
#include "vantok/ini.h"
#include "vantok/kit.h"

namespace vantok {

namespace {

// Gives the settings code a replaceable allocator, trims text in place and tells an open file's
// size in 32 bits. allocate_block draws from whichever allocator is installed, which is the C heap
// until ini_set_memory names another.
void* heap_allocate(size_t bytes) { return std::malloc(bytes); }
void* heap_resize(void* block, size_t bytes) {
  return std::realloc(block, bytes);
}
constexpr ini_memory heap = {heap_allocate, heap_resize};
const ini_memory* installed = &heap;

// The C locale's white space, without anything from 0x80 up.
bool is_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

namespace ini_detail {

const ini_memory& memory() { return *installed; }

}  // namespace ini_detail

// The pointer is kept, so the struct must outlive its use. free_ini_info hands the text to
// std::free, so the blocks must suit that.
void ini_set_memory(const ini_memory* memory) {
  installed = memory ? memory : &heap;
}

char* strip_string(char* text) {
  char* start = text;
  while (is_blank(static_cast<unsigned char>(*start))) ++start;
  // For "  a b \n" the text moves down by 2, n falls from 5 to 3 and "a b" remains.
  size_t n = std::strlen(start);
  if (start != text) std::memmove(text, start, n + 1);
  while (n > 0 && is_blank(static_cast<unsigned char>(text[n - 1]))) --n;
  text[n] = '\0';
  return text;
}

heap_block allocate_block(int32_t n) {
  void* p = nullptr;
  if (n >= 0) p = ini_detail::memory().allocate(static_cast<size_t>(n) + 1);
  if (p == nullptr)
    od_printf("Ran out of memory, needed %ld bytes!\n", static_cast<long>(n));
  return heap_block(static_cast<char*>(p));
}

int32_t filesize(dos_file& f) {
  long end = f.length();
  if (end < 0) return -1;
  return end > INT32_MAX ? INT32_MAX : static_cast<int32_t>(end);
}

}  // namespace vantok
