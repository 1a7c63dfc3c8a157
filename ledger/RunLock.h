#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ledger/SharedFiles.h"

// Whether a Quellat run, undo or mending is at work on one set of billing data is asked of
// a lock that the operating system or the database server holds for the process and
// drops when it ends, never of a process id or a host name: ids are reused, and the PCs
// that share a folder have names of their own.
namespace quellat::ledger {

// Held from the moment it is taken until it is destroyed.
class RunLock {
 public:
  virtual ~RunLock() = default;
};

// The lock file of Quellat's own beside the billing files.
inline constexpr std::string_view kRunLockFile = "quellat.lock";

// Takes the lock on the lock file `path` without waiting: an flock(2) lock of an open file
// description, which the system drops when the process ends however it ends (and which
// SQLite's closes of its own files cannot drop). The file is created with `sharing` when
// missing and never removed, so that two processes always lock the same file. None when
// another process holds it. Throws StoreError(14) when the file cannot be made or opened,
// naming it.
std::unique_ptr<RunLock> TryLockFile(const std::string& path, const std::optional<FileSharing>& sharing);

}  // namespace quellat::ledger
