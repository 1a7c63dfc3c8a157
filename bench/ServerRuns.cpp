/*
 * Prepares benchmark databases on a PostgreSQL server and runs the recalculation against one of
 * them. BenchServer holds a single ODBC connection text and derives from it, per database, either
 * an ODBC text or a libpq conninfo. MakeData fills a database with demo tables, FreshCopy clones
 * it for a run, and Digest condenses the resulting rows into a text for comparison; creating and
 * dropping go through Admin. RunOnServer stands apart from the class and takes a finished ODBC
 * text.
 */
#include "bench/ServerRuns.h"

#include <libpq-fe.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "bench/ChildProcess.h"
#include "ledger/backend/OpenBackend.h"
#include "ledger/odbc/ConnectionText.h"
#include "recalc/RunRecalculation.h"

namespace quellat::bench {
namespace {

// The attributes of an ODBC connection text, keys in lower case, values with their
// ${NAME}s expanded.
std::vector<std::pair<std::string, std::string>> Attributes(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> attributes;
  for (ledger::odbc::ConnectionAttribute& attribute :
       ledger::odbc::ConnectionAttributes(ledger::odbc::ExpandedConnectionText(text))) {
    for (char& c : attribute.key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    attributes.emplace_back(std::move(attribute.key), std::move(attribute.value));
  }
  return attributes;
}

// The operator of a run nobody watches: it answers nothing and shows nothing.
class QuietOperator final : public recalc::Operator {
 public:
  // Messages are kept so that RunOnServer can quote them when the run does not finish.
  recalc::Answer Message(const std::string& text, recalc::MessageStyle,
                         const std::optional<std::string>&) override {
    messages += text + "\n";
    return recalc::Answer::Ok;
  }
  std::string Prompt(recalc::PromptId, const std::string&, const std::string&, const std::string&) override {
    return {};
  }
  void WriteStatus(const std::string&, bool) override {}
  void Yield() override {}
  bool FileExists(const std::string& name) override { return std::filesystem::is_regular_file(name); }
  std::string messages;
};

}  // namespace

BenchServer::BenchServer() {
  const char* server = std::getenv("QUELLAT_TEST_PG");
  // A variable that is set but empty counts as no server.
  if (!server || !*server)
    throw std::runtime_error(
        "variants e and f need a PostgreSQL server: run through scripts/with-postgres "
        "(scripts/bench-server does)");
  odbc_ = server;
}

// Swaps the value of the database attribute, matching its key in any case, and leaves the other
// parts as they are, ${NAME}s included. For "work", "Server=h;DATABASE=a;Port=5" becomes
// "Server=h;Database=work;Port=5"; a text without the attribute gets it appended.
std::string BenchServer::Odbc(const std::string& database) const {
  std::string text;
  bool named = false;
  std::size_t at = 0;
  while (at < odbc_.size()) {
    std::size_t end = odbc_.find(';', at);
    if (end == std::string::npos) end = odbc_.size();
    std::string part = odbc_.substr(at, end - at);
    std::string key = part.substr(0, part.find('='));
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == "database") {
      part = "Database=" + database;
      named = true;
    }
    text += (text.empty() ? "" : ";") + part;
    at = end + 1;
  }
  return named ? text : text + ";Database=" + database;
}

// Here the ${NAME}s are expanded, since libpq does not know them. Just the four attributes below
// are carried over; the database comes from the argument, whatever the ODBC text names.
std::string BenchServer::Libpq(const std::string& database) const {
  std::string conninfo = "dbname=" + database;
  for (const auto& [key, value] : Attributes(odbc_)) {
    if (key == "server") conninfo += " host=" + value;
    if (key == "port") conninfo += " port=" + value;
    if (key == "uid") conninfo += " user=" + value;
    if (key == "pwd") conninfo += " password=" + value;
  }
  return conninfo;
}

// Connects to the postgres database because a database cannot be dropped, or normally copied as a
// template, while a session is using it. Each call should hold one statement: create and drop
// database refuse to run inside a transaction block, which several statements in one PQexec would
// form. A statement that returns rows counts as failed.
void BenchServer::Admin(const std::string& sql) const {
  std::unique_ptr<PGconn, void (*)(PGconn*)> db(PQconnectdb(Libpq("postgres").c_str()), PQfinish);
  if (PQstatus(db.get()) != CONNECTION_OK)
    throw std::runtime_error("bench server: " + std::string(PQerrorMessage(db.get())));
  PQsetNoticeProcessor(
      db.get(), [](void*, const char*) {}, nullptr);  // "does not exist, skipping"
  PGresult* result = PQexec(db.get(), sql.c_str());
  const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
  PQclear(result);
  if (!ok) throw std::runtime_error("bench server: " + std::string(PQerrorMessage(db.get())) + " in " + sql);
}

// The name encodes the size, so 1000 members, 12 months and seed 7 give
// quellat_bench_1000x12_seed7. A database of that name is dropped first and filled anew.
std::string BenchServer::MakeData(const std::string& demoProgram, const DataSize& size) const {
  const std::string database = "quellat_bench_" + std::to_string(size.members) + "x" +
                               std::to_string(size.months) + "_seed" + std::to_string(size.seed);
  Drop(database);
  Admin("create database " + database);
  // The master and the daily tables go into the same database, which is why Digest finds ar and
  // armonthly side by side.
  const ChildResult made = RunChild({demoProgram, "--master-db", Odbc(database), "--daily-db", Odbc(database),
                                     "--members", std::to_string(size.members), "--months",
                                     std::to_string(size.months), "--seed", std::to_string(size.seed)});
  if (made.exitCode != 0) throw std::runtime_error("quellat-demo on the server failed: " + made.errorOutput);
  return database;
}

// PostgreSQL refuses to copy a template that has other sessions, so nothing may be connected to
// `pristine` during the call.
void BenchServer::FreshCopy(const std::string& pristine, const std::string& work) const {
  Drop(work);
  Admin("create database " + work + " template " + pristine + " strategy file_copy");
}

void BenchServer::Drop(const std::string& database) const {
  // A missing database is no error, and force ends sessions still connected, which would otherwise
  // make the drop fail.
  Admin("drop database if exists " + database + " with (force)");
}

std::string BenchServer::Digest(const std::string& database) const {
  std::unique_ptr<PGconn, void (*)(PGconn*)> db(PQconnectdb(Libpq(database).c_str()), PQfinish);
  if (PQstatus(db.get()) != CONNECTION_OK)
    throw std::runtime_error("bench server: " + std::string(PQerrorMessage(db.get())));
  // A sum of each row's 64-bit hash: the same rows give the same figure in any order.
  const char* sql =
      "select (select count(*) || ':' || sum(hashtextextended(r::text, 0)) from ar r) || ' ' || "
      "(select count(*) || ':' || sum(hashtextextended(r::text, 0)) from armonthly r)";
  PGresult* result = PQexec(db.get(), sql);
  // If either table is empty its sum is null, which makes the whole concatenation null and the
  // text empty. That throws below, just as a failed query does.
  std::string digest = PQresultStatus(result) == PGRES_TUPLES_OK ? PQgetvalue(result, 0, 0) : "";
  PQclear(result);
  if (digest.empty()) throw std::runtime_error("bench server: " + std::string(PQerrorMessage(db.get())));
  return digest;
}

void RunOnServer(const std::string& odbc, const std::filesystem::path& dir, std::int32_t startDate,
                 std::int64_t cutoffDate) {
  std::filesystem::create_directories(dir);
  // The working directory belongs to the whole process, so a relative path used after this call
  // resolves inside `dir`.
  std::filesystem::current_path(dir);
  recalc::RunParameters parameters{ledger::RunMode::AllAccounts, startDate, static_cast<double>(cutoffDate),
                                   0};
  recalc::WindowState state;
  state.runMode = ledger::RunMode::AllAccounts;
  recalc::GoLocals locals;
  QuietOperator op;
  recalc::RunOptions options;
  options.openBackend = ledger::BackendOf(ledger::StoreChoice{odbc, odbc});
  const recalc::RunReport report = recalc::RunRecalculation(parameters, state, locals, op, options);
  // Finishing is not enough: a run that reports rows changed elsewhere is rejected too, because
  // its result would not be its own work alone.
  if (report.outcome != recalc::RunOutcome::Done || !report.changedElsewhere.empty())
    throw std::runtime_error("the run on the server did not finish alone: " + op.messages);
}

}  // namespace quellat::bench
