#include "apps/quellat-recalc/ReportFile.h"

#include <cerrno>
#include <cstring>
#include <iostream>

namespace quellat::apps {

ReportFile::ReportFile(std::filesystem::path target, std::filesystem::path named,
                       std::filesystem::path written)
    : target_(std::move(target)), named_(std::move(named)), written_(std::move(written)) {}

ReportFile::~ReportFile() {
  if (settled_) return;
  stream_.close();
  std::error_code ignored;  // an unfinished report is not left behind; there is no one to tell
  if (written_ != named_) std::filesystem::remove(written_, ignored);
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
  // A link to a regular file stays a link: the report is renamed onto the file it names.
  std::filesystem::path named = target;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, error))) {
    const std::filesystem::path resolved = std::filesystem::canonical(target, error);
    if (!error) named = resolved;
  }
  std::filesystem::path written = named;
  if (!std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) written += ".partial";
  std::unique_ptr<ReportFile> file(new ReportFile(target, named, written));
  errno = 0;
  file->stream_.open(written, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file->stream_.is_open()) {
    // The stream keeps no reason of its own; open(2)'s errno is what is left of it.
    whyNot = "cannot be written: " + std::string(errno ? std::strerror(errno) : "it cannot be created");
    file->settled_ = true;  // nothing was created
    return nullptr;
  }
  return file;
}

std::string ReportFile::Keep() {
  settled_ = true;
  if (standardOutput_) return standardOutput_->flush() ? std::string() : "could not be written to the end";
  stream_.close();
  std::error_code error;
  const bool direct = written_ == named_;
  if (!stream_) {
    if (!direct) std::filesystem::remove(written_, error);
    return direct ? "could not be written to the end"
                  : "could not be written to the end; nothing is left under its name";
  }
  if (direct) return {};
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
