#include "bench/BenchReport.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace quellat::bench {
namespace {

template <typename Value>
Value Median(std::vector<Value> values) {
  if (values.empty()) return Value{};
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <typename Value>
std::vector<Value> Each(const std::vector<ChildResult>& runs, std::function<Value(const ChildResult&)> take) {
  std::vector<Value> values;
  for (const ChildResult& run : runs) values.push_back(take(run));
  return values;
}

std::string WithThousands(std::int64_t value) {
  std::string digits = std::to_string(value);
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
  if (text.size() >= width) return text;
  const std::string blanks(width - text.size(), ' ');
  return right ? blanks + text : text + blanks;
}

void PrintHeader(std::ostream& out) {
  out << Padded("", 38, false) << Padded("time s", 8) << Padded("entries/s", 12)
      << Padded("peak MiB", 10) << Padded("cpu s", 8) << Padded("/floor", 8) << "   runs (s)\n";
}

void PrintRow(std::ostream& out, const Measured& m, std::int64_t entries, const Measured* floor) {
  const double seconds = m.MedianSeconds();
  std::string runs;
  for (const ChildResult& run : m.runs) runs += (runs.empty() ? "" : " ") + FormatSeconds(run.seconds);
  out << Padded(m.label, 38, false) << Padded(FormatSeconds(seconds), 8)
      << Padded(WithThousands(static_cast<std::int64_t>(entries / seconds)), 12)
      << Padded(Fixed(m.MedianPeakKiB() / 1024.0, 1), 10) << Padded(FormatSeconds(m.MedianCpuSeconds()), 8)
      << Padded(floor ? Fixed(seconds / floor->MedianSeconds(), 2) : "", 8) << "   " << runs << "\n";
}

const Measured* Find(const std::map<std::string, Measured>& measured, const std::string& key) {
  auto found = measured.find(key);
  return found == measured.end() ? nullptr : &found->second;
}

void PrintTable(std::ostream& out, const std::map<std::string, Measured>& measured,
                std::int64_t fullEntries, std::int64_t typicalEntries) {
  PrintHeader(out);
  const Measured* floor = Find(measured, "c");
  const Measured* typicalFloor = Find(measured, "c12");
  for (const char* key : {"c", "a", "d", "r"})
    if (const Measured* m = Find(measured, key)) PrintRow(out, *m, fullEntries, key == std::string("c") ? nullptr : floor);
  for (const char* key : {"c12", "b"})
    if (const Measured* m = Find(measured, key))
      PrintRow(out, *m, typicalEntries, key == std::string("c12") ? nullptr : typicalFloor);
}

void PrintRatio(std::ostream& out, const std::string& name, double value, double target,
                const std::string& more = "") {
  out << Padded(name, 46, false) << Fixed(value, 2);
  if (target > 0) out << "   target at most " << Fixed(target, 2) << (value <= target ? "   met" : "   MISSED");
  out << more << "\n";
}

// The ratio of two variants' medians, and the same round by round: the rounds run the
// variants one after the other, so a slow spell of a shared machine falls on both.
void PrintTimeRatio(std::ostream& out, const std::string& name, const Measured& over,
                    const Measured& under, double target) {
  std::string rounds;
  for (std::size_t i = 0; i < over.runs.size() && i < under.runs.size(); ++i)
    rounds += " " + Fixed(over.runs[i].seconds / under.runs[i].seconds, 2);
  PrintRatio(out, name, over.MedianSeconds() / under.MedianSeconds(), target,
             over.runs.size() > 1 ? "   (by round:" + rounds + ")" : "");
}

// The ratios and the peak memory against the targets.
void PrintRatios(std::ostream& out, const Report& report) {
  const Measured* a = Find(report.main, "a");
  const Measured* b = Find(report.main, "b");
  const Measured* c = Find(report.main, "c");
  const Measured* c12 = Find(report.main, "c12");
  const Measured* d = Find(report.main, "d");
  if (a && c) PrintTimeRatio(out, "a/c  batch run over the floor", *a, *c, 1.25);
  if (b && c12) PrintTimeRatio(out, "b/c  typical run over its floor", *b, *c12, 0);
  if (d && a) PrintTimeRatio(out, "d/a  window batch run over the batch run", *d, *a, 1.10);
  if (!d)
    out << "d    not measured: "
        << (report.windowAvailable ? "not asked for" : "the window is not built into this benchmark")
        << "\n";
  for (const char* key : {"a", "d"}) {
    const Measured* big = Find(report.main, key);
    const Measured* little = Find(report.smallRuns, key);
    if (big && little)
      PrintRatio(out,
                 std::string("peak memory of (") + key + "), " + WithThousands(report.size.members) +
                     " over " + WithThousands(report.small.members) + " members",
                 static_cast<double>(big->MedianPeakKiB()) / little->MedianPeakKiB(), 1.2);
  }
  out << "\n";
}

}  // namespace

double Measured::MedianSeconds() const {
  return Median(Each<double>(runs, [](const ChildResult& r) { return r.seconds; }));
}
double Measured::MedianCpuSeconds() const {
  return Median(Each<double>(runs, [](const ChildResult& r) { return r.cpuSeconds; }));
}
long Measured::MedianPeakKiB() const {
  return Median(Each<long>(runs, [](const ChildResult& r) { return r.peakKiB; }));
}

bool Report::AllIdentical() const {
  for (const auto* measured : {&main, &smallRuns})
    for (const auto& [key, m] : *measured)
      if (!m.differences.empty()) return false;
  return true;
}

std::string FormatSeconds(double seconds) { return Fixed(seconds, seconds < 10 ? 2 : 1); }

void PrintReport(std::ostream& out, const Report& report) {
  out << "quellat-bench: " << WithThousands(report.size.members) << " members x "
      << report.size.months << " months, " << WithThousands(report.fullEntries)
      << " entries walked in the full history (" << WithThousands(report.fullBalanceForwards)
      << " BALFWD), " << WithThousands(report.typicalEntries) << " in the last 12 months; medians of "
      << report.runs << " run" << (report.runs == 1 ? "" : "s") << "\n\n";
  PrintTable(out, report.main, report.fullEntries, report.typicalEntries);
  if (!report.smallRuns.empty()) {
    out << "\nat " << WithThousands(report.small.members) << " members x " << report.small.months
        << " months (peak memory compared):\n";
    PrintTable(out, report.smallRuns, report.smallEntries, 0);
  }
  out << "\n";
  if (!report.smoke) PrintRatios(out, report);  // a smoke run is too small to time
  bool identical = true;
  for (const auto* measured : {&report.main, &report.smallRuns})
    for (const auto& [key, m] : *measured)
      for (const std::string& difference : m.differences) {
        out << "DIFFERENT ROWS: " << m.label << ": " << difference << "\n";
        identical = false;
      }
  if (identical)
    out << "rows: every run left ar and armonthly identical, row by row and field by field, to the "
           "floor's files of its range\n";
}

}  // namespace quellat::bench
