#pragma once

#include <optional>
#include <string>

// What stands between Quellat and a billing file, said so that the user can put it right.
namespace quellat::ledger {

// Refuses, before SQLite sees it, a file that is missing (14), not a file (14), not
// readable by the user (14) or no SQLite database (26). `writing` says the user needs to
// write it too, and the refusal says so. It reads the file's first bytes through a
// descriptor of its own, whose closing would drop the locks of any connection the process
// has to the file: only for a file the process has no connection to yet.
void CheckIsSqliteFile(const std::string& name, bool writing = true);

// What lies beside a file when an operation on it fails: SQLite must create files
// ("-shm" and "-wal" in WAL mode, else "-journal") in the file's folder.
struct Surroundings {
  std::string folder;          // the folder holding the file, absolute
  bool folderWritable = true;  // the user may create files in it
  bool walMode = false;        // the file's header says WAL mode
  bool shmExists = false;      // the "-shm" file is there already
  bool shmWritable = false;    // ... and the user may read and write it
};

// Looks at the folder and the file `fileName` (as SQLite was given it). With `walMode`
// known, the file itself is not opened: closing any descriptor of a file drops every
// lock the process holds on it, those of its SQLite connections too.
Surroundings InspectSurroundings(const std::string& fileName, std::optional<bool> walMode = std::nullopt);

// The text for SQLite's result code `rc` (extended or primary) on `fileName`, with the
// engine's message: it says the cause (lock, full disk, a folder or "-shm" file the user
// cannot write) when `around` shows it, else the engine's message and the file.
std::string DescribeFailure(int rc, const std::string& fileName, const std::string& engineMessage,
                            const Surroundings& around);

}  // namespace quellat::ledger
