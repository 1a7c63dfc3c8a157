/*
 * Works out from the driver's catalog how the rows of one table are identified and how its columns
 * are spelled and typed. ReadTableShape lists the columns, refuses a missing table or a view,
 * marks the columns of the primary key, and then fills a TableShape, whose lookups search parallel
 * vectors by the name asked for. One catalog statement serves several catalog calls in turn, so
 * each result is fetched to its end before the next call.
 */
#include "ledger/odbc/TableShape.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "ledger/StoreError.h"
#include "ledger/odbc/Dialect.h"

namespace quellat::ledger::odbc {
namespace {

// The cast to unsigned char is needed because tolower is undefined for a negative char, which a
// byte above 127 can be.
std::string Lower(std::string_view text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// A null, a real or a blob gives an empty text, the same as an empty name.
std::string TextOfValue(const FieldValue& value) {
  if (value.kind() == FieldValue::Kind::Text) return value.text();
  if (value.kind() == FieldValue::Kind::Integer) return std::to_string(value.integer());
  return {};
}

// Whole names are compared, so a declared type with anything added, such as "numeric(19,4)" or
// "int(11)", is not taken for a whole-number type.
bool IsWholeType(std::string_view type) {
  const std::string lower = Lower(type);
  return lower == "integer" || lower == "bigint" || lower == "smallint" || lower == "int" ||
         lower == "int2" || lower == "int4" || lower == "int8" || lower == "tinyint";
}

// A value that is no number gives 0, which as a place in the key means that the column is not part
// of it.
std::int64_t WholeOfValue(const FieldValue& value) {
  if (value.kind() == FieldValue::Kind::Integer) return value.integer();
  return static_cast<std::int64_t>(NumberReadOf(value).value_or(0));
}

}  // namespace

// The name must be spelled as it was asked for: this comparison minds case, though ReadTableShape
// does not when it looks for the column.
const std::string& TableShape::Field(std::string_view name) const {
  for (std::size_t i = 0; i < asked.size(); ++i)
    if (asked[i] == name) return fields[i];
  throw StoreError(kError, "the store did not read the field " + std::string(name) + " of " + this->name);
}

const std::string& TableShape::TypeOf(std::string_view name) const {
  for (std::size_t i = 0; i < asked.size(); ++i)
    if (asked[i] == name) return types[i];
  throw StoreError(kError, "the store did not read the field " + std::string(name) + " of " + this->name);
}

// Unlike Field and TypeOf, a name that was not asked for gives false here and does not throw.
bool TableShape::HoldsOnlyWholeNumbers(std::string_view name) const {
  for (std::size_t i = 0; i < asked.size(); ++i)
    if (asked[i] == name) return wholeNumbers[i];
  return false;
}

TableShape ReadTableShape(Connection& connection, std::string_view table,
                          const std::vector<std::string_view>& fields) {
  const Dialect& dialect = Dialect::Of(connection);
  const std::string what = "reading the fields of " + std::string(table);
  struct Column {
    std::string name, type;
    std::int64_t key = 0;  // place in the primary key from 1; 0: none
  };
  // Both drivers answer SQLColumns as the engine's own catalog would. PostgreSQL's names a
  // type without its precision (numeric for numeric(19,4), and an unconstrained numeric
  // comes back as numeric(28,6)): a parameter cast to it stays exact for comparing, and a
  // value written is rounded by the column itself. SQLite's gives the type as declared.
  std::vector<Column> columns;
  Statement catalog(connection, "");
  catalog.CatalogColumns(table, what);
  // Values count from 0, so 3 and 5 are the fourth and sixth columns of an SQLColumns result: the
  // column's name and its type's name.
  while (catalog.Fetch(what)) {
    Column column;
    column.name = TextOfValue(catalog.Value(3, what));
    column.type = TextOfValue(catalog.Value(5, what));
    columns.push_back(std::move(column));
  }
  if (columns.empty())
    throw StoreError(kError, "no such table: " + std::string(table) + " in " + connection.Shown());
  // A view's rows are not rows of their own: an update through it writes elsewhere or
  // nowhere, and its row versions say nothing of changes.
  catalog.CatalogTables(table, what);
  std::string type;
  while (catalog.Fetch(what))
    if (Lower(TextOfValue(catalog.Value(2, what))) == Lower(table))
      type = TextOfValue(catalog.Value(3, what));
  // When the catalog lists no entry of this name the type stays empty, and the table is accepted.
  if (!type.empty() && Lower(type) != "table")
    throw StoreError(kError, std::string(table) + " in " + connection.Shown() + " is a " + Lower(type) +
                                 ", not a table: Quellat reads and writes the table " + std::string(table) +
                                 " itself");

  auto keyPlace = [&](const std::string& name, std::int64_t place) {
    for (Column& column : columns)
      if (column.name == name) column.key = place;
  };
  if (const std::optional<std::string> query = dialect.PrimaryKeyQuery()) {
    Statement& key = connection.Prepared(*query);
    key.Bind(0, FieldValue::Text(std::string(table)));
    key.Execute(what);
    while (key.Fetch(what)) keyPlace(TextOfValue(key.Value(0, what)), WholeOfValue(key.Value(1, what)));
  } else {
    // In an SQLPrimaryKeys result value 3 is the column's name and value 4 its place in the key,
    // counted from 1.
    catalog.CatalogPrimaryKeys(table, what);
    while (catalog.Fetch(what))
      keyPlace(TextOfValue(catalog.Value(3, what)), WholeOfValue(catalog.Value(4, what)));
  }

  TableShape shape;
  shape.name = QuotedIdentifier(table);
  // These pointers stay good because `columns` no longer grows.
  std::vector<const Column*> key;
  for (const Column& column : columns)
    if (column.key > 0) key.push_back(&column);
  // The identity follows the key's order, not the table's: if column a has place 2 and b place 1,
  // it is b, a. Identity values must be bound in that order.
  std::sort(key.begin(), key.end(), [](const Column* a, const Column* b) { return a->key < b->key; });
  for (const Column* column : key) {
    shape.identity.push_back(QuotedIdentifier(column->name));
    shape.identityTypes.push_back(column->type);
  }
  if (shape.identity.empty()) {
    const Dialect::WithoutPrimaryKey keyless = dialect.TableWithoutPrimaryKey(table);
    if (keyless.column.empty())
      throw StoreError(kError, std::string(table) + " in " + connection.Shown() +
                                   " has no primary key: Quellat names each row it writes by it. This "
                                   "statement gives it one: " +
                                   keyless.mending);
    // The Dialect's column goes in as given, without QuotedIdentifier.
    shape.identity = {keyless.column};
    shape.identityTypes = {keyless.type};
  }
  // Case is ignored in finding a column, but the quoted name keeps the table's own spelling, since
  // quoting can make case count. The four vectors grow together, so one index serves them all.
  for (std::string_view field : fields) {
    const Column* found = nullptr;
    for (const Column& column : columns)
      if (Lower(column.name) == Lower(field)) found = &column;
    if (!found)
      throw StoreError(kError, "no such field: " + std::string(field) + " in table " + std::string(table) +
                                   " of " + connection.Shown());
    // A view, not a copy: the text behind each field name must outlive the shape.
    shape.asked.push_back(field);
    shape.fields.push_back(QuotedIdentifier(found->name));
    shape.types.push_back(found->type);
    shape.wholeNumbers.push_back(IsWholeType(found->type));
  }
  return shape;
}

}  // namespace quellat::ledger::odbc
