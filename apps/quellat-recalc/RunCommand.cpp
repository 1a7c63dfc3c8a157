/*
 * Runs a recalculation from command-line flags: opens the reports, builds an operator that is
 * given the flags' answers, calls GoCommand, and turns the outcome into messages, JSON, a log
 * entry and an exit code. During the run, an Identity listener stores what the run says of itself
 * and passes settled members on to the CSV writer. Reports are opened first and named last, in
 * KeepReports; a refused run returns before that, so its temporary files are removed with the
 * Reports object. Messages go to standard error, which leaves standard output free for JSON or a
 * report.
 */
#include "apps/quellat-recalc/RunCommand.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "apps/quellat-recalc/CommandLineValues.h"
#include "apps/quellat-recalc/Diagnostic.h"
#include "apps/quellat-recalc/ExitCodes.h"
#include "apps/quellat-recalc/JsonOutput.h"
#include "apps/quellat-recalc/ReportFile.h"
#include "apps/quellat-recalc/RunLog.h"
#include "apps/quellat-recalc/StopSignals.h"
#include "ledger/Journal.h"
#include "ledger/RecordLayouts.h"
#include "ledger/RunLock.h"
#include "ledger/StoreChoice.h"
#include "recalc/ChangeReportCsv.h"
#include "recalc/ReportColumns.h"
#include "recalc/RunKinds.h"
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
  // Declared after the files so that it is destroyed before the streams it points to.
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
  // Compared before either is opened: two flags with one name would share one .partial file, and
  // the second Open would remove the first's.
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
  // On a refusal the files already opened stay in reports, whose destruction removes their
  // temporary files.
  for (auto [report, name] :
       {std::pair{&reports.members, &line.reportFile}, std::pair{&reports.entries, &line.entriesFile}}) {
    if (name->empty()) continue;
    std::string whyNot;
    report->file = ReportFile::Open(*name, whyNot);
    if (!report->file) return RefusalText(report->flag, *name, whyNot);
  }
  if (reports.Opened().empty()) return std::nullopt;
  reports.csv = std::make_unique<recalc::ChangeReportCsv>(StreamOf(reports.members),
                                                          StreamOf(reports.entries), line.reportRunColumns);
  // Looked at once the CSV writer exists, so that a stream that has failed by then is refused
  // before the run, with exit code 2.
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
    const bool standardOutput = report->file->ToStandardOutput();
    // One report's failure does not end the loop: the other is still given its name or a message
    // of its own.
    if (const std::string whyNot = report->file->Keep(); !whyNot.empty()) {
      WriteDiagnostic(std::cerr, RefusalText(report->flag, target, whyNot));
      kept = false;
    } else if (stopped) {
      WriteDiagnostic(std::cerr, (standardOutput ? std::string("The report on standard output") : target) +
                                     " lists only the members settled before the stop.");
    }
  }
  return kept;
}

std::string Folder() {
  std::error_code error;
  return std::filesystem::current_path(error).string();
}

// What the run was, for its log line: "run 7 of all accounts, 2016-01 b/f to 2017-12-31,
// in /srv/billing".
std::string LoggedRun(const recalc::RunIdentity& identity, const ledger::StoreChoice& choice) {
  std::string what = identity.preview ? "preview"
                     : identity.run   ? "run " + std::to_string(identity.run)
                                      : "run";
  const recalc::RunKind* kind = recalc::RunKindJournaled(identity.kind);
  if (kind) what += " of " + recalc::MembersText(*kind, identity.account);
  what += ", " + recalc::DateRangeText(identity.startDate, identity.cutoffDate);
  return what + ", " +
         (choice.OnServer() ? std::string("on the server of quellat.ini or --daily-db") : "in " + Folder());
}

void Log(const CommandLine& line, LogLevel level, const std::string& text) {
  if (const std::string whyNot = LogRun(level, text, line.logFile); !whyNot.empty())
    WriteDiagnostic(std::cerr, RefusalText("--log", line.logFile, "cannot be written: " + whyNot));
}

}  // namespace

// Members left count only after Done: a stopped run gives 130 whatever it left, and the other
// outcomes give 1.
int RunExitCode(ui::GoOutcome outcome, const recalc::RunSummary& summary) {
  switch (outcome) {
    case ui::GoOutcome::RunStopped: return kStopped;
    case ui::GoOutcome::AccountMissing:
    case ui::GoOutcome::DialogueStopped:
    case ui::GoOutcome::RunRefused: return kRefused;
    case ui::GoOutcome::Done: break;
  }
  return summary.LeftMembers() ? kNotFinished : kDone;
}

std::string MissingFilesHint(const ledger::StoreChoice& choice) {
  if (choice.OnServer()) return {};
  std::error_code error;
  // The first missing file is enough for the hint. The text starts with a line end because it is
  // appended to a message, and WriteDiagnostic then indents it as a line of its own.
  for (std::string_view name : {ledger::kMasterFile, ledger::kDailyFile})
    if (!std::filesystem::exists(name, error))
      return "\nRun quellat-recalc in the folder that holds " + std::string(ledger::kMasterFile) + " and " +
             std::string(ledger::kDailyFile) + ", or name that folder with -C DIR.";
  return {};
}

int RunFromCommandLine(const CommandLine& line, const ledger::StoreChoice& choice) {
  // Declared before the operator, whose stopWanted refers to it, so that it outlives the operator.
  Reports reports;
  if (const std::optional<std::string> refusal = OpenReports(line, reports)) {
    WriteDiagnostic(std::cerr, *refusal);
    return kUsage;
  }
  InstallStopSignals();
  // With data on standard output, the status lines go where the messages go.
  const bool statusOnErr = line.DataOnStandardOutput();
  CommandLineDisplay display;
  display.quiet = line.quiet;
  display.preview = line.preview;
  display.progressLine = isatty(STDERR_FILENO) == 1;
  // True when the status lines and the progress line both go to a terminal, where they can get in
  // each other's way.
  display.statusOnTerminal = display.progressLine && (statusOnErr || isatty(STDOUT_FILENO) == 1);
  // A report that can no longer be written asks for a stop as a signal does, since going on would
  // change members that the report does not list.
  display.stopWanted = [&reports] { return StopSignalReceived() || reports.Failed(); };
  CommandLineOperator op(line.answers, statusOnErr ? std::cerr : std::cout, std::cerr, std::move(display));

  recalc::WindowState state;
  if (ui::RefuseWhileMonthlyProcessing(state, op)) return kRefused;
  // A preview writes nothing, mending included; the next run mends before it writes.
  if (!line.preview) ui::MendInterruptedRunsAtStartup(state, op, choice);
  state.runMode = line.mode;
  recalc::RunOptions options = ui::RunOptionsFor(choice);
  options.preview = line.preview;
  // The identity is what the run says of itself before its first member.
  struct Identity : recalc::ChangeListener {
    // Filled at RunBegins; a run that fails earlier is told with the starting values.
    recalc::RunIdentity run;
    // Null without reports, hence the tests before passing on.
    recalc::ChangeListener* next = nullptr;
    void RunBegins(const recalc::RunIdentity& identity) override {
      run = identity;
      if (next) next->RunBegins(identity);
    }
    void MemberSettled(const recalc::MemberChanges& member) override {
      if (next) next->MemberSettled(member);
    }
  } identity;
  identity.next = reports.csv.get();
  options.listener = &identity;
  // Rewritten entries are asked for only when a report will list them.
  options.listRewrites = reports.entries.file != nullptr;
  recalc::RunReport report;
  ui::GoOutcome outcome;
  try {
    outcome = ui::GoCommand(state, op, options, &report);
  } catch (const Unanswered& unanswered) {
    // The flags left a question open, which is a usage error. The progress line is ended first, to
    // give the message a line of its own.
    op.EndProgress();
    WriteDiagnostic(std::cerr, unanswered.what());
    return kUsage;
  } catch (const recalc::RunFailure& failure) {
    op.EndProgress();
    const std::string hint =
        failure.Error().Number() == ledger::kCannotOpen ? MissingFilesHint(choice) : std::string();
    WriteDiagnostic(std::cerr, ui::RunFailureText(failure) + hint);
    // Here the reports are kept under the name they were written to: they hold what was reported
    // before the failure, and the target's name stays free for a finished one.
    for (NamedReport* named : reports.Opened()) {
      named->file->LeavePartial();
      if (!named->file->ToStandardOutput())
        WriteDiagnostic(std::cerr,
                        "The report is left unfinished in " + named->file->WrittenName().string() + ".");
    }
    if (line.json) std::cout << FailedRunJson(identity.run, failure) << std::flush;
    Log(line, LogLevel::Failed,
        LoggedRun(identity.run, choice) + ": failed, " + ui::StoreFailureText(failure.Error()) + "; " +
            recalc::CountText(failure.MembersStored()) + " members stored");
    return kDatabaseFailure;
  }
  op.EndProgress();
  // This way out prints no JSON and logs nothing, unlike the refusal below.
  if (outcome == ui::GoOutcome::DialogueStopped) return kRefused;
  if (outcome == ui::GoOutcome::RunRefused) {
    if (line.json) std::cout << RunJson(identity.run, report, "refused") << std::flush;
    Log(line, LogLevel::Warning,
        LoggedRun(identity.run, choice) + ": refused, another Quellat runs in this folder");
    return kRefused;
  }

  const bool stopped = outcome == ui::GoOutcome::RunStopped;
  const bool missing = outcome == ui::GoOutcome::AccountMissing;
  // A stop goes before members left, here as in RunExitCode, so that the JSON outcome and the exit
  // code agree.
  const bool left = !stopped && report.summary.LeftMembers();
  // A missing account comes this far too: its summary is told and its reports are kept, with exit
  // code 1.
  int exitCode = RunExitCode(outcome, report.summary);
  // From here on failed output outweighs the run's own code: a stopped run, 130, then ends as 5.
  if (op.StatusFailed()) {
    WriteDiagnostic(std::cerr, "Standard output could not be written (a full disk or a closed pipe).");
    exitCode = kOutputFailed;
  }
  // What the run noticed about the data comes before the summary, as it did as a message.
  if (const std::string notices = recalc::RunNoticeText(report); !notices.empty())
    WriteDiagnostic(std::cerr, notices);
  WriteDiagnostic(std::cerr, recalc::SummaryText(report.summary));
  if (stopped) WriteDiagnostic(std::cerr, recalc::StoppedRunText(report.summary));
  if (!KeepReports(reports, stopped)) exitCode = kOutputFailed;
  if (line.json) {
    // The outcome speaks of the run alone; a report that could not be kept shows in the exit code.
    const char* said = stopped ? "stopped" : missing ? "account_missing" : left ? "not_finished" : "done";
    // Flushed at once, so that a full disk or a closed pipe shows in the stream's state before the
    // exit code is settled.
    std::cout << RunJson(identity.run, report, said) << std::flush;
    if (!std::cout) exitCode = kOutputFailed;
  }
  // Worked out after the last check that can change the exit code, so that the log has the code
  // the caller gets.
  const LogLevel level = exitCode == kDone ? LogLevel::Done : LogLevel::Warning;
  Log(line, level,
      LoggedRun(identity.run, choice) + ": " + recalc::SummaryText(report.summary) + " Exit code " +
          std::to_string(exitCode) + ".");
  return exitCode;
}

}  // namespace quellat::apps
