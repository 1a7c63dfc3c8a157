#include "apps/quellat-recalc/RunCommand.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "apps/quellat-recalc/CommandLineValues.h"
#include "apps/quellat-recalc/Diagnostic.h"
#include "apps/quellat-recalc/ExitCodes.h"
#include "apps/quellat-recalc/ReportFile.h"
#include "apps/quellat-recalc/StopSignals.h"
#include "ledger/Journal.h"
#include "ledger/RecordLayouts.h"
#include "ledger/RunLock.h"
#include "ledger/StoreChoice.h"
#include "recalc/ChangeReportCsv.h"
#include "ui/dialogue/GoCommand.h"
#include "ui/dialogue/RunFailureText.h"
#include "ui/dialogue/StartupGuard.h"
#include "ui/dialogue/StartupMending.h"

namespace quellat::apps {
namespace {

struct NamedReport {
  const char* flag;
  std::unique_ptr<ReportFile> file;
};

// The report files the flags name and the listener that fills them.
struct Reports {
  NamedReport members{"--report", nullptr};
  NamedReport entries{"--report-entries", nullptr};
  std::unique_ptr<recalc::ChangeReportCsv> csv;

  bool Failed() const { return csv && csv->Failed(); }
  std::vector<NamedReport*> Opened() {
    std::vector<NamedReport*> opened;
    for (NamedReport* report : {&members, &entries})
      if (report->file) opened.push_back(report);
    return opened;
  }
};

std::ostream* StreamOf(const NamedReport& report) { return report.file ? &report.file->Stream() : nullptr; }

// Opens the report files before anything is asked or read, so that a name that cannot
// be written is refused before the run. Returns the refusal, if any.
std::optional<std::string> OpenReports(const CommandLine& line, Reports& reports) {
  if (!line.reportFile.empty() && !line.entriesFile.empty() &&
      ReportFile::SameFile(line.reportFile, line.entriesFile))
    return RefusalText(
        "--report-entries", line.entriesFile,
        "names the same file as --report " + line.reportFile + "; give each report a file of its own");
  // A report is renamed onto its name: never onto a file of the billing data's own.
  for (auto [flag, name] :
       {std::pair{"--report", &line.reportFile}, std::pair{"--report-entries", &line.entriesFile}})
    for (std::string_view kept : {ledger::kMasterFile, ledger::kDailyFile, ledger::kJournalFile,
                                  ledger::kRunLockFile, ledger::kStoreSettingsFile})
      if (!name->empty() && ReportFile::SameFile(*name, std::string(kept)))
        return RefusalText(flag, *name, "names " + std::string(kept) + ", which a report never replaces");
  for (auto [report, name] :
       {std::pair{&reports.members, &line.reportFile}, std::pair{&reports.entries, &line.entriesFile}}) {
    if (name->empty()) continue;
    std::string whyNot;
    report->file = ReportFile::Open(*name, whyNot);
    if (!report->file) return RefusalText(report->flag, *name, whyNot);
  }
  if (reports.Opened().empty()) return std::nullopt;
  reports.csv =
      std::make_unique<recalc::ChangeReportCsv>(StreamOf(reports.members), StreamOf(reports.entries));
  for (NamedReport* report : reports.Opened())
    if (!report->file->Stream())
      return RefusalText(report->flag, report->file->Target().string(), "cannot be written");
  return std::nullopt;
}

// Gives each report its name once the run has ended. Returns false when one could not
// be written or named; each such is told.
bool KeepReports(Reports& reports, bool stopped) {
  bool kept = true;
  for (NamedReport* report : reports.Opened()) {
    const std::string target = report->file->Target().string();
    if (const std::string whyNot = report->file->Keep(); !whyNot.empty()) {
      WriteDiagnostic(std::cerr, RefusalText(report->flag, target, whyNot));
      kept = false;
    } else if (stopped) {
      WriteDiagnostic(std::cerr, target + " lists only the members settled before the stop.");
    }
  }
  return kept;
}

}  // namespace

int RunFromCommandLine(const CommandLine& line, const ledger::StoreChoice& choice) {
  Reports reports;
  if (const std::optional<std::string> refusal = OpenReports(line, reports)) {
    WriteDiagnostic(std::cerr, *refusal);
    return kUsage;
  }
  InstallStopSignals();
  CommandLineDisplay display;
  display.quiet = line.quiet;
  display.progressLine = isatty(STDERR_FILENO) == 1;
  display.statusOnTerminal = display.progressLine && isatty(STDOUT_FILENO) == 1;
  display.stopWanted = [&reports] { return StopSignalReceived() || reports.Failed(); };
  CommandLineOperator op(line.answers, std::cout, std::cerr, std::move(display));

  recalc::WindowState state;
  if (ui::RefuseWhileMonthlyProcessing(state, op)) return kRefused;
  // A preview writes nothing, mending included; the next run mends before it writes.
  if (!line.preview) ui::MendInterruptedRunsAtStartup(state, op, choice);
  state.runMode = line.mode;
  recalc::RunOptions options = ui::RunOptionsFor(choice);
  options.preview = line.preview;
  options.listener = reports.csv.get();
  options.listRewrites = reports.entries.file != nullptr;
  recalc::RunReport report;
  ui::GoOutcome outcome;
  try {
    outcome = ui::GoCommand(state, op, options, &report);
  } catch (const Unanswered& unanswered) {
    op.EndProgress();
    WriteDiagnostic(std::cerr, unanswered.what());
    return kUsage;
  } catch (const recalc::RunFailure& failure) {
    op.EndProgress();
    WriteDiagnostic(std::cerr, ui::RunFailureText(failure));
    for (NamedReport* named : reports.Opened()) {
      named->file->LeavePartial();
      WriteDiagnostic(std::cerr,
                      "The report is left unfinished in " + named->file->WrittenName().string() + ".");
    }
    return kDatabaseFailure;
  }
  op.EndProgress();
  if (outcome == ui::GoOutcome::DialogueStopped || outcome == ui::GoOutcome::RunRefused) return kRefused;

  const bool stopped = outcome == ui::GoOutcome::RunStopped;
  int exitCode = stopped ? kStopped : outcome == ui::GoOutcome::AccountMissing ? kRefused : kDone;
  if (op.StatusFailed()) {
    WriteDiagnostic(std::cerr, "Standard output could not be written (a full disk or a closed pipe).");
    exitCode = kOutputFailed;
  }
  WriteDiagnostic(std::cerr, recalc::SummaryText(report.summary));
  if (stopped) WriteDiagnostic(std::cerr, recalc::StoppedRunText(report.summary));
  if (!KeepReports(reports, stopped)) exitCode = kOutputFailed;
  return exitCode;
}

}  // namespace quellat::apps
