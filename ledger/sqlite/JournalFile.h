#pragma once

#include <memory>
#include <string>

#include "ledger/Journal.h"
#include "ledger/SharedFiles.h"

namespace quellat::ledger {

// How the journal file is kept beside the billing files.
struct JournalFileSettings {
  // The mode and group a new journal file takes: those of daily.mdb.
  std::optional<FileSharing> sharing;
  // WAL only where the billing files use it: it needs memory shared between the
  // programs, which PCs that share a folder over the network do not have.
  bool wal = true;
};

// The settings that follow the billing files in the working directory.
JournalFileSettings JournalSettingsOfBillingFiles();

// The journal in `fileName`; created, with its tables, when it does not exist yet. A file
// removed or replaced while it is open is refused at the next write (StoreError 14).
std::unique_ptr<Journal> OpenJournalFile(const std::string& fileName = std::string(kJournalFile),
                                         const JournalFileSettings& settings = {});
// True when the journal file exists, so that a program that only looks need not create it.
bool JournalFileExists(const std::string& fileName = std::string(kJournalFile));

}  // namespace quellat::ledger
