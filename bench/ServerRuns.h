#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "bench/BenchData.h"

// The benchmark's runs on a PostgreSQL server: (e) the batch run through the ODBC store
// and (f) its floor in plain libpq, each on a fresh copy of the demo tables.
namespace quellat::bench {

// The server named by QUELLAT_TEST_PG (an ODBC connection text, as scripts/with-postgres
// gives it): one database of it by name, as ODBC and as libpq reach it.
class BenchServer {
 public:
  // Throws std::runtime_error when no server is named.
  BenchServer();
  std::string Odbc(const std::string& database) const;
  std::string Libpq(const std::string& database) const;

  // The demo tables of `size` in their own database, made by quellat-demo (`demoProgram`)
  // unless there already; gives the database's name.
  std::string MakeData(const std::string& demoProgram, const DataSize& size) const;
  // Replaces database `work` with a fresh copy of `pristine`.
  void FreshCopy(const std::string& pristine, const std::string& work) const;
  void Drop(const std::string& database) const;
  // The rows of ar and armonthly in `database`, every field, as one text to compare.
  std::string Digest(const std::string& database) const;

 private:
  void Admin(const std::string& sql) const;

  std::string odbc_;
};

// (e), in a child process: the all-accounts run from `startDate` to `cutoffDate` on the
// tables `odbc` names, its journal file in `dir`. Throws on any failure.
void RunOnServer(const std::string& odbc, const std::filesystem::path& dir, std::int32_t startDate,
                 std::int64_t cutoffDate);

}  // namespace quellat::bench
