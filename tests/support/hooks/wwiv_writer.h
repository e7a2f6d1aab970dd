// WWIV 5's own upload path as a second writer of a directory's database and
// the allow list, doing what WWIV's BBS does and nothing more: it loads the
// whole .dir (open by path, flock, read, close), and later adds its record
// at the head and saves its copy back over the same file (open by path,
// flock, write, close, then set the length by path with no lock), and saves
// the allow list with its name added (opened with truncation before the
// lock is taken). Its own system calls, never VANTOK's seam.
#pragma once

namespace vantok::test {

// What the writer loaded, kept in the file state between its two steps.
// False when a file could not be read (a missing allow list reads empty).
bool wwiv_load(const char* dir_path, const char* allow_path,
               const char* state);
// Adds the record of the upload aligned (its 8.3 aligned name; the allow
// entry is its unaligned lower-case form) to the copy in state and saves.
bool wwiv_save(const char* dir_path, const char* allow_path, const char* state,
               const char* aligned);

// For the program with test hooks: from VANTOK_TEST_WWIV_AT
// ("<k>:<load|save>:<.dir>:<allow.dat>"), counting the file calls from the
// first open of the .dir on, the writer's step runs at call k (0: that
// open) in a process of its own, started there and waited for briefly (it
// may wait for VANTOK's lock); it makes the file "wwiv.done" when done.
void arm_wwiv_writer(const char* plan);

}  // namespace vantok::test
