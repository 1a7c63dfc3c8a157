#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quellat::ledger {

class Connection;
class Recordset;

// An open database file. Made by Engine::OpenDatabase; closed by Close() or on release.
class Database {
 public:
  explicit Database(std::shared_ptr<Connection> connection);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs `sql`, a "select * from TABLE ..." text, and gives a set over its rows in the
  // order it asks for, standing on the first. The set's rows can be changed in place.
  // Throws StoreError with the query text when the engine refuses it.
  std::unique_ptr<Recordset> OpenRecordset(std::string_view sql);

  // Groups the writes that follow until CommitTrans. BeginTrans waits out a short lock
  // held by another program, then throws StoreError(5). Rollback undoes the group.
  void BeginTrans();
  void CommitTrans();
  void Rollback();
  bool InTransaction() const;

  // Closes the file; sets opened on it fail from now on. Throws StoreError when it is
  // already closed.
  void Close();

  const std::string& FileName() const;

 private:
  std::shared_ptr<Connection> connection_;
};

}  // namespace quellat::ledger
