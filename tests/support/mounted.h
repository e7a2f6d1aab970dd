// File systems mounted over a directory for a test case (root only: where
// mounting fails the object is false, and the case skips).
#pragma once

#include <sys/mount.h>

#include <string>
#include <utility>

namespace vantok::test {

// A file system mounted over a directory for the life of the object: a
// tmpfs of a size, or the directory itself bound read-only.
class mounted {
 public:
  static mounted tmpfs(const std::string& dir, const std::string& size) {
    mounted m;
    const std::string opts = "size=" + size;
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, opts.c_str()) == 0)
      m.dir_ = dir;
    return m;
  }
  static mounted read_only(const std::string& dir) {
    mounted m;
    if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return m;
    m.dir_ = dir;
    if (::mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                nullptr) != 0)
      m.dir_.clear(), ::umount2(dir.c_str(), MNT_DETACH);
    return m;
  }
  mounted(mounted&& o) noexcept : dir_(std::move(o.dir_)) { o.dir_.clear(); }
  mounted(const mounted&) = delete;
  mounted& operator=(const mounted&) = delete;
  ~mounted() {
    if (!dir_.empty()) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  explicit operator bool() const { return !dir_.empty(); }

 private:
  mounted() = default;
  std::string dir_;
};

}  // namespace vantok::test
