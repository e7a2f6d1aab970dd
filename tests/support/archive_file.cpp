/*
 * Builds archives in a temporary directory and hands them back as bytes. archive_of chooses the
 * route by kind: libarchive writes most formats in process through written, while lha, cab and arj
 * go through packed, which runs an external tool. A tool that is not installed is no failure; its
 * package name comes back in need so that the caller can decide. Other errors are recorded as test
 * failures without stopping the work, so the returned bytes mean something only if none was
 * recorded.
 */
#include "archive_file.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>

#include "bbs_fixture.h"
#include "process.h"
#include "tempdir.h"

namespace vantok::test {
namespace {

// Writes the entries with libarchive in the format named, through the
// compression named ("" none).
std::string written(const std::string& format, const std::string& filter,
                    const archive_entries& in) {
  TempDir scratch;
  const std::string path = scratch.file("a");
  struct archive* a = archive_write_new();
  // libarchive takes the format and filter only before the output is opened.
  EXPECT_EQ(archive_write_set_format_by_name(a, format.c_str()), ARCHIVE_OK)
      << archive_error_string(a);
  if (!filter.empty()) {
    EXPECT_EQ(archive_write_add_filter_by_name(a, filter.c_str()), ARCHIVE_OK)
        << archive_error_string(a);
  }
  EXPECT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK)
      << archive_error_string(a);
  for (const auto& [name, bytes] : in) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    // A name ending in a slash makes a directory: "docs/" gets mode 0755 and size 0, and bytes
    // paired with it are ignored.
    const bool dir = !name.empty() && name.back() == '/';
    archive_entry_set_filetype(e, dir ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e, dir ? 0755 : 0644);
    // The size goes into the header, so it must be set before the header is written and match the
    // data that follows.
    archive_entry_set_size(e, dir ? 0 : static_cast<la_int64_t>(bytes.size()));
    archive_entry_set_mtime(e, static_cast<time_t>(fixture_time), 0);
    EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK)
        << archive_error_string(a);
    if (!dir && !bytes.empty()) {
      EXPECT_EQ(archive_write_data(a, bytes.data(), bytes.size()),
                static_cast<la_ssize_t>(bytes.size()))
          << archive_error_string(a);
    }
    archive_entry_free(e);
  }
  // Closing writes what belongs at the end, such as a ZIP's central directory, so the file is read
  // back only after it.
  EXPECT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
  archive_write_free(a);
  return read_file(path);
}

// Lays the entries out as files and has the tool pack them, in order.
archive_made packed(const std::string& tool, const std::string& package,
                    std::vector<std::string> args, const archive_entries& in) {
  if (access(tool.c_str(), X_OK) != 0) return {"", package};
  TempDir scratch;
  // The archive name must be the last argument passed in, and is taken before the entries are
  // appended: "aq a.lzh" with entries x and y becomes "aq a.lzh x y".
  const std::string archive = args.back();
  for (const auto& [name, bytes] : in) {
    write_file(scratch.file(name), bytes);
    args.push_back(name);
  }
  // Run inside the scratch directory, so the archive stores the names as given, without a
  // temporary path.
  const run_result r = run_program(tool, args, scratch.path());
  EXPECT_EQ(r.status, 0) << tool << ": " << r.output;
  return {read_file(scratch.file(archive)), ""};
}

}  // namespace

std::string zip_of(const archive_entries& in) {
  return written("zip", "", in);
}

archive_made archive_of(std::string_view kind, const archive_entries& in) {
  if (kind == "zip") return {zip_of(in), ""};
  if (kind == "7z") return {written("7zip", "", in), ""};
  if (kind == "tar") return {written("ustar", "", in), ""};
  if (kind == "tar.gz") return {written("ustar", "gzip", in), ""};
  if (kind == "tar.bz2") return {written("ustar", "bzip2", in), ""};
  if (kind == "tar.xz") return {written("ustar", "xz", in), ""};
  if (kind == "iso") return {written("iso9660", "", in), ""};
  if (kind == "lha") return packed("/usr/bin/lha", "jlha-utils", {"aq", "a.lzh"}, in);
  if (kind == "cab") return packed("/usr/bin/gcab", "gcab", {"-c", "a.cab"}, in);
  if (kind == "arj")
    return packed("/usr/bin/arj", "arj", {"a", "-y", "a.arj"}, in);
  // An unknown kind leaves need empty too, so only the recorded failure tells it from a missing
  // tool.
  ADD_FAILURE() << "no archive kind " << kind;
  return {};
}

}  // namespace vantok::test
