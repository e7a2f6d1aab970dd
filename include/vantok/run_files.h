// The run's own files, in one table: where each lies and what it is to the
// run. Everything that names one of them (the start-up, the check of what a
// run writes and of what others may write, the files a ticket may never
// name) takes it from here. No dependency on any layer, so that every layer
// may read it.
#pragma once

#include <array>
#include <string_view>

namespace vantok {

// One file of the run's own, in the BBS's main directory.
struct run_file {
  const char* name;  // as the run opens it
  const char* what;  // what it is to the run, for the lines that name it
};

struct run_files {
  run_file lock{"VANTOK.LCK", "the lock of a run"};
  run_file log{"VANTOK.LOG", "the log"};
  run_file journal{"VANTOK.JNL", "the journal of a batch"};
  run_file posting_note{"VANTOK.PST", "the note of a posting"};
  run_file post_times{"VANTOK.TIM", "the times of the last posts"};
  run_file before_image{"VANTOK.BIM",
                        "the before-image of a board file written in place"};
  run_file reentry_note{"VANTOK.REN", "the note of the files recently filed"};
  run_file outcomes{"VANTOK.STA", "the record of what runs filed and refused"};
  // Where a damaged record is set aside, for the sysop to look at.
  run_file outcomes_aside{"VANTOK.STX", "a damaged record set aside"};

  // The notes the run keeps beside the log, which a later run reads back.
  std::array<run_file, 6> notes() const {
    return {journal,      posting_note, post_times,
            before_image, reentry_note, outcomes};
  }
};

// The table as every run has it.
inline constexpr run_files the_run_files{};

}  // namespace vantok
