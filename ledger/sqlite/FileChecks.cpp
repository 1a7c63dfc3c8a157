#include "ledger/sqlite/FileChecks.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "ledger/StoreError.h"

namespace quellat::ledger {
namespace {

namespace fs = std::filesystem;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The system's text for `error`, to follow a colon: "permission denied".
std::string ErrnoText(int error) {
  std::string text = std::generic_category().message(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

bool IsPermission(int error) { return error == EACCES || error == EPERM; }

// A file descriptor closed when the reading is over.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Up to `size` bytes from the start of `fd`; a negative count is errno's failure.
ssize_t ReadHead(int fd, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, data + done, size - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// The folder that SQLite makes its "-shm", "-wal" and "-journal" files in.
fs::path FolderOf(const std::string& fileName) {
  std::error_code error;
  fs::path absolute = fs::absolute(fs::path(fileName), error);
  return (error ? fs::path(fileName) : absolute).parent_path();
}

// The codes SQLite gives when it cannot create or write the files beside the database:
// CANTOPEN, and READONLY (DIRECTORY for a "-wal" or "-journal" it cannot create, plain
// for a write through a "-shm" it could only read). DBMOVED is a file renamed while open.
bool IsBesideFileFailure(int rc) {
  if ((rc & 0xff) == SQLITE_CANTOPEN) return true;
  return (rc & 0xff) == SQLITE_READONLY && rc != SQLITE_READONLY_DBMOVED;
}

}  // namespace

void CheckIsSqliteFile(const std::string& name, bool writing) {
  // SQLite would make a new empty file for a missing name, an Access file would only give
  // "file is not a database", and a file the user may not read "unable to open database
  // file", which reads as if it were missing.
  std::error_code error;
  fs::file_status status = fs::status(name, error);
  if (status.type() == fs::file_type::not_found)
    throw StoreError(SQLITE_CANTOPEN, "cannot open " + Quoted(name) + ": there is no such file in " +
                                          fs::current_path(error).string());
  if (status.type() == fs::file_type::none) {
    // A folder on the way to the file that the user may not enter.
    std::string text = "cannot open " + Quoted(name) + ": " + ErrnoText(error.value());
    if (IsPermission(error.value()))
      text += "; the user running Quellat needs permission to enter " + Quoted(FolderOf(name).string());
    throw StoreError(SQLITE_CANTOPEN, text);
  }
  if (!fs::is_regular_file(status))
    throw StoreError(SQLITE_CANTOPEN, "cannot open " + Quoted(name) + ": it is not a file");

  Descriptor fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int failure = errno;
    std::string text = "cannot open " + Quoted(name) + ": " + ErrnoText(failure);
    if (IsPermission(failure))
      text += writing ? "; the user running Quellat needs read and write permission on it"
                      : "; the user running Quellat needs read permission on it";
    throw StoreError(SQLITE_CANTOPEN, text);
  }
  std::array<char, 32> head{};
  const ssize_t got = ReadHead(fd.get(), head.data(), head.size());
  if (got < 0) throw StoreError(SQLITE_CANTOPEN, "cannot read " + Quoted(name) + ": " + ErrnoText(errno));
  const std::string_view start(head.data(), static_cast<std::size_t>(got));

  if (start.empty()) throw StoreError(SQLITE_NOTADB, Quoted(name) + " is an empty file, not a database");
  constexpr std::string_view kSqlite("SQLite format 3\0", 16);
  if (start.substr(0, kSqlite.size()) == kSqlite) return;
  constexpr std::string_view kJetPrefix("\x00\x01\x00\x00", 4);
  if (start.substr(0, 4) == kJetPrefix) {
    std::string_view kind = start.substr(4);
    if (kind.starts_with("Standard Jet DB") || kind.starts_with("Standard ACE DB"))
      throw StoreError(SQLITE_NOTADB, Quoted(name) +
                                          " is a Microsoft Access database; Quellat works on "
                                          "the billing files in SQLite form");
  }
  throw StoreError(SQLITE_NOTADB, Quoted(name) + " is not a database");
}

Surroundings InspectSurroundings(const std::string& fileName, std::optional<bool> walMode) {
  Surroundings around;
  const fs::path folder = FolderOf(fileName);
  around.folder = folder.string();
  // access() asks with the user's own rights, and says EROFS for a read-only mount.
  around.folderWritable = ::access(folder.c_str(), W_OK) == 0;
  std::error_code error;
  const std::string shm = fileName + "-shm";
  around.shmExists = fs::exists(shm, error);
  around.shmWritable = around.shmExists && ::access(shm.c_str(), R_OK | W_OK) == 0;
  if (walMode) {
    around.walMode = *walMode;
    return around;
  }
  // Header byte 18 is the write version: 2 in WAL mode, 1 with the rollback journal.
  Descriptor fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  std::array<char, 19> head{};
  if (fd.get() >= 0 && ReadHead(fd.get(), head.data(), head.size()) == 19) around.walMode = head[18] == 2;
  return around;
}

std::string DescribeFailure(int rc, const std::string& fileName, const std::string& engineMessage,
                            const Surroundings& around) {
  const int number = rc & 0xff;
  const std::string file = Quoted(fileName);
  if (number == SQLITE_BUSY || number == SQLITE_LOCKED)
    return file + " is locked by another program (" + engineMessage + ")";
  if (number == SQLITE_FULL) return "the disk holding " + file + " is full (" + engineMessage + ")";
  if (IsBesideFileFailure(rc)) {
    // A plain READONLY never comes from a folder: SQLite says DIRECTORY or CANTOPEN.
    if (!around.folderWritable && rc != SQLITE_READONLY) {
      std::string made = Quoted(fileName + "-journal");
      if (around.walMode)
        made = around.shmExists ? Quoted(fileName + "-wal")
                                : Quoted(fileName + "-shm") + " and " + Quoted(fileName + "-wal");
      return "the folder " + Quoted(around.folder) + " holding " + file +
             " is read-only (not writable by the user running Quellat): Quellat must create " + made +
             " beside the file (" + engineMessage + ")";
    }
    if (around.walMode && around.shmExists && !around.shmWritable)
      return Quoted(fileName + "-shm") + " beside " + file +
             " is read-only: the user running Quellat needs read and write permission on it (" +
             engineMessage + ")";
  }
  return engineMessage + " in " + file;
}

}  // namespace quellat::ledger
