#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// The files Quellat creates beside the billing files (the journal, its lock file, the
// reports) are shared the way the billing files are: a folder that two operators of one
// group use stays usable by both, and a private one stays private.
namespace quellat::ledger {

// The permission bits and group a new file takes.
struct FileSharing {
  mode_t mode = 0600;
  std::optional<gid_t> group;  // none: the creator's own
};

// The sharing of `billingFile` (daily.mdb by default): its read and write bits and its
// group. None when it cannot be looked at; a new file then keeps the process's own
// defaults (0666 less the umask).
std::optional<FileSharing> SharingOf(const std::string& billingFile = "daily.mdb");

// Opens `path` for writing without following a link at its last step: with `mustBeNew`
// it is created and must not exist; otherwise an existing regular file is opened as it
// is and a missing one created. A file created here takes `sharing`'s bits (the umask
// aside) and group. Gives the descriptor, or -1 with errno set (ELOOP for a link,
// EEXIST for a file that must be new, EINVAL for something that is no regular file).
int OpenShared(const std::string& path, const std::optional<FileSharing>& sharing, bool mustBeNew);

}  // namespace quellat::ledger
