#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "drive.h"
#include "support/mounted.h"
#include "support/tempdir.h"
#include "vantok/dos.h"
#include "vantok/dos_seam.h"
#include "vantok/text.h"

namespace vantok {
namespace {

using test::file_exists;
using test::mapped_drive;
using test::mounted;
using test::write_file;

named_file named(const std::string& path) {
  dos_status st{};
  EXPECT_TRUE(dos_status_of(path, st)) << path;
  return {path, id_of(st, true)};
}

// A stand-in unlink: notes the order of its calls, and fails one name.
std::vector<std::string> unlinked;
const char* failing_name = nullptr;
int noting_unlink(const char* path) {
  unlinked.emplace_back(path);
  if (failing_name && std::strstr(path, failing_name)) {
    errno = EIO;
    return -1;
  }
  return dos_real_syscalls().unlink(path);
}

// The real calls delete several at once; a stand-in is called in order.
class DosDeleteAllSame : public ::testing::TestWithParam<bool> {};

TEST_P(DosDeleteAllSame, EachFileGoesOnlyWhileItIsTheOneItsIdNames) {
  const bool stand_in = GetParam();
  mapped_drive t('T');
  std::vector<named_file> files;
  for (int i = 0; i < 100; ++i) {
    write_file(t.host(strf("F%03d.TIC", i)), "ticket");
    // Spelled in another case: found as the layer finds every name.
    files.push_back(named(strf("T:\\f%03d.tic", i)));
  }
  files.push_back({"T:\\NODIR\\X.TIC", files[0].id});
  write_file(t.host("F007.TIC"), "delivered again since");  // another file
  ASSERT_TRUE(dos_delete("T:\\F013.TIC"));                  // gone already

  dos_syscalls calls = dos_real_syscalls();
  calls.unlink = noting_unlink;
  unlinked.clear();
  failing_name = "F021.TIC";
  if (stand_in) dos_set_syscalls(&calls);
  const std::vector<deletion> got = dos_delete_all_same(files);
  dos_set_syscalls(nullptr);

  ASSERT_EQ(got.size(), files.size());
  for (int i = 0; i < 100; ++i) {
    const std::string host = t.host(strf("F%03d.TIC", i));
    if (i == 7) {
      EXPECT_EQ(got[i].look, file_look::other);
      EXPECT_TRUE(file_exists(host));
    } else if (i == 13) {
      EXPECT_EQ(got[i].look, file_look::none);
    } else if (i == 21 && stand_in) {
      EXPECT_EQ(got[i].look, file_look::failed);
      EXPECT_EQ(got[i].err, EIO);
      EXPECT_TRUE(file_exists(host));
    } else {
      EXPECT_EQ(got[i].look, file_look::same) << host;
      EXPECT_FALSE(file_exists(host)) << host;
    }
  }
  EXPECT_EQ(got.back().look, file_look::none);
  if (stand_in) {
    // One by one, in the list's order, each file that was still its own.
    ASSERT_EQ(unlinked.size(), 98u);
    EXPECT_NE(unlinked[6].find("F006.TIC"), std::string::npos);
    EXPECT_NE(unlinked[7].find("F008.TIC"), std::string::npos);
    EXPECT_NE(unlinked.back().find("F099.TIC"), std::string::npos);
  } else {
    EXPECT_TRUE(unlinked.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, DosDeleteAllSame, ::testing::Bool(),
                         [](const auto& info) {
                           return info.param ? "StandIn" : "Real";
                         });

// Deletions made at once keep each failure's own cause: files on a
// read-only file system stay, beside files that go.
TEST(DosDeleteAllSameAtOnce, AFailureKeepsItsOwnCause) {
  mapped_drive t('T');
  std::vector<named_file> files;
  for (int i = 0; i < 64; ++i) {
    const char* dir = i % 2 ? "RO" : "RW";
    write_file(t.host(strf("%s/F%03d.TIC", dir, i)), "ticket");
    files.push_back(named(strf("T:\\%s\\F%03d.TIC", dir, i)));
  }
  mounted ro = mounted::read_only(t.host("RO"));
  if (!ro) GTEST_SKIP() << "cannot bind a directory read-only (needs root)";
  const std::vector<deletion> got = dos_delete_all_same(files);
  for (int i = 0; i < 64; ++i) {
    const char* dir = i % 2 ? "RO" : "RW";
    const std::string host = t.host(strf("%s/F%03d.TIC", dir, i));
    if (i % 2) {
      EXPECT_EQ(got[i].look, file_look::failed) << host;
      EXPECT_EQ(got[i].err, EROFS) << host;
      EXPECT_TRUE(file_exists(host));
    } else {
      EXPECT_EQ(got[i].look, file_look::same) << host;
      EXPECT_FALSE(file_exists(host));
    }
  }
}

// Where no thread can be started (a mailer's user under a limit on its
// processes), the calling thread deletes them all. Run in a child made a
// plain user, since root is never held to that limit.
TEST(DosDeleteAllSameAtOnce, WithoutThreadsTheCallerDeletesThemAll) {
  mapped_drive t('T');
  std::vector<named_file> files;
  for (int i = 0; i < 64; ++i) {
    write_file(t.host(strf("F%03d.TIC", i)), "ticket");
    files.push_back(named(strf("T:\\F%03d.TIC", i)));
  }
  ASSERT_EQ(chmod(t.root().c_str(), 0777), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(4);
    for (const deletion& d : dos_delete_all_same(files))
      if (d.look != file_look::same) _exit(5);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int i = 0; i < 64; ++i)
    EXPECT_FALSE(file_exists(t.host(strf("F%03d.TIC", i))));
}

}  // namespace
}  // namespace vantok
