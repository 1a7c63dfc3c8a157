// quellat-demo DIR [--members N] [--months M] [--seed S] [--journal-mode wal|delete]: writes a new pair of
// demo billing files into DIR; with --master-db CONN --daily-db CONN instead of DIR, the same tables into
// those databases (ODBC connection texts). Exit 0 made, 1 refused or failed, 2 usage.

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdint>
#include <iostream>
#include <string>

#include "demo/DemoData.h"
#include "demo/DemoServer.h"

namespace {

// 9612 as "9,612": the summary reads the same whatever the locale.
std::string WithThousands(std::int64_t value) {
  // Commas go in from the right, so a position already passed does not shift: 1234567 gets one at
  // 4, then at 1, and reads "1,234,567". The loop's lower bound is 1 for a negative number, else
  // "-612" would become "-,612".
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > (digits[0] == '-' ? 1 : 0); at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

// The option's own conversion takes "-1", or a number past the range, as the largest seed.
std::string SeedProblem(const std::string& text) {
  // from_chars takes no sign for an unsigned type and reports a number past the range. It stops
  // quietly at the first character that is no digit, so "12x" is refused only because `end` falls
  // short of the text's end.
  std::uint64_t seed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
  if (error == std::errc() && end == text.data() + text.size()) return "";
  return "the seed must be a whole number from 0 to 18446744073709551615, not " + text;
}

}  // namespace

int main(int argc, char** argv) {
  namespace demo = quellat::demo;
  CLI::App app{
      "Writes demo billing files master2.mdb and daily.mdb into DIR; never "
      "overwrites them. The ledger starts in January " +
          std::to_string(demo::kFirstYear) + ".",
      "quellat-demo"};
  std::string dir;
  demo::DemoSize size;
  std::string masterDb;
  std::string dailyDb;
  app.set_version_flag("--version", "quellat-demo " QUELLAT_VERSION);
  CLI::Option* dirOption = app.add_option("DIR", dir, "Directory for the two files; created if missing");
  CLI::Option* masterOption =
      app.add_option("--master-db", masterDb,
                     "ODBC connection text of the database for table ar, instead of DIR")
          ->excludes(dirOption);
  app.add_option("--daily-db", dailyDb,
                 "ODBC connection text of the database for table armonthly (may be "
                 "the same as --master-db)")
      ->excludes(dirOption)
      ->needs(masterOption);
  // needs() works one way, so the pair is tied from both sides; this half has to wait until
  // --daily-db is defined.
  masterOption->needs(app.get_option("--daily-db"));
  app.add_option("--members", size.members, "Member accounts to make")
      ->check(CLI::Range(1, demo::kMaxMembers))
      ->capture_default_str();
  app.add_option("--months", size.months, "Months of ledger entries to make")
      ->check(CLI::Range(1, demo::kMaxMonths))
      ->capture_default_str();
  app.add_option("--seed", size.seed, "Seed of the random draws; the same seed gives the same data")
      ->check(CLI::Validator(SeedProblem, "0 to 18446744073709551615"))
      ->capture_default_str();
  std::string journalMode = "wal";
  app.add_option("--journal-mode", journalMode,
                 "Journal mode of the files: wal, or delete (SQLite's default rollback journal)")
      ->check(CLI::IsMember({"wal", "delete"}))
      ->excludes(masterOption)
      ->capture_default_str();
  try {
    app.parse(argc, argv);
    // DIR cannot be marked as required, because the two connection texts may stand in for it.
    // Thrown inside the try block, the error is printed and turned into an exit code like the
    // parser's own.
    if (dir.empty() && masterDb.empty()) throw CLI::RequiredError("DIR");
  } catch (const CLI::ParseError& e) {
    // Help and the version arrive here as ParseError too, with exit code 0. The parser has its own
    // number for each kind of error; all of them become 2.
    return app.exit(e) == 0 ? 0 : 2;
  }

  try {
    const bool onServer = !masterDb.empty();
    const demo::DemoCounts counts =
        onServer ? demo::MakeDemoDataOnServer(masterDb, dailyDb, size)
                 : demo::MakeDemoData(
                       dir, size,
                       journalMode == "wal" ? demo::DemoJournalMode::Wal : demo::DemoJournalMode::Delete);
    // DIR and --master-db exclude each other, so `dir` is free to hold the summary's wording here,
    // and the connection texts stay out of the output.
    if (onServer) dir = "the databases";
    std::cout << "quellat-demo: " << WithThousands(counts.members) << " members, "
              << WithThousands(counts.entries) << " entries (" << WithThousands(counts.balanceForwardEntries)
              << " BALFWD) in " << dir << "\n";
  } catch (const demo::DemoError& e) {
    std::cerr << "quellat-demo: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
