#include "ledger/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ledger/StoreError.h"

namespace quellat::ledger {
namespace {

class FileLock final : public RunLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}
  ~FileLock() override { close(fd_); }  // closing the last descriptor drops the lock
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<RunLock> TryLockFile(const std::string& path, const std::optional<FileSharing>& sharing) {
  int fd = OpenShared(path, sharing, false);
  // A lock file another operator made may be readable only: a shared lock needs no more.
  if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    throw StoreError(kCannotOpen, "\"" + path +
                                      "\", the lock file that tells whether a Quellat run is going on, " +
                                      "cannot be opened: " + std::strerror(errno));
  int rc;
  do rc = flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int why = errno;
    close(fd);
    if (why == EWOULDBLOCK) return nullptr;
    throw StoreError(kCannotOpen, "\"" + path + "\" cannot be locked: " + std::strerror(why));
  }
  return std::make_unique<FileLock>(fd);
}

}  // namespace quellat::ledger
