/*
 * Writes a report so that a half-written one does not replace an earlier file. Open picks the way:
 * standard output, straight into a target such as a pipe, or a new .partial file beside the
 * target. The caller writes through Stream and ends with Keep, which renames the file, or
 * LeavePartial, which does not. Both set settled_, which makes the destructor do nothing; without
 * either, it removes the temporary file.
 */
#include "apps/quellat-recalc/ReportFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "ledger/SharedFiles.h"

namespace quellat::apps {

ReportFile::ReportFile(std::filesystem::path target, std::filesystem::path named,
                       std::filesystem::path written)
    : target_(std::move(target)), named_(std::move(named)), written_(std::move(written)) {}

ReportFile::~ReportFile() {
  if (settled_) return;
  stream_.close();
  std::error_code ignored;  // an unfinished report is not left behind; there is no one to tell
  // A target written to directly has the same name in both fields, and it is not this object's to
  // remove.
  if (written_ != named_) std::filesystem::remove(written_, ignored);
}

bool ReportFile::SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {};
  struct stat second {};
  // Device and inode show two links to one file as the same. When either file is missing, the
  // paths decide: a.csv and ./a.csv become one path.
  if (stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0)
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  std::error_code error;
  return std::filesystem::weakly_canonical(std::filesystem::absolute(a, error), error) ==
         std::filesystem::weakly_canonical(std::filesystem::absolute(b, error), error);
}

std::unique_ptr<ReportFile> ReportFile::Open(const std::filesystem::path& target, std::string& whyNot) {
  if (target == "-") {
    std::unique_ptr<ReportFile> file(new ReportFile(target, target, target));
    file->standardOutput_ = &std::cout;
    return file;
  }
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(target, error);
  if (std::filesystem::is_directory(status)) {
    whyNot = "is a folder";
    return nullptr;
  }
  // status follows a link and symlink_status does not, so a link to a pipe counts as a link and
  // takes the .partial way.
  const std::filesystem::file_status own = std::filesystem::symlink_status(target, error);
  const bool direct = std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
                      !std::filesystem::is_symlink(own);
  std::filesystem::path written = target;
  if (!direct) written += ".partial";
  std::unique_ptr<ReportFile> file(new ReportFile(target, target, written));
  errno = 0;
  if (direct) {
    file->stream_.open(written, std::ios::out | std::ios::binary);
  } else {
    // A leftover of a run that failed, or a name planted there: removed, not written through.
    if (std::filesystem::symlink_status(written, error).type() != std::filesystem::file_type::not_found &&
        !std::filesystem::is_directory(std::filesystem::symlink_status(written, error)))
      std::filesystem::remove(written, error);
    const int fd = ledger::OpenShared(written.string(), ledger::SharingOf(), true);
    if (fd < 0) {
      whyNot = "cannot be written: " + std::string(std::strerror(errno));
      file->settled_ = true;  // nothing was created
      return nullptr;
    }
    // The stream opens the very file the descriptor holds, by its name in /proc, whatever
    // has happened to the name it was created under since.
    file->stream_.open("/proc/self/fd/" + std::to_string(fd), std::ios::out | std::ios::binary);
    // The stream has its own descriptor by now; closing this one before the open would leave no
    // /proc name to open.
    close(fd);
  }
  if (!file->stream_.is_open()) {
    whyNot = "cannot be written: " + std::string(errno ? std::strerror(errno) : "it cannot be opened");
    if (!direct) std::filesystem::remove(written, error);
    file->settled_ = true;
    return nullptr;
  }
  return file;
}

std::string ReportFile::Keep() {
  settled_ = true;
  // The stream's state remembers earlier failed writes, so this result speaks for the whole
  // report.
  if (standardOutput_) return standardOutput_->flush() ? std::string() : "could not be written to the end";
  stream_.close();
  std::error_code error;
  const bool direct = written_ == named_;
  // Tested after close, which writes out the last of the buffer and can itself fail on a full
  // disk.
  if (!stream_) {
    if (!direct) std::filesystem::remove(written_, error);
    return direct ? "could not be written to the end"
                  : "could not be written to the end; nothing is left under its name";
  }
  if (direct) return {};
  // Done last, on a complete file; if it fails, the text stays under the .partial name.
  std::filesystem::rename(written_, named_, error);
  if (error)
    return "could not be given its name: " + error.message() + "; it is left as " + written_.string();
  return {};
}

void ReportFile::LeavePartial() {
  settled_ = true;
  if (standardOutput_) {
    standardOutput_->flush();
    return;
  }
  stream_.close();
}

}  // namespace quellat::apps
