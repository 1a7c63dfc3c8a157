// quellat-bench: times the all-accounts recalculation against the plain one-pass floor on
// demo files laid out as monthly processing writes them, checks that both leave the same
// rows, and prints time, entries per second and peak memory of each.
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>

#include "bench/BenchData.h"
#include "bench/BenchReport.h"
#include "bench/ChildProcess.h"
#include "bench/FileDigest.h"
#include "bench/FloorRun.h"
#include "bench/PgFloorRun.h"
#include "bench/ServerRuns.h"
#include "bench/WriterBeside.h"
#include "ledger/Journal.h"

namespace quellat::bench {
namespace {

namespace fs = std::filesystem;

struct Options {
  DataSize size;
  int runs = 3;
  bool quick = false;
  bool smoke = false;
  bool keepData = false;
  std::string scratch;
  std::string variants = "abdrwnpt";
  std::string modes = "wal,delete";  // the journal modes of the files measured
  // A child's own work, on the files in childDir: "floor", or "writer" beside a run.
  std::string childMode;
  std::string childDir;
  std::string childStart;
  std::string childCutoff;
  std::string childDatabase;  // on the server, for the children of (e) and (f)
};

// This very program, for its children (the floor, the writer), even once another build
// in the tree has replaced or removed its file: the kernel keeps it here while it runs.
std::string SelfPath() { return "/proc/" + std::to_string(getpid()) + "/exe"; }

// The measured programs, copied once at the start: a build in the same tree during the
// benchmark's minutes must not change the program between rounds, or remove it.
struct Programs {
  std::string recalc;
  std::string window;
};

Programs CopyPrograms(const fs::path& dir) {
  fs::create_directories(dir);
  auto copy = [&](const std::string& program) {
    const fs::path to = dir / fs::path(program).filename();
    fs::copy_file(program, to, fs::copy_options::overwrite_existing);
    return to.string();
  };
  Programs programs;
  programs.recalc = copy(QUELLAT_RECALC);
#ifdef QUELLAT_BENCH_WINDOW
  programs.window = copy(QUELLAT_BENCH_WINDOW);
#endif
  return programs;
}

// One kind of measured run: how to start it on a working copy and which floor it must match.
struct Variant {
  std::string key;
  std::string label;
  DateRange range;
  enum class Kind { CommandLine, Floor, Window } kind;
  std::string floorKey;       // the variant whose files this one must leave; empty for the floor
  bool again = false;         // measured on the files its own first, unmeasured run left
  bool besideWriter = false;  // another program writes both files all through the run
  bool withoutIndex = false;  // on a copy whose ledger has no member index
  bool preview = false;       // --preview: must leave the files as they were and no journal
  bool report = false;        // --report and --report-entries into the working copy
  // The writer's rows are in its files; a preview's files are the data's own.
  bool Compared() const { return !besideWriter && !preview; }
};

// The report files of (t), beside the billing files of its working copy.
constexpr const char* kReportFile = "report.csv";
constexpr const char* kEntriesReportFile = "report-entries.csv";

#ifdef QUELLAT_BENCH_WINDOW
bool WindowRunAvailable() { return true; }
#else
bool WindowRunAvailable() { return false; }
#endif

std::vector<std::string> CommandOf(const Variant& variant, const Programs& programs, const fs::path& work) {
  const DateRange& range = variant.range;
  switch (variant.kind) {
    case Variant::Kind::CommandLine: {
      std::vector<std::string> command = {programs.recalc,  "-C",       work.string(),
                                          "--mode",         "all",      "--start",
                                          range.startTyped, "--cutoff", range.cutoffTyped};
      if (variant.preview) command.push_back("--preview");
      if (variant.report)
        command.insert(command.end(), {"--report", (work / kReportFile).string(), "--report-entries",
                                       (work / kEntriesReportFile).string()});
      return command;
    }
    case Variant::Kind::Window:
      if (programs.window.empty()) throw std::logic_error("built without the window");
      return {programs.window, work.string(), std::to_string(range.start), std::to_string(range.cutoff)};
    case Variant::Kind::Floor: break;
  }
  return {SelfPath(), "--child",        "floor",    "--dir",          work.string(),
          "--start",  range.startTyped, "--cutoff", range.cutoffTyped};
}

// The journal a run left: all its batches applied; on its own result, none added; and
// changes of just the rows its floor changed.
void CheckJournal(const Variant& variant, const JournalFigures* first, const JournalFigures& journal,
                  Measured& m) {
  if (!journal.exists) {
    m.failures.push_back("left no journal");
    return;
  }
  if (journal.pendingBatches != 0)
    m.failures.push_back(std::to_string(journal.pendingBatches) +
                         " batches journaled and never marked applied");
  if (first && (journal.changes != first->changes || journal.rows != first->rows))
    m.failures.push_back("journaled " + std::to_string(journal.changes - first->changes) +
                         " batches on its own result, where there is nothing to change");
  const JournalFigures& ofChanges = first ? *first : journal;
  if (variant.Compared() && m.floorRowsChanged >= 0 && ofChanges.rows != m.floorRowsChanged)
    m.failures.push_back("journaled changes of " + std::to_string(ofChanges.rows) +
                         " rows where the floor changed " + std::to_string(m.floorRowsChanged));
}

std::size_t CountLines(const fs::path& file) {
  std::ifstream in(file);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

// Every write of the writer is found in the files after the run, and none gave up.
void CheckWriter(const WriterFigures& writer, Measured& m) {
  if (writer.Writes() == 0) m.failures.push_back("the writer wrote nothing during the run");
  if (writer.failed != 0)
    m.failures.push_back("the writer gave up " + std::to_string(writer.failed) +
                         " transactions, the first: " + writer.firstError);
  if (writer.salesFound != writer.sales || !writer.salesTotalFound)
    m.failures.push_back("the writer posted " + std::to_string(writer.sales) + " sales, " +
                         std::to_string(writer.salesFound) + " found after the run" +
                         (writer.salesTotalFound ? "" : ", with another sum of totals"));
  if (writer.editsFound != writer.editedRows)
    m.failures.push_back(std::to_string(writer.editedRows - writer.editsFound) + " of the " +
                         std::to_string(writer.editedRows) + " ar rows the writer edited lost its last edit");
}

// Runs every variant `runs` times on fresh copies of `pristine`, round by round so that
// the machine's moods fall on all of them alike, and checks each result against its floor.
std::map<std::string, Measured> MeasureSize(const std::vector<Variant>& variants, const Programs& programs,
                                            const fs::path& pristine, const fs::path& work, int runs) {
  std::map<std::string, Measured> measured;
  std::map<std::string, FilesDigest> floors;
  std::map<std::string, std::int64_t> floorRowsChanged;
  const FilesDigest before = DigestFiles(pristine);
  for (int round = 1; round <= runs; ++round) {
    for (const Variant& variant : variants) {
      FreshCopy(pristine, work);
      if (variant.withoutIndex) DropLedgerIndex(work);
      std::vector<std::string> environment;
      if (variant.kind == Variant::Kind::Window) environment.push_back("QT_QPA_PLATFORM=offscreen");
      auto run = [&] {
        ChildResult result = RunChild(CommandOf(variant, programs, work), environment);
        if (result.exitCode != 0)
          throw std::runtime_error(variant.label + " failed (exit " + std::to_string(result.exitCode) +
                                   "): " + result.errorOutput);
        return result;
      };
      std::optional<JournalFigures> first;
      if (variant.again) {
        run();
        first = ReadJournal(work);
      }
      std::optional<WriterBeside> writer;
      if (variant.besideWriter) writer.emplace(SelfPath(), work, variant.range);
      const ChildResult result = run();
      Measured& m = measured[variant.key];
      m.label = variant.label;
      m.range = variant.range;
      m.compared = variant.Compared();
      m.runs.push_back(result);
      if (writer) {
        m.writers.push_back(writer->Finish());
        CheckWriter(m.writers.back(), m);
      }

      const std::string& against = variant.floorKey.empty() ? variant.key : variant.floorKey;
      if (variant.preview) {
        if (!Differences(DigestFiles(work), before).empty())
          m.failures.push_back("the preview changed the files");
        if (fs::exists(work / ledger::kJournalFile)) m.failures.push_back("the preview left a journal");
      } else if (variant.kind != Variant::Kind::Floor) {
        if (floorRowsChanged.count(against)) m.floorRowsChanged = floorRowsChanged[against];
        m.journals.push_back(ReadJournal(work));
        if (first) m.firstJournals.push_back(*first);
        CheckJournal(variant, first ? &*first : nullptr, m.journals.back(), m);
      }
      if (variant.report && CountLines(work / kReportFile) !=
                                static_cast<std::size_t>(CountRange(pristine, variant.range).members) + 1)
        m.failures.push_back("the report does not hold one line per member");
      if (variant.withoutIndex && result.errorOutput.find("has no index on armonthly") == std::string::npos)
        m.failures.push_back("the run did not tell that the ledger has no index");

      if (variant.Compared()) {
        FilesDigest digest = DigestFiles(work);
        auto floor = floors.find(against);
        if (floor == floors.end()) {
          if (!variant.floorKey.empty())
            throw std::logic_error("the floor " + against + " must be measured before " + variant.key);
          floorRowsChanged[variant.key] = RowsChanged(before, digest);
          floors.emplace(variant.key, std::move(digest));
        } else {
          const std::string differences = Differences(floor->second, digest);
          if (!differences.empty()) m.differences.push_back(differences);
        }
      }
      std::cerr << "  " << variant.label << ", run " << round << ": " << FormatSeconds(result.seconds)
                << " s\n";
    }
  }
  fs::remove_all(work);
  return measured;
}

// (f) and (e) on the server: each round a fresh copy of `pristine` for each, (e) checked
// against (f) row by row and by its journal, as the runs on the files are.
std::map<std::string, Measured> MeasureServer(const BenchServer& server, const DataSize& size,
                                              const std::string& pristine, const fs::path& work, int runs) {
  const DateRange range = FullHistory(size);
  const std::string database = "quellat_bench_work";
  std::map<std::string, Measured> measured;
  Measured& floor = measured["f"];
  floor.label = "(f) floor in libpq, on the server";
  Measured& run = measured["e"];
  run.label = "(e) batch run through ODBC, server";
  for (Measured* m : {&floor, &run}) m->range = range;
  const Variant variant{"e", run.label, range, Variant::Kind::CommandLine, "f"};
  for (int round = 1; round <= runs; ++round) {
    std::string floorDigest;
    for (Measured* m : {&floor, &run}) {
      const bool isFloor = m == &floor;
      server.FreshCopy(pristine, database);
      fs::remove_all(work);
      std::vector<std::string> command = {SelfPath(),    "--child",        isFloor ? "pgfloor" : "serverrun",
                                          "--db",        database,         "--dir",
                                          work.string(), "--start",        range.startTyped,
                                          "--cutoff",    range.cutoffTyped};
      const ChildResult result = RunChild(command);
      if (result.exitCode != 0)
        throw std::runtime_error(m->label + " failed (exit " + std::to_string(result.exitCode) +
                                 "): " + result.errorOutput);
      m->runs.push_back(result);
      const std::string digest = server.Digest(database);
      if (isFloor) {
        floorDigest = digest;
      } else {
        if (digest != floorDigest)
          m->differences.push_back("ar and armonthly hash to " + digest + ", the floor's to " + floorDigest);
        m->journals.push_back(ReadServerJournal(server.Odbc(database)));
        CheckJournal(variant, nullptr, m->journals.back(), *m);
      }
      std::cerr << "  " << m->label << ", run " << round << ": " << FormatSeconds(result.seconds) << " s\n";
    }
  }
  server.Drop(database);
  fs::remove_all(work);
  return measured;
}

// The variants at `size`; the memory comparison's smaller size (withTypical false) takes
// only the floor, (a) and (d).
std::vector<Variant> VariantsFor(const DataSize& size, const std::string& wanted, bool withTypical) {
  const DateRange full = FullHistory(size);
  const DateRange typical = LastMonths(size, 12);
  auto want = [&](char key) { return wanted.find(key) != std::string::npos; };
  std::vector<Variant> variants;
  // Each floor goes first: the runs after it are checked against its files.
  variants.push_back({"c", "(c) floor, full history", full, Variant::Kind::Floor, ""});
  if (want('a'))
    variants.push_back({"a", "(a) batch run, full history", full, Variant::Kind::CommandLine, "c"});
  if (want('d') && WindowRunAvailable())
    variants.push_back({"d", "(d) window batch run, full history", full, Variant::Kind::Window, "c"});
  if (withTypical && want('r'))
    variants.push_back({"r", "(a) again, on its own result", full, Variant::Kind::CommandLine, "c", true});
  if (withTypical && want('w')) {
    Variant beside{"w", "(w) batch run beside a writer", full, Variant::Kind::CommandLine, "c"};
    beside.besideWriter = true;
    variants.push_back(beside);
  }
  if (withTypical && want('n')) {
    Variant unindexed{"n", "(n) batch run without the index", full, Variant::Kind::CommandLine, "c"};
    unindexed.withoutIndex = true;
    variants.push_back(unindexed);
  }
  if (withTypical && want('p')) {
    Variant preview{"p", "(p) preview of (a)", full, Variant::Kind::CommandLine, ""};
    preview.preview = true;
    variants.push_back(preview);
  }
  if (withTypical && want('t')) {
    Variant reported{"t", "(t) (a) with both reports", full, Variant::Kind::CommandLine, "c"};
    reported.report = true;
    variants.push_back(reported);
  }
  if (withTypical && want('b')) {
    variants.push_back({"c12", "(c) floor, last 12 months", typical, Variant::Kind::Floor, ""});
    variants.push_back({"b", "(b) typical run, last 12 months", typical, Variant::Kind::CommandLine, "c12"});
  }
  return variants;
}

int RunChildMode(const Options& options) {
  const std::int32_t start = std::stoi(options.childStart);
  // As the dialogue does: the cutoff's day becomes 32, the end of its month.
  const std::int64_t cutoff = std::stoll(options.childCutoff) / 100 * 100 + 32;
  if (options.childMode == "floor") {
    RunFloor(options.childDir, start, cutoff);
    return 0;
  }
  if (options.childMode == "writer") return RunWriter(options.childDir, cutoff);
  if (options.childMode == "pgfloor") {
    RunPgFloor(BenchServer().Libpq(options.childDatabase), start, cutoff);
    return 0;
  }
  if (options.childMode == "serverrun") {
    RunOnServer(BenchServer().Odbc(options.childDatabase), options.childDir, start, cutoff);
    return 0;
  }
  std::cerr << "quellat-bench: no child mode " << options.childMode << "\n";
  return 2;
}

int Bench(Options options) {
  if (options.smoke) {
    options.size = {30, 24, 1};
    options.runs = 1;
    options.variants = "adrwnpt";
  } else if (options.quick) {
    options.size.members = 2000;
  }
  const fs::path scratch =
      options.scratch.empty() ? fs::current_path() / "bench-scratch" : fs::path(options.scratch);
  fs::create_directories(scratch);
  // The memory comparison: the same history for a tenth of the members.
  DataSize small = options.size;
  small.members = std::max(1, options.size.members / 10);
  const bool compareMemory = !options.smoke && small.members < options.size.members;

  std::vector<std::string> modes;
  for (const char* mode : kJournalModes)
    if (options.modes.find(mode) != std::string::npos) modes.push_back(mode);
  if (modes.empty()) throw std::runtime_error("--modes names neither wal nor delete");

  // Only these folders of the scratch folder are the benchmark's, and only they are removed.
  auto dataDir = [&](const DataSize& size, const std::string& mode) {
    return scratch / ("quellat-bench-data-" + std::to_string(size.members) + "x" +
                      std::to_string(size.months) + "-seed" + std::to_string(size.seed) + "-" + mode);
  };
  const fs::path work = scratch / "quellat-bench-work";
  std::vector<DataSize> sizes{options.size};
  if (compareMemory) sizes.push_back(small);
  for (const std::string& mode : modes)
    for (const DataSize& size : sizes) {
      std::cerr << "quellat-bench: data of " << size.members << " members x " << size.months << " months in "
                << dataDir(size, mode) << "\n";
      if (!MakeData(QUELLAT_DEMO, dataDir(size, mode), size, mode))
        std::cerr << "  (made by an earlier run)\n";
    }

  Report report;
  report.size = options.size;
  report.small = small;
  report.runs = options.runs;
  report.windowAvailable = WindowRunAvailable();
  report.smoke = options.smoke;

  const fs::path programsDir = scratch / "quellat-bench-programs";
  const Programs programs = CopyPrograms(programsDir);
  for (const std::string& mode : modes) {
    std::cerr << "quellat-bench: " << mode << " files\n";
    ModeRuns& runs = report.modes.emplace_back();
    runs.mode = mode;
    const RangeCounts full = CountRange(dataDir(options.size, mode), FullHistory(options.size));
    runs.fullEntries = full.entries;
    runs.fullBalanceForwards = full.balanceForwards;
    runs.typicalEntries = CountRange(dataDir(options.size, mode), LastMonths(options.size, 12)).entries;
    runs.main = MeasureSize(VariantsFor(options.size, options.variants, true), programs,
                            dataDir(options.size, mode), work, options.runs);
    if (compareMemory) {
      runs.smallEntries = CountRange(dataDir(small, mode), FullHistory(small)).entries;
      runs.smallRuns = MeasureSize(VariantsFor(small, options.variants, false), programs,
                                   dataDir(small, mode), work, options.runs);
    }
  }
  if (options.variants.find('e') != std::string::npos) {
    const BenchServer server;
    for (const DataSize& size : sizes) {
      std::cerr << "quellat-bench: the same data on the server\n";
      const std::string pristine = server.MakeData(QUELLAT_DEMO, size);
      std::map<std::string, Measured> runs = MeasureServer(server, size, pristine, work, options.runs);
      server.Drop(pristine);
      (size.members == options.size.members ? report.server : report.serverSmall).merge(runs);
    }
  }
  fs::remove_all(programsDir);
  PrintReport(std::cout, report);

  if (!options.keepData) {
    for (const std::string& mode : modes)
      for (const DataSize& size : sizes) fs::remove_all(dataDir(size, mode));
    std::error_code notEmpty;  // a folder that holds more than ours stays
    fs::remove(scratch, notEmpty);
  }
  return report.AllPassed() ? 0 : 1;
}

}  // namespace
}  // namespace quellat::bench

int main(int argc, char** argv) {
  quellat::bench::Options options;
  CLI::App app{
      "Times the all-accounts recalculation (a), a typical last-12-months run (b), "
      "the plain one-pass floor (c), the window's batch run (d), (a) beside another "
      "program writing both files (w), (a) on a ledger without its index (n), a preview "
      "(p) and (a) writing both change reports (t) on demo files, and checks that each leaves the same rows "
      "as the floor (w: that "
      "every write of the other program is kept) and what each journals.",
      "quellat-bench"};
  app.add_option("--members", options.size.members, "member accounts of the data")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  app.add_option("--months", options.size.months, "months of ledger from January 2016")
      ->check(CLI::Range(1, 1200))
      ->capture_default_str();
  app.add_option("--seed", options.size.seed, "seed of the demo data")->capture_default_str();
  app.add_option("--runs", options.runs, "measured runs of each variant; the median is told")
      ->check(CLI::Range(1, 100))
      ->capture_default_str();
  app.add_flag("--quick", options.quick, "2,000 members instead of 20,000");
  app.add_option("--variants", options.variants,
                 "which of a, b, d, r (a run again on its own result), w (beside a writer), n "
                 "(without the index), p (preview), t (with reports) and e (the batch run on a "
                 "PostgreSQL server through ODBC, beside its libpq floor f; needs QUELLAT_TEST_PG) "
                 "to measure beside the floor")
      ->capture_default_str();
  app.add_option("--modes", options.modes,
                 "the journal modes of the files to measure: wal, delete (the rollback journal), or both")
      ->capture_default_str();
  app.add_option("--scratch", options.scratch,
                 "folder for the data and the working copies (default ./bench-scratch)");
  app.add_flag("--keep-data", options.keepData, "keep the demo files, for the next run to reuse");
  app.add_flag("--smoke", options.smoke,
               "30 members x 24 months, the floor, (a), (d), (r), (w), (n), (p) and (t) once: "
               "checks that they agree");
  app.add_option("--child", options.childMode)->group("");
  app.add_option("--dir", options.childDir)->group("");
  app.add_option("--start", options.childStart)->group("");
  app.add_option("--cutoff", options.childCutoff)->group("");
  app.add_option("--db", options.childDatabase)->group("");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : 2;
  }
  try {
    if (!options.childMode.empty()) return quellat::bench::RunChildMode(options);
    return quellat::bench::Bench(options);
  } catch (const std::exception& error) {
    std::cerr << "quellat-bench: " << error.what() << "\n";
    return 3;
  }
}
