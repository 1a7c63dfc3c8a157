#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ledger/FieldValue.h"
#include "tests/support/BillingTables.h"

// What the demo's tests on a server share: the places the demo writes to through ODBC,
// an empty database there, and a test run once for each place.
namespace quellat::demo::testing {

// A value as its column's declared type in the demo files (CURRENCY, DOUBLE, INTEGER,
// SMALLINT, TEXT) reads it, so that one value shows alike on every engine: an amount to
// the ten-thousandth, any other number in its shortest exact digits, a text quoted, a
// null as null. A value of another kind than its column's shows its kind.
std::string Shown(const ledger::FieldValue& value, const std::string& declaredType);

// Where the demo writes through ODBC: a PostgreSQL database holding both tables, as the
// README's server demo and the benchmark have it; SQLite files through their ODBC driver,
// a file for each table or one file for both.
struct DemoPlace {
  std::string name;
  quellat::testing::StoreKind kind;
  bool oneFile = false;
};
std::vector<DemoPlace> DemoPlaces();
inline void PrintTo(const DemoPlace& place, std::ostream* out) { *out << place.name; }
// A place's name as GoogleTest names a case of it.
inline std::string PlaceName(const ::testing::TestParamInfo<DemoPlace>& info) { return info.param.name; }

// A test run once for each place, skipped (saying why) where the place cannot be had.
class PlaceTest : public ::testing::TestWithParam<DemoPlace> {
 protected:
  void SetUp() override;
};

// An empty database for each table (the same one when the place has one), dropped after.
// Why the place cannot be had here (no server named, no driver) comes from MissingFor.
class EmptyDatabases {
 public:
  explicit EmptyDatabases(const DemoPlace& place);

  const std::string& Master() const { return master_; }
  const std::string& Daily() const { return daily_; }
  // Runs `sql` on the database `connection` names, on a connection of its own, committed.
  static void Exec(const std::string& connection, const std::string& sql);
  // The rows `sql` gives there, each value as the engine holds it: read through ODBC from
  // the server, from an SQLite file directly (its ODBC driver reads a real to 15 digits).
  std::vector<std::vector<ledger::FieldValue>> Rows(const std::string& connection,
                                                    const std::string& sql) const;
  // Whether `relation` (a table, view or index) exists in the database.
  bool Has(const std::string& connection, const std::string& relation) const;

 private:
  quellat::testing::StoreKind kind_;
  quellat::testing::BillingTables tables_;
  std::string master_;
  std::string daily_;
};

}  // namespace quellat::demo::testing
