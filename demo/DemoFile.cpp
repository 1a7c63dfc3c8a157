#include "demo/DemoFile.h"

#include <sqlite3.h>

#include "demo/DemoData.h"

namespace quellat::demo {

DemoFile::DemoFile(const std::filesystem::path& path) : path_(path) {
  // Without SQLITE_OPEN_CREATE: the caller has claimed the name by creating it empty.
  if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::string text = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw DemoError(path_.string() + ": cannot open: " + text);
  }
}

DemoFile::~DemoFile() { sqlite3_close_v2(db_); }

void DemoFile::Exec(const std::string& sql) const {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string text = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw DemoError(path_.string() + ": " + text + " in \"" + sql + "\"");
  }
}

std::string DemoFile::QueryText(const std::string& sql) const {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    Fail("cannot prepare \"" + sql + "\"");
  std::string text;
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW && sqlite3_column_text(stmt, 0))
    text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail("cannot run \"" + sql + "\"");
  return text;
}

void DemoFile::Close() {
  sqlite3* db = db_;
  db_ = nullptr;
  if (sqlite3_close(db) != SQLITE_OK) {
    db_ = db;
    Fail("cannot close");
  }
}

void DemoFile::Fail(std::string_view what) const {
  const char* text = db_ ? sqlite3_errmsg(db_) : "out of memory";
  throw DemoError(path_.string() + ": " + std::string(what) + ": " + text);
}

DemoInsert::DemoInsert(const DemoFile& file, const std::string& sql) : file_(file) {
  if (sqlite3_prepare_v2(file_.db_, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
    file_.Fail("cannot prepare \"" + sql + "\"");
}

DemoInsert::~DemoInsert() { sqlite3_finalize(stmt_); }

void DemoInsert::Check(int rc) const {
  if (rc != SQLITE_OK) file_.Fail("cannot bind a value");
}

void DemoInsert::BindInteger(int index, std::int64_t value) {
  Check(sqlite3_bind_int64(stmt_, index, value));
}

void DemoInsert::BindNumber(int index, double value) { Check(sqlite3_bind_double(stmt_, index, value)); }

void DemoInsert::BindText(int index, std::string_view text) {
  Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC));
}

void DemoInsert::BindCents(int index, std::int64_t cents) {
  // The quotient of two exactly held numbers is rounded once, to the nearest double.
  if (cents % 100 == 0)
    BindInteger(index, cents / 100);
  else
    BindNumber(index, static_cast<double>(cents) / 100.0);
}

void DemoInsert::Insert() {
  if (sqlite3_step(stmt_) != SQLITE_DONE) file_.Fail("cannot insert a row");
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

}  // namespace quellat::demo
