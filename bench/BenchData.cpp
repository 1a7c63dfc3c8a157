#include "bench/BenchData.h"

#include <sqlite3.h>

#include <fstream>
#include <stdexcept>

#include "bench/ChildProcess.h"

namespace quellat::bench {
namespace {

constexpr int kFirstYear = 2016;  // the demo ledger's first month is January 2016
const char* const kFiles[] = {"master2.mdb", "daily.mdb"};
const char* const kCompleteStamp = "complete";

std::string MonthText(int monthIndex) {
  const int year = kFirstYear + monthIndex / 12;
  const int month = monthIndex % 12 + 1;
  return std::to_string(year * 100 + month);
}

DateRange Range(int firstMonth, int lastMonth) {
  DateRange range;
  range.startTyped = MonthText(firstMonth) + "00";
  range.cutoffTyped = MonthText(lastMonth) + "31";
  range.start = std::stoi(range.startTyped);
  range.cutoff = std::stoll(MonthText(lastMonth) + "32");
  return range;
}

}  // namespace

DateRange FullHistory(const DataSize& size) { return Range(0, size.months - 1); }

DateRange LastMonths(const DataSize& size, int months) {
  return Range(size.months > months ? size.months - months : 0, size.months - 1);
}

bool MakeData(const std::string& demoProgram, const std::filesystem::path& dir, const DataSize& size) {
  if (std::filesystem::exists(dir / kCompleteStamp)) return false;
  std::filesystem::remove_all(dir);
  const ChildResult made = RunChild({demoProgram, dir.string(), "--members", std::to_string(size.members),
                                     "--months", std::to_string(size.months), "--seed",
                                     std::to_string(size.seed)});
  if (made.exitCode != 0)
    throw std::runtime_error("quellat-demo failed: " + made.errorOutput);
  std::ofstream(dir / kCompleteStamp) << "made by quellat-demo\n";
  return true;
}

void FreshCopy(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::remove_all(to);
  std::filesystem::create_directories(to);
  for (const char* file : kFiles)
    std::filesystem::copy_file(from / file, to / file);
}

RangeCounts CountRange(const std::filesystem::path& dir, const DateRange& range) {
  sqlite3* db = nullptr;
  const std::string daily = (dir / "daily.mdb").string();
  if (sqlite3_open_v2(daily.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + daily);
  }
  const std::string master = (dir / "master2.mdb").string();
  const std::string sql =
      "attach database '" + master + "' as m; "
      "select count(*), sum(architnum = 'BALFWD') from armonthly where architdate between " +
      std::to_string(range.start) + " and " + std::to_string(range.cutoff) +
      " and armemberacctnum in (select acctnumber from m.ar where acctnumber >= 1)";
  RangeCounts counts;
  auto take = [](void* out, int, char** values, char**) {
    auto* c = static_cast<RangeCounts*>(out);
    c->entries = values[0] ? std::stoll(values[0]) : 0;
    c->balanceForwards = values[1] ? std::stoll(values[1]) : 0;
    return 0;
  };
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), take, &counts, &error) != SQLITE_OK) {
    const std::string message = error ? error : "unknown";
    sqlite3_free(error);
    sqlite3_close(db);
    throw std::runtime_error("cannot count the entries: " + message);
  }
  sqlite3_close(db);
  return counts;
}

}  // namespace quellat::bench
