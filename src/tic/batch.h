// A batch of tickets filed as one transaction. Not part of the interface.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "intake.h"
#include "vantok/dos.h"
#include "vantok/tic.h"

namespace vantok::intake {

// How a planned ticket is filed, beside its plan.
struct filing {
  bool keywords = false;             // read by keyword
  std::vector<std::string> lines;    // the announcement's description
  std::string record_desc;           // the database's description
  std::optional<uint32_t> want_crc;  // the ticket's Crc
  std::string replaces;              // its Replaces, when honoured
};

class batch {
 public:
  // today: the date the work files are headed with.
  batch(const bbs_board& board, const settings& s, const char* today,
        tally& tally);
  ~batch();
  batch(const batch&) = delete;
  batch& operator=(const batch&) = delete;

  // Takes a ticket planned to be filed (its received file open in
  // plan.file): filed when taken; otherwise kept or refused, with why
  // naming the cause (its ticket and received file unchanged).
  ticket_outcome add(const std::string& ticket, const struct ticket& t,
                     ticket_plan& plan, const filing& f, std::string& why);
  // Whether a ticket of the batch is filed under the DOS path destination
  // (any case).
  bool takes(const std::string& destination) const;
  // Whether the batch has as many tickets, or as much memory, as it may.
  bool full() const;
  // Files the batch: places the files, rewrites each database once,
  // flushes, then removes tickets and received files, logs and announces.
  // stopped when the batch could not be finished: its journal stays for
  // the next run, and nothing more may be filed in this one; end_run when a
  // work file can be had neither (the journal stays too).
  step run();

 private:
  bool begin();
  bool write_journal();
  void place(entry& e);
  bool end_journal();
  // end_journal as the step it ends.
  step finish();

  const bbs_board& board_;
  const settings& settings_;
  const char* today_;
  tally& tally_;
  dos_file journal_;
  std::vector<entry> entries_;
  std::set<std::string> destinations_;  // of the entries, in capitals
  std::map<int16_t, int> counts_;       // records in each database, with
                                        // the batch's own
  struct area_dir {
    std::string host;  // the directory's host path
    uint64_t device;   // its file system
  };
  std::map<int16_t, area_dir> dirs_;
  unsigned permissions_ = 0;  // a copy's (with 0x10000 once known)
  size_t bytes_ = 0;
  bool appended_ = false;  // the journal grew after it was flushed
};

}  // namespace vantok::intake
