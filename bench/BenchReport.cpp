/*
 * Turns the figures of the measured runs into the printed report and the verdict on them.
 * PrintReport goes through the journal modes, then the server's runs, and for each prints the
 * table, the journals and, except in a smoke run, the ratios against their targets. Variants are
 * looked up by key, and one that was not measured drops its lines. The closing lines and
 * Report::AllPassed both read the differences and failures recorded during the runs. A missed
 * target is only printed and does not change the verdict.
 */
#include "bench/BenchReport.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace quellat::bench {
namespace {

// Takes its own copy, since sorting must not disturb the caller's order of rounds. No values give
// zero. For an even count the middle two are averaged, in whole numbers for an integer type: 3 and
// 4 give 3, while 3.0 and 4.0 give 3.5.
template <typename Value>
Value Median(std::vector<Value> values) {
  if (values.empty()) return Value{};
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The caller names Value, since it cannot be deduced from the arguments; the order of the items is
// kept.
template <typename Value, typename Item, typename Take>
std::vector<Value> Each(const std::vector<Item>& items, Take take) {
  std::vector<Value> values;
  for (const Item& item : items) values.push_back(take(item));
  return values;
}

std::string WithThousands(std::int64_t value) {
  std::string digits = std::to_string(value);
  // Commas go in from the right, so the positions still to come do not shift. For -123456 the
  // first goes in at 4, giving -123,456, and the loop stops at 1, before a comma could follow the
  // sign. The position is signed because it goes below zero for short numbers.
  for (int at = static_cast<int>(digits.size()) - 3; at > (digits[0] == '-' ? 1 : 0); at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

std::string Fixed(double value, int places) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", places, value);
  return text;
}

std::string Padded(const std::string& text, std::size_t width, bool right = true) {
  // A text too long for its column is printed whole and pushes the rest of its row to the right.
  // Returning here also keeps the unsigned subtraction below from wrapping round.
  if (text.size() >= width) return text;
  const std::string blanks(width - text.size(), ' ');
  return right ? blanks + text : text + blanks;
}

// The widths here must stay the same as those in PrintRow, or the headings no longer stand over
// their columns.
void PrintHeader(std::ostream& out) {
  out << Padded("", 38, false) << Padded("time s", 8) << Padded("entries/s", 12) << Padded("peak MiB", 10)
      << Padded("cpu s", 8) << Padded("/floor", 8) << "   runs (s)\n";
}

// Speed and the ratio to the floor both come from the median time: 480,000 entries in 2.5 s print
// as 192,000 a second. A null floor leaves the ratio column blank, as for the floors' own rows.
void PrintRow(std::ostream& out, const Measured& m, std::int64_t entries, const Measured* floor) {
  const double seconds = m.MedianSeconds();
  std::string runs;
  for (const ChildResult& run : m.runs) runs += (runs.empty() ? "" : " ") + FormatSeconds(run.seconds);
  out << Padded(m.label, 38, false) << Padded(FormatSeconds(seconds), 8)
      << Padded(WithThousands(static_cast<std::int64_t>(entries / seconds)), 12)
      << Padded(Fixed(m.MedianPeakKiB() / 1024.0, 1), 10) << Padded(FormatSeconds(m.MedianCpuSeconds()), 8)
      << Padded(floor ? Fixed(seconds / floor->MedianSeconds(), 2) : "", 8) << "   " << runs << "\n";
}

// The pointer leads into the map and holds only as long as the map does. Null means that the
// variant was not measured, which the callers take as normal.
const Measured* Find(const std::map<std::string, Measured>& measured, const std::string& key) {
  auto found = measured.find(key);
  return found == measured.end() ? nullptr : &found->second;
}

// Serves the files and the server alike, as keys that are not in the map print nothing. The key
// lists set the order of the rows, each floor ahead of the runs measured against it.
// typicalEntries matters only for c12 and b, so callers whose map has neither pass 0.
void PrintTable(std::ostream& out, const std::map<std::string, Measured>& measured, std::int64_t fullEntries,
                std::int64_t typicalEntries) {
  PrintHeader(out);
  const Measured* floor = Find(measured, "c");
  const Measured* typicalFloor = Find(measured, "c12");
  for (const char* key : {"c", "a", "d", "r", "w", "n", "p", "t"})
    if (const Measured* m = Find(measured, key))
      PrintRow(out, *m, fullEntries, key == std::string("c") ? nullptr : floor);
  const Measured* serverFloor = Find(measured, "f");
  for (const char* key : {"f", "e"})
    if (const Measured* m = Find(measured, key))
      PrintRow(out, *m, fullEntries, key == std::string("f") ? nullptr : serverFloor);
  for (const char* key : {"c12", "b"})
    if (const Measured* m = Find(measured, key))
      PrintRow(out, *m, typicalEntries, key == std::string("c12") ? nullptr : typicalFloor);
}

// They differ only when the printed value equals the target: 1.00 meets AtMost 1.00 but misses
// Below 1.00.
enum class Target { AtMost, Below };

// Judged on the value as printed, so that what is read is what is judged.
void PrintRatio(std::ostream& out, const std::string& name, double value, double target,
                const std::string& more = "", Target kind = Target::AtMost, int places = 2) {
  // With two places 1.204 is judged as 1.20 and meets a target of at most 1.20, while 1.206 is
  // judged as 1.21 and misses it.
  const std::string shown = Fixed(value, places);
  const double read = std::stod(shown);
  out << Padded(name, 46, false) << shown;
  const bool met = kind == Target::AtMost ? read <= target : read < target;
  // A target of 0 stands for none: the value is printed without a judgement.
  if (target > 0)
    out << (kind == Target::AtMost ? "   target at most " : "   target below ") << Fixed(target, places)
        << (met ? "   met" : "   MISSED");
  out << more << "\n";
}

// The ratio of two variants' medians, and the same round by round: the rounds run the
// variants one after the other, so a slow spell of a shared machine falls on both.
void PrintTimeRatio(std::ostream& out, const std::string& name, const Measured& over, const Measured& under,
                    double target, Target kind = Target::AtMost) {
  // Runs are paired by their index, which is the round, as each round adds one run to every
  // variant.
  std::string rounds;
  for (std::size_t i = 0; i < over.runs.size() && i < under.runs.size(); ++i)
    rounds += " " + Fixed(over.runs[i].seconds / under.runs[i].seconds, 2);
  // The ratio of the medians is what is judged; the rounds are there for the reader. Runs of 10,
  // 12 and 11 s over 8, 10 and 10 s give 11 / 10 = 1.10, with 1.25 1.20 1.10 by round. A single
  // round would only repeat the ratio, so it is left out.
  PrintRatio(out, name, over.MedianSeconds() / under.MedianSeconds(), target,
             over.runs.size() > 1 ? "   (by round:" + rounds + ")" : "", kind);
}

std::string Mebibytes(std::uintmax_t bytes) {
  return Fixed(static_cast<double>(bytes) / (1024.0 * 1024.0), 1);
}

// What each run journaled, as it left quellat-journal.db.
void PrintJournals(std::ostream& out, const std::map<std::string, Measured>& measured) {
  // Holds the heading back until there is a row to put under it, and the blank line at the end
  // likewise.
  bool any = false;
  // The floors and the preview are not in the list, since no journal is read for them.
  for (const char* key : {"a", "d", "r", "w", "n", "t", "b", "e"}) {
    const Measured* m = Find(measured, key);
    if (!m || m->journals.empty()) continue;
    if (!any)
      out << "journal: quellat-journal.db as each run leaves it, made by its first run in the "
             "folder (the batches applied, and the billing files' rows they hold; medians):\n";
    any = true;
    auto changes = [](const std::vector<JournalFigures>& journals) {
      return Median(Each<std::int64_t>(journals, [](const JournalFigures& j) { return j.changes; }));
    };
    const std::int64_t rows =
        Median(Each<std::int64_t>(m->journals, [](const JournalFigures& j) { return j.rows; }));
    const std::uintmax_t bytes =
        Median(Each<std::uintmax_t>(m->journals, [](const JournalFigures& j) { return j.bytes; }));
    out << Padded(m->label, 38, false) << Padded(WithThousands(changes(m->journals)), 12) << " batches"
        << " of" << Padded(WithThousands(rows), 10) << " rows" << Padded(Mebibytes(bytes), 8) << " MiB";
    // Only a variant run again on its own result has first journals. The journal keeps the batches
    // of both runs, so the second run's share is the difference: 40 after the first and 40 at the
    // end means 0 written, which meets the target. The failure itself is recorded round by round
    // in CheckJournal.
    if (!m->firstJournals.empty()) {
      const std::int64_t first = changes(m->firstJournals);
      const std::int64_t written = changes(m->journals) - first;
      out << "   after its first run " << WithThousands(first) << ": " << WithThousands(written)
          << " written, target none" << (written == 0 ? "   met" : "   MISSED");
    } else if (!m->compared) {
      out << "   (not checked against the floor's: the writer changes the data)";
    } else if (m->floorRowsChanged >= 0) {
      out << "   the floor changed " << WithThousands(m->floorRowsChanged) << " rows";
    }
    out << "\n";
  }
  if (any) out << "\n";
}

// The writer beside (w): its writes and its waits, round by round.
void PrintWriter(std::ostream& out, const Measured& w) {
  out << w.label
      << ": every 5 ms another program posts a sale into daily.mdb and edits an ar\n"
         "row in master2.mdb, each its own transaction with SQLite's 5 s busy timeout:\n";
  for (std::size_t i = 0; i < w.writers.size(); ++i) {
    const WriterFigures& f = w.writers[i];
    // The same conditions as in CheckWriter, which records the failures that decide the verdict;
    // here they only choose the wording.
    const bool allFound =
        f.failed == 0 && f.salesFound == f.sales && f.salesTotalFound && f.editsFound == f.editedRows;
    // The longest wait for a lock and the longest whole write are separate figures, each with its
    // own file, since the slowest write need not be the one that waited longest.
    out << "  round " << i + 1 << ": " << WithThousands(f.Writes()) << " writes (" << WithThousands(f.sales)
        << " sales, " << WithThousands(f.edits) << " edits), " << WithThousands(f.failed) << " gave up, "
        << (allFound ? "every write found after the run" : "WRITES MISSING after the run") << "\n"
        << "    longest wait for the lock " << Fixed(f.longestLockWaitMs, 1) << " ms ("
        << f.longestLockWaitFile << "); longest whole write, begin to commit done, " << Fixed(f.longestMs, 1)
        << " ms (" << f.longestFile << ": " << Fixed(f.longestLockMs, 1) << " for the lock, "
        << Fixed(f.longestCommitMs, 1) << " in commit), p99 " << Fixed(f.p99Ms, 1) << " ms, "
        << WithThousands(f.over100Ms) << " over 100 ms\n";
  }
  out << "  (w) is not compared row by row with the floor: the writer changes both files during "
         "the run\n\n";
}

// The largest of a figure of the writer beside each round, against its target.
template <typename Figure>
void PrintWriterFigure(std::ostream& out, const std::string& name, const Measured& w, Figure figure,
                       double target) {
  // The worst round is judged, not the median, so one long wait in any round is enough to miss the
  // target.
  double longest = 0;
  std::string rounds;
  for (const WriterFigures& f : w.writers) {
    longest = std::max(longest, figure(f));
    rounds += " " + Fixed(figure(f), 1);
  }
  // Judged to one decimal: 100.04 ms counts as 100.0 and meets a target of 100, 100.06 counts as
  // 100.1 and misses it.
  PrintRatio(out, name, longest, target, w.writers.size() > 1 ? "   (by round:" + rounds + ")" : "",
             Target::AtMost, 1);
}

// The targets that differ by journal mode: WAL files, and those of a rollback journal,
// whose every commit flushes the disk several times.
struct ModeTargets {
  // The most that the median time of (a) may be, as a multiple of the floor's.
  double overFloor;
  double lockWaitMs;
  double wholeWriteMs;
};
// Every mode but wal gets the wider limits of a rollback journal, so a new mode would need its own
// line here.
ModeTargets TargetsOf(const std::string& mode) {
  if (mode == "wal") return {1.20, 100, 300};
  return {1.50, 250, 500};
}

// The ratios and the peak memory against the targets.
void PrintRatios(std::ostream& out, const Report& report, const ModeRuns& runs) {
  const std::map<std::string, Measured>& main = runs.main;
  const ModeTargets targets = TargetsOf(runs.mode);
  // Each of these is null when its variant was not asked for, so every ratio below first checks
  // both of its sides.
  const Measured* a = Find(main, "a");
  const Measured* b = Find(main, "b");
  const Measured* c = Find(main, "c");
  const Measured* c12 = Find(main, "c12");
  const Measured* d = Find(main, "d");
  const Measured* r = Find(main, "r");
  const Measured* n = Find(main, "n");
  const Measured* w = Find(main, "w");
  const Measured* p = Find(main, "p");
  const Measured* t = Find(main, "t");
  if (a && c) PrintTimeRatio(out, "a/c  batch run over the floor", *a, *c, targets.overFloor);
  // Has no target: the 0 makes PrintRatio show the ratio alone.
  if (b && c12) PrintTimeRatio(out, "b/c  typical run over its floor", *b, *c12, 0);
  if (d && a) PrintTimeRatio(out, "d/a  window batch run over the batch run", *d, *a, 1.10);
  // Must be strictly below the floor, so a printed 1.00 is a miss.
  if (r && c) PrintTimeRatio(out, "r/c  run again on its result over the floor", *r, *c, 1.00, Target::Below);
  if (n && a) PrintTimeRatio(out, "n/a  batch run without the index over (a)", *n, *a, 2.00);
  if (p && a) PrintTimeRatio(out, "p/a  preview over the batch run", *p, *a, 1.00);
  if (t && a) PrintTimeRatio(out, "t/a  batch run with both reports over (a)", *t, *a, 1.10);
  if (w && a) PrintTimeRatio(out, "w/a  batch run beside a writer over (a)", *w, *a, 1.50);
  if (w && !w->writers.empty()) {
    PrintWriterFigure(
        out, "w    the writer's longest wait for a lock, ms", *w,
        [](const WriterFigures& f) { return f.longestLockWaitMs; }, targets.lockWaitMs);
    PrintWriterFigure(
        out, "w    the writer's longest whole write, ms", *w,
        [](const WriterFigures& f) { return f.longestMs; }, targets.wholeWriteMs);
  }
  if (!d)
    out << "d    not measured: "
        << (report.windowAvailable ? "not asked for" : "the window is not built into this benchmark") << "\n";
  // Besides the floor, only these two are measured at the smaller size as well. When no smaller
  // size was run, smallRuns is empty and the lines drop out.
  for (const char* key : {"a", "d"}) {
    const Measured* big = Find(main, key);
    const Measured* little = Find(runs.smallRuns, key);
    // The larger data has about ten times the members, so a ratio near 1 shows memory that does
    // not grow with them. The cast keeps the fraction, which dividing two whole numbers would
    // lose: 22,000 over 20,000 KiB is 1.10, not 1.
    if (big && little)
      PrintRatio(out,
                 std::string("peak memory of (") + key + "), " + WithThousands(report.size.members) +
                     " over " + WithThousands(report.small.members) + " members",
                 static_cast<double>(big->MedianPeakKiB()) / little->MedianPeakKiB(), 1.2);
  }
  out << "\n";
}

// (e) against its floor (f) on the server, and (e)'s peak memory.
void PrintServerRatios(std::ostream& out, const Report& report) {
  const Measured* e = Find(report.server, "e");
  const Measured* f = Find(report.server, "f");
  if (e && f) PrintTimeRatio(out, "e/f  server batch run over its libpq floor", *e, *f, 1.50);
  const Measured* little = Find(report.serverSmall, "e");
  if (e && little)
    PrintRatio(out,
               "peak memory of (e), " + WithThousands(report.size.members) + " over " +
                   WithThousands(report.small.members) + " members",
               static_cast<double>(e->MedianPeakKiB()) / little->MedianPeakKiB(), 1.2);
  out << "\n";
}

std::string ModeName(const std::string& mode) {
  return mode == "wal" ? "WAL files" : "rollback-journal files (journal_mode=" + mode + ")";
}

// Every map of measured runs the report holds.
std::vector<const std::map<std::string, Measured>*> AllMeasured(const Report& report) {
  // Pointers into the report, not copies: the report must outlive the list.
  std::vector<const std::map<std::string, Measured>*> all = {&report.server, &report.serverSmall};
  for (const ModeRuns& runs : report.modes) {
    all.push_back(&runs.main);
    all.push_back(&runs.smallRuns);
  }
  return all;
}

}  // namespace

// Time, processor time and peak memory each get a median of their own, so the figures of one row
// may come from different runs. Without runs they are 0.
double Measured::MedianSeconds() const {
  return Median(Each<double>(runs, [](const ChildResult& r) { return r.seconds; }));
}
double Measured::MedianCpuSeconds() const {
  return Median(Each<double>(runs, [](const ChildResult& r) { return r.cpuSeconds; }));
}
// Stays in whole KiB, so the mean of two middle runs is cut down to a whole number.
long Measured::MedianPeakKiB() const {
  return Median(Each<long>(runs, [](const ChildResult& r) { return r.peakKiB; }));
}

// Decides the exit code of the benchmark, 0 or 1. It covers both sizes, all modes and the server,
// but not the time and memory targets, which depend on the machine.
bool Report::AllPassed() const {
  for (const auto* measured : AllMeasured(*this))
    for (const auto& [key, m] : *measured)
      if (!m.differences.empty() || !m.failures.empty()) return false;
  return true;
}

// Two decimals below 10 s and one from there on: 2.5 gives 2.50 and 12.34 gives 12.3. The choice
// is made before rounding, so 9.996 prints as 10.00.
std::string FormatSeconds(double seconds) { return Fixed(seconds, seconds < 10 ? 2 : 1); }

void PrintReport(std::ostream& out, const Report& report) {
  for (const ModeRuns& runs : report.modes) {
    out << "quellat-bench, " << ModeName(runs.mode) << ": " << WithThousands(report.size.members)
        << " members x " << report.size.months << " months, " << WithThousands(runs.fullEntries)
        << " entries walked in the full history (" << WithThousands(runs.fullBalanceForwards) << " BALFWD), "
        << WithThousands(runs.typicalEntries) << " in the last 12 months; medians of " << report.runs
        << " run" << (report.runs == 1 ? "" : "s") << "\n\n";
    PrintTable(out, runs.main, runs.fullEntries, runs.typicalEntries);
    if (!runs.smallRuns.empty()) {
      out << "\nat " << WithThousands(report.small.members) << " members x " << report.small.months
          << " months (peak memory compared):\n";
      PrintTable(out, runs.smallRuns, runs.smallEntries, 0);
    }
    out << "\n";
    PrintJournals(out, runs.main);
    if (const Measured* w = Find(runs.main, "w")) PrintWriter(out, *w);
    if (!report.smoke) PrintRatios(out, report, runs);  // a smoke run is too small to time
  }
  if (!report.server.empty()) {
    out << "quellat-bench, on a database server:\n\n";
    // Entries are not counted on the server. The count comes from the first mode's files, which
    // are made from the same demo and size.
    const std::int64_t entries = report.modes.empty() ? 0 : report.modes.front().fullEntries;
    PrintTable(out, report.server, entries, 0);
    if (!report.serverSmall.empty()) {
      out << "\nat " << WithThousands(report.small.members) << " members x " << report.small.months
          << " months (peak memory compared):\n";
      PrintTable(out, report.serverSmall, report.modes.empty() ? 0 : report.modes.front().smallEntries, 0);
    }
    out << "\n";
    PrintJournals(out, report.server);
    if (!report.smoke) PrintServerRatios(out, report);
  }
  bool identical = true;
  std::string uncompared;  // "(w)", "(w) and (p)"
  // Only the main runs are searched, as the smaller size has no variant that goes uncompared. The
  // search in the text keeps a key measured in both modes from being named twice.
  for (const ModeRuns& runs : report.modes)
    for (const auto& [key, m] : runs.main)
      if (!m.compared && uncompared.find("(" + key + ")") == std::string::npos)
        uncompared += (uncompared.empty() ? "(" : " and (") + key + ")";
  bool previewChecked = false;
  for (const auto* measured : AllMeasured(report))
    for (const auto& [key, m] : *measured) {
      if (key == "p" && m.failures.empty()) previewChecked = true;
      for (const std::string& difference : m.differences) {
        out << "DIFFERENT ROWS: " << m.label << ": " << difference << "\n";
        identical = false;
      }
    }
  // One difference anywhere, the smaller size and the server included, withholds this sentence;
  // the differences printed above then stand alone.
  if (identical)
    out << "rows: every run" << (uncompared.empty() ? "" : " but " + uncompared)
        << " left ar and armonthly identical, row by row and field by field, to the floor's "
           "files of its range"
        << (previewChecked ? "; (p) left the files as they were, and no journal" : "") << "\n";
  bool checked = true;
  // These two only add their clauses to the closing sentence when the variant was measured, so
  // that it does not vouch for a check that never ran.
  bool writer = false;
  bool unindexed = false;
  for (const auto* measured : AllMeasured(report))
    for (const auto& [key, m] : *measured) {
      writer = writer || key == "w";
      unindexed = unindexed || key == "n";
      for (const std::string& failure : m.failures) {
        out << "CHECK FAILED: " << m.label << ": " << failure << "\n";
        checked = false;
      }
    }
  // Printed only when no run recorded a failure, since the sentence speaks for all of them at
  // once.
  if (checked)
    out << "checks: every journal fully applied, with changes of the rows its floor changed and "
           "none from a run on its own result"
        << (writer ? "; every write of the writer kept" : "")
        << (unindexed ? "; (n) told that the index is missing" : "") << "\n";
}

}  // namespace quellat::bench
