// quellat-bench: times the all-accounts recalculation against the plain one-pass floor on
// demo files laid out as monthly processing writes them, checks that both leave the same
// rows, and prints time, entries per second and peak memory of each.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>

#include "bench/BenchData.h"
#include "bench/BenchReport.h"
#include "bench/ChildProcess.h"
#include "bench/FileDigest.h"
#include "bench/FloorRun.h"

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
  std::string variants = "abdr";
  // A child's own work: "floor", on the files in childDir.
  std::string childMode;
  std::string childDir;
  std::string childStart;
  std::string childCutoff;
};

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

// One kind of measured run: how to start it on a working copy and which floor it must match.
struct Variant {
  std::string key;
  std::string label;
  DateRange range;
  enum class Kind { CommandLine, Floor, Window } kind;
  std::string floorKey;  // the variant whose files this one must leave; empty for the floor
  bool again = false;    // measured on the files its own first, unmeasured run left
};

#ifdef QUELLAT_BENCH_WINDOW
bool WindowRunAvailable() { return true; }
#else
bool WindowRunAvailable() { return false; }
#endif

std::vector<std::string> CommandOf(const Variant& variant, const fs::path& work) {
  const DateRange& range = variant.range;
  switch (variant.kind) {
    case Variant::Kind::CommandLine:
      return {QUELLAT_RECALC, "-C", work.string(), "--mode", "all", "--start", range.startTyped,
              "--cutoff", range.cutoffTyped};
    case Variant::Kind::Window:
#ifdef QUELLAT_BENCH_WINDOW
      return {QUELLAT_BENCH_WINDOW, work.string(), std::to_string(range.start),
              std::to_string(range.cutoff)};
#else
      throw std::logic_error("built without the window");
#endif
    case Variant::Kind::Floor:
      break;
  }
  return {SelfPath(), "--child", "floor", "--dir", work.string(), "--start", range.startTyped,
          "--cutoff", range.cutoffTyped};
}

// Runs every variant `runs` times on fresh copies of `pristine`, round by round so that
// the machine's moods fall on all of them alike, and checks each result against its floor.
std::map<std::string, Measured> MeasureSize(const std::vector<Variant>& variants,
                                           const fs::path& pristine, const fs::path& work,
                                           int runs) {
  std::map<std::string, Measured> measured;
  std::map<std::string, FilesDigest> floors;
  for (int round = 1; round <= runs; ++round) {
    for (const Variant& variant : variants) {
      FreshCopy(pristine, work);
      std::vector<std::string> environment;
      if (variant.kind == Variant::Kind::Window) environment.push_back("QT_QPA_PLATFORM=offscreen");
      auto run = [&] {
        ChildResult result = RunChild(CommandOf(variant, work), environment);
        if (result.exitCode != 0)
          throw std::runtime_error(variant.label + " failed (exit " +
                                   std::to_string(result.exitCode) + "): " + result.errorOutput);
        return result;
      };
      if (variant.again) run();
      const ChildResult result = run();
      Measured& m = measured[variant.key];
      m.label = variant.label;
      m.range = variant.range;
      m.runs.push_back(result);

      FilesDigest digest = DigestFiles(work);
      const std::string& against = variant.floorKey.empty() ? variant.key : variant.floorKey;
      auto floor = floors.find(against);
      if (floor == floors.end()) {
        if (!variant.floorKey.empty())
          throw std::logic_error("the floor " + against + " must be measured before " + variant.key);
        floors.emplace(variant.key, std::move(digest));
      } else {
        const std::string differences = Differences(floor->second, digest);
        if (!differences.empty()) m.differences.push_back(differences);
      }
      std::cerr << "  " << variant.label << ", run " << round << ": "
                << FormatSeconds(result.seconds) << " s\n";
    }
  }
  fs::remove_all(work);
  return measured;
}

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
  std::cerr << "quellat-bench: no child mode " << options.childMode << "\n";
  return 2;
}

int Bench(Options options) {
  if (options.smoke) {
    options.size = {30, 24, 1};
    options.runs = 1;
    options.variants = "ad";
  } else if (options.quick) {
    options.size.members = 2000;
  }
  const fs::path scratch = options.scratch.empty() ? fs::current_path() / "bench-scratch"
                                                   : fs::path(options.scratch);
  fs::create_directories(scratch);
  // The memory comparison: the same history for a tenth of the members.
  DataSize small = options.size;
  small.members = std::max(1, options.size.members / 10);
  const bool compareMemory = !options.smoke && small.members < options.size.members;

  // Only these folders of the scratch folder are the benchmark's, and only they are removed.
  auto dataDir = [&](const DataSize& size) {
    return scratch / ("quellat-bench-data-" + std::to_string(size.members) + "x" +
                      std::to_string(size.months) + "-seed" + std::to_string(size.seed));
  };
  const fs::path work = scratch / "quellat-bench-work";
  std::vector<DataSize> sizes{options.size};
  if (compareMemory) sizes.push_back(small);
  for (const DataSize& size : sizes) {
    std::cerr << "quellat-bench: data of " << size.members << " members x " << size.months
              << " months in " << dataDir(size) << "\n";
    if (!MakeData(QUELLAT_DEMO, dataDir(size), size)) std::cerr << "  (made by an earlier run)\n";
  }

  Report report;
  report.size = options.size;
  report.small = small;
  report.runs = options.runs;
  const RangeCounts full = CountRange(dataDir(options.size), FullHistory(options.size));
  report.fullEntries = full.entries;
  report.fullBalanceForwards = full.balanceForwards;
  report.typicalEntries = CountRange(dataDir(options.size), LastMonths(options.size, 12)).entries;
  report.windowAvailable = WindowRunAvailable();
  report.smoke = options.smoke;

  report.main = MeasureSize(VariantsFor(options.size, options.variants, true), dataDir(options.size),
                            work, options.runs);
  if (compareMemory) {
    report.smallEntries = CountRange(dataDir(small), FullHistory(small)).entries;
    report.smallRuns =
        MeasureSize(VariantsFor(small, options.variants, false), dataDir(small), work, options.runs);
  }
  PrintReport(std::cout, report);

  if (!options.keepData) {
    for (const DataSize& size : sizes) fs::remove_all(dataDir(size));
    std::error_code notEmpty;  // a folder that holds more than ours stays
    fs::remove(scratch, notEmpty);
  }
  return report.AllIdentical() ? 0 : 1;
}

}  // namespace
}  // namespace quellat::bench

int main(int argc, char** argv) {
  quellat::bench::Options options;
  CLI::App app{"Times the all-accounts recalculation (a), a typical last-12-months run (b), "
               "the plain one-pass floor (c) and the window's batch run (d) on demo files, "
               "and checks that each leaves the same rows as the floor.",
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
                 "which of a, b, d and r (a run again on its own result) to measure beside the floor")
      ->capture_default_str();
  app.add_option("--scratch", options.scratch,
                 "folder for the data and the working copies (default ./bench-scratch)");
  app.add_flag("--keep-data", options.keepData, "keep the demo files, for the next run to reuse");
  app.add_flag("--smoke", options.smoke,
               "30 members x 24 months, the floor, (a) and (d) once: checks that they agree");
  app.add_option("--child", options.childMode)->group("");
  app.add_option("--dir", options.childDir)->group("");
  app.add_option("--start", options.childStart)->group("");
  app.add_option("--cutoff", options.childCutoff)->group("");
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
