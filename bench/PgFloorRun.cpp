/*
 * Recalculates member balances directly on a PostgreSQL server through libpq. RunPgFloor loads the
 * ar ids by account number, then walks the matching armonthly rows through a cursor sorted by
 * account and date, keeping one running total per account. Corrected rows collect in two
 * BatchedUpdate buffers, one for armonthly and one for ar, which write through Run on the cursor's
 * own connection and transaction. Both buffers have to be flushed before the commit; an exception
 * before it closes the connection, and the server rolls the updates back.
 */
#include "bench/PgFloorRun.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "ledger/Money.h"

namespace quellat::bench {
namespace {

// Both updates below take two parameters a row, so a full statement binds 2,000, well under the
// 65,535 the PostgreSQL protocol allows.
constexpr std::size_t kRowsPerUpdate = 1000;

struct ResultFree {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// Values go as text with no declared types, so the SQL casts them where it needs numbers. The
// pointers borrow from `values`, which outlives the call. A statement that returns rows must pass
// PGRES_TUPLES_OK, or its success is thrown as an error.
Result Run(PGconn* db, const std::string& sql, const std::vector<std::string>& values = {},
           ExecStatusType expected = PGRES_COMMAND_OK) {
  std::vector<const char*> pointers;
  for (const std::string& value : values) pointers.push_back(value.c_str());
  Result result(PQexecParams(db, sql.c_str(), static_cast<int>(pointers.size()), nullptr, pointers.data(),
                             nullptr, nullptr, 0));
  if (PQresultStatus(result.get()) != expected)
    throw std::runtime_error("pg floor: " + std::string(PQerrorMessage(db)) + " in " + sql.substr(0, 200));
  return result;
}

// An amount as numeric(19,4) takes it.
std::string AmountText(std::int64_t units) { return ledger::Money::FromUnits(units).ToText(); }

std::int64_t UnitsOf(const char* text) {
  const std::optional<ledger::Money> amount = ledger::Money::FromText(text, "archittotal");
  if (!amount) throw std::runtime_error(std::string("pg floor: a total that is no amount: ") + text);
  return amount->Units();
}

// Gathers updates of one table and sends them kRowsPerUpdate rows a statement.
class BatchedUpdate {
 public:
  BatchedUpdate(PGconn* db, std::string head, std::string tail, int width)
      : db_(db), head_(std::move(head)), tail_(std::move(tail)), width_(width) {}
  // A row must hold exactly width_ values: the size then grows by whole rows and meets the limit
  // exactly, at 2,000 values for a width of 2.
  void Add(std::vector<std::string> row) {
    for (std::string& value : row) values_.push_back(std::move(value));
    if (values_.size() == kRowsPerUpdate * static_cast<std::size_t>(width_)) Send();
  }
  void Send() {
    // A values list without rows is a syntax error, so an empty buffer sends nothing.
    if (values_.empty()) return;
    const std::size_t rows = values_.size() / static_cast<std::size_t>(width_);
    std::string sql = head_;
    // Numbering runs on across rows: two rows of width 2 give ($1, $2), ($3, $4), the order in
    // which Add stored the values.
    int parameter = 1;
    for (std::size_t r = 0; r < rows; ++r) {
      sql += r ? ", (" : "(";
      for (int c = 0; c < width_; ++c) sql += (c ? ", $" : "$") + std::to_string(parameter++);
      sql += ")";
    }
    Run(db_, sql + tail_, values_);
    values_.clear();
  }

 private:
  PGconn* db_;
  std::string head_;
  std::string tail_;
  int width_;
  std::vector<std::string> values_;
};

}  // namespace

FloorCounts RunPgFloor(const std::string& conninfo, std::int32_t startDate, std::int64_t cutoffDate) {
  std::unique_ptr<PGconn, void (*)(PGconn*)> connection(PQconnectdb(conninfo.c_str()), PQfinish);
  PGconn* db = connection.get();
  if (PQstatus(db) != CONNECTION_OK) throw std::runtime_error("pg floor: " + std::string(PQerrorMessage(db)));

  std::unordered_map<double, std::vector<std::string>> members;  // acctnumber -> ar ids
  {
    Result rows = Run(db, "select id, acctnumber from ar where acctnumber >= 1", {}, PGRES_TUPLES_OK);
    for (int r = 0; r < PQntuples(rows.get()); ++r)
      members[std::strtod(PQgetvalue(rows.get(), r, 1), nullptr)].push_back(PQgetvalue(rows.get(), r, 0));
  }

  Run(db, "begin");
  FloorCounts counts;
  BatchedUpdate rewrite(
      db,
      "update armonthly as t set architbase = v.total, archittotal = v.total, archittax = 0, "
      "architsrvchg = 0, mincode = 0, ppcode = 0, totalcode = 0, installcode = 0 "
      "from (select cast(column1 as integer) as id, cast(column2 as numeric) as total from (values ",
      ") as x) as v where t.id = v.id", 2);
  BatchedUpdate reset(
      db,
      "update ar as t set balfwd = v.total, balcurrent = 0, bal130 = v.total, bal3160 = 0, "
      "bal6190 = 0, bal91120 = 0, bal121 = 0 "
      "from (select cast(column1 as integer) as id, cast(column2 as numeric) as total from (values ",
      ") as x) as v where t.id = v.id", 2);
  // The ledger through a cursor, 10,000 rows a fetch: one pass, never held whole in
  // memory, and the updates go in between on the same transaction.
  Run(db,
      "declare ledger no scroll cursor for select id, armemberacctnum, aracctnum, architnum, archittotal "
      "from armonthly where armemberacctnum >= 1 and architdate between " +
          std::to_string(startDate) + " and " + std::to_string(cutoffDate) +
          " order by armemberacctnum, architdate, id");

  // Points into `members`, which stays unchanged once the cursor runs. Null means the current
  // account has no ar row; its entries are then skipped and not counted.
  const std::vector<std::string>* memberRows = nullptr;
  bool anyMember = false;
  double member = 0;
  bool openingTaken = false;
  std::int64_t runningTotal = 0;
  // Where several ar rows share an account number, each of them gets the full total and counts as
  // a member.
  auto finishMember = [&] {
    if (!memberRows) return;
    for (const std::string& id : *memberRows) {
      reset.Add({id, AmountText(runningTotal)});
      ++counts.members;
    }
  };
  for (;;) {
    // A PostgreSQL cursor keeps the snapshot of its declaration, so updates sent between fetches
    // do not alter the rows still to come.
    Result rows = Run(db, "fetch 10000 from ledger", {}, PGRES_TUPLES_OK);
    PGresult* r = rows.get();
    const int count = PQntuples(r);
    if (count == 0) break;
    for (int i = 0; i < count; ++i) {
      const double account = std::strtod(PQgetvalue(r, i, 1), nullptr);
      if (!anyMember || account != member) {
        finishMember();
        anyMember = true;
        member = account;
        const auto found = members.find(account);
        memberRows = found == members.end() ? nullptr : &found->second;
        openingTaken = false;
        runningTotal = 0;
      }
      if (!memberRows) continue;
      ++counts.entries;
      const bool balanceForward = !PQgetisnull(r, i, 2) && std::strtod(PQgetvalue(r, i, 2), nullptr) < 1;
      // The first balance forward of an account is added like any entry; later ones add nothing.
      // With an opening of 100 and a charge of 25, a later BALFWD row is rewritten to 125 and the
      // running total stays 125.
      if (balanceForward && openingTaken) {
        if (!PQgetisnull(r, i, 3) && std::string_view(PQgetvalue(r, i, 3)) == "BALFWD") {
          rewrite.Add({PQgetvalue(r, i, 0), AmountText(runningTotal)});
          ++counts.rewritten;
        }
      } else {
        if (balanceForward) openingTaken = true;
        if (!PQgetisnull(r, i, 4) &&
            __builtin_add_overflow(runningTotal, UnitsOf(PQgetvalue(r, i, 4)), &runningTotal))
          throw std::runtime_error("pg floor: a sum beyond the money range");
      }
    }
  }
  // No further row closes the last account, so it is finished here, before the Send that flushes
  // its reset.
  finishMember();
  rewrite.Send();
  reset.Send();
  Run(db, "close ledger");
  Run(db, "commit");
  return counts;
}

}  // namespace quellat::bench
