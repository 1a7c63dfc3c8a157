#include "ledger/SharedFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quellat::ledger {

std::optional<FileSharing> SharingOf(const std::string& billingFile) {
  struct stat status {};
  if (stat(billingFile.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileSharing{static_cast<mode_t>(status.st_mode & 0666), status.st_gid};
}

int OpenShared(const std::string& path, const std::optional<FileSharing>& sharing, bool mustBeNew) {
  const mode_t mode = sharing ? sharing->mode : 0666;
  int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  if (mustBeNew) flags |= O_EXCL;
  // Created here or opened as it is: only a file this call creates takes `sharing`.
  int fd = open(path.c_str(), flags | O_EXCL, mode);
  const bool created = fd >= 0;
  if (!created && errno == EEXIST && !mustBeNew) fd = open(path.c_str(), flags & ~O_CREAT);
  if (fd < 0) return -1;
  struct stat status {};
  const bool looked = fstat(fd, &status) == 0;
  if (!looked || !S_ISREG(status.st_mode)) {
    const int why = looked ? EINVAL : errno;
    close(fd);
    errno = why;
    return -1;
  }
  if (created && sharing) {
    // The group first: changing it may clear bits that the mode then sets again.
    if (sharing->group && *sharing->group != status.st_gid &&
        fchown(fd, static_cast<uid_t>(-1), *sharing->group) != 0) {
      // A group the creator is not in is refused by the system: the file keeps the creator's.
    }
    if (fchmod(fd, sharing->mode) != 0) {
      // Only the file's owner may, and it was just created by this process.
    }
  }
  return fd;
}

}  // namespace quellat::ledger
