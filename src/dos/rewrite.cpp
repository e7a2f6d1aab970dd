// Writing a file beside its target and renaming it over the target.
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "internal.h"
#include "vantok/dos.h"

namespace vantok {

dos_rewrite::dos_rewrite(std::string_view target) : target_(target) {
  std::string temp;
  file_ = dos_create_temp(target_, temp);
  if (file_) temp_ = std::move(temp);
}

void dos_rewrite::discard() {
  if (temp_.empty()) return;
  // The cause of the failure that brought us here is what the caller
  // reports, not an error of the clean-up.
  const int err = dos_last_error();
  if (file_) file_.close();
  dos_delete(temp_);
  temp_.clear();
  dos_detail::fail(err);
}

bool dos_rewrite::put_in_place(unsigned how, unsigned spelling) {
  if (temp_.empty()) return false;
  const bool flushed = (how & dos_rewrite_unflushed) || file_.sync();
  if (!flushed || !file_.close()) {
    discard();
    return false;
  }
  const bool renamed = (how & dos_rewrite_replace)
                           ? dos_replace(temp_, target_, spelling)
                           : dos_rename(temp_, target_, spelling);
  if (!renamed) {
    discard();
    return false;
  }
  temp_.clear();
  return !(how & dos_rewrite_sync_dir) || dos_sync_dir_of(target_);
}

std::string dos_rewrite::keep(dos_status* st) {
  if (temp_.empty()) return "";
  dos_status ignored{};
  if (!(file_.sync() && file_.status(st ? *st : ignored) && file_.close())) {
    discard();
    return "";
  }
  return std::exchange(temp_, std::string());
}

}  // namespace vantok
