#include "ledger/odbc/TableShape.h"

#include <algorithm>
#include <cctype>

#include "ledger/StoreError.h"

namespace quellat::ledger::odbc {
namespace {

std::string Lower(std::string_view text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string TextOfValue(const FieldValue& value) {
  if (value.kind() == FieldValue::Kind::Text) return value.text();
  if (value.kind() == FieldValue::Kind::Integer) return std::to_string(value.integer());
  return {};
}

bool IsWholeType(std::string_view type) {
  const std::string lower = Lower(type);
  return lower == "integer" || lower == "bigint" || lower == "smallint" || lower == "int" ||
         lower == "int2" || lower == "int4" || lower == "int8" || lower == "tinyint";
}

}  // namespace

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

bool TableShape::HoldsOnlyWholeNumbers(std::string_view name) const {
  for (std::size_t i = 0; i < asked.size(); ++i)
    if (asked[i] == name) return wholeNumbers[i];
  return false;
}

TableShape ReadTableShape(Connection& connection, std::string_view table,
                          const std::vector<std::string_view>& fields) {
  const bool server = connection.engine() == Engine::PostgreSQL;
  const std::string what = "reading the fields of " + std::string(table);
  // name, type, place in the primary key (0: none)
  struct Column {
    std::string name, type;
    std::int64_t key = 0;
  };
  std::vector<Column> columns;
  Statement& columnsOf = connection.Prepared(
      server ? "select a.attname, format_type(a.atttypid, a.atttypmod), "
               "coalesce((select k.n from unnest(i.indkey::int2[]) with ordinality as k(num, n) "
               "where k.num = a.attnum), 0) "
               "from pg_attribute a left join pg_index i on i.indrelid = a.attrelid and i.indisprimary "
               "where a.attrelid = to_regclass(cast(? as text)) and a.attnum > 0 and not a.attisdropped "
               "order by a.attnum"
             : "select name, type, pk from pragma_table_info(?)");
  columnsOf.Bind(0, FieldValue::Text(std::string(table)));
  columnsOf.Execute(what);
  while (columnsOf.Fetch(what)) {
    Column column;
    column.name = TextOfValue(columnsOf.Value(0, what));
    column.type = TextOfValue(columnsOf.Value(1, what));
    const FieldValue key = columnsOf.Value(2, what);
    column.key = key.kind() == FieldValue::Kind::Integer ? key.integer() : 0;
    columns.push_back(std::move(column));
  }
  if (columns.empty())
    throw StoreError(kError, "no such table: " + std::string(table) + " in " + connection.Shown());

  TableShape shape;
  shape.name = QuotedIdentifier(table);
  std::vector<const Column*> key;
  for (const Column& column : columns)
    if (column.key > 0) key.push_back(&column);
  std::sort(key.begin(), key.end(), [](const Column* a, const Column* b) { return a->key < b->key; });
  for (const Column* column : key) {
    shape.identity.push_back(QuotedIdentifier(column->name));
    shape.identityTypes.push_back(column->type);
  }
  if (shape.identity.empty()) {
    if (server)
      throw StoreError(kError, std::string(table) + " in " + connection.Shown() +
                                   " has no primary key: Quellat names each row it writes by it");
    shape.identity = {"_rowid_"};
    shape.identityTypes = {"integer"};
  }
  for (std::string_view field : fields) {
    const Column* found = nullptr;
    for (const Column& column : columns)
      if (Lower(column.name) == Lower(field)) found = &column;
    if (!found)
      throw StoreError(kError, "no such field: " + std::string(field) + " in table " + std::string(table) +
                                   " of " + connection.Shown());
    shape.asked.push_back(field);
    shape.fields.push_back(QuotedIdentifier(found->name));
    shape.types.push_back(found->type);
    shape.wholeNumbers.push_back(IsWholeType(found->type));
  }
  return shape;
}

}  // namespace quellat::ledger::odbc
