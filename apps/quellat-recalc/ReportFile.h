#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace quellat::apps {

// A report written under a temporary name beside its target, the target's name with
// ".partial" added, so that a file under the target's own name is always a finished one.
// The temporary file is created new, never opened through a link or an existing file (one
// left by an earlier run is removed first), with daily.mdb's mode and group; renaming it
// onto the target replaces whatever the target's name stood for, a link included. A
// target that exists and is no regular file or link (a terminal, a pipe, /dev/stdout's
// device) is written to directly: it cannot be renamed onto, and nothing of it stays
// behind. Unless Keep or LeavePartial is called, the temporary file is removed with the
// object.
// The target "-" is standard output, written to directly.
class ReportFile {
 public:
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // Opens the file for writing, or returns null and sets `whyNot` (the target is a
  // folder, or the file cannot be created).
  static std::unique_ptr<ReportFile> Open(const std::filesystem::path& target, std::string& whyNot);

  // True when `a` and `b` name the same file, or would once created.
  static bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

  std::ostream& Stream() { return standardOutput_ ? *standardOutput_ : stream_; }
  // The report goes to standard output ("-").
  bool ToStandardOutput() const { return standardOutput_ != nullptr; }
  const std::filesystem::path& Target() const { return target_; }
  // Where the text goes until Keep: the temporary file, or the target itself.
  const std::filesystem::path& WrittenName() const { return written_; }

  // Closes the file and gives it the target's name, replacing what was there. Returns
  // the reason when the file could not be written to the end (the temporary file is then
  // removed) or named, else the empty text.
  std::string Keep();
  // Closes the file and leaves it under WrittenName.
  void LeavePartial();

 private:
  ReportFile(std::filesystem::path target, std::filesystem::path named, std::filesystem::path written);

  std::filesystem::path target_;  // as the flag gave it
  std::filesystem::path named_;   // the name it is kept under
  std::filesystem::path written_;
  std::ofstream stream_;
  std::ostream* standardOutput_ = nullptr;
  bool settled_ = false;
};

}  // namespace quellat::apps
