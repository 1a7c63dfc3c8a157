#pragma once

#include <memory>
#include <string>

#include "ledger/Journal.h"

namespace quellat::ledger {

// The journal in `fileName`; created, with its tables, when it does not exist yet.
std::unique_ptr<Journal> OpenJournalFile(const std::string& fileName = std::string(kJournalFile));
// True when the journal file exists, so that a program that only looks need not create it.
bool JournalFileExists(const std::string& fileName = std::string(kJournalFile));

}  // namespace quellat::ledger
