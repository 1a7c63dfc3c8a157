#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace quellat::demo {

class DemoFile;

// One prepared insert. Values are bound by position (from 1), then Insert stores the row
// and clears the bindings. A text bound here must stay unchanged until Insert returns.
class DemoInsert {
 public:
  DemoInsert(const DemoFile& file, const std::string& sql);
  ~DemoInsert();
  DemoInsert(const DemoInsert&) = delete;
  DemoInsert& operator=(const DemoInsert&) = delete;

  void BindInteger(int index, std::int64_t value);
  void BindNumber(int index, double value);
  void BindText(int index, std::string_view text);
  // An amount in cents, exact: a whole number when it has no cents, otherwise the double
  // nearest to the decimal value, whose nearest ten-thousandth is that value.
  void BindCents(int index, std::int64_t cents);
  // Throws DemoError naming the file when the row is refused.
  void Insert();

 private:
  void Check(int rc) const;

  const DemoFile& file_;
  sqlite3_stmt* stmt_ = nullptr;
};

// A new database file, opened for writing by this program alone. The file must exist
// (an empty file is an empty database); it is never created here.
class DemoFile {
 public:
  explicit DemoFile(const std::filesystem::path& path);
  ~DemoFile();
  DemoFile(const DemoFile&) = delete;
  DemoFile& operator=(const DemoFile&) = delete;

  // Runs one or more statements; throws DemoError naming the file and the text on failure.
  void Exec(const std::string& sql) const;
  // The first value of the first row of `sql` as text, empty when it gives none.
  std::string QueryText(const std::string& sql) const;
  // Closes the file, reporting a failure, which the destructor cannot.
  void Close();

  const std::filesystem::path& Path() const { return path_; }
  // Throws DemoError: `what` failed, with the engine's text and the file's name.
  [[noreturn]] void Fail(std::string_view what) const;

 private:
  friend class DemoInsert;
  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
};

}  // namespace quellat::demo
